/*
 * Turns captured microphone audio into RTP packets and puts keypad digits between them as
 * telephone events. Input callbacks fill one packet of PCM, which is encoded into a ring slot. The
 * audio thread then tries to empty the ring on the direct path; failing that, the networking
 * thread is signalled to do so through the receiver. The send lock hands the reading side of the
 * ring, the packet buffer, the numbering and the digit state from one thread to the other. Digits
 * have no timer of their own: they advance by one step per slot.
 */
#include "media/rtp/RTPUpStream.h"

#include <algorithm>
#include <cstring>

#include "media/rtp/RTPBase.h"
#include "platform/RunLoop.h"

namespace qv {
namespace {

// Steps of one event, counted down per slot: 13 to 2 send an event packet each, 1 sends the end
// three times, and reaching 0 sends nothing and starts the gap.
constexpr int64_t kDtmfEventPackets = 13;
constexpr double kDtmfGap = 0.2;
constexpr double kDtmfPause = 2.0;
constexpr uint8_t kDtmfVolume = 10;
constexpr uint8_t kDtmfEndBit = 0x80;

// Keypad character to event code; -1 for a pause; -2 for anything else.
int eventCodeOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c == '*') return 10;
    if (c == '#') return 11;
    if (c == ',' || c == ';') return -1;
    return -2;
}

}  // namespace

std::shared_ptr<RTPUpStream> RTPUpStream::create(Parts parts, std::shared_ptr<RTPCrypto> crypto, const RTPAudioCodec& codec,
                                                 std::shared_ptr<RTPCustomAudioCodec> instance) {
    std::shared_ptr<RTPUpStream> stream(new RTPUpStream(parts, std::move(crypto), codec, std::move(instance)));
    if (!stream->encoder_.isValid()) return nullptr;
    return stream;
}

// Members are initialized in the header's order, so the random source gives the SSRC, the sequence
// number and the timestamp in turn; scripted random values rely on this.
RTPUpStream::RTPUpStream(Parts parts, std::shared_ptr<RTPCrypto> crypto, const RTPAudioCodec& codec,
                         std::shared_ptr<RTPCustomAudioCodec> instance)
    : parts_(parts),
      crypto_(std::move(crypto)),
      encoder_(codec, std::move(instance)),
      payloadType_(codec.payloadType),
      ssrc_(static_cast<uint32_t>(parts.random.nextUInt64())),
      sequenceNumber_(static_cast<uint16_t>(parts.random.nextUInt64())),
      timestamp_(static_cast<uint32_t>(parts.random.nextUInt64())),
      samplesInRtpPacket_(static_cast<uint32_t>(codec.sampleRate * codec.packetDuration)) {
    // All buffers get their full size here, since the audio thread must not allocate later.
    pcmAudioBuffer_ = encoder_.allocatePcmAudioBuffer();
    for (auto& slot : encodedBuffers_) slot = encoder_.allocateEncodedAudioBuffer();
    packet_.assign(RTPBase::kHeaderSize + encoder_.maxEncodedPacketSize() + RTPCrypto::kSendOverhead, 0);
    runLoopSource_ = std::make_unique<platform::RunLoopSource>(parts_.networkLoop, [this] { sendEncodedPackets(); });
}

// The source's callback holds a bare `this`. Dropped first, it cannot outlast the members declared
// after it, such as the packet buffer and the digit queue.
RTPUpStream::~RTPUpStream() { runLoopSource_.reset(); }

void RTPUpStream::setAudioController(std::weak_ptr<RTPAudioControlProtocol> controller) { audioController_ = std::move(controller); }

// The owner keeps the path alive behind the raw pointer the audio thread loads. Replacing it could
// free a path during a send, so the first one stays.
void RTPUpStream::setDirectPath(std::shared_ptr<DirectSendPath> path) {
    if (directPathOwner_ || !path) return;
    directPathOwner_ = std::move(path);
    if (running_.load(std::memory_order_acquire)) directPath_.store(directPathOwner_.get(), std::memory_order_release);
}

