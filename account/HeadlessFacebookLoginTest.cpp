/*
 * Runs the real Facebook adapter on top of the scripted SDK, so the expected strings show both
 * what the SDK answers and how the adapter translates it. A second test checks which callback URLs
 * the SDK claims. Answers arrive through the test runtime's loop, so each login needs
 * `runUntilIdle` before its outcome can be read.
 */
#include "account/HeadlessFacebookLogin.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using Session = HeadlessFacebookLogin::Session;
using Refusal = HeadlessFacebookLogin::Refusal;

// Flattens a result into one string so that a whole run compares as a list; an error shows as the
// number of its enum value.
std::string describe(const ThirdPartyRegResult& result) {
    if (const auto* error = std::get_if<ThirdPartyRegError>(&result)) return "error " + std::to_string(static_cast<int>(*error));
    const auto& info = std::get<ThirdPartyRegInfo>(result);
    return info.email + " " + info.userID + " " + info.token.value_or("(no token)");
}

TEST(HeadlessFacebookLogin, TheAdapterGetsEachScriptedAnswerInTurnThenCancellations) {
    platform::testing::TestRuntime rt;
    HeadlessFacebookLogin sdk(rt.loop, "987654321");
    ThirdPartyRegFacebookAdapter adapter(rt.runtime, sdk);
    const FacebookLoginSdk::Profile bo{"fb-1", "bo@example.net", "Bo", "Ek", "05/23/1990"};
    // Same profile without the e-mail: the login itself succeeds, and it is the adapter that turns
    // it into an error.
    auto withoutEmail = bo;
    withoutEmail.email.reset();
    sdk.script(Session{"fb-token", bo});
    sdk.script(Refusal::failed);
    sdk.script(Session{"fb-token-2", withoutEmail});
    sdk.script(Session{std::nullopt, bo});
    std::vector<std::string> outcomes;
    auto keep = [&](const ThirdPartyRegResult& result) { outcomes.push_back(describe(result)); };

    adapter.authenticate(keep);
    EXPECT_TRUE(outcomes.empty());  // answered later, never inside the call
    rt.runUntilIdle();
    // The session stays current: reusing it logs in no one.
    adapter.authenticateReusingSession(keep);
    EXPECT_EQ(sdk.loginCount(), 1);
    // Four more logins for three scripted answers. The refusal gives "error 0", the missing e-mail
    // "error 3", the missing token "error 5", and the last login finds nothing scripted and is
    // cancelled, "error 1".
    for (int i = 0; i < 4; ++i) {
        adapter.authenticate(keep);
        rt.runUntilIdle();
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"bo@example.net fb-1 fb-token", "bo@example.net fb-1 fb-token", "error 0",
                                                  "error 3", "error 5", "error 1"}));
    EXPECT_TRUE(sdk.isConfigured());
    // Every fresh login logs the one before out first: a cancelled one leaves no session.
    EXPECT_EQ(sdk.currentAuthenticationToken(), std::nullopt);
    // One login before the loop and four in it; the reused session adds none.
    EXPECT_EQ(sdk.loginCount(), 5);
}

TEST(HeadlessFacebookLogin, OwnsOnlyTheURLsOfItsAppsScheme) {
    platform::testing::TestRuntime rt;
    struct Case {
        const char* appID;
        const char* url;
        bool own;
    };
    // The scheme has to match as a whole: one more digit, a letter in front, or the same text
    // inside a query is not the app's. The last row would match the bare prefix if an empty
    // identifier were accepted.
    const Case cases[] = {
        {"987654321", "fb987654321://authorize/#access_token=t", true},
        {"987654321", "FB987654321://authorize", true},
        {"987654321", "fb9876543210://authorize", false},
        {"987654321", "xfb987654321://authorize", false},
        {"987654321", "qvrn://invite?fb987654321:", false},
        {"", "fb://authorize", false},
    };
    for (const Case& c : cases) {
        // A new SDK for each row, so the list of URLs handed over holds just this one, claimed or
        // not.
        HeadlessFacebookLogin sdk(rt.loop, c.appID);
        EXPECT_EQ(sdk.handleURL(c.url), c.own) << c.url;
        EXPECT_EQ(sdk.handledURLs(), std::vector<std::string>{c.url});
    }
}

}  // namespace
}  // namespace qv
