/*
 * Exercises the crash log against real files: line format, permissions, failure reporting, the
 * open file handle and rotation at the cap. The fixture gives each test a fresh temporary folder,
 * and tests read the log back through its paths while the log object is still alive. A cap of 16
 * bytes makes rotation countable by hand, and one long run checks the default cap.
 */
#include "platform/CrashReportLog.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace qv::platform {
namespace {

class CrashReportLogTest : public ::testing::Test {
protected:
    // `mkdtemp` replaces the X's inside `pattern` itself, so the string returned afterwards is the
    // real folder name.
    static std::filesystem::path makeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-crashlog-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        return pattern;
    }
    ~CrashReportLogTest() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder = makeFolder();
};

TEST_F(CrashReportLogTest, EachEntryIsOneLineInAFileOnlyTheUserReads) {
    CrashReportLog log(folder / "new" / "crash.log");
    EXPECT_TRUE(log.log("first"));
    // Both the line feed and the carriage return become spaces, which is why the expected text has
    // a space before the final newline.
    EXPECT_TRUE(log.log("two\nlines\r"));
    std::ifstream in(log.file());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "first\ntwo lines \n");
    struct stat info {};
    ASSERT_EQ(::stat(log.file().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CrashReportLogTest, AnUnwritablePathReportsFailure) {
    // The temporary stream closes at the end of this statement, so a regular file is in place
    // before the log tries to use it as a folder.
    std::ofstream(folder / "file") << "x";
    CrashReportLog log(folder / "file" / "crash.log");  // a file where a folder should be
    EXPECT_FALSE(log.log("lost"));
}

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(CrashReportLogTest, KeepsItsFileOpenBetweenLines) {
    CrashReportLog log(folder / "crash.log");
    ASSERT_TRUE(log.log("first"));
    // Moved away while open: later lines follow the open file, nothing reopens the path.
    std::filesystem::rename(log.file(), folder / "moved.log");
    ASSERT_TRUE(log.log("second"));
    EXPECT_EQ(contentsOf(folder / "moved.log"), "first\nsecond\n");
    // Had the second line been written by path, a new file would exist here again.
    EXPECT_FALSE(std::filesystem::exists(log.file()));
}

TEST_F(CrashReportLogTest, StartsANewFileAtTheCapKeepingThePreviousOne) {
    CrashReportLog log(folder / "crash.log", 16);
    struct Step {
        const char* line;
        const char* current;
        const char* previous;  // null: none yet
    };
    // The steps share one log, so each row builds on the files left by the row before. With
    // newlines counted, 7 + 9 bytes fill the cap of 16 and "c" starts a new file. The row of d's
    // is cut to 15 characters plus its newline. The last row has 16 bytes of text; cutting at 15
    // would split the seventh two-byte character, so 14 remain.
    const Step steps[] = {
        {"aaaaaa", "aaaaaa\n", nullptr},
        {"bbbbbbbb", "aaaaaa\nbbbbbbbb\n", nullptr},  // exactly 16 bytes: still fits
        {"c", "c\n", "aaaaaa\nbbbbbbbb\n"},
        {"dddddddddddddddddddddd", "ddddddddddddddd\n", "c\n"},  // cut to the cap
        {"ee\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "ee\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n",
         "ddddddddddddddd\n"},  // cut between characters, not inside one
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(log.log(step.line)) << step.line;
        EXPECT_EQ(contentsOf(log.file()), step.current) << step.line;
        EXPECT_EQ(std::filesystem::exists(log.previousFile()), step.previous != nullptr) << step.line;
        if (step.previous) {
            EXPECT_EQ(contentsOf(log.previousFile()), step.previous) << step.line;
        }
    }
    struct stat info {};
    ASSERT_EQ(::stat(log.previousFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CrashReportLogTest, AFileLeftByAnEarlierRunCountsTowardsTheCap) {
    std::ofstream(folder / "crash.log") << std::string(10, 'o') << "\n";
    CrashReportLog log(folder / "crash.log", 16);
    // The old file holds 11 bytes and this line needs 9, together 20, so the log must rotate on
    // its first write.
    ASSERT_TRUE(log.log("new line"));
    EXPECT_EQ(contentsOf(log.file()), "new line\n");
    EXPECT_EQ(contentsOf(log.previousFile()), std::string(10, 'o') + "\n");
}

TEST_F(CrashReportLogTest, ManyMegabytesOfLinesStayWithinTwiceTheDefaultCap) {
    CrashReportLog log(folder / "crash.log");
    const std::string filler(100, 'x');
    const int lines = 40000;  // about 4 MiB
    // The lines add up to 4,268,890 bytes, a little over four times the default cap, so the log
    // rotates several times.
    for (int i = 0; i < lines; ++i) ASSERT_TRUE(log.log(std::to_string(i) + " " + filler));
    EXPECT_LE(std::filesystem::file_size(log.file()), CrashReportLog::kDefaultMaxBytes);
    EXPECT_LE(std::filesystem::file_size(log.previousFile()), CrashReportLog::kDefaultMaxBytes);
    const std::string current = contentsOf(log.file());
    // The line feed in front makes the search match a whole line, not the tail of another one.
    EXPECT_NE(current.find("\n" + std::to_string(lines - 1) + " " + filler + "\n"), std::string::npos);
    // The newest lines are kept whole: the previous file ends where the current one begins.
    const std::string previous = contentsOf(log.previousFile());
    ASSERT_FALSE(previous.empty());
    EXPECT_EQ(previous.back(), '\n');
    // Searching from the second to last character skips the closing newline and finds the one
    // before the last line; `stoi` then reads the line's number and stops at the space.
    const auto lastBefore = std::stoi(previous.substr(previous.rfind('\n', previous.size() - 2) + 1));
    EXPECT_EQ(std::stoi(current), lastBefore + 1);
}

}  // namespace
}  // namespace qv::platform
