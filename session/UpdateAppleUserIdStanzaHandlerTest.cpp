/*
 * Drives the handler from a posted profile notification to the stanza on a test stream, with links
 * that answer from plain fields of the fixture. Alerts, sign-ins and analytics events all go into
 * one list, `steps`, so a test checks their order as well as their content. The alert and the
 * sign-in stay open until a test calls the callback kept for each, which lets it walk through the
 * waits one by one. The last test turns to the Apple adapter: its stored id and its reuse of a
 * recent result.
 */
#include "session/UpdateAppleUserIdStanzaHandler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/testing/TestRuntime.h"
#include "session/VCardStanzaHandler.h"
#include "session/XmppVCardInfo.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class UpdateAppleUserIdStanzaHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        under.makeReady();
        // The entries are matched to the fields of `Links` by position. The first three have the
        // same type, so a swap among them would still compile.
        UpdateAppleUserIdStanzaHandler::Links links{
            [this] { return active; },
            [this] { return !onCall; },
            [this] { return logged; },
            [this] { return storedId; },
            [this](const std::string& title, const std::string& message, std::function<void()> dismissed) {
                steps.push_back("alert: " + title + " / " + message);
                dismissAlert = std::move(dismissed);
            },
            [this](ThirdPartyRegAppleAdapter::Completion completion) {
                steps.push_back("sign-in");
                finishSignIn = std::move(completion);
            },
            [this](std::string_view event) { steps.push_back(std::string(event)); },
        };
        handler = QVRNStanzaHandler::initWithStream<UpdateAppleUserIdStanzaHandler>(under.stream, ServiceNamespaces{},
                                                                                     rt.runtime, links);
    }

    // A profile update, flagged or not, then the 5 seconds to the attempt.
    void profileUpdate(std::optional<bool> flagged, std::chrono::milliseconds wait = 5s) {
        // Without a flag the user info stays empty, so the handler finds no profile under the key.
        platform::Value userInfo;
        if (flagged) {
            auto stanza = ZRStanza::initWithName("sip-vCard");
            stanza->addAttributeNamed("orig-user-id-absent", std::string(*flagged ? "true" : "false"));
            userInfo[VCardStanzaHandler::kVCardInfoKey] = XmppVCardInfo::initWithStanza(stanza)->archive();
        }
        rt.center.post(VCardStanzaHandler::kVCardUpdatedNotification, nullptr, std::move(userInfo));
        rt.advanceBy(wait);
    }
    // Counts over everything sent since the test began, so a test with several updates has to
    // compare with a running total.
    std::size_t requests() const {
        std::size_t count = 0;
        for (const auto& text : under.sent()) count += text.find("update-account-info") != std::string::npos;
        return count;
    }

    // `under` is built from the runtime in `rt`, so `rt` has to come first. Members are destroyed
    // in reverse order: the fixture lets go of the handler before the stream and the runtime.
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    bool active = true;
    bool onCall = false;
    bool logged = true;
    // Empty by default, which sends a test down the path with the alert.
    std::optional<std::string> storedId;
    std::vector<std::string> steps;
    std::function<void()> dismissAlert;
    ThirdPartyRegAppleAdapter::Completion finishSignIn;
    std::shared_ptr<UpdateAppleUserIdStanzaHandler> handler;
};

TEST_F(UpdateAppleUserIdStanzaHandlerTest, WithAStoredIdOneRequestGoesOutWithoutAnAlert) {
    // The "&" shows that the id is escaped in the attribute: it goes out as "&amp;".
    storedId = "001234.abcd&ef.0042";
    // Stops one millisecond short of the 5 seconds; the next millisecond makes the attempt due.
    profileUpdate(true, 4999ms);
    EXPECT_EQ(requests(), 0u);
    rt.advanceBy(1ms);
    EXPECT_EQ(under.lastSent(), "<iq from=\"me@svc.test\" type=\"set\" id=\"0\"><update-account-info "
                                "xmlns=\"https://www.vormelian.com/rvsc-p\" provider=\"2\" "
                                "orig-user-id=\"001234.abcd&amp;ef.0042\"></update-account-info></iq>");
    // The success event is recorded only once the service has answered, not when the request goes
    // out.
    under.answer("result", "");
    EXPECT_EQ(steps, (std::vector<std::string>{"apple_userid_update_ok"}));
    EXPECT_EQ(requests(), 1u);
}

