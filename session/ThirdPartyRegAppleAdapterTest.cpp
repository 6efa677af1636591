#include "session/ThirdPartyRegAppleAdapter.h"

#include <gtest/gtest.h>

#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Credential = platform::AppleIdProvider::Credential;

// Identity tokens made by hand from RFC 7519: header "{"alg":"RS256"}", a payload, and "sig".
const char* kTokenWithEmail =
    "eyJhbGciOiJSUzI1NiJ9.eyJpc3MiOiJodHRwczovL2FwcGxlaWQuYXBwbGUuY29tIiwiYXVkIjoiY29tLnZvcm1lbGlhbi5hcHAiLCJzdWIiOiIw"
    "MDEyMzQuYSIsImVtYWlsIjoiand0QHByaXZhdGVyZWxheS5leGFtcGxlIiwiYXV0aF90aW1lIjoxNzAwMDAwMDAwLCJpYXQiOjE3MDAwMDAwMDAsIm"
    "V4cCI6MTcwMDAwMzYwMCwiaXNfcHJpdmF0ZV9lbWFpbCI6InRydWUifQ.c2ln";
// The same with "email_verified" a JSON boolean, which is no valid payload.
const char* kTokenWithBooleanClaim =
    "eyJhbGciOiJSUzI1NiJ9.eyJpc3MiOiJodHRwczovL2FwcGxlaWQuYXBwbGUuY29tIiwiYXVkIjoiY29tLnZvcm1lbGlhbi5hcHAiLCJzdWIiOiIw"
    "MDEyMzQuYSIsImVtYWlsIjoiand0QHByaXZhdGVyZWxheS5leGFtcGxlIiwiYXV0aF90aW1lIjoxNzAwMDAwMDAwLCJpYXQiOjE3MDAwMDAwMDAsIm"
    "V4cCI6MTcwMDAwMzYwMCwiaXNfcHJpdmF0ZV9lbWFpbCI6InRydWUiLCJlbWFpbF92ZXJpZmllZCI6dHJ1ZX0.c2ln";

class ThirdPartyRegAppleAdapterTest : public ::testing::Test {
protected:
    std::string signIn(Credential credential) {
        provider.script(std::move(credential));
        std::string outcome;
        adapter.authenticate([&](const ThirdPartyRegResult& result) {
            if (const auto* info = std::get_if<ThirdPartyRegInfo>(&result)) {
                outcome = info->email;
            } else {
                outcome = "error " + std::to_string(static_cast<int>(std::get<ThirdPartyRegError>(result)));
            }
        });
        rt.runUntilIdle();
        rt.advanceBy(21s);  // no replay of this result
        return outcome;
    }

    platform::testing::TestRuntime rt;
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults defaults{folder.path(), "standard"};
    platform::Keychain keychain{folder / "keychain"};
    platform::AppleIdProvider provider;
    ThirdPartyRegAppleAdapter adapter{rt.runtime, defaults, provider, &keychain};
};

TEST_F(ThirdPartyRegAppleAdapterTest, TheEmailComesFromTheCredentialTheTokenOrThisUsersKeptItem) {
    EXPECT_EQ(signIn(Credential{"001234.a", "ann@example.net"}), "ann@example.net");
    // The same user again without an e-mail: the kept one.
    EXPECT_EQ(signIn(Credential{"001234.a"}), "ann@example.net");
    // Another user never gets Ann's e-mail.
    EXPECT_EQ(signIn(Credential{"009999.b"}), "error 3");
    EXPECT_EQ(ThirdPartyRegAppleAdapter::storedUserId(defaults), std::nullopt);
    // The token's e-mail is taken and kept for its user.
    EXPECT_EQ(signIn(Credential{"009999.b", std::nullopt, std::nullopt, std::nullopt, kTokenWithEmail}),
              "jwt@privaterelay.example");
    EXPECT_EQ(keychain.stringForAccount(ThirdPartyRegAppleAdapter::keychainAccountFor("009999.b")),
              "jwt@privaterelay.example");
    EXPECT_EQ(ThirdPartyRegAppleAdapter::storedUserId(defaults), "009999.b");
}

// The token of the sign-in is the credential's authorization code as text, never its identity
// token; a code that is absent or not UTF-8 gives no token.
TEST_F(ThirdPartyRegAppleAdapterTest, TheTokenIsTheAuthorizationCode) {
    struct Case {
        const char* what;
        std::optional<std::vector<std::uint8_t>> code;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {"code", std::vector<std::uint8_t>{'c', '0', '1'}, "c01"},
        {"no code", std::nullopt, std::nullopt},
        {"code not UTF-8", std::vector<std::uint8_t>{0xC3, 0x28}, std::nullopt},
    };
    for (const Case& c : cases) {
        Credential credential{"001234.a", "ann@example.net", std::nullopt, std::nullopt, kTokenWithEmail};
        credential.authorizationCode = c.code;
        provider.script(credential);
        std::optional<ThirdPartyRegInfo> info;
        adapter.authenticate([&](const ThirdPartyRegResult& result) {
            if (const auto* made = std::get_if<ThirdPartyRegInfo>(&result)) info = *made;
        });
        rt.runUntilIdle();
        rt.advanceBy(21s);  // no replay of this result
        ASSERT_TRUE(info) << c.what;
        EXPECT_EQ(info->token, c.token) << c.what;
        EXPECT_EQ(info->tokenType, ThirdPartyRegInfo::TokenType::access) << c.what;
    }
}

