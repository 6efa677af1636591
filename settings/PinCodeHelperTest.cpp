/*
 * Checks when the passcode controller covers the app, asks for the passcode and prompts for
 * biometrics, all on a virtual clock. The fixture gives the controller lambdas over its own
 * fields: some read or write settings that a test may change at any moment, others append a word
 * to `calls`, which so shows what happened and in which order. Tests play the system by posting
 * notifications, mostly through leave() and comeBack(), and play the passcode screen by calling
 * the helper's methods, since "present" is only recorded. The biometric reply waits in
 * `pendingReply` until a test answers it.
 */
#include "settings/PinCodeHelper.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using State = PinCodeHelper::State;

class PinCodeHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The initialiser is positional, so the lambdas must stand in the order of the fields of
        // Parts; several share a signature and could be swapped without a compile error.
        helper = PinCodeHelper::make(PinCodeHelper::Parts{
            rt.runtime,
            [this] { return lockOn; },
            [this] { return biometricsOn; },
            [this] { return interval; },
            [this] { return resignedAt; },
            [this](double at) { resignedAt = at; },
            [this] { return wrongAttempts; },
            [this] { return appActive; },
            [this] {
                calls.push_back("cover");
                return true;
            },
            [this] { calls.push_back("uncover"); },
            [this] { calls.push_back("present"); },
            true,
            [this](const std::string& reason, std::function<void(bool)> reply) {
                calls.push_back("prompt:" + reason);
                pendingReply = std::move(reply);
            },
            [this] { calls.push_back("bio-success"); },
            [this] { calls.push_back("unlocked"); },
            [this] { calls.push_back("bio-failed"); },
        });
    }

    void post(const char* name) { rt.center.post(name); }
    void leave() {
        appActive = false;
        post(PinCodeHelper::kWillResignActiveNotification);
    }
    // The absence passes while the app is still inactive, and the flag is set before the
    // notification so that a controller asking isApplicationActive gets the new answer. The last
    // 100 ms let its timers and queued work run before a test looks.
    void comeBack(platform::Clock::Duration after) {
        rt.advanceBy(after);
        appActive = true;
        post(PinCodeHelper::kDidBecomeActiveNotification);
        rt.advanceBy(100ms);
    }

    platform::testing::TestRuntime rt;
    bool lockOn = true;
    bool biometricsOn = false;
    int64_t interval = 0;
    double resignedAt = 0;
    int64_t wrongAttempts = -1;
    bool appActive = true;
    std::vector<std::string> calls;
    std::function<void(bool)> pendingReply;
    std::shared_ptr<PinCodeHelper> helper;
};

TEST_F(PinCodeHelperTest, TheScreenComesOnlyAfterTheAskInterval) {
    struct Case {
        int64_t interval;
        platform::Clock::Duration away;
        bool asked;
    } cases[] = {{0, 1s, false}, {0, 3s, true}, {60, 30s, false}, {60, 61s, true}};
    // With an interval of 0, an absence of 1 s is let through and one of 3 s is not; with 60, the
    // same goes for 30 s and 61 s. The rows share one helper, so each also starts from what the
    // row before left behind.
    for (const auto& c : cases) {
        interval = c.interval;
        calls.clear();
        leave();
        comeBack(c.away);
        EXPECT_EQ(calls, (c.asked ? std::vector<std::string>{"cover", "present"}
                                  : std::vector<std::string>{"cover", "uncover"}))
            << c.interval << " " << c.away.count();
        EXPECT_EQ(helper->state(), c.asked ? State::active : State::inactive);
        // An asked row leaves the controller active; showing and dismissing the screen ends the
        // presentation, so that the next row begins from inactive.
        if (c.asked) {
            helper->passcodeScreenDidAppear();
            helper->passcodeDidDismiss();
        }
    }
}

TEST_F(PinCodeHelperTest, WithTheLockOffNothingHappens) {
    lockOn = false;
    leave();
    comeBack(10s);
    EXPECT_TRUE(calls.empty());
    // 0 is the preference's value for never: leaving with the lock off has not recorded a time
    // either.
    EXPECT_EQ(resignedAt, 0);
}

TEST_F(PinCodeHelperTest, ATerminatedAppAsksAtLaunchUnlessTheIntervalHoldsIt) {
    post(PinCodeHelper::kWillTerminateNotification);
    interval = 60;
    // The screen is due a little before the full minute: a launch 57 s after termination leaves
    // the state inactive, while one at 57 + 2 = 59 s schedules the screen, though the interval is
    // 60.
    rt.advanceBy(57s);
    post(PinCodeHelper::kDidFinishLaunchingNotification);
    EXPECT_EQ(helper->state(), State::inactive);
    rt.advanceBy(2s);
    post(PinCodeHelper::kDidFinishLaunchingNotification);
    EXPECT_EQ(helper->state(), State::scheduled);
}

