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
    EXPECT_TRUE(log.log("two\nlines\r"));
    std::ifstream in(log.file());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "first\ntwo lines \n");
    struct stat info {};
    ASSERT_EQ(::stat(log.file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CrashReportLogTest, AnUnwritablePathReportsFailure) {
    std::ofstream(folder / "file") << "x";
    CrashReportLog log(folder / "file" / "crash.log");  // a file where a folder should be
    EXPECT_FALSE(log.log("lost"));
}

}  // namespace
}  // namespace qv::platform
