/*
 * Drives the Google and Facebook sign-in adapters against scripted SDKs and checks each outcome as
 * a line of text. The scripted SDKs call back inside the sign-in call, so a test changes their
 * public fields between calls to choose the next outcome. The People API step does not finish in
 * the call: it goes to a loopback server, and the test runs the loop until the outcome arrives.
 * Records and typed failures are turned into text alike, so they can sit in one list and be
 * compared in order.
 */
#include <gtest/gtest.h>

#include "account/ThirdPartyRegFacebookAdapter.h"
#include "account/ThirdPartyRegGoogleAdapter.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using namespace std::chrono;

// Hands over user and error just as the test set them, before signIn returns, and keeps the scopes
// it was asked for so that the test can compare them.
struct ScriptedGoogle : GoogleSignInSdk {
    void signIn(const std::vector<std::string>& scopes, Completion completion) override {
        askedScopes = scopes;
        completion(user, error);
    }
    std::optional<User> currentUser() const override { return user; }
    void signOut() override {}
    bool handleURL(const std::string& url) override { return url.starts_with("com.googleusercontent"); }
    std::optional<User> user;
    std::optional<Error> error;
    std::vector<std::string> askedScopes;
};

// Starts as a complete, successful login from which the test takes fields away. The count of
// configure calls shows whether the adapter sets the SDK up more than once.
struct ScriptedFacebook : FacebookLoginSdk {
    void configure() override { ++configures; }
    void logIn(const std::vector<std::string>&, std::function<void(Outcome)> completion) override { completion(outcome); }
    void logOut() override {}
    std::optional<std::string> currentAuthenticationToken() const override { return token; }
    std::optional<Profile> currentProfile() const override { return profile; }
    bool handleURL(const std::string&) override { return true; }
    Outcome outcome = Outcome::success;
    std::optional<std::string> token = "fb-token";
    std::optional<Profile> profile = Profile{"fb-1", "bo@example.net", "Bo", "Ek", "05/23/1990"};
    int configures = 0;
};

// Errors print as their enum value, so the expected texts below depend on the numbering of
// ThirdPartyRegError. The birthday is cut to its UTC day and printed without zero padding, as in
// 1990-5-23.
std::string describe(const ThirdPartyRegResult& result) {
    if (const auto* error = std::get_if<ThirdPartyRegError>(&result)) return "error " + std::to_string(static_cast<int>(*error));
    const auto& info = std::get<ThirdPartyRegInfo>(result);
    const year_month_day day{floor<days>(info.birthday)};
    return info.email + " " + info.userID + " " + std::to_string(static_cast<int>(day.year())) + "-" +
           std::to_string(static_cast<unsigned>(day.month())) + "-" + std::to_string(static_cast<unsigned>(day.day()));
}

