/*
 * Shares one platform audio session among users that need different things from it, by counting
 * requests in c_ and deriving the category, options and activation from the counts. A request or
 * release changes its count under mutex_, and usually touches the session only when the count
 * leaves or reaches 0. Category changes mostly go through applyCategory and offMain, which move
 * the work from the main queue to the audio queue. Route changes and ended interruptions come in
 * as notifications and lead to a sample rate check or a renewed activation. Requests need matching
 * releases, since a leftover count keeps its setting in force.
 */
#include "media/audio/AudioManager.h"

#include <algorithm>

#include "media/audio/SoundPlayer.h"
#include "media/rtp/RTPManager.h"
#include "platform/SerialQueue.h"

namespace qv {
namespace {

using platform::AudioSessionCategory;

constexpr double kBluetoothMinimumRate = 10000;
constexpr double kBluetoothMaximumRate = 44100;
constexpr double kCallKitRecheckDelay = 0.2;

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

// The unsigned char parameter matters: std::tolower is undefined for negative values, which plain
// char can yield for bytes above 127.
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::shared_ptr<AudioManager> AudioManager::sharedInstance() {
    // Held through creation and registration, so a second thread gets the manager only once it is
    // registered. This mutex is not recursive: calling sharedInstance again on the same thread
    // from inside this block would deadlock.
    std::lock_guard lock(sharedMutex());
    static std::shared_ptr<AudioManager> manager;
    if (!manager) {
        static const auto queue = std::make_shared<platform::SerialQueue>(kQueueName);
        manager = create({platform::Runtime::shared(), platform::AudioSession::shared(), queue, nullptr, [](uint8_t code) {
                              SoundPlayer::playWithDtmfDigit(SoundPlayer::sharedEnvironment(), code);
                          }});
        RTPManager::registerAudioController(manager);
    }
    return manager;
}

std::shared_ptr<AudioManager> AudioManager::create(Parts parts) {
    std::shared_ptr<AudioManager> manager(new AudioManager(std::move(parts)));
    // Has to follow construction: weak_from_this yields an empty pointer until a shared_ptr owns
    // the object, so the constructor could not register these observers.
    manager->observe();
    manager->releaseAmbientSession();  // with all counters 0 this only sets the category
    return manager;
}

AudioManager::AudioManager(Parts parts) : parts_(std::move(parts)) {}

AudioManager::~AudioManager() = default;

void AudioManager::observe() {
    // The manager keeps the observers and they keep these callbacks, so a strong capture would
    // form a cycle and the manager would never be destroyed.
    std::weak_ptr<AudioManager> weak = weak_from_this();
    auto& center = parts_.runtime.notificationCenter;
    observers_.push_back(center.addObserver(platform::kAudioSessionRouteChangeNotification, nullptr, nullptr,
                                            [weak](const platform::Notification&) {
                                                const auto self = weak.lock();
                                                if (!self) return;
                                                self->checkBluetoothSampleRate();
                                                self->parts_.runtime.notificationCenter.post(kAudioRouteUpdatedNotification);
                                            }));
    observers_.push_back(center.addObserver(platform::kAudioSessionInterruptionNotification, nullptr, nullptr,
                                            [weak](const platform::Notification& note) {
                                                if (const auto self = weak.lock()) self->handleInterruption(note);
                                            }));
}

// Moves work off the main queue only; a caller on another queue runs the action inline, before
// enqueue returns. Unlike offMain, it takes no lock.
void AudioManager::enqueue(platform::Task action) {
    if (parts_.runtime.mainQueue.isCurrent()) {
        parts_.audioQueue->async(std::move(action));
    } else if (action) {
        action();
    }
}

// Runs a step under mutex_, later on the audio queue when called from the main queue, otherwise at
// once. Callers on main must not count on the step's effect when this returns. Steps capture a
// plain this, so the queued wrapper holds a strong reference while the step runs and drops the
// step if the manager is gone.
void AudioManager::offMain(platform::Task step) {
    if (parts_.runtime.mainQueue.isCurrent()) {
        std::weak_ptr<AudioManager> weak = weak_from_this();
        parts_.audioQueue->async([weak, step = std::move(step)] {
            if (const auto self = weak.lock()) {
                std::lock_guard lock(self->mutex_);
                step();
            }
        });
        return;
    }
    // Callers such as requestSpeakerphone already hold mutex_ here, so it has to be a mutex that
    // the same thread can lock again.
    std::lock_guard lock(mutex_);
    step();
}

void AudioManager::requestMicrophoneAccess(std::function<void(bool)> completion) {
    auto& main = parts_.runtime.mainQueue;
    parts_.session.requestRecordPermission([&main, completion = std::move(completion)](bool granted) {
        // The permission answer may arrive on another thread; this hop means the completion runs
        // on the main queue.
        main.async([completion, granted] {
            if (completion) completion(granted);
        });
    });
}

// Builds the options from the current counts, so counts must be updated before the call. With no
// mixing or speaker requests, playAndRecord gets mix-with-others plus allow-Bluetooth; one speaker
// request swaps the latter for default-to-speaker. The ambient categories get no options. A
// refused change skips the sample rate check.
void AudioManager::setCategory(AudioSessionCategory category) {
    uint32_t options = 0;
    const bool ambient = category == AudioSessionCategory::ambient || category == AudioSessionCategory::soloAmbient;
    if (!ambient) {
        if (c_.mixingDisableRequestCount < 1) options |= platform::kAudioSessionOptionMixWithOthers;
        options |= c_.speakerRequestCount > 0 ? platform::kAudioSessionOptionDefaultToSpeaker : platform::kAudioSessionOptionAllowBluetooth;
    }
    if (!parts_.session.setCategory(category, platform::AudioSessionMode::defaultMode, options)) return;
    if (!ambient) checkBluetoothSampleRate();
}

// Stores the result, not the wish: after a failed activation the flag is false while the request
// count stays, so a later ended interruption tries again.
void AudioManager::activate() { c_.isSessionActive = parts_.session.setActive(true, false); }

void AudioManager::deactivateIfLast() {
    // If the session refuses to deactivate, the flag keeps its old value.
    if (c_.activationRequests == 0 && parts_.session.setActive(false, true)) c_.isSessionActive = false;
}

// Picks the category by priority: recording, speaker or play-and-record requests first, then
// ambient if nobody disables mixing, else solo ambient. The counts are read when the step runs, so
// a request and release made in quick succession on main are judged by their final counts.
void AudioManager::applyCategory() {
    offMain([this] {
        if (c_.playAndRecordCategoryRequestCount > 0 || c_.speakerRequestCount > 0 || c_.recordCategoryRequestCount > 0) {
            applyPlayAndRecordCategory();
        } else if (c_.mixingDisableRequestCount < 1) {
            releaseAmbientSession();
        } else {
            requestSoloAmbientSession();
        }
    });
}

void AudioManager::applyPlayAndRecordCategory() {
    std::lock_guard lock(mutex_);
    // A recording request wins over play-and-record when both are counted.
    setCategory(c_.recordCategoryRequestCount > 0 ? AudioSessionCategory::record : AudioSessionCategory::playAndRecord);
    // Read back from the session, so a refused category change is not recorded as active.
    c_.isPlayAndRecordCategoryActive = parts_.session.category() == AudioSessionCategory::playAndRecord;
}

void AudioManager::releaseAmbientSession() {
    std::lock_guard lock(mutex_);
    const auto previous = parts_.session.category();
    setCategory(AudioSessionCategory::ambient);
    // Gives back one activation only on a real move to ambient, so repeated calls do not drain the
    // count. Coming from solo ambient with a count of 1, it drops to 0 and the session is
    // deactivated; with 2 it drops to 1 and stays active.
    if (previous != AudioSessionCategory::ambient && c_.activationRequests >= 1) {
        --c_.activationRequests;
        deactivateIfLast();
    }
}

void AudioManager::requestSoloAmbientSession() {
    std::lock_guard lock(mutex_);
    const auto previous = parts_.session.category();
    setCategory(AudioSessionCategory::soloAmbient);
    // Takes an activation only if nobody holds one; an already active session is just switched to
    // the new category. releaseAmbientSession gives this activation back.
    if (previous != AudioSessionCategory::soloAmbient && c_.activationRequests == 0) {
        c_.activationRequests = 1;
        activate();
    }
}

void AudioManager::requestActiveSession() {
    std::lock_guard lock(mutex_);
    if (c_.activationRequests++ == 0) activate();
}

void AudioManager::releaseActiveSession() {
    std::lock_guard lock(mutex_);
    // An unmatched release is ignored, which keeps the count from going below zero.
    if (c_.activationRequests == 0) return;
    --c_.activationRequests;
    deactivateIfLast();
}

void AudioManager::requestSpeakerphone() {
    std::lock_guard lock(mutex_);
    if (c_.speakerRequestCount++ != 0) return;
    // Both calls sit in one step so that their order holds: off the main queue applyCategory runs
    // inline, and the category is set before the port override. Called directly from main,
    // applyCategory would be queued and the override would come first.
    offMain([this] {
        applyCategory();
        parts_.session.overrideOutputAudioPort(platform::AudioSessionPortOverride::speaker);
    });
}

void AudioManager::releaseSpeakerphone() {
    std::lock_guard lock(mutex_);
    if (c_.speakerRequestCount == 0) return;
    if (--c_.speakerRequestCount != 0) return;
    offMain([this] {
        applyCategory();
        parts_.session.overrideOutputAudioPort(platform::AudioSessionPortOverride::none);
    });
}

void AudioManager::requestCallConfiguration() {
    // A call reported to the system call screen had its session prepared for it, and the
    // system activates it.
    if (parts_.hasCallReportedToCallKit && parts_.hasCallReportedToCallKit()) return;
    std::lock_guard lock(mutex_);
    // Every call raises the category and mixing counts, and each release lowers them, but only the
    // first claims an activation. Two requests leave the three counts 2 higher and
    // activationRequests 1 higher.
    const bool first = c_.callConfigurationRequests++ == 0;
    ++c_.playAndRecordCategoryRequestCount;
    ++c_.mixingDisableRequestCount;
    c_.recordCategoryRequestCount = 0;
    if (!first) return;
    applyCategory();
    if (c_.activationRequests++ == 0) activate();
}

void AudioManager::releaseCallConfiguration() {
    std::lock_guard lock(mutex_);
    if (c_.callConfigurationRequests == 0) return;
    if (c_.playAndRecordCategoryRequestCount > 0) --c_.playAndRecordCategoryRequestCount;
    if (c_.mixingDisableRequestCount > 0) --c_.mixingDisableRequestCount;
    if (--c_.callConfigurationRequests != 0) return;
    applyCategory();
    // Tested again because applyCategory, when it runs inline, may already have gone to ambient
    // and taken the last activation.
    if (c_.activationRequests > 0) {
        --c_.activationRequests;
        deactivateIfLast();
    }
}

void AudioManager::prepareForCallKitAudio() {
    {
        std::lock_guard lock(mutex_);
        // Counts are overwritten, not raised, so requests made earlier no longer weigh in.
        // activationRequests becomes 0 because the system activates this session;
        // callConfigurationRequests becomes 1 so that one releaseCallConfiguration ends the setup.
        c_.mixingDisableRequestCount = 1;
        c_.playAndRecordCategoryRequestCount = 1;
        c_.activationRequests = 0;
        c_.speakerRequestCount = 0;
        c_.recordCategoryRequestCount = 0;
        c_.callConfigurationRequests = 1;
        // Called directly instead of through applyCategory, so the category is requested before
        // this method returns, even on the main queue.
        setCategory(AudioSessionCategory::playAndRecord);
    }
    std::weak_ptr<AudioManager> weak = weak_from_this();
    auto& runtime = parts_.runtime;
    runtime.mainQueue.async([weak, &runtime] {
        // Checks the rate again 0.2 seconds later, on the audio queue, since the route and rate
        // can still change after the category is set. The weak pointers let the manager go away
        // during the wait.
        runtime.clock.runAfter(platform::seconds(kCallKitRecheckDelay), [weak] {
            const auto self = weak.lock();
            if (!self) return;
            self->parts_.audioQueue->async([weak] {
                if (const auto manager = weak.lock()) manager->checkBluetoothSampleRate();
            });
        });
    });
}

void AudioManager::requestMixingDisable() {
    std::lock_guard lock(mutex_);
    // Only the step from 0 to 1 changes the outcome. With no other requests it moves the session
    // from ambient to solo ambient; during play-and-record it removes the mix-with-others option.
    if (c_.mixingDisableRequestCount++ == 0) applyCategory();
}

void AudioManager::releaseMixingDisable() {
    std::lock_guard lock(mutex_);
    if (c_.mixingDisableRequestCount == 0) return;
    if (--c_.mixingDisableRequestCount == 0) applyCategory();
}

void AudioManager::requestPlayAndRecordCategory() {
    std::lock_guard lock(mutex_);
    if (c_.playAndRecordCategoryRequestCount++ == 0) applyCategory();
}

void AudioManager::releasePlayAndRecordCategory() {
    std::lock_guard lock(mutex_);
    if (c_.playAndRecordCategoryRequestCount == 0) return;
    if (--c_.playAndRecordCategoryRequestCount == 0) applyCategory();
}

void AudioManager::beginRecording() {
    std::lock_guard lock(mutex_);
    // Set to 1 rather than raised, so a single endRecording clears it, while the mixing count goes
    // up with each call. The category is applied on the calling thread, without the queue.
    c_.recordCategoryRequestCount = 1;
    ++c_.mixingDisableRequestCount;
    applyPlayAndRecordCategory();
}

void AudioManager::endRecording() {
    std::lock_guard lock(mutex_);
    c_.recordCategoryRequestCount = 0;
    if (c_.mixingDisableRequestCount > 0) --c_.mixingDisableRequestCount;
    releaseAmbientSession();
}

void AudioManager::checkBluetoothSampleRate() {
    std::lock_guard lock(mutex_);
    // The rate matters here only during a call with Bluetooth output; otherwise the session keeps
    // its own rate.
    if (c_.callConfigurationRequests < 1) return;
    if (!outputsInclude({platform::kAudioSessionPortBluetoothHFP, platform::kAudioSessionPortBluetoothA2DP})) return;
    offMain([this] { clampPreferredSampleRate(); });
}

// Expects mutex_ to be held, which offMain sees to. A rate of 8000 leads to a request for 10000
// and 48000 to one for 44100, while 16000 is left alone.
void AudioManager::clampPreferredSampleRate() {
    const double rate = parts_.session.sampleRate();
    if (rate <= kBluetoothMinimumRate) {
        parts_.session.setPreferredSampleRate(kBluetoothMinimumRate);
    } else if (rate > kBluetoothMaximumRate) {
        parts_.session.setPreferredSampleRate(kBluetoothMaximumRate);
    }
}

void AudioManager::handleInterruption(const platform::Notification& note) {
    const platform::Value* type = note.userInfo.find(platform::kAudioSessionInterruptionTypeKey);
    const int64_t* value = type ? type->asInteger() : nullptr;
    // A missing or non-integer type is ignored, as is the start of an interruption; only its end
    // matters.
    if (!value || *value != platform::kAudioSessionInterruptionEnded) return;
    std::lock_guard lock(mutex_);
    // The interruption leaves the request count untouched, so it still tells whether anybody wants
    // the session active again.
    if (c_.activationRequests >= 1) activate();
}

bool AudioManager::isCallConfigurationActive() {
    std::lock_guard lock(mutex_);
    // A counted call is not enough: the activation must have succeeded and the play-and-record
    // category must have been confirmed by the session.
    return c_.callConfigurationRequests > 0 && c_.isSessionActive && c_.isPlayAndRecordCategoryActive;
}

bool AudioManager::speakerRouteOverrideOn() { return outputsInclude({platform::kAudioSessionPortBuiltInSpeaker}); }

void AudioManager::dtmfDigit(uint8_t code) {
    // Only codes 0 to 11 have a tone; others, or a missing player, are silently ignored.
    if (code < 12 && parts_.playKeyTone) parts_.playKeyTone(code);
}

bool AudioManager::outputsInclude(std::initializer_list<const char*> types) const {
    for (const auto& port : parts_.session.currentOutputs()) {
        for (const char* type : types) {
            if (port.type == type) return true;
        }
    }
    return false;
}

bool AudioManager::inputsInclude(const char* type) const {
    const auto inputs = parts_.session.availableInputs();
    // No input list is treated the same as an empty one.
    if (!inputs) return false;
    return std::any_of(inputs->begin(), inputs->end(), [type](const auto& port) { return port.type == type; });
}

bool AudioManager::microphoneInputAvailable() const { return inputsInclude(platform::kAudioSessionPortBuiltInMic); }
bool AudioManager::bluetoothInputAvailable() const { return inputsInclude(platform::kAudioSessionPortBluetoothHFP); }
bool AudioManager::headsetInputAvailable() const { return inputsInclude(platform::kAudioSessionPortHeadsetMic); }
// True for any input besides the built-in microphone and Bluetooth HFP, so a wired headset
// microphone counts here as well.
bool AudioManager::otherInputAvailable() const {
    const auto inputs = parts_.session.availableInputs();
    if (!inputs) return false;
    return std::any_of(inputs->begin(), inputs->end(), [](const auto& port) {
        return port.type != platform::kAudioSessionPortBluetoothHFP && port.type != platform::kAudioSessionPortBuiltInMic;
    });
}
bool AudioManager::headsetOutputAvailable() const { return outputsInclude({platform::kAudioSessionPortHeadphones}); }
bool AudioManager::buildInSpeakerAvailable() const { return outputsInclude({platform::kAudioSessionPortBuiltInReceiver}); }
bool AudioManager::bluetoothOutputAvailable() const {
    return outputsInclude({platform::kAudioSessionPortBluetoothHFP, platform::kAudioSessionPortBluetoothA2DP});
}
// Matches on the port's name, as its type does not tell the model. A port called "My AirPods Pro"
// satisfies this check and airpodsProOutputAvailable; a device renamed without the word satisfies
// neither.
bool AudioManager::airpodsOutputAvailable() const {
    const auto outputs = parts_.session.currentOutputs();
    return std::any_of(outputs.begin(), outputs.end(), [](const auto& port) { return lowercase(port.name).find("airpods") != std::string::npos; });
}
bool AudioManager::airpodsProOutputAvailable() const {
    const auto outputs = parts_.session.currentOutputs();
    return std::any_of(outputs.begin(), outputs.end(), [](const auto& port) { return lowercase(port.name).find("airpods pro") != std::string::npos; });
}
int64_t AudioManager::audioInputCount() const {
    const auto inputs = parts_.session.availableInputs();
    return inputs ? static_cast<int64_t>(inputs->size()) : 0;
}
std::vector<std::string> AudioManager::currentOutputPortTypes() const {
    std::vector<std::string> types;
    for (const auto& port : parts_.session.currentOutputs()) types.push_back(port.type);
    return types;
}

AudioManager::Counters AudioManager::counters() const {
    // Returns a copy taken under the lock, so the counts belong together but may be out of date as
    // soon as the caller reads them.
    std::lock_guard lock(mutex_);
    return c_;
}

}  // namespace qv
