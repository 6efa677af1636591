/*
 * Drives a platform voice-processing unit through a small state machine and mirrors the settings
 * it accepted. A null factory or null result yields no object, so the life-cycle methods use the
 * owned pointer unchecked. Each setter forwards its value first and updates the cached copy on
 * success, so the getters report what the platform took. A life-cycle call made in an unsuitable
 * state does nothing.
 */
#include "media/rtp/RTPAudioUnit.h"

namespace qv {

std::shared_ptr<RTPAudioUnit> RTPAudioUnit::create(const platform::VoiceProcessingIOFactory& factory) {
    if (!factory) return nullptr;
    auto unit = factory();
    if (!unit) return nullptr;
    return std::shared_ptr<RTPAudioUnit>(new RTPAudioUnit(std::move(unit)));
}

// The unit still exists here, since members are destroyed after this body has run.
RTPAudioUnit::~RTPAudioUnit() { fullStop(); }

void RTPAudioUnit::setEnableInputIO(bool enable) {
    if (audioUnit_ && audioUnit_->setEnableInputIO(enable)) enableInputIO_ = enable;
}
void RTPAudioUnit::setEnableOutputIO(bool enable) {
    if (audioUnit_ && audioUnit_->setEnableOutputIO(enable)) enableOutputIO_ = enable;
}
void RTPAudioUnit::setBypassVoiceProcessing(bool bypass) {
    if (audioUnit_ && audioUnit_->setBypassVoiceProcessing(bypass)) bypassVoiceProcessing_ = bypass;
}
void RTPAudioUnit::setAutomaticGainControl(bool enable) {
    if (audioUnit_ && audioUnit_->setAutomaticGainControl(enable)) automaticGainControl_ = enable;
}
void RTPAudioUnit::setInputStreamFormat(const platform::AudioStreamDescription& format) {
    if (audioUnit_ && audioUnit_->setInputStreamFormat(format)) inputStreamFormat_ = format;
}
void RTPAudioUnit::setOutputStreamFormat(const platform::AudioStreamDescription& format) {
    if (audioUnit_ && audioUnit_->setOutputStreamFormat(format)) outputStreamFormat_ = format;
}
void RTPAudioUnit::setRenderQuality(int8_t quality) {
    if (audioUnit_ && audioUnit_->setRenderQuality(quality)) renderQuality_ = quality;
}
// The context is passed on but not cached; the stored pointer serves hasInputCallback.
void RTPAudioUnit::setInputCallback(platform::AudioInputCallback callback, void* context) {
    if (audioUnit_ && audioUnit_->setInputCallback(callback, context)) inputCallback_ = callback;
}
void RTPAudioUnit::setRenderCallback(platform::AudioRenderCallback callback, void* context) {
    if (audioUnit_ && audioUnit_->setRenderCallback(callback, context)) renderCallback_ = callback;
}

void RTPAudioUnit::unitInit() {
    if ((state_ == kCreated || state_ == kUninitialized) && audioUnit_->initialize()) state_ = kInitialized;
}
void RTPAudioUnit::start() {
    if ((state_ == kInitialized || state_ == kStopped) && audioUnit_->start()) state_ = kStarted;
}
void RTPAudioUnit::stop() {
    if (state_ == kStarted && audioUnit_->stop()) state_ = kStopped;
}
void RTPAudioUnit::unitUninit() {
    if ((state_ == kInitialized || state_ == kStopped) && audioUnit_->uninitialize()) state_ = kUninitialized;
}

// A stopped unit skips unitInit and restarts directly; a running one passes both steps unchanged
// and still gives true.
bool RTPAudioUnit::fullStart() {
    unitInit();
    start();
    return state_ == kStarted;
}

// unitUninit does not accept kStarted, so stop has to reach kStopped first. A unit initialised but
// not started is simply uninitialised.
void RTPAudioUnit::fullStop() {
    stop();
    unitUninit();
}

}  // namespace qv
