/*
 * Checks the key texts, the integer reads and the counter against a real container in a temporary
 * folder that each test gets for itself. The last test forks a child process to stand in for the
 * extension.
 */
#include "foundation/StoredKey.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/AppGroupContainer.h"
#include "foundation/StoredCounter.h"

namespace qv {
namespace {

class StoredKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-stored-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs `body` in a child process; gives its exit status.
    static int inChildProcess(const std::function<int()>& body) {
        pid_t pid = ::fork();
        // _exit leaves without running the exit handlers and buffers inherited from the test
        // program.
        if (pid == 0) ::_exit(body());
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child ended by a signal gives -1, which no normal exit status can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path folder_;
};

TEST_F(StoredKeyTest, KeysAreTheirTexts) {
    struct Case {
        StoredKey key;
        const char* text;
    };
    for (Case c : {Case{StoredKey::totalBadges, "currentBadgeCounter"},
                   Case{StoredKey::notificationPrivacyMode, "notification.content.mode"},
                   Case{StoredKey::newVoicemails, "newVoicemails"}, Case{StoredKey::missedCalls, "missedCalls"},
                   Case{StoredKey::unreadMessages, "unreadMessages"},
                   Case{StoredKey::pinCodeWrongAttempts, "pinCodeWrongAttempts"},
                   Case{StoredKey::pinCodeWrongUnlockFireDate, "pinCodeWrongUnlockFireDate"}}) {
        EXPECT_EQ(rawValue(c.key), c.text);
        EXPECT_EQ(storedKeyWithRawValue(c.text), c.key) << c.text;
    }
    // The case name is not a key; only the text is.
    EXPECT_EQ(storedKeyWithRawValue("totalBadges"), std::nullopt);
    EXPECT_EQ(storedKeyWithRawValue(""), std::nullopt);
}

TEST_F(StoredKeyTest, IntegersReadZeroWhenMissingOrNotANumber) {
    AppGroupContainer container(folder_);
    auto& suite = container.appUserDefaults();
    EXPECT_EQ(integerValue(StoredKey::missedCalls, suite), 0);
    // Written under the literal key, so the test also shows that the enum case reads that very
    // entry.
    suite.setObject(platform::Value("seven"), "missedCalls");
    EXPECT_EQ(integerValue(StoredKey::missedCalls, suite), 0);
    setIntegerValue(StoredKey::missedCalls, 7, suite);
    EXPECT_EQ(integerValue(StoredKey::missedCalls, suite), 7);
    EXPECT_EQ(suite.objectForKey("missedCalls"), platform::Value(7));
}

TEST_F(StoredKeyTest, CounterSeesWritesOfTheOtherProcess) {
    AppGroupContainer container(folder_);
    StoredCounter badge(StoredKey::totalBadges, container.appUserDefaults());
    badge.setValue(2);

    // The extension, another process with its own store on the same container, adds one.
    int status = inChildProcess([&] {
        AppGroupContainer extension(folder_);
        StoredCounter shared(StoredKey::totalBadges, extension.appUserDefaults());
        // A failed expectation in the child would be lost with its memory, so the exit status
        // carries the result to the parent.
        if (shared.value() != 2) return 1;
        shared.setValue(shared.value() + 1);
        return 0;
    });
    ASSERT_EQ(status, 0);
    // The counter was made before the child wrote, so a value cached in this process would still
    // read 2.
    EXPECT_EQ(badge.value(), 3);
}

}  // namespace
}  // namespace qv
