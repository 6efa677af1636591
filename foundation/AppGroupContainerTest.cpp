/*
 * Tests the container on real folders below a temporary one, which is made before each test and
 * removed after it. The cases cover where the default folder lies, the folder's permissions and
 * the files inside it, and the two fallbacks: no container at all, and a suite that does not open.
 * Separate containers are built directly rather than through `shared()`, whose folder is fixed for
 * the whole process. The last test checks picture types by file name alone.
 */
#include "foundation/AppGroupContainer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace qv {
namespace {

class AppGroupContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-group-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
};

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied into a string at once, since the pointer from getenv may not survive the setenv
        // below.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Kept as a bare pointer, so the name must outlive the guard; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(AppGroupContainerTest, DefaultFolderFollowsTheDataHome) {
    struct Case {
        const char* dataHome;
        const char* expected;
    };
    for (Case c : {Case{"/data/home", "/data/home/quenvora/group.com.vormelian.main"},
                   Case{nullptr, "/home/u/.local/share/quenvora/group.com.vormelian.main"},
                   Case{"relative/path", "/home/u/.local/share/quenvora/group.com.vormelian.main"}}) {
        // HOME is fixed too, so the expected paths do not depend on the machine. Both guards end
        // with each pass, which puts the old values back before the next case.
        ScopedEnv home("HOME", "/home/u");
        ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(AppGroupContainer::defaultFolder(), std::filesystem::path(c.expected))
            << (c.dataHome ? c.dataHome : "(unset)");
    }
}

TEST_F(AppGroupContainerTest, MakesTheFolderPrivateAndKeepsBothSuitesInIt) {
    auto folder = folder_ / "group";
    AppGroupContainer container(folder);

    ASSERT_EQ(container.containerURL(), folder);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 is full access for the
    // owner and none for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(container.appGroupContainerURL({"CoreDataStore", "Vormelian.sqlite"}),
              folder / "CoreDataStore" / "Vormelian.sqlite");
    EXPECT_EQ(container.appUserDefaults().filePath(), folder / "group.com.vormelian.main.defaults");
    EXPECT_EQ(container.standardUserDefaults().filePath(), folder / "standard.defaults");
}

TEST_F(AppGroupContainerTest, NoContainerWhenTheFolderCannotBeMade) {
    // A plain file in the parent's place makes creating the folder fail whatever rights the test
    // runs with.
    auto blocker = folder_ / "file";
    { std::ofstream(blocker) << "x"; }
    AppGroupContainer container(blocker / "group");
    EXPECT_EQ(container.containerURL(), std::nullopt);
    EXPECT_EQ(container.appGroupContainerURL({"Tags"}), std::nullopt);
    // Compares addresses: both calls must give the very same store, not two with equal content.
    EXPECT_EQ(&container.appUserDefaults(), &container.standardUserDefaults());
}

TEST_F(AppGroupContainerTest, TheSuiteFallsBackToTheStandardDefaultsWhenItCannotBeOpened) {
    auto folder = folder_ / "group";
    {
        AppGroupContainer container(folder);
        // Shows first that the suite opens normally in this folder, so the fallback below can only
        // come from what is put in its place.
        EXPECT_NE(&container.appUserDefaults(), &container.standardUserDefaults());
        EXPECT_TRUE(container.appUserDefaults().isOpen());
    }
    // Something that is no file stands where the suite's file belongs.
    std::filesystem::create_directory(folder / "group.com.vormelian.main.defaults");
    {
        AppGroupContainer container(folder);
        // Asserted, not just expected, because the write that follows proves something only if it
        // goes to the standard store.
        ASSERT_EQ(&container.appUserDefaults(), &container.standardUserDefaults());
        container.appUserDefaults().setInteger(3, "currentBadgeCounter");
    }
    // What was written went to the standard defaults, where it stays.
    platform::UserDefaults standard(folder, "standard");
    // Read through a new store on the same folder, so the value must have come from the file and
    // not from the container's memory.
    EXPECT_EQ(standard.integerForKey("currentBadgeCounter"), 3);
}

TEST(ImageUTType, ByExtensionWithoutCase) {
    struct Case {
        const char* file;
        std::optional<std::string> type;
    };
    // The mixed-case names check the lowering, and "a.jpg.txt" checks that an earlier extension
    // does not count.
    for (const Case& c : {Case{"/p/a.jpg", "public.jpeg"}, Case{"/p/a.JPG", "public.jpeg"},
                          Case{"/p/a.Jpeg", "public.jpeg"}, Case{"/p/a.gif", "com.compuserve.gif"},
                          Case{"/p/a.png", std::nullopt}, Case{"/p/noextension", std::nullopt},
                          Case{"/p/a.jpg.txt", std::nullopt}}) {
        EXPECT_EQ(imageUTType(c.file), c.type) << c.file;
    }
}

}  // namespace
}  // namespace qv
