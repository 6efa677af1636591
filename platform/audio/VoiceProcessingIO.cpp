/*
 * Stores the settings common to the back ends and guards their life cycle with two flags, calling
 * the do hooks only on a real change of state. The order is initialize, start, stop, uninitialize.
 * Formats and element switches freeze at initialize, while callbacks, bypass and gain control stay
 * open until start. The flags are plain bools without a lock, so these calls need one controlling
 * thread.
 */
#include "platform/audio/VoiceProcessingIO.h"

namespace qv::platform {

bool VoiceProcessingIOBase::setEnableInputIO(bool enable) {
    if (initialized_) return false;
    inputEnabled_ = enable;
    return true;
}
bool VoiceProcessingIOBase::setEnableOutputIO(bool enable) {
    if (initialized_) return false;
    outputEnabled_ = enable;
    return true;
}
bool VoiceProcessingIOBase::setBypassVoiceProcessing(bool bypass) {
    if (running_) return false;
    bypass_ = bypass;
    return true;
}
bool VoiceProcessingIOBase::setAutomaticGainControl(bool enable) {
    if (running_) return false;
    automaticGainControl_ = enable;
    return true;
}
bool VoiceProcessingIOBase::setInputStreamFormat(const AudioStreamDescription& format) {
    if (initialized_ || !isSupportedFormat(format)) return false;
    inputFormat_ = format;
    return true;
}
bool VoiceProcessingIOBase::setOutputStreamFormat(const AudioStreamDescription& format) {
    if (initialized_ || !isSupportedFormat(format)) return false;
    outputFormat_ = format;
    return true;
}
bool VoiceProcessingIOBase::setRenderQuality(int8_t quality) {
    renderQuality_ = quality;
    return true;
}
// Function and context change as a pair, and not while running, so the I/O thread cannot meet a
// new function with an old context. The context is a bare pointer that the caller must keep alive.
bool VoiceProcessingIOBase::setInputCallback(AudioInputCallback callback, void* context) {
    if (running_) return false;
    inputCallback_ = callback;
    inputContext_ = context;
    return true;
}
bool VoiceProcessingIOBase::setRenderCallback(AudioRenderCallback callback, void* context) {
    if (running_) return false;
    renderCallback_ = callback;
    renderContext_ = context;
    return true;
}

// A repeated call succeeds without running the hook again. After a failure the flag stays false,
// so the caller can correct the format and retry.
bool VoiceProcessingIOBase::initialize() {
    if (initialized_) return true;
    if (clientRate() <= 0 || !doInitialize()) return false;
    initialized_ = true;
    return true;
}

bool VoiceProcessingIOBase::uninitialize() {
    if (running_) return false;
    if (initialized_) doUninitialize();
    initialized_ = false;
    return true;
}

bool VoiceProcessingIOBase::start() {
    if (!initialized_) return false;
    if (running_) return true;
    if (!doStart()) return false;
    // Set only once doStart succeeds; a failed start leaves the unit initialised and ready for
    // another attempt.
    running_ = true;
    return true;
}

bool VoiceProcessingIOBase::stop() {
    // The flag is still true during doStop, so the guarded setters refuse until the back end has
    // stopped. Stopping an idle unit succeeds.
    if (running_) doStop();
    running_ = false;
    return true;
}

bool VoiceProcessingIOBase::isSupportedFormat(const AudioStreamDescription& f) {
    return f.formatId == kAudioFormatLinearPCM && f.sampleRate > 0 && f.channelsPerFrame == 1 && f.bitsPerChannel == 16 &&
           f.bytesPerFrame == 2 && (f.formatFlags & kAudioFormatFlagIsSignedInteger) != 0;
}

// The two rates are not compared: a microphone format of 8000 Hz and a speaker format of 16000 Hz
// give 8000.
double VoiceProcessingIOBase::clientRate() const {
    if (outputFormat_.sampleRate > 0) return outputFormat_.sampleRate;
    return inputFormat_.sampleRate;
}

}  // namespace qv::platform
