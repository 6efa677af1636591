/*
 * Tests the defaults store against real files, with a new temporary folder for each test. Most
 * checks open another store on the same folder, so the values they see have gone through the file
 * rather than the first store's memory. Tests of sharing fork a child that opens its own store and
 * reports through its exit status, which the parent collects before its final checks.
 */
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSuite = "group.com.vormelian.main";

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, which
        // then holds the folder's real name. A fatal failure here keeps the test body from
        // running.
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-defaults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs `body` in a child process with its own store; the child's exit status is what
    // `body` returns.
    static pid_t spawn(const std::function<int()>& body) {
        pid_t pid = ::fork();
        // _exit skips exit handlers and the rest of the test run, which the child must not repeat.
        // Only the low eight bits of the result reach the parent, so bodies return 0 or 1.
        if (pid == 0) ::_exit(body());
        return pid;
    }
    static int waitFor(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child ended by a signal gives -1, which no exit status (0 to 255) can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path folder_;
};

TEST_F(UserDefaultsTest, EveryKindSurvivesReopening) {
    // The null sits inside a map because a null stored directly would remove its key. The date
    // ends in 789 nanoseconds, so a format that kept only microseconds would fail the comparison.
    const std::pair<const char*, Value> entries[] = {
        {"flag", Value(true)},
        {"count", Value(-42)},
        {"timestamp", Value(1234.5)},
        {"host", Value("relay.example")},
        {"dns.srv.cache", Value(Bytes{0, 1, 0xFE})},
        {"until", Value(Value::Date(std::chrono::system_clock::time_point(1734000000123456789ns)))},
        {"list", Value(Value::Array{Value(1), Value("two")})},
        {"map", Value(Value::Map{{"$class", Value("just data")}, {"k", Value()}})},
    };
    {
        UserDefaults defaults(folder_, kSuite);
        for (const auto& [key, value] : entries) defaults.setObject(value, key);
    }
    UserDefaults reopened(folder_, kSuite);
    for (const auto& [key, value] : entries) EXPECT_EQ(reopened.objectForKey(key), value) << key;

    EXPECT_EQ(reopened.integerForKey("count"), -42);
    EXPECT_EQ(reopened.doubleForKey("timestamp"), 1234.5);
    EXPECT_TRUE(reopened.boolForKey("flag"));
    EXPECT_EQ(reopened.stringForKey("host"), "relay.example");
    EXPECT_EQ(reopened.dataForKey("dns.srv.cache"), (Bytes{0, 1, 0xFE}));
    EXPECT_EQ(reopened.integerForKey("missing"), 0);
    // A number is not turned into text: the stored -42 reads as none, not as "-42".
    EXPECT_EQ(reopened.stringForKey("count"), std::nullopt);

    reopened.removeObjectForKey("host");
    reopened.setObject(Value(), "count");
    EXPECT_EQ(UserDefaults(folder_, kSuite).objectForKey("host"), std::nullopt);
    EXPECT_EQ(UserDefaults(folder_, kSuite).objectForKey("count"), std::nullopt);
}