// A fresh code for the stored Apple user id: none stored is no Apple account (and nothing is
// asked); a credential no longer authorized, a failed state query, a cancelled or failed sheet
// and a code that is absent or not UTF-8 all fail; only an authorized credential's code comes
// back. The stored user id stays as it was.
TEST_F(ThirdPartyRegAppleAdapterTest, ReauthorizationGivesTheCodeOfTheStoredUser) {
    using Status = ThirdPartyRegAppleAdapter::Reauthorization::Status;
    using State = platform::AppleIdProvider::CredentialState;
    using Failure = platform::AppleIdProvider::Failure;
    struct Case {
        const char* what;
        bool stored;
        std::optional<State> state;
        std::optional<platform::AppleIdProvider::Outcome> sheet;
        Status status;
        std::string code;
        int sheets;
    };
    auto code = [](std::vector<std::uint8_t> bytes) {
        Credential credential{"001234.a"};
        credential.authorizationCode = std::move(bytes);
        return platform::AppleIdProvider::Outcome(credential);
    };
    const Case cases[] = {
        {"not an Apple account", false, State::authorized, code({'c'}), Status::notAppleAccount, "", 0},
        {"authorized", true, State::authorized, code({'c', '0', '1'}), Status::code, "c01", 1},
        {"revoked", true, State::revoked, code({'c'}), Status::failed, "", 0},
        {"not found", true, State::notFound, code({'c'}), Status::failed, "", 0},
        {"state query failed", true, std::nullopt, code({'c'}), Status::failed, "", 0},
        {"cancelled", true, State::authorized, Failure::canceled, Status::failed, "", 1},
        {"sign-in failed", true, State::authorized, Failure::failed, Status::failed, "", 1},
        {"no code", true, State::authorized, platform::AppleIdProvider::Outcome(Credential{"001234.a"}), Status::failed, "", 1},
        {"code not UTF-8", true, State::authorized, code({0xC3, 0x28}), Status::failed, "", 1},
    };
    for (const Case& c : cases) {
        platform::AppleIdProvider apple;
        ThirdPartyRegAppleAdapter reauthorizing{rt.runtime, defaults, apple, &keychain};
        if (c.stored) {
            defaults.setObject(platform::Value("001234.a"), ThirdPartyRegAppleAdapter::kStoredUserIdKey);
        } else {
            defaults.removeObjectForKey(ThirdPartyRegAppleAdapter::kStoredUserIdKey);
        }
        apple.scriptCredentialState("001234.a", c.state);
        if (c.sheet) apple.script(*c.sheet);
        std::optional<ThirdPartyRegAppleAdapter::Reauthorization> outcome;
        reauthorizing.reauthorizationCode([&](const ThirdPartyRegAppleAdapter::Reauthorization& r) { outcome = r; });
        EXPECT_FALSE(outcome) << c.what;  // never inside the call
        rt.runUntilIdle();
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_EQ(outcome->status, c.status) << c.what;
        EXPECT_EQ(outcome->code, c.code) << c.what;
        EXPECT_EQ(apple.requestCount(), c.sheets) << c.what;
        EXPECT_EQ(ThirdPartyRegAppleAdapter::storedUserId(defaults), c.stored ? std::optional<std::string>("001234.a") : std::nullopt)
            << c.what;
    }
}

TEST_F(ThirdPartyRegAppleAdapterTest, IdentityTokenPayloads) {
    EXPECT_EQ(ThirdPartyRegAppleAdapter::emailOfIdentityToken(std::string(kTokenWithEmail)), "jwt@privaterelay.example");
    for (const char* token : {kTokenWithBooleanClaim, "abc", "a.b", "a.!!!!.c", "", "a.eyJlbWFpbCI6IngifQ.s"})
        EXPECT_EQ(ThirdPartyRegAppleAdapter::emailOfIdentityToken(std::string(token)), std::nullopt) << token;
    EXPECT_EQ(ThirdPartyRegAppleAdapter::emailOfIdentityToken(std::nullopt), std::nullopt);
}

TEST_F(ThirdPartyRegAppleAdapterTest, KeychainItemsAreFilesOnlyTheUserCanRead) {
    keychain.setString(std::string("secret"), "../../escape");
    EXPECT_EQ(keychain.stringForAccount("../../escape"), "secret");
    std::size_t items = 0;
    for (const auto& entry : std::filesystem::directory_iterator(keychain.folder())) {
        ++items;
        EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    EXPECT_EQ(items, 1u);
    keychain.removeAccount("../../escape");
    EXPECT_EQ(keychain.stringForAccount("../../escape"), std::nullopt);
}

}  // namespace
}  // namespace qv
