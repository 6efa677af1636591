/*
 * Runs the voice side of a call around one audio unit, whose input callback feeds the send stream
 * and whose render callback draws on the receive stream. A start builds codec instance, unit,
 * streams and statistics in that order, and a stop takes them down and returns the engine to its
 * idle state. The mutex guards the pointers to these parts; methods mostly copy a pointer under it
 * and call the part after letting go. Received datagrams pass only while voice is active and
 * playback is open. Interruption and route notices reach the unit through blocks handed to the
 * networking thread.
 */
#include "media/rtp/RTPManager.h"

#include "foundation/ThreadHelpers.h"
#include "media/rtp/RTPAudioUnit.h"
#include "media/rtp/RTPDownStream.h"
#include "media/rtp/RTPQoSStats.h"
#include "media/rtp/RTPUpStream.h"
#include "platform/audio/AlsaAudioDevice.h"

namespace qv {
namespace {

constexpr int8_t kHighestRenderQuality = 127;

// State behind the process-wide engine, guarded by its own mutex. The engine refers to its
// controller weakly, so the strong pointer here is what keeps a registered controller alive for
// it.
struct Shared {
    std::mutex mutex;
    std::shared_ptr<RTPAudioControlProtocol> controller;
    std::optional<RTPManager::Parts> parts;
    std::shared_ptr<RTPManager> manager;
};

Shared& sharedState() {
    static Shared instance;
    return instance;
}

}  // namespace

std::shared_ptr<RTPManager> RTPManager::sharedManager() {
    auto& s = sharedState();
    std::lock_guard lock(s.mutex);
    if (!s.controller) return nullptr;
    if (!s.manager) {
        // Default parts are built only if none were configured by the first call that finds a
        // controller; the engine is then made once and kept.
        if (!s.parts) {
            s.parts.emplace(Parts{platform::Runtime::shared(), platform::AudioSession::shared(),
                                  platform::defaultVoiceProcessingIOFactory(platform::FileAudioDevice::Config{})});
        }
        s.manager = create(*s.parts, s.controller);
    }
    return s.manager;
}

void RTPManager::registerAudioController(std::shared_ptr<RTPAudioControlProtocol> controller) {
    {
        // The lock ends with this block, before the provider is set: the provider calls
        // sharedManager, which takes the same non-recursive mutex.
        auto& s = sharedState();
        std::lock_guard lock(s.mutex);
        s.controller = std::move(controller);
    }
    // From now on the service configuration's RTP intervals reach the engine.
    MediaEngineIntervals::setSharedProvider([] { return sharedManager(); });
}

void RTPManager::configureShared(Parts parts) {
    auto& s = sharedState();
    std::lock_guard lock(s.mutex);
    // Parts has reference members and cannot be assigned, so the optional is refilled with
    // emplace. An engine already made keeps the parts it was created with.
    s.parts.emplace(std::move(parts));
}

std::shared_ptr<RTPManager> RTPManager::create(Parts parts, std::weak_ptr<RTPAudioControlProtocol> controller) {
    std::shared_ptr<RTPManager> manager(new RTPManager(std::move(parts), std::move(controller)));
    // Must follow the construction of the shared_ptr: inside the constructor weak_from_this would
    // still be empty and the observers could not reach the engine.
    manager->initInternal();
    return manager;
}

RTPManager::RTPManager(Parts parts, std::weak_ptr<RTPAudioControlProtocol> controller)
    : parts_(std::move(parts)), audioController_(std::move(controller)) {}

RTPManager::~RTPManager() {
    observers_.clear();
    if (voiceActive()) networkStopVoice();
}

void RTPManager::initInternal() {
    // The observers hold the engine weakly, so being subscribed does not keep it alive, and a
    // notice that arrives after its end does nothing.
    std::weak_ptr<RTPManager> weak = weak_from_this();
    auto& center = parts_.runtime.notificationCenter;
    observers_.push_back(center.addObserver(platform::kAudioSessionInterruptionNotification, nullptr, nullptr,
                                            [weak](const platform::Notification& note) {
                                                if (const auto self = weak.lock()) self->handleInterruption(note);
                                            }));
    observers_.push_back(center.addObserver(platform::kAudioSessionRouteChangeNotification, nullptr, nullptr,
                                            [weak](const platform::Notification&) {
                                                if (const auto self = weak.lock()) self->handleRouteChange();
                                            }));
}

bool RTPManager::networkStartVoice(const std::shared_ptr<RTPAudioCodec>& codec, const std::shared_ptr<RTPAudioCodec>& dtmfCodec,
                                   std::shared_ptr<RTPCrypto> crypto, const std::shared_ptr<platform::RunLoop>& thread,
                                   std::string& error) {
    // This refusal and the missing controller below leave the engine untouched, so a running voice
    // is not disturbed by a second start.
    if (voiceActive()) {
        error = kAlreadyActive;
        return false;
    }
    const auto controller = audioController_.lock();
    if (!controller) {
        error = kNoController;
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        networkThread_ = thread;
        codec_ = codec;
        dtmfCodec_ = dtmfCodec;
        crypto_ = std::move(crypto);
    }
    // Set before the remaining steps, so a failure from here on leaves the engine active with
    // whatever was built so far. The caller has to call networkStopVoice to clear that; until then
    // another start gets kAlreadyActive.
    voiceActive_.store(true, std::memory_order_release);
    if (!codec || !thread) {
        error = kCodecFailed;
        return false;
    }
    if (codec->customCodecClass) {
        // One instance serves both directions: the same pointer goes to the send and the receive
        // stream.
        auto instance = codec->newCustomCodecInstance();
        if (!instance) {
            error = kCodecFailed;
            return false;
        }
        std::lock_guard lock(mutex_);
        customCodecInstance_ = std::move(instance);
    }
    controller->requestCallConfiguration();
    // Remembered so that the stop after a failed start releases the configuration only if the
    // start got as far as requesting it.
    callConfigurationRequested_ = true;
    if (!parts_.audioSession.setPreferredSampleRate(codec->sampleRate)) {
        error = kSampleRateFailed;
        return false;
    }
    if (!parts_.audioSession.setPreferredIOBufferDuration(static_cast<float>(codec->packetDuration))) {
        error = kBuffersFailed;
        return false;
    }
    auto unit = RTPAudioUnit::create(parts_.audioUnitFactory);
    if (!unit) {
        error = kUnitFailed;
        return false;
    }
    {
        // Has to be stored before the two configure steps, which work on audioUnit_ and do not
        // check it for null.
        std::lock_guard lock(mutex_);
        audioUnit_ = unit;
    }
    if (!configureUpStream(controller)) {
        error = kUpStreamFailed;
        return false;
    }
    if (!configureDownStream(controller)) {
        error = kDownStreamFailed;
        return false;
    }
    std::shared_ptr<RTPUpStream> up;
    std::shared_ptr<RTPDownStream> down;
    {
        std::lock_guard lock(mutex_);
        // Needs the receive stream, so it can only be made once configureDownStream has set down_.
        qosStats_ = RTPQoSStats::create(parts_.runtime, down_, networkThread_);
        up = up_;
        down = down_;
    }
    // One key serves both directions: what comes back with our own SSRC is ours, reflected.
    down->setLocalSsrc(up->ssrc());
    // Both streams are made ready before fullStart, because the unit may call their callbacks as
    // soon as it runs.
    down->setRunning(true);
    up->attach(unit->rawAudioUnit());
    if (!unit->fullStart()) {
        error = kStartFailed;
        return false;
    }
    std::shared_ptr<RTPQoSStats> stats;
    {
        std::lock_guard lock(mutex_);
        stats = qosStats_;
    }
    stats->start();
    // Opened last: until this point networkReceivedData drops what arrives, so no datagram reaches
    // a half-built voice.
    playReceivedAudio_.store(true, std::memory_order_release);
    error.clear();
    return true;
}

// Expects codec_ and audioUnit_ to be set and takes the mutex itself, so the caller must not hold
// it.
bool RTPManager::configureUpStream(const std::shared_ptr<RTPAudioControlProtocol>& controller) {
    std::lock_guard lock(mutex_);
    auto up = RTPUpStream::create({networkThread_.lock(), parts_.runtime.clock, parts_.runtime.random}, crypto_, *codec_,
                                  customCodecInstance_);
    if (!up) return false;
    up->setDtmfCodec(dtmfCodec_);
    up->setAudioController(controller);
    up_ = up;
    audioUnit_->setEnableInputIO(true);
    // Formats are named from the unit's side: its output is the captured sound the send stream
    // takes, its input the sound the receive stream supplies.
    audioUnit_->setOutputStreamFormat(codec_->transportFormat());
    audioUnit_->setBypassVoiceProcessing(false);
    // Gain control follows the speaker route. handleRouteChange later compares against this
    // setting to see whether the route has changed.
    audioUnit_->setAutomaticGainControl(controller->speakerRouteOverrideOn());
    audioUnit_->setRenderQuality(kHighestRenderQuality);
    // The unit gets a bare pointer that owns nothing. up_ keeps the stream alive, so the unit has
    // to stop before the stream is released.
    audioUnit_->setInputCallback(&RTPUpStream::inputCallback, up.get());
    // Success is judged by reading the settings back from the unit.
    return audioUnit_->enableInputIO() && audioUnit_->hasInputCallback();
}

bool RTPManager::configureDownStream(const std::shared_ptr<RTPAudioControlProtocol>& controller) {
    std::lock_guard lock(mutex_);
    auto down = RTPDownStream::create(*codec_, customCodecInstance_, dtmfCodec_, crypto_, controller);
    if (!down) return false;
    down_ = down;
    audioUnit_->setEnableOutputIO(true);
    audioUnit_->setInputStreamFormat(codec_->transportFormat());
    audioUnit_->setRenderCallback(&RTPDownStream::renderCallback, down.get());
    return audioUnit_->enableOutputIO() && audioUnit_->hasRenderCallback();
}

// Also clears up after a start that failed halfway, so each part may be null here. The order
// matters: statistics first, then the unit that drives the callbacks, then the streams, and the
// shared pointers last.
void RTPManager::networkStopVoice() {
    std::shared_ptr<RTPQoSStats> stats;
    std::shared_ptr<RTPUpStream> up;
    std::shared_ptr<RTPDownStream> down;
    std::shared_ptr<RTPAudioUnit> unit;
    {
        std::lock_guard lock(mutex_);
        stats = qosStats_;
        up = up_;
        down = down_;
        // Moved out rather than copied, so audioUnit() returns none from here on and a
        // route-change block that runs later cannot restart the unit.
        unit = std::move(audioUnit_);
    }
    if (stats) stats->stop();
    if (up) {
        up->setAudioController({});
        up->setPacketReceiver({});
    }
    // The unit stops (its I/O is over when this returns), uninitialises and goes.
    if (unit) unit->fullStop();
    unit.reset();
    playReceivedAudio_.store(false, std::memory_order_release);
    if (down) down->setRunning(false);
    if (up && up->isRunning()) {
        up->detach();
        // An audio callback may still be finishing somewhere: the stream stays 0.2 s more.
        auto& runtime = parts_.runtime;
        // The empty task exists only to hold the stream pointer until the delay is over. It
        // captures the runtime and not the engine, since the destructor also comes through here.
        runtime.mainQueue.async([&runtime, up] { runtime.clock.runAfter(platform::seconds(0.2), [up] {}); });
    }
    // Only a request this voice made is given back.
    if (const auto controller = audioController_.lock(); controller && callConfigurationRequested_) controller->releaseCallConfiguration();
    callConfigurationRequested_ = false;
    std::lock_guard lock(mutex_);
    networkThread_.reset();
    codec_.reset();
    dtmfCodec_.reset();
    crypto_.reset();
    customCodecInstance_.reset();
    up_.reset();
    down_.reset();
    qosStats_.reset();
    // Cleared last, so a new start is refused until the old state is gone.
    voiceActive_.store(false, std::memory_order_release);
}

void RTPManager::networkReceivedData(const uint8_t* data, std::size_t length) {
    // Besides idle times this drops datagrams during a start and during an audio interruption,
    // when playReceivedAudio is false.
    if (!voiceActive() || !playReceivedAudio()) return;
    std::shared_ptr<RTPDownStream> down;
    {
        std::lock_guard lock(mutex_);
        // The copy keeps the stream alive through receive, which runs without the mutex.
        down = down_;
    }
    if (down) down->receive(data, length);
}

void RTPManager::networkSendDtmf(const std::string& digits) {
    if (const auto up = upStream()) up->sendDtmf(digits);
}

void RTPManager::networkAdjustEncodingQuality(float quality, int32_t complexity, bool perceptualEnhancement) {
    std::shared_ptr<RTPCustomAudioCodec> instance;
    std::shared_ptr<platform::RunLoop> thread;
    {
        std::lock_guard lock(mutex_);
        instance = customCodecInstance_;
        thread = networkThread_.lock();
    }
    // A change is dropped, not queued, when there is no custom codec instance or the caller is on
    // another thread than the networking one.
    if (!instance || !thread || !thread->isCurrent()) return;
    instance->adjustQuality(quality, complexity, perceptualEnhancement);
}

bool RTPManager::upMuted() const {
    const auto up = upStream();
    return up && up->muted();
}
void RTPManager::setUpMuted(bool muted) {
    // Without a stream the setting is lost: muting before the start has no effect on the stream
    // made later. The hold and receive-mute setters work the same way, and the getters then answer
    // false.
    if (const auto up = upStream()) up->setMuted(muted);
}
bool RTPManager::upHolded() const {
    const auto up = upStream();
    return up && up->holded();
}
void RTPManager::setUpHolded(bool holded) {
    if (const auto up = upStream()) up->setHolded(holded);
}
bool RTPManager::downMuted() const {
    const auto down = downStream();
    return down && down->muted();
}
void RTPManager::setDownMuted(bool muted) {
    if (const auto down = downStream()) down->setMuted(muted);
}

std::shared_ptr<RTPUpStream> RTPManager::upStream() const {
    std::lock_guard lock(mutex_);
    return up_;
}
std::shared_ptr<RTPDownStream> RTPManager::downStream() const {
    std::lock_guard lock(mutex_);
    return down_;
}
std::shared_ptr<RTPAudioUnit> RTPManager::audioUnit() const {
    std::lock_guard lock(mutex_);
    return audioUnit_;
}

std::shared_ptr<RTPCustomAudioCodec> RTPManager::customCodecInstance() const {
    std::lock_guard lock(mutex_);
    return customCodecInstance_;
}

std::optional<RTPQoSSnapshot> RTPManager::qosSnapshot() const {
    std::lock_guard lock(mutex_);
    if (!qosStats_) return std::nullopt;
    return qosStats_->snapshot();
}

void RTPManager::handleInterruption(const platform::Notification& note) {
    if (!voiceActive()) return;
    const platform::Value* type = note.userInfo.find(platform::kAudioSessionInterruptionTypeKey);
    const int64_t* value = type ? type->asInteger() : nullptr;
    // A notice whose type is missing or not an integer is ignored.
    if (!value) return;
    std::weak_ptr<RTPAudioUnit> unit;
    std::weak_ptr<platform::RunLoop> thread;
    {
        std::lock_guard lock(mutex_);
        unit = audioUnit_;
        thread = networkThread_;
    }
    if (*value == platform::kAudioSessionInterruptionBegan) {
        // The flag changes at once on the posting thread, so intake closes without waiting for the
        // networking thread to stop the unit. The block holds the unit weakly and does nothing if
        // voice has ended meanwhile.
        playReceivedAudio_.store(false, std::memory_order_release);
        invokeBlock(thread, [unit] {
            if (const auto u = unit.lock()) u->stop();
        });
    } else if (*value == platform::kAudioSessionInterruptionEnded) {
        playReceivedAudio_.store(true, std::memory_order_release);
        invokeBlock(thread, [unit] {
            if (const auto u = unit.lock()) u->start();
        });
    }
}

void RTPManager::handleRouteChange() {
    std::weak_ptr<platform::RunLoop> thread;
    {
        std::lock_guard lock(mutex_);
        thread = networkThread_;
    }
    std::weak_ptr<RTPManager> weak = weak_from_this();
    invokeBlock(thread, [weak] {
        const auto self = weak.lock();
        if (!self) return;
        const auto controller = self->audioController_.lock();
        // Looked up when the block runs, not when the notice came, so a stop in between is seen as
        // no unit.
        const auto unit = self->audioUnit();
        if (!controller || !unit) return;
        const bool speaker = controller->speakerRouteOverrideOn();
        // The restart interrupts the sound, so it happens only when the speaker state differs from
        // the gain setting. Switching to the speaker (false to true) restarts the unit; a change
        // between two routes without the speaker leaves it running.
        if (unit->automaticGainControl() == speaker) return;
        unit->fullStop();
        // Changed between a full stop and a full start, just as the first setup sets it before the
        // unit is started.
        unit->setAutomaticGainControl(speaker);
        unit->fullStart();
    });
}

}  // namespace qv
