/*
 * Runs the real Google adapter on top of the scripted SDK, then checks which callback URLs the SDK
 * claims. The first test follows one SDK through a success, two failures, a reused session and a
 * sign-out, so its steps depend on their order. Answers come through the test runtime's loop and
 * are read after `runUntilIdle`.
 */
#include "account/HeadlessGoogleSignIn.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

// An error shows as the number of its enum value, a success as e-mail, user and token.
std::string describe(const ThirdPartyRegResult& result) {
    if (const auto* error = std::get_if<ThirdPartyRegError>(&result)) return "error " + std::to_string(static_cast<int>(*error));
    const auto& info = std::get<ThirdPartyRegInfo>(result);
    return info.email + " " + info.userID + " " + info.token.value_or("(no token)");
}

TEST(HeadlessGoogleSignIn, TheAdapterGetsEachScriptedAnswerInTurnThenCancellations) {
    platform::testing::TestRuntime rt;
    platform::HttpSession http(rt.loop);
    HeadlessGoogleSignIn sdk(rt.loop, "1234-abc");
    // The people address uses the reserved `.invalid` domain, which doesn't resolve, so the test
    // can't reach a real service.
    ThirdPartyRegGoogleAdapter adapter({rt.runtime, sdk, http, "https://people.invalid", [] { return std::string(); }, [] { return true; }});
    sdk.script(GoogleSignInSdk::User{"g-1", "id-token", "access", {}, true, "ann@example.net", "Ann", "Lee"});
    // The adapter turns -4 into "error 0", while the -5 of an unscripted sign-in becomes "error
    // 1".
    sdk.script(GoogleSignInSdk::Error{-4});
    std::vector<std::string> outcomes;
    auto keep = [&](const ThirdPartyRegResult& result) { outcomes.push_back(describe(result)); };

    // Three sign-ins for two scripted answers, so the third is cancelled. Before the loop runs,
    // round `i` still has the `i` outcomes of the rounds before it.
    for (std::size_t i = 0; i < 3; ++i) {
        adapter.authenticate(keep);
        EXPECT_EQ(outcomes.size(), i);  // answered later, never inside the call
        rt.runUntilIdle();
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"ann@example.net g-1 id-token", "error 0", "error 1"}));

    // The user signed in stays current through the failures: reusing the session asks no one.
    adapter.authenticateReusingSession(keep);
    rt.runUntilIdle();
    EXPECT_EQ(outcomes.back(), "ann@example.net g-1 id-token");
    EXPECT_EQ(sdk.signInCount(), 3);
    adapter.signOut();
    EXPECT_EQ(sdk.currentUser(), std::nullopt);
    // With no current user the adapter falls back to an interactive sign-in: the count goes from 3
    // to 4, and with nothing scripted the result is a cancellation.
    adapter.authenticateReusingSession(keep);
    rt.runUntilIdle();
    EXPECT_EQ(outcomes.back(), "error 1");
    EXPECT_EQ(sdk.signInCount(), 4);
}

TEST(HeadlessGoogleSignIn, OwnsOnlyTheURLsOfItsClientsScheme) {
    platform::testing::TestRuntime rt;
    struct Case {
        const char* clientID;
        const char* url;
        bool own;
    };
    // The scheme must match as a whole and end in a colon: a longer identifier, a missing colon,
    // the same text in another URL's path and an empty URL are all turned down. The last row has
    // the bare prefix as its scheme, which an empty identifier must not claim.
    const Case cases[] = {
        {"1234-abc", "com.googleusercontent.apps.1234-abc:/oauth2redirect?code=1", true},
        {"1234-abc", "COM.GoogleUserContent.Apps.1234-ABC:/oauth2redirect", true},
        {"1234-abc", "com.googleusercontent.apps.1234-abcd:/oauth2redirect", false},
        {"1234-abc", "com.googleusercontent.apps.1234-abc", false},
        {"1234-abc", "https://example.org/com.googleusercontent.apps.1234-abc:", false},
        {"1234-abc", "", false},
        {"", "com.googleusercontent.apps.:/oauth2redirect", false},
    };
    for (const Case& c : cases) {
        HeadlessGoogleSignIn sdk(rt.loop, c.clientID);
        EXPECT_EQ(sdk.handleURL(c.url), c.own) << c.url;
        EXPECT_EQ(sdk.handledURLs(), std::vector<std::string>{c.url});
    }
}

}  // namespace
}  // namespace qv