TEST_F(PinCodeHelperTest, OneBiometricPromptPerPresentation) {
    biometricsOn = true;
    leave();
    comeBack(5s);
    helper->passcodeScreenDidAppear();
    EXPECT_EQ(helper->state(), State::authenticating);
    // While the prompt is up the app resigns without a cover and does not schedule again.
    calls.clear();
    leave();
    comeBack(5s);
    EXPECT_EQ(calls, std::vector<std::string>{});
    pendingReply(false);
    rt.runUntilIdle();
    EXPECT_EQ(helper->state(), State::authFailed);
    helper->authenticateWithBiometrics();  // a second prompt is refused
    EXPECT_EQ(calls, std::vector<std::string>{"bio-failed"});

    // Dismissal ends this presentation and the next one may prompt again; that prompt replaces
    // pendingReply, so the true below answers the new one.
    helper->passcodeDidDismiss();
    leave();
    comeBack(5s);
    helper->passcodeScreenDidAppear();
    pendingReply(true);
    rt.runUntilIdle();
    EXPECT_EQ(helper->state(), State::authSuccess);
    EXPECT_EQ(calls.back(), "unlocked");
}

TEST_F(PinCodeHelperTest, ARecordedWrongPasscodeOrAnInactiveAppMeansNoAutomaticPrompt) {
    biometricsOn = true;
    wrongAttempts = 2;
    leave();
    comeBack(5s);
    helper->passcodeScreenDidAppear();
    EXPECT_EQ(helper->state(), State::visible);
    helper->passcodeDidDismiss();

    wrongAttempts = -1;
    leave();
    comeBack(5s);
    // The app turns inactive just before the screen appears. After 1.1 s the controller no longer
    // waits for it, so becoming active then brings no late prompt.
    appActive = false;
    helper->passcodeScreenDidAppear();
    rt.advanceBy(1100ms);
    appActive = true;
    rt.advanceBy(1s);
    EXPECT_EQ(helper->state(), State::visible);
}

TEST_F(PinCodeHelperTest, PurchaseSheetAndLocationPromptHoldTheLockBack) {
    for (auto [begin, end] : {std::pair{"iap.didstart.notification", "iap.didend.notification"},
                              std::pair{"location.permission.begin", "location.permission.end"}}) {
        calls.clear();
        post(begin);
        for (int i = 0; i < 3; ++i) {
            leave();
            comeBack(10s);
        }
        // The end is posted with the app inactive: the hold is still there right after it, and the
        // wait for the app outlasts the 5 s, ending within 100 ms of its becoming active.
        appActive = false;
        post(end);
        EXPECT_TRUE(helper->appearanceDisabled());
        rt.advanceBy(5s);
        appActive = true;
        rt.advanceBy(100ms);
        EXPECT_FALSE(helper->appearanceDisabled());
        EXPECT_EQ(calls, std::vector<std::string>{}) << begin;
        EXPECT_EQ(helper->state(), State::inactive);
    }
}

TEST_F(PinCodeHelperTest, AnAnsweredCallPostponesTheLockUntilThePostCallScreenGoes) {
    biometricsOn = true;
    leave();
    // The call is answered after the app has left, so the return finds the lock postponed; the
    // presentation comes only when the post-call screen goes.
    post("pushAcceptCallNotification");
    comeBack(5s);
    EXPECT_EQ(helper->state(), State::postponed);
    post("didDismissPostcallScreenNotification");
    rt.advanceBy(100ms);
    EXPECT_EQ(helper->state(), State::active);
    helper->passcodeScreenDidAppear();
    EXPECT_EQ(helper->state(), State::visible);  // no prompt before the call has ended
    post("rtp.call.terminated");
    EXPECT_TRUE(helper->biometricsAllowed());
}

TEST_F(PinCodeHelperTest, TheDismissHandlerRunsOnceAndTheLastOneWins) {
    std::vector<int> ran;
    helper->setOnPasscodeDidDismissHandler([&ran] { ran.push_back(1); });
    helper->setOnPasscodeDidDismissHandler([&ran] { ran.push_back(2); });
    helper->passcodeDidDismiss();
    helper->passcodeDidDismiss();
    EXPECT_EQ(ran, std::vector<int>{2});
    EXPECT_FALSE(helper->hasOnPasscodeDidDismissHandler());
}

TEST(PinCodeHelperBiometry, NamesAndIconsFollowTheDevicesBiometry) {
    struct Case {
        platform::BiometryType type;
        const char* name;
        const char* icon;
    };
    for (const Case& c : {Case{platform::BiometryType::touchID, "TouchID", "ic_touchid_40x40"},
                          Case{platform::BiometryType::faceID, "FaceID", "ic_faceid_40x40"},
                          Case{platform::BiometryType::none, "Unknown", ""}}) {
        EXPECT_EQ(PinCodeHelper::biometryName(c.type), c.name);
        EXPECT_EQ(PinCodeHelper::biometryIcon(c.type), c.icon);
    }
}

}  // namespace
}  // namespace qv
