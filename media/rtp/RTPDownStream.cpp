/*
 * Takes RTP datagrams in on one side and fills audio output on the other, with the jitter ring
 * between them. receive checks a packet, strips it to its payload and passes voice to queueAudio,
 * which stores it by sequence number and publishes the ring's new end; render decodes from the
 * ring's start and moves that start on. A restart is a handshake: the intake raises
 * restartJitterBuffer_ and stores no voice until render has emptied the ring and lowered the flag.
 * Telephone events bypass the ring as one packed command word, which render compares with the last
 * one it saw.
 */
#include "media/rtp/RTPDownStream.h"

#include <algorithm>
#include <cstring>

#include "media/rtp/RTPBase.h"
#include "media/rtp/RTPDtmfTones.h"

namespace qv {
namespace {

constexpr uint32_t kSequenceMask = 0xFFFF;
constexpr uint32_t kRestartAfterOverruns = 4;  // the first five out-of-window packets in a row
constexpr uint32_t kBehindBeforeRestart = 5;   // packets in a row behind the ring: the sender went back
constexpr uint32_t kCompressBlock = 32;        // of each 32 decoded bytes, 30 are played while catching up
constexpr uint32_t kCompressKeep = 30;

// Holds across the 16-bit wrap because 65536 is a multiple of the 32 slots: first 65534 and last 2
// give 4. A full 32 would read as 0, so the intake window has to keep the span below that.
uint32_t queuedOf(uint32_t first, uint32_t last) { return (last - first) & (RTPDownStream::kJitterSlots - 1); }

}  // namespace

std::shared_ptr<RTPDownStream> RTPDownStream::create(const RTPAudioCodec& codec, std::shared_ptr<RTPCustomAudioCodec> instance,
                                                     std::shared_ptr<RTPAudioCodec> dtmfCodec, std::shared_ptr<RTPCrypto> crypto,
                                                     std::weak_ptr<RTPAudioControlProtocol> audioController) {
    std::shared_ptr<RTPDownStream> stream(
        new RTPDownStream(codec, std::move(instance), std::move(dtmfCodec), std::move(crypto), std::move(audioController)));
    if (!stream->decoder_.isValid()) return nullptr;
    return stream;
}

RTPDownStream::RTPDownStream(const RTPAudioCodec& codec, std::shared_ptr<RTPCustomAudioCodec> instance,
                             std::shared_ptr<RTPAudioCodec> dtmfCodec, std::shared_ptr<RTPCrypto> crypto,
                             std::weak_ptr<RTPAudioControlProtocol> audioController)
    : decoder_(codec, std::move(instance)),
      payloadType_(codec.payloadType),
      dtmfCodec_(std::move(dtmfCodec)),
      crypto_(std::move(crypto)),
      audioController_(std::move(audioController)) {
    // Slots get their full capacity here, so storing a packet later is a plain copy.
    for (auto& slot : jitterBuffer_) slot.buffer = decoder_.allocateEncodedAudioBuffer();
    playBuffer_ = decoder_.allocatePcmAudioBuffer();
    // A datagram may carry 15 CSRCs and the tag besides the largest payload we take.
    intake_.assign(std::max<std::size_t>(2048, RTPBase::kHeaderSize + 60 + decoder_.maxEncodedPacketSize() + RTPCrypto::kTagSize), 0);
    dtmfToneClip(0);  // make the key tones now, not on the audio thread
}

// Sorts five collected SSRCs: four equal ones fill indexes 0 to 3 or 1 to 4, and index 1 lies in
// both. Three against two passes neither test, so counting starts afresh. Once learned, the full
// counter makes further calls return true without looking at their argument.
bool RTPDownStream::learnRemoteSsrc(uint32_t ssrc) {
    if (ssrcTuneCounter_ >= ssrcs_.size()) return true;
    ssrcs_[ssrcTuneCounter_++] = ssrc;
    if (ssrcTuneCounter_ < ssrcs_.size()) return false;
    auto sorted = ssrcs_;
    std::sort(sorted.begin(), sorted.end());
    if (sorted[0] == sorted[3] || sorted[1] == sorted[4]) {
        ssrc_ = sorted[1];
        return true;
    }
    ssrcTuneCounter_ = 0;
    return false;
}

void RTPDownStream::receive(const uint8_t* datagram, std::size_t length) {
    if (!isRunning() || length < RTPBase::kHeaderSize || length > intake_.size()) return;
    // Can come before the decryption because the RTP header travels unencrypted.
    if (localSsrcKnown_ && RTPBase::ssrc(datagram) == localSsrc_) return;
    uint8_t* packet = intake_.data();
    std::memcpy(packet, datagram, length);
    if (crypto_) {
        const auto plain = crypto_->unprotect(packet, length);
        // A packet that fails to verify leaves before it can count towards the SSRC or touch the
        // ring.
        if (!plain) return;
        length = *plain;
    }
    // Needs the decrypted bytes, since the padding length is the packet's last byte.
    const auto payload = RTPBase::payload(packet, length);
    if (!payload) return;
    const uint8_t* body = packet + payload->offset;
    const uint8_t payloadType = RTPBase::payloadType(packet);
    if (payloadType == payloadType_) {
        const uint32_t ssrc = RTPBase::ssrc(packet);
        // While the SSRC is still being collected the call gives false, so voice is queued
        // unchecked meanwhile.
        if (learnRemoteSsrc(ssrc) && ssrc != ssrc_) {
            // Another source: it becomes the first sample of a new collection.
            ssrcTuneCounter_ = 0;
            learnRemoteSsrc(ssrc);
            return;
        }
        queueAudio(packet, body, payload->size);
    } else if (dtmfCodec_ && payloadType == dtmfCodec_->payloadType) {
        receiveTelephoneEvent(body, payload->size);
    }
}

// One key press arrives as several packets, so just a change is passed on: the end bit (0x80)
// while a tone is held, or a start when no tone or another code is held. Codes above 11 start
// nothing.
void RTPDownStream::receiveTelephoneEvent(const uint8_t* event, std::size_t size) {
    if (size < 4) return;
    bool changed = false;
    if (event[1] & 0x80) {
        changed = toneHeld_;
        toneHeld_ = false;
    } else if (event[0] <= 11 && (!toneHeld_ || heldToneCode_ != event[0])) {
        toneHeld_ = true;
        heldToneCode_ = event[0];
        changed = true;
    }
    if (!changed) return;
    // The generation keeps two presses of one key apart even when render misses the release
    // between them: from generation 0, press, release and press of 5 give 0x10105, 0x20005 and
    // 0x30105.
    toneGeneration_ = (toneGeneration_ + 1) & 0xFFFF;
    toneCommand_.store((toneGeneration_ << 16) | (toneHeld_ ? 0x100u : 0u) | heldToneCode_, std::memory_order_release);
}

void RTPDownStream::queueAudio(const uint8_t* packet, const uint8_t* payload, std::size_t size) {
    if (restartJitterBuffer_.load(std::memory_order_acquire)) return;
    const uint32_t s = RTPBase::sequenceNumber(packet);
    const uint64_t snapshot = sequence_.load(std::memory_order_acquire);
    uint32_t first = firstOf(snapshot);
    uint32_t last = lastOf(snapshot);
    count(stats_.totalPacketsReceivedFromNet);
    // An empty ring is aligned to whatever packet comes, which is then 0 ahead and passes the
    // window check.
    if (queuedOf(first, last) == 0) {
        first = last = s;
        started_.store(true, std::memory_order_release);
        count(stats_.jitterBufferExhausted);
    }
    // Distance modulo 65536: with first at 100, packet 129 is 29 ahead and taken, 130 is 30 ahead
    // and refused, and 99 gives 65535, which the half-range test below reads as behind.
    const uint32_t ahead = (s - first) & kSequenceMask;
    if (ahead > kWindow) {
        // One count covers both directions; a packet inside the window clears it.
        const uint32_t before = jitterBufferDroppedOutPacketsCount_++;
        if (ahead >= 0x8000) {
            // Behind the next packet to play: late or a duplicate. It is dropped; only a run of
            // them (the sender's sequence went back) restarts the ring.
            if (jitterBufferDroppedOutPacketsCount_ == kBehindBeforeRestart) restartJitterBuffer_.store(true, std::memory_order_release);
        } else if (before <= kRestartAfterOverruns) {
            restartJitterBuffer_.store(true, std::memory_order_release);
        }
        return;
    }
    jitterBufferDroppedOutPacketsCount_ = 0;

    auto store = [&](JitterSlot& slot) {
        if (size > slot.buffer.capacity) {
            // Too big for the slot: play it as lost rather than the slot's stale bytes.
            slot.tag.store(kMiss, std::memory_order_release);
            return;
        }
        if (size) std::memcpy(slot.buffer.data(), payload, size);
        slot.buffer.size = static_cast<uint32_t>(size);
        // The release store makes payload and size visible to render before the tag announces
        // them.
        slot.tag.store(kSund, std::memory_order_release);
    };
    JitterSlot& slot = jitterBuffer_[s & (kJitterSlots - 1)];
    // A packet at or past the end turns the slots it skips into holes: first 10, last 14 and
    // packet 16 mark 14 and 15 missing and move the end to 17. The marks matter because a restart
    // leaves old tags in place, and stale audio would play from them.
    if (((s - first) & (kJitterSlots - 1)) >= queuedOf(first, last)) {
        for (uint32_t k = last; k != s; k = (k + 1) & kSequenceMask) jitterBuffer_[k & (kJitterSlots - 1)].tag.store(kMiss, std::memory_order_release);
        store(slot);
        last = (s + 1) & kSequenceMask;
    } else {
        // Fills a hole inside the ring. A stored packet is kept, so a duplicate does not overwrite
        // bytes that render may be reading.
        if (slot.tag.load(std::memory_order_acquire) != kSund) store(slot);
        return;  // the ring's ends are unchanged
    }
    // Publish the new end. The render side may have moved the start meanwhile (never while the
    // ring is empty, when this side set the start itself): keep its start.
    const bool resynchronised = queuedOf(firstOf(snapshot), lastOf(snapshot)) == 0;
    uint64_t expected = snapshot;
    while (!sequence_.compare_exchange_weak(expected, pair(resynchronised ? first : firstOf(expected), last), std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
    }
}

void RTPDownStream::renderCallback(void* context, platform::AudioBuffer& output, bool& silence) {
    static_cast<RTPDownStream*>(context)->render(output, silence);
}

// Each pass plays what is left of the decoded packet, then decodes another. Unplayed bytes stay in
// playBuffer_ for the next callback, so the output size need not match a packet.
void RTPDownStream::render(platform::AudioBuffer& output, bool& silence) {
    uint8_t* out = output.data;
    const uint32_t size = output.dataByteSize;
    if (!isRunning()) {
        std::memset(out, 0, size);
        silence = true;
        return;
    }
    uint32_t written = 0;
    bool wroteAudio = false;
    const uint8_t* play = playBuffer_.buffer.data;
    while (written < size) {
        if (playReadPos_ < playLength_) {
            const uint64_t now = sequence_.load(std::memory_order_acquire);
            const uint8_t* src = play + playReadPos_;
            uint32_t srcLeft = playLength_ - playReadPos_;
            uint8_t* dst = out + written;
            uint32_t dstLeft = size - written;
            const uint32_t srcStart = srcLeft;
            const uint32_t dstStart = dstLeft;
            // With at most 31 queued, one of these two bits is set exactly when 8 or more are.
            if (queuedOf(firstOf(now), lastOf(now)) & 0x18) {
                // Leaves out the last of each 16 samples. A 320-byte packet shrinks to 300 bytes,
                // and the 20 still wanted by a 320-byte output come from the next packet through
                // the plain copy below.
                while (srcLeft >= kCompressBlock && dstLeft >= kCompressKeep) {
                    std::memcpy(dst, src, kCompressKeep);
                    src += kCompressBlock;
                    srcLeft -= kCompressBlock;
                    dst += kCompressKeep;
                    dstLeft -= kCompressKeep;
                }
                count(stats_.shrinkedPacketsPlayed);
            } else {
                count(stats_.normalPacketsPlayed);
            }
            const uint32_t n = std::min(srcLeft, dstLeft);
            std::memcpy(dst, src, n);
            playReadPos_ += srcStart - srcLeft + n;
            written += dstStart - dstLeft + n;
            wroteAudio = true;
            if (written >= size) break;
        }
        if (restartJitterBuffer_.load(std::memory_order_acquire)) {
            // The flag is lowered last: the intake stays out until then, so it finds the ring
            // empty and its own setting of started_ cannot be overwritten here.
            uint64_t current = sequence_.load(std::memory_order_acquire);
            while (!sequence_.compare_exchange_weak(current, pair(lastOf(current), lastOf(current)), std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
            }
            playing_ = false;
            started_.store(false, std::memory_order_release);
            restartJitterBuffer_.store(false, std::memory_order_release);
            break;
        }
        if (!started_.load(std::memory_order_acquire)) break;
        uint64_t current = sequence_.load(std::memory_order_acquire);
        const uint32_t queued = queuedOf(firstOf(current), lastOf(current));
        if (!playing_) {
            // True below four queued packets, the cushion built up before playback starts or
            // resumes.
            if ((queued & 0x1C) == 0) {
                count(stats_.bufferUnderruns);
                break;
            }
            playing_ = true;
        }
        // Run dry while playing: one concealed packet bridges the gap, then playback waits for
        // four packets again.
        if (queued == 0) {
            playLength_ = decoder_.decodeLostAudioBufferTo(playBuffer_.buffer);
            playReadPos_ = 0;
            count(stats_.bufferUnderruns);
            playing_ = false;
            continue;
        }
        const uint32_t first = firstOf(current);
        JitterSlot& slot = jitterBuffer_[first & (kJitterSlots - 1)];
        if (slot.tag.load(std::memory_order_acquire) == kSund) {
            playLength_ = decoder_.decodeInputAudioBuffer(slot.buffer, playBuffer_.buffer);
            count(stats_.inputPacketsDecoded);
        } else {
            playLength_ = decoder_.decodeLostAudioBufferTo(playBuffer_.buffer);
            count(stats_.playedMissingPackets);
        }
        playReadPos_ = 0;
        // Cleared before the start moves on. After that the ring may be empty and the intake may
        // refill this very slot, whose new tag a later store would wipe out.
        slot.tag.store(kMiss, std::memory_order_release);
        // Retries because the intake may move the end at the same time; its newer end is kept.
        while (!sequence_.compare_exchange_weak(current, pair((firstOf(current) + 1) & kSequenceMask, lastOf(current)),
                                                std::memory_order_acq_rel, std::memory_order_acquire)) {
        }
    }
    if (written < size) std::memset(out + written, 0, size - written);

    // Muting comes after decoding, so the queue keeps draining and unmuting resumes at the current
    // audio.
    if (muted()) {
        std::memset(out, 0, size);
        silence = true;
        return;
    }
    const uint32_t command = toneCommand_.load(std::memory_order_acquire);
    if (command != seenToneCommand_) {
        seenToneCommand_ = command;
        // A release drops the clip at once, and a new press starts it from its first sample.
        toneClip_ = (command & 0x100) ? &dtmfToneClip(static_cast<uint8_t>(command & 0xFF)) : nullptr;
        tonePos_ = 0;
    }
    bool wroteTone = false;
    if (toneClip_) {
        // The tone replaces the voice instead of being mixed in. A clip of 1158 samples fills
        // seven outputs of 160 and 38 samples of the eighth, where voice follows it; holding the
        // key does not repeat it.
        const std::size_t samples = std::min<std::size_t>(toneClip_->size() - tonePos_, size / 2);
        std::memcpy(out, toneClip_->data() + tonePos_, samples * 2);
        tonePos_ += samples;
        wroteTone = samples > 0;
        if (tonePos_ >= toneClip_->size()) toneClip_ = nullptr;
    }
    // A concealed packet counts as audio here even if its samples are all zero.
    silence = !wroteAudio && !wroteTone;
}

uint32_t RTPDownStream::queuedPackets() const {
    // A single load gives both ends from the same moment.
    const uint64_t p = sequence_.load(std::memory_order_acquire);
    return queuedOf(firstOf(p), lastOf(p));
}

RTPDownStream::PlayStats RTPDownStream::playStats() const {
    auto get = [](const std::atomic<uint32_t>& c) { return c.load(std::memory_order_relaxed); };
    // Filled by position, so the order must match PlayStats; the counters are read one by one and
    // may differ slightly in time.
    return {get(stats_.jitterBufferExhausted), get(stats_.bufferUnderruns),        get(stats_.playedMissingPackets),
            get(stats_.stretchedPacketsPlayed), get(stats_.shrinkedPacketsPlayed), get(stats_.normalPacketsPlayed),
            get(stats_.inputPacketsDecoded),    get(stats_.totalPacketsReceivedFromNet)};
}

}  // namespace qv