TEST_F(UserDefaultsTest, TheFileIsReadableByTheUserOnly) {
    UserDefaults defaults(folder_, kSuite);
    defaults.setObject(Value("secret"), "token");
    struct stat info {};
    ASSERT_EQ(::stat(defaults.filePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(defaults.filePath(), folder_ / "group.com.vormelian.main.defaults");
}

TEST_F(UserDefaultsTest, AnotherProcessSeesWritesAndKeepsOtherKeys) {
    UserDefaults app(folder_, kSuite);
    app.setInteger(3, "currentBadgeCounter");

    pid_t extension = spawn([&] {
        // The child opens its own store: an flock taken through a descriptor inherited over fork
        // would be shared with the parent.
        UserDefaults own(folder_, kSuite);
        // A failed expectation in the child would not reach the parent's results, so the exit
        // status carries it.
        if (own.integerForKey("currentBadgeCounter") != 3) return 1;
        own.setObject(Value("relay.example"), "rn.key.host");
        return 0;
    });
    ASSERT_EQ(waitFor(extension), 0);

    // The app's store notices the replaced file on its next read, and its own next write keeps
    // the key the other process added.
    EXPECT_EQ(app.stringForKey("rn.key.host"), "relay.example");
    app.setInteger(4, "currentBadgeCounter");
    EXPECT_TRUE(app.synchronize());
    UserDefaults fresh(folder_, kSuite);
    EXPECT_EQ(fresh.integerForKey("currentBadgeCounter"), 4);
    EXPECT_EQ(fresh.stringForKey("rn.key.host"), "relay.example");
}

// If reading and writing were separate steps, both processes could read 7 and both write 8, losing
// one. Here 150 steps from each must end at exactly 300.
TEST_F(UserDefaultsTest, UpdatesFromTwoProcessesAtOnceLoseNoStep) {
    constexpr int kSteps = 150;
    auto raise = [&](UserDefaults& own) {
        for (int n = 0; n < kSteps; ++n) {
            auto written = own.updateObject("currentBadgeCounter", [](std::optional<Value> stored) {
                return Value(stored ? stored->integerOr(0) + 1 : 1);
            });
            if (!written) return 1;
        }
        return 0;
    };
    pid_t other = spawn([&] {
        UserDefaults own(folder_, kSuite);
        return raise(own);
    });
    UserDefaults mine(folder_, kSuite);
    EXPECT_EQ(raise(mine), 0);
    ASSERT_EQ(waitFor(other), 0);
    EXPECT_EQ(UserDefaults(folder_, kSuite).integerForKey("currentBadgeCounter"), 2 * kSteps);

    // A null result removes the key.
    EXPECT_EQ(mine.updateObject("currentBadgeCounter", [](std::optional<Value>) { return Value(); }), Value());
    EXPECT_EQ(UserDefaults(folder_, kSuite).objectForKey("currentBadgeCounter"), std::nullopt);
}

TEST_F(UserDefaultsTest, ReadsWhileAnotherProcessWritesSeeWholeValues) {
    constexpr int kWrites = 60;
    UserDefaults reader(folder_, kSuite);
    pid_t writer = spawn([&] {
        UserDefaults own(folder_, kSuite);
        // Both fields encode n, so a mix of two writes shows: n = 2 comes with 128 bytes of value
        // 2, n = 60 with 3840 bytes of 60.
        for (int n = 1; n <= kWrites; ++n) own.setObject(Value(Value::Map{{"n", Value(n)}, {"fill", Value(Bytes(n * 64, uint8_t(n)))}}), "record");
        return 0;
    });

    int lastSeen = 0;
    int status = 0;
    bool writerDone = false;
    while (!writerDone) {
        // Asked before the read, so the turn that finds the writer gone still reads once after its
        // last write. WNOHANG returns 0 while the child runs.
        writerDone = ::waitpid(writer, &status, WNOHANG) == writer;
        auto record = reader.objectForKey("record");
        if (!record) continue;
        int n = static_cast<int>(record->find("n")->integerOr(-1));
        const Bytes* fill = record->find("fill")->asBytes();
        ASSERT_TRUE(fill);
        ASSERT_EQ(fill->size(), static_cast<std::size_t>(n) * 64);
        ASSERT_EQ(fill->back(), static_cast<uint8_t>(n));
        ASSERT_GE(n, lastSeen);  // never an older file after a newer one
        lastSeen = n;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(reader.objectForKey("record")->find("n")->integerOr(0), kWrites);
}

TEST_F(UserDefaultsTest, ACorruptFileReadsAsEmptyAndIsReplacedByTheNextWrite) {
    { std::ofstream(folder_ / "standard.defaults") << "not an archive"; }
    // The temporary stream above is destroyed at the end of its statement, so its text is written
    // out before the store opens.
    UserDefaults defaults(folder_, "standard");
    EXPECT_EQ(defaults.objectForKey("anything"), std::nullopt);
    defaults.setBool(true, "seen");
    EXPECT_TRUE(UserDefaults(folder_, "standard").boolForKey("seen"));
}

}  // namespace
}  // namespace qv::platform
