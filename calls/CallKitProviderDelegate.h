#pragma once

#include <memory>

#include "platform/Clock.h"
#include "platform/calls/CallKit.h"

namespace qv {

class CallManager;

// The delegate of the call manager's CallKit provider: the user's answer, end, mute, hold and
// touch tones on the system's call screen, and the audio session the system activates for the
// call. An answer given before the call's signalling arrived (a call announced by a VoIP push)
// waits up to 8 s for the call object. Main queue. Holds the call manager weakly.
class CallKitProviderDelegate : public platform::CXProviderDelegate, public std::enable_shared_from_this<CallKitProviderDelegate> {
public:
    static constexpr double kAnswerWaitTick = 0.3;
    static constexpr double kAnswerWaitLimit = 8.0;
    static constexpr const char* kPushAcceptCallNotification = "pushAcceptCallNotification";

    explicit CallKitProviderDelegate(std::weak_ptr<CallManager> manager) : manager_(std::move(manager)) {}

    void performAnswerCallAction(platform::CXProvider&, const std::shared_ptr<platform::CXAnswerCallAction>& action) override;
    void performEndCallAction(platform::CXProvider&, const std::shared_ptr<platform::CXEndCallAction>& action) override;
    void performSetMutedCallAction(platform::CXProvider&, const std::shared_ptr<platform::CXSetMutedCallAction>& action) override;
    void performSetHeldCallAction(platform::CXProvider&, const std::shared_ptr<platform::CXSetHeldCallAction>& action) override;
    void performPlayDTMFCallAction(platform::CXProvider&, const std::shared_ptr<platform::CXPlayDTMFCallAction>& action) override;
    void didActivateAudioSession(platform::CXProvider&) override;
    void didDeactivateAudioSession(platform::CXProvider&) override;

    bool answerActionHasFailed() const { return answerActionHasFailed_; }

private:
    void completeAnswer(const std::shared_ptr<platform::CXAnswerCallAction>& action);
    void failAnswer(const std::shared_ptr<platform::CXAnswerCallAction>& action);

    std::weak_ptr<CallManager> manager_;
    bool answerActionHasFailed_ = false;
    platform::TimerHandle answerWait_;
};

}  // namespace qv
