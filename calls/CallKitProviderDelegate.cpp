/*
 * Turns the user's actions on the system call screen into calls on the call manager, and settles
 * each action with fulfill or fail. Answering takes two steps: the answer action is fulfilled once
 * the manager has an incoming call, and the call itself is answered when the system then activates
 * the audio session. An answer that finds no call waits on a repeating timer. A failed answer
 * leaves a flag behind that makes later end actions do nothing further until the next answer.
 */
#include "calls/CallKitProviderDelegate.h"

#include "calls/CallManager.h"
#include "calls/RTPCall.h"

namespace qv {

void CallKitProviderDelegate::performAnswerCallAction(platform::CXProvider&,
                                                      const std::shared_ptr<platform::CXAnswerCallAction>& action) {
    answerActionHasFailed_ = false;
    auto manager = manager_.lock();
    if (!manager) {
        action->fail();
        return;
    }
    if (manager->incomingCall()) {
        completeAnswer(action);
        return;
    }
    auto elapsed = std::make_shared<double>(0);
    std::weak_ptr<CallKitProviderDelegate> weak = weak_from_this();
    auto& clock = manager->links().runtime.clock;
    answerWait_ = clock.scheduleRepeating(
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(kAnswerWaitTick)), [weak, action, elapsed] {
            auto self = weak.lock();
            if (!self) return;
            *elapsed += kAnswerWaitTick;
            auto manager = self->manager_.lock();
            // The limit is tested before the call, so a call first seen on the last tick is too
            // late. With 0.3 s ticks, 26 make 7.8 s and the 27th, at 8.1 s, fails the answer.
            if (*elapsed > kAnswerWaitLimit || !manager) {
                self->answerWait_ = {};
                self->failAnswer(action);
            } else if (manager->incomingCall()) {
                self->answerWait_ = {};
                self->completeAnswer(action);
            }
        });
}

// Audio is prepared before fulfill, because CallKit activates the audio session in response to the
// fulfilled action.
void CallKitProviderDelegate::completeAnswer(const std::shared_ptr<platform::CXAnswerCallAction>& action) {
    auto manager = manager_.lock();
    if (manager && manager->links().prepareForCallKitAudio) manager->links().prepareForCallKitAudio();
    action->fulfill();
    if (manager) manager->links().runtime.notificationCenter.post(kPushAcceptCallNotification);
}

void CallKitProviderDelegate::failAnswer(const std::shared_ptr<platform::CXAnswerCallAction>& action) {
    // failAnswer already does the clean-up, so performEndCallAction must not repeat it.
    answerActionHasFailed_ = true;
    action->fail();
    if (auto manager = manager_.lock()) {
        manager->stopNetworkIfIdle();
        manager->resetIncomingCall();
        manager->endBackgroundTask();
    }
}

void CallKitProviderDelegate::performEndCallAction(platform::CXProvider&, const std::shared_ptr<platform::CXEndCallAction>& action) {
    action->fulfill();
    auto manager = manager_.lock();
    // Only the call CallKit was told about may be ended here; an action with another UUID is
    // fulfilled and otherwise ignored.
    if (answerActionHasFailed_ || !manager || !manager->incomingCall() || !manager->reportedCallUUID() ||
        action->callUUID() != *manager->reportedCallUUID()) {
        return;
    }
    auto call = manager->incomingCall();
    // Set before handleCallEnded, which would otherwise ask CallKit to end a call it has just
    // ended itself.
    call->setCallKitInformedOfEnd(true);
    manager->handleCallEnded(call);
}

void CallKitProviderDelegate::performSetMutedCallAction(platform::CXProvider&,
                                                        const std::shared_ptr<platform::CXSetMutedCallAction>& action) {
    auto manager = manager_.lock();
    if (!manager || !manager->incomingCall()) {
        action->fail();
        return;
    }
    manager->incomingCall()->setMuted(action->isMuted);
    action->fulfill();
}

void CallKitProviderDelegate::performSetHeldCallAction(platform::CXProvider&,
                                                       const std::shared_ptr<platform::CXSetHeldCallAction>& action) {
    auto manager = manager_.lock();
    if (!manager || !manager->incomingCall()) {
        action->fail();
        return;
    }
    manager->incomingCall()->setOnHold(action->isOnHold);
    action->fulfill();
}

void CallKitProviderDelegate::performPlayDTMFCallAction(platform::CXProvider&,
                                                        const std::shared_ptr<platform::CXPlayDTMFCallAction>& action) {
    auto manager = manager_.lock();
    if (!manager || !manager->incomingCall() || action->digits.empty()) {
        action->fail();
        return;
    }
    // Every digit of the action is played, in order.
    manager->incomingCall()->sendDtmf(action->digits);
    action->fulfill();
}

void CallKitProviderDelegate::didActivateAudioSession(platform::CXProvider&) {
    auto manager = manager_.lock();
    if (!manager) return;
    if (manager->links().callKitAudioSession) manager->links().callKitAudioSession(true);
    // showInCallScreen is what sends the answer, so the call is answered with the audio session
    // already active.
    if (auto call = manager->incomingCall()) manager->showInCallScreen(call);
}

void CallKitProviderDelegate::didDeactivateAudioSession(platform::CXProvider&) {
    auto manager = manager_.lock();
    if (manager && manager->links().callKitAudioSession) manager->links().callKitAudioSession(false);
}

}  // namespace qv