void RTPUpStream::attach(platform::VoiceProcessingIO* unit) {
    if (running_.load(std::memory_order_relaxed)) return;
    remoteIoUnit_.store(unit, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    if (directPathOwner_) directPath_.store(directPathOwner_.get(), std::memory_order_release);
}

// With the running flag down first, a callback that starts later does nothing. Packets still in
// the ring are not sent.
void RTPUpStream::detach() {
    running_.store(false, std::memory_order_release);
    remoteIoUnit_.store(nullptr, std::memory_order_release);
    directPath_.store(nullptr, std::memory_order_release);
    if (runLoopSource_) runLoopSource_->invalidate();
    packetReceiver_.reset();
}

// Only the change into hold fetches and rewinds the audio. The controller is called with
// `holdMutex_` held, so it must not call `setHolded` itself.
void RTPUpStream::setHolded(bool holded) {
    std::lock_guard lock(holdMutex_);
    if (holded && !holded_.load(std::memory_order_relaxed)) {
        const auto controller = audioController_.lock();
        auto audio = controller ? controller->onHoldPCMAudioData() : std::nullopt;
        onHoldPCMData_ = audio ? std::move(*audio) : Bytes{};
        // Cut to whole packets so that no copy runs past the end: 1000 bytes with packets of 320
        // keep 960. Less than one packet leaves hold silent.
        onHoldPCMData_.resize(onHoldPCMData_.size() - onHoldPCMData_.size() % pcmAudioBuffer_.buffer.dataByteSize);
        onHoldBufCurPos_ = 0;
    }
    holded_.store(holded, std::memory_order_relaxed);
}

void RTPUpStream::sendDtmf(const std::string& digits) {
    if (holded()) return;
    std::lock_guard lock(sendMutex_);
    dtmfQueue_ += digits;
}

void RTPUpStream::inputCallback(void* context, uint32_t frames) { static_cast<RTPUpStream*>(context)->capture(frames); }

void RTPUpStream::capture(uint32_t frames) {
    platform::VoiceProcessingIO* unit = remoteIoUnit_.load(std::memory_order_acquire);
    if (!unit || !running_.load(std::memory_order_acquire)) return;
    const uint32_t packetBytes = pcmAudioBuffer_.buffer.dataByteSize;
    const uint32_t bytes = frames * 2;
    uint8_t* pcm = pcmAudioBuffer_.buffer.data;
    // The write position stays below one packet between callbacks, so this subtraction cannot
    // wrap.
    if (bytes <= packetBytes - pcmAudioBufferWritePos_) {
        platform::AudioBuffer target{1, bytes, pcm + pcmAudioBufferWritePos_};
        if (!unit->renderInput(target, frames)) return;
        pcmAudioBufferWritePos_ += bytes;
        if (pcmAudioBufferWritePos_ == packetBytes) encodeCapturedPacket();
        return;
    }
    if (frames > kMaxCaptureFrames) {
        overrunsCount_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    alignas(int16_t) uint8_t scratch[kMaxCaptureFrames * 2];
    platform::AudioBuffer target{1, bytes, scratch};
    if (!unit->renderInput(target, frames)) return;
    // With packets of 320 bytes, 240 already written and 128 new frames, 80 of the 256 new bytes
    // complete the packet and the other 176 start the next one.
    uint32_t used = packetBytes - pcmAudioBufferWritePos_;
    std::memcpy(pcm + pcmAudioBufferWritePos_, scratch, used);
    encodeCapturedPacket();
    while (bytes - used >= packetBytes) {
        std::memcpy(pcm, scratch + used, packetBytes);
        used += packetBytes;
        encodeCapturedPacket();
    }
    std::memcpy(pcm, scratch + used, bytes - used);
    pcmAudioBufferWritePos_ = bytes - used;
}

void RTPUpStream::encodeCapturedPacket() {
    pcmAudioBufferWritePos_ = 0;
    auto& pcm = pcmAudioBuffer_.buffer;
    if (holded_.load(std::memory_order_relaxed)) {
        // Hold wins over mute. The hold audio is only tried: should the main thread be changing
        // it this moment, this packet is silence.
        std::unique_lock lock(holdMutex_, std::try_to_lock);
        if (lock.owns_lock() && !onHoldPCMData_.empty()) {
            if (onHoldBufCurPos_ >= onHoldPCMData_.size()) onHoldBufCurPos_ = 0;
            std::memcpy(pcm.data, onHoldPCMData_.data() + onHoldBufCurPos_, pcm.dataByteSize);
            onHoldBufCurPos_ += pcm.dataByteSize;
        } else {
            RTPAudioTranscoder::fillSilenceIn(pcm);
        }
    } else if (muted_.load(std::memory_order_relaxed)) {
        RTPAudioTranscoder::fillSilenceIn(pcm);
    }
    // Only this thread moves the last index, and the slot it names is not yet published, so
    // encoding into it disturbs no reader even when the ring is full.
    const int last = encodedBuffersIndexLast_.load(std::memory_order_relaxed);
    EncodedAudioBuffer& slot = encodedBuffers_[static_cast<std::size_t>(last)];
    encoder_.encode(pcm, slot);
    if (slot.size == 0 || !running_.load(std::memory_order_acquire)) return;
    // One slot stays free to tell full from empty: with first 3 and last 2, next is 3, so the ring
    // is full.
    const int next = (last + 1) % kEncodedSlots;
    if (next == encodedBuffersIndexFirst_.load(std::memory_order_acquire)) {
        // Seven packets wait already: this one is lost (its slot is overwritten next time).
        overrunsCount_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    encodedBuffersIndexLast_.store(next, std::memory_order_release);
    if (sendEncodedPacketsDirectly()) return;
    if (!sendingEncodedBuffer_.load(std::memory_order_acquire)) runLoopSource_->signal();
}

// On false the ring is untouched and the caller falls back to the networking thread. On true it
// has been emptied; failed sends are counted, not repeated.
bool RTPUpStream::sendEncodedPacketsDirectly() {
    DirectSendPath* path = directPath_.load(std::memory_order_acquire);
    if (!path) return false;
    std::unique_lock lock(sendMutex_, std::try_to_lock);
    // Digits are built and paced on the networking thread.
    if (!lock.owns_lock() || remainDtmfPacketsCount_ != 0 || !dtmfQueue_.empty()) return false;
    auto sender = path->trySender();
    if (!sender) return false;
    uint32_t failures = 0;
    int first = encodedBuffersIndexFirst_.load(std::memory_order_relaxed);
    for (int last = encodedBuffersIndexLast_.load(std::memory_order_acquire); first != last;
         last = encodedBuffersIndexLast_.load(std::memory_order_acquire)) {
        overrunsCount_.store(0, std::memory_order_relaxed);
        if (const std::size_t length = buildAudioPacket(encodedBuffers_[static_cast<std::size_t>(first)])) {
            if (sender.send({packet_.data(), length}) == DirectSendPath::Outcome::sent) {
                directPackets_.fetch_add(1, std::memory_order_relaxed);
            } else {
                ++failures;
            }
        }
        first = (first + 1) % kEncodedSlots;
        // Moved only after the send, as the producer may overwrite the slot once it sees the new
        // index.
        encodedBuffersIndexFirst_.store(first, std::memory_order_release);
    }
    if (failures != 0) {
        // The call counts failed sends (and may reconnect): the networking thread tells it.
        directFailures_.fetch_add(failures, std::memory_order_relaxed);
        runLoopSource_->signal();
    }
    return true;
}

void RTPUpStream::sendEncodedPackets() {
    if (!running_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(sendMutex_);
    // Reported before looking at the ring, which direct sending may have left empty.
    if (const uint32_t failures = directFailures_.exchange(0, std::memory_order_relaxed)) {
        if (const auto receiver = packetReceiver_.lock()) receiver->upStreamSendFailed(*this, failures);
    }
    sendingEncodedBuffer_.store(true, std::memory_order_release);
    int first = encodedBuffersIndexFirst_.load(std::memory_order_relaxed);
    for (;;) {
        const int last = encodedBuffersIndexLast_.load(std::memory_order_acquire);
        if (first == last) {
            sendingEncodedBuffer_.store(false, std::memory_order_release);
            // A packet published while the flag was still set did not signal: look once more.
            if (encodedBuffersIndexLast_.load(std::memory_order_acquire) == first) break;
            sendingEncodedBuffer_.store(true, std::memory_order_release);
            continue;
        }
        overrunsCount_.store(0, std::memory_order_relaxed);
        const auto receiver = packetReceiver_.lock();
        // Without a writable path the packet is dropped: nothing is kept to catch up later.
        if (receiver && receiver->upStreamCanSend(*this)) sendSlot(encodedBuffers_[static_cast<std::size_t>(first)], *receiver);
        first = (first + 1) % kEncodedSlots;
        encodedBuffersIndexFirst_.store(first, std::memory_order_release);
    }
}

double RTPUpStream::nowSeconds() const {
    return std::chrono::duration<double>(parts_.clock.now().time_since_epoch()).count();
}

// Spends one slot on audio or on one step of a digit; a digit step discards the slot's audio.
void RTPUpStream::sendSlot(const EncodedAudioBuffer& slot, UpStreamReceiver& receiver) {
    if (remainDtmfPacketsCount_ == 0 && dtmfQueue_.empty()) {
        sendAudioPacket(slot, receiver);
        return;
    }
    const double now = nowSeconds();
    bool marker = false;
    if (remainDtmfPacketsCount_ != 0) {
        if (--remainDtmfPacketsCount_ == 0) dtmfPauseUntil_ = now + kDtmfGap;
    } else {
        if (now < dtmfPauseUntil_ || dtmfQueue_.empty()) {
            sendAudioPacket(slot, receiver);
            return;
        }
        // At most one character is taken per slot. A pause or an unknown character does not cost
        // the slot its audio.
        const int code = eventCodeOf(dtmfQueue_.front());
        dtmfQueue_.erase(0, 1);
        if (code < 0) {
            if (code == -1) dtmfPauseUntil_ = now + kDtmfPause;
            sendAudioPacket(slot, receiver);
            return;
        }
        pendingDtmfDigit_ = static_cast<uint8_t>(code);
        remainDtmfPacketsCount_ = kDtmfEventPackets;
        currentDtmfDuration_ = 0;
        // The time this slot would have had as audio. Every packet of the event carries it while
        // the duration grows: at 160 samples a packet, from 160 to 2080 in the end packets.
        dtmfTimestamp_ = timestamp_ + samplesInRtpPacket_;
        marker = true;
        if (const auto controller = audioController_.lock()) controller->dtmfDigit(pendingDtmfDigit_);
    }
    currentDtmfDuration_ += samplesInRtpPacket_;
    if (remainDtmfPacketsCount_ >= 2) {
        sendEventPacket(receiver, marker, false);
    } else if (remainDtmfPacketsCount_ == 1) {
        // The end is repeated, as RFC 4733 advises, so that one lost packet does not hide it. The
        // copies differ in sequence number, not in duration.
        for (int i = 0; i < 3; ++i) sendEventPacket(receiver, false, true);
    }
}

// Needs the send lock. The timestamp moves before the header is written, the sequence number
// after: from 7 and 1000, with 160 samples, the packet carries 7 and 1160.
std::size_t RTPUpStream::buildAudioPacket(const EncodedAudioBuffer& slot) {
    timestamp_ += samplesInRtpPacket_;
    RTPBase::writeHeader(packet_.data(), false, payloadType_, sequenceNumber_++, timestamp_, ssrc_);
    std::memcpy(packet_.data() + RTPBase::kHeaderSize, slot.data(), slot.size);
    return protect(RTPBase::kHeaderSize + slot.size);
}

void RTPUpStream::sendAudioPacket(const EncodedAudioBuffer& slot, UpStreamReceiver& receiver) {
    const std::size_t length = buildAudioPacket(slot);
    if (length == 0) return;  // nothing is sent for a packet that could not be protected
    handedOverPackets_.fetch_add(1, std::memory_order_relaxed);
    // The next packet reuses `packet_`, so the receiver must have sent or copied the bytes when
    // this returns.
    receiver.upStream(*this, packet_.data(), length);
}

void RTPUpStream::sendEventPacket(UpStreamReceiver& receiver, bool marker, bool end) {
    if (!dtmfCodec_) return;
    uint8_t* p = packet_.data();
    RTPBase::writeHeader(p, marker, dtmfCodec_->payloadType, sequenceNumber_++, dtmfTimestamp_, ssrc_);
    const auto duration = static_cast<uint16_t>(std::min<uint64_t>(currentDtmfDuration_, 0xFFFF));
    p[12] = pendingDtmfDigit_;
    // The end flag is the top bit above the volume: 0x0A during the event, 0x8A at its end.
    p[13] = static_cast<uint8_t>((end ? kDtmfEndBit : 0) | kDtmfVolume);
    p[14] = static_cast<uint8_t>(duration >> 8);
    p[15] = static_cast<uint8_t>(duration);
    // The audio clock moves on although the packet carries the event's fixed time, so later audio
    // does not reuse times within the event.
    timestamp_ += samplesInRtpPacket_;
    hand(receiver, RTPBase::kHeaderSize + 4);
}

// Works in place, within the size of `packet_`; without crypto the packet stays plain and keeps
// its length.
std::size_t RTPUpStream::protect(std::size_t length) {
    return crypto_ ? crypto_->protect(packet_.data(), length, packet_.size()) : length;
}

void RTPUpStream::hand(UpStreamReceiver& receiver, std::size_t length) {
    length = protect(length);
    if (length == 0) return;  // nothing is sent for a packet that could not be protected
    handedOverPackets_.fetch_add(1, std::memory_order_relaxed);
    receiver.upStream(*this, packet_.data(), length);
}

}  // namespace qv
