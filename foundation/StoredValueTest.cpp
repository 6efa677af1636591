/*
 * Checks how a typed stored value reads, keeps and writes its key, against a real suite file in a
 * temporary folder made for each test. A forked process or a second defaults object on the same
 * folder plays the other process, which lets a test tell the kept value from what the file holds
 * now. A write shows either in the value it leaves behind or in a changed inode of the suite file.
 */
#include "foundation/StoredValue.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "foundation/AppGroupContainer.h"

namespace qv {
namespace {

using platform::Value;

class StoredValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-value-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so `pattern` names the real folder only after this
        // call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        container_ = std::make_unique<AppGroupContainer>(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    platform::UserDefaults& suite() { return container_->appUserDefaults(); }
    // The suite file's identity: every write replaces the file.
    ino_t fileIdentity() {
        struct stat info {};
        return ::stat(suite().filePath().c_str(), &info) == 0 ? info.st_ino : 0;
    }

    std::filesystem::path folder_;
    std::unique_ptr<AppGroupContainer> container_;
};

TEST_F(StoredValueTest, KeepsWhatItReadFirstUntilANewOneIsMade) {
    StoredValue<int64_t> attempts(StoredKey::pinCodeWrongAttempts, -1, suite());
    EXPECT_EQ(attempts.value(), -1);  // nothing stored: the default, now kept

    // The other process stores 3 under the same key.
    pid_t pid = ::fork();
    // The child leaves through _exit, so it never returns into the test runner, whose TearDown
    // would delete the folder the parent still uses. Its exit code carries the result of
    // synchronize: 0 for success.
    if (pid == 0) {
        AppGroupContainer extension(folder_);
        extension.appUserDefaults().setInteger(3, "pinCodeWrongAttempts");
        ::_exit(extension.appUserDefaults().synchronize() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status means something only after a normal exit, hence WIFEXITED first.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Still -1 although 3 is stored by now: the first read filled the kept value. The new object
    // below reads 3 through the same suite, so the suite does see the other process's write.
    EXPECT_EQ(attempts.value(), -1);
    EXPECT_EQ(StoredValue<int64_t>(StoredKey::pinCodeWrongAttempts, -1, suite()).value(), 3);
}

TEST_F(StoredValueTest, AnObjectOfAnotherTypeReadsAsTheDefault) {
    suite().setObject(Value("not a number"), "missedCalls");
    // A plain integer under the key of a date: read as a date, a text or a bool, it gives the
    // default.
    suite().setObject(Value(12), "pinCodeWrongUnlockFireDate");
    EXPECT_EQ(StoredValue<int64_t>(StoredKey::missedCalls, 5, suite()).value(), 5);
    Value::Date epoch{};
    EXPECT_EQ(StoredValue<Value::Date>(StoredKey::pinCodeWrongUnlockFireDate, epoch, suite()).value(), epoch);
    EXPECT_EQ(StoredValue<std::string>(StoredKey::pinCodeWrongUnlockFireDate, "none", suite()).value(), "none");
    EXPECT_EQ(StoredValue<bool>(StoredKey::pinCodeWrongUnlockFireDate, true, suite()).value(), true);
    // A double also accepts a stored integer, so 12 reads as 12.0 and not as the default 0.5.
    EXPECT_EQ(StoredValue<double>(StoredKey::pinCodeWrongUnlockFireDate, 0.5, suite()).value(), 12.0);
}

TEST_F(StoredValueTest, WritesOnlyWhatDiffersFromTheKeptValue) {
    using namespace std::chrono_literals;
    Value::Date until{1'800'000'000s};
    Value::Date later{1'900'000'000s};
    platform::UserDefaults other(folder_, "group.com.vormelian.main");

    StoredValue<Value::Date> unlock(StoredKey::pinCodeWrongUnlockFireDate, Value::Date{}, suite());
    // Nothing has been read yet, so there is no kept value to compare with and this writes.
    unlock.setValue(until);
    EXPECT_EQ(other.objectForKey("pinCodeWrongUnlockFireDate"), Value(until));

    // Setting the kept value again writes nothing: the other process's later write stays.
    other.setObject(Value(later), "pinCodeWrongUnlockFireDate");
    // The kept value is still `until`, so setValue returns before it touches the suite; a write
    // here would replace `later`.
    unlock.setValue(until);
    EXPECT_EQ(suite().objectForKey("pinCodeWrongUnlockFireDate"), Value(later));

    // A fresh value always writes, even when the suite holds the same value already. Holding
    // the current file open keeps its inode from being reused by the replacement.
    other.setObject(Value(until), "pinCodeWrongUnlockFireDate");
    int held = ::open(suite().filePath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The value is the same before and after the write, so only the file's identity can show that
    // one took place.
    auto before = fileIdentity();
    StoredValue<Value::Date> again(StoredKey::pinCodeWrongUnlockFireDate, Value::Date{}, suite());
    again.setValue(until);
    EXPECT_NE(fileIdentity(), before);
    ::close(held);
    EXPECT_EQ(again.value(), until);
}

}  // namespace
}  // namespace qv