TEST(ThirdPartyRegAdaptersTest, GoogleReadsTheBirthdayWithTheTokenInTheHeader) {
    platform::testing::TestRuntime rt;
    platform::HttpSession http(rt.loop);
    platform::testing::LoopbackHttpServer people;
    const std::string reply = R"({"birthdays": [{"date": {"year": 1990, "month": 5, "day": 23}}, {"date": {}}]})";
    people.enqueue({200, {}, Bytes(reply.begin(), reply.end())});
    // The 500 carries the same readable body as the 200, so it is the status alone that leads to
    // the default birthday in the second outcome.
    people.enqueue({500, {}, Bytes(reply.begin(), reply.end())});
    ScriptedGoogle sdk;
    sdk.user = GoogleSignInSdk::User{"g-1", "id-token", "secret-access", {ThirdPartyRegGoogleAdapter::kBirthdayScope},
                                     true, "ann@example.net", "Ann", "Lee"};
    std::string key = "key-1";
    // The key is captured by reference, so clearing the string later changes what the adapter gets
    // at its next sign-in.
    ThirdPartyRegGoogleAdapter adapter({rt.runtime, sdk, http, people.url(""), [&] { return key; }, [] { return true; }});
    std::vector<std::string> outcomes;
    auto keep = [&](const ThirdPartyRegResult& result) { outcomes.push_back(describe(result)); };

    adapter.authenticate(keep);
    ASSERT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] { return outcomes.size() == 1; }));
    EXPECT_EQ(outcomes[0], "ann@example.net g-1 1990-5-23");
    const auto request = people.requests().at(0);
    EXPECT_EQ(request.path, "/v1/people/me?personFields=birthdays&key=key-1");
    EXPECT_EQ(request.header("Authorization"), "Bearer secret-access");
    EXPECT_EQ(sdk.askedScopes, std::vector<std::string>{ThirdPartyRegGoogleAdapter::kBirthdayScope});

    // An error answer is not read: the default birthday, sixteen years back.
    adapter.authenticate(keep);
    ASSERT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] { return outcomes.size() == 2; }));
    const year_month_day today{floor<days>(rt.clock.wallNow())};
    EXPECT_EQ(outcomes[1], "ann@example.net g-1 " + std::to_string(static_cast<int>(today.year()) - 16) + "-" +
                               std::to_string(static_cast<unsigned>(today.month())) + "-" +
                               std::to_string(static_cast<unsigned>(today.day())));

    // No key, no request; failures are typed.
    key.clear();
    // With the key empty the adapter builds the result within the call, and the missing ID token
    // gives loginFailed, printed as error 2. Neither this sign-in nor the next one needs the loop
    // to run.
    sdk.user->idToken.reset();
    adapter.authenticate(keep);
    sdk.user.reset();
    // Code -5 becomes userCancelled, printed as error 1.
    sdk.error = GoogleSignInSdk::Error{-5};
    adapter.authenticate(keep);
    EXPECT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[2], "error 2");
    EXPECT_EQ(outcomes[3], "error 1");
    // Still the two requests of the first two sign-ins.
    EXPECT_EQ(people.requests().size(), 2u);
}

TEST(ThirdPartyRegAdaptersTest, APeopleReplyNeedsTheWholeFirstDate) {
    auto read = [](const std::string& text) { return ThirdPartyRegGoogleAdapter::readBirthdayResponse(Bytes(text.begin(), text.end())); };
    EXPECT_EQ(read(R"({"birthdays": [{"date": {"year": 1990, "month": 5, "day": 23}}]})"), "5/23/1990");
    // The second entry has a full date, but the first lacks its year, so the answer is none and
    // not the later entry's date.
    EXPECT_EQ(read(R"({"birthdays": [{"date": {"month": 5, "day": 23}}, {"date": {"year": 1, "month": 1, "day": 1}}]})"),
              std::nullopt);
    EXPECT_EQ(read(R"({"birthdays": []})"), std::nullopt);
    EXPECT_EQ(read("not json"), std::nullopt);
}

TEST(ThirdPartyRegAdaptersTest, FacebookNeedsATokenAnEmailAndAUserId) {
    platform::testing::TestRuntime rt;
    ScriptedFacebook sdk;
    std::vector<std::string> events;
    ThirdPartyRegFacebookAdapter adapter(rt.runtime, sdk, [&](const std::string& event) { events.push_back(event); });
    std::vector<std::string> outcomes;
    auto keep = [&](const ThirdPartyRegResult& result) { outcomes.push_back(describe(result)); };
    adapter.authenticate(keep);
    // Fields go in the reverse of the adapter's order of checks (token, email, user id), so each
    // new gap is met before the older ones. The empty user id gives error 4, then the missing
    // email gives error 3 although the user id is still empty, then the missing token gives error
    // 5.
    sdk.profile->userID.clear();
    adapter.authenticate(keep);
    sdk.profile->email.reset();
    adapter.authenticate(keep);
    sdk.token.reset();
    adapter.authenticate(keep);
    sdk.outcome = FacebookLoginSdk::Outcome::cancelled;
    adapter.authenticate(keep);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"bo@example.net fb-1 1990-5-23", "error 4", "error 3", "error 5",
                                                  "error 1"}));
    // The cancelled login ends before the token check, so the event is there once although the
    // token is still missing.
    EXPECT_EQ(events, std::vector<std::string>{"reg_fb_no_authtoken"});
    // Five sign-ins share one setup of the SDK.
    EXPECT_EQ(sdk.configures, 1);
}

}  // namespace
}  // namespace qv