TEST_F(UpdateAppleUserIdStanzaHandlerTest, OnlyAFlaggedProfileAtASuitableMomentArmsAnAttempt) {
    storedId = "id";
    struct Case {
        const char* name;
        std::optional<bool> flagged;
        std::function<void()> meanwhile;
        std::size_t requests;
    };
    const Case cases[] = {
        {"no profile", std::nullopt, [] {}, 0},
        {"not flagged", false, [] {}, 0},
        {"a call at the check", true, [this] { onCall = true; }, 0},
        {"in the background", true, [this] { active = false; }, 0},
        {"not logged in", true, [this] { logged = false; }, 0},
        {"a call that ended before the check", true, [this] { onCall = false; }, 1},
    };
    std::size_t total = 0;
    for (const Case& c : cases) {
        active = true;
        logged = true;
        onCall = true;  // during the update: only the moment of the check counts
        // One second here and four below make up the 5 seconds, so `meanwhile` changes the state
        // after the attempt is armed and before its check.
        profileUpdate(c.flagged, 1s);
        onCall = false;
        c.meanwhile();
        rt.advanceBy(4s);
        // `requests()` never starts again from zero, so each row adds its share: the total stays 0
        // through the first five rows and is 1 after the last.
        total += c.requests;
        EXPECT_EQ(requests(), total) << c.name;
    }
    // Two flagged updates within 5 seconds make two attempts.
    profileUpdate(true, 1s);
    // The first attempt falls due 5 seconds after its update and the second at 6 seconds; waiting
    // 1 and then 5 seconds covers both.
    profileUpdate(true, 5s);
    EXPECT_EQ(requests(), total + 2);
}

TEST_F(UpdateAppleUserIdStanzaHandlerTest, WithoutAStoredIdTheUserSignsInAgainAfterTheAlert) {
    profileUpdate(true);
    // Only the alert so far: the sign-in waits until it is dismissed.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0], "alert: Authentication required / To confirm your account identity and keep your session "
                        "active, please sign-in again.");
    ASSERT_TRUE(dismissAlert);
    dismissAlert();
    ASSERT_TRUE(finishSignIn);
    ThirdPartyRegInfo info;
    info.userID = "001234.new";
    finishSignIn(info);
    EXPECT_NE(under.lastSent().find("orig-user-id=\"001234.new\""), std::string::npos);
    under.answer("error", "");
    // `steps[0]` stands for the alert text already compared above, so this checks only what came
    // after it.
    EXPECT_EQ(steps, (std::vector<std::string>{steps[0], "sign-in", "apple_userid_authenticate_success",
                                               "apple_userid_update_fail"}));
}

TEST_F(UpdateAppleUserIdStanzaHandlerTest, ACancelledSignInSendsNothing) {
    // No id is stored, so the attempt has to go through the alert and the sign-in.
    profileUpdate(true);
    dismissAlert();
    finishSignIn(ThirdPartyRegError::userCancelled);
    EXPECT_EQ(steps, (std::vector<std::string>{steps[0], "sign-in", "apple_userid_authenticate_fail",
                                               "apple_userid_update_fail"}));
    EXPECT_EQ(requests(), 0u);
}

TEST_F(UpdateAppleUserIdStanzaHandlerTest, AnUnansweredRequestIsRecordedAsAFailure) {
    storedId = "id";
    profileUpdate(true);
    // Nothing answers the request; the failure callback has to run within these 150 seconds of
    // silence.
    rt.advanceBy(150s);
    EXPECT_EQ(steps, (std::vector<std::string>{"apple_userid_update_fail"}));
}

TEST(ThirdPartyRegAppleAdapter, StoresTheNewIdAndForgetsTheOldOneAtEverySignIn) {
    platform::testing::TestRuntime rt;
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("apple-" + std::to_string(::getpid()));
    platform::UserDefaults defaults(folder, "standard");
    platform::AppleIdProvider provider;
    ThirdPartyRegAppleAdapter adapter(rt.runtime, defaults, provider);
    defaults.setObject(platform::Value("old"), ThirdPartyRegAppleAdapter::kStoredUserIdKey);

    std::vector<std::string> results;
    auto record = [&](const ThirdPartyRegResult& result) {
        const auto* info = std::get_if<ThirdPartyRegInfo>(&result);
        results.push_back(info ? info->userID : "error " + std::to_string(static_cast<int>(std::get<ThirdPartyRegError>(result))));
    };
    adapter.authenticate(record);  // nothing scripted: the sign-in is cancelled
    // Checked before the queue runs: the old id is gone as soon as the sign-in starts, whatever
    // its outcome.
    EXPECT_EQ(ThirdPartyRegAppleAdapter::storedUserId(defaults), std::nullopt);
    rt.runUntilIdle();
    // A sign-in needs an e-mail from the credential, its token or the keychain.
    provider.script(platform::AppleIdProvider::Credential{"001234.new", "new@example.net"});
    adapter.authenticate(record);
    rt.runUntilIdle();
    EXPECT_EQ(ThirdPartyRegAppleAdapter::storedUserId(defaults), "001234.new");
    // A result younger than 20 seconds is given again at once, without asking the provider.
    rt.advanceBy(19s);
    adapter.authenticate(record);
    // Now the result is exactly 20 seconds old and no longer reused. The provider is asked again
    // and, with nothing more scripted, the sign-in is cancelled.
    rt.advanceBy(1s);
    adapter.authenticate(record);
    rt.runUntilIdle();
    EXPECT_EQ(results, (std::vector<std::string>{"error 1", "001234.new", "001234.new", "error 1"}));
    // Three requests for four calls: the one made at 19 seconds got the earlier result.
    EXPECT_EQ(provider.requestCount(), 3);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qv
