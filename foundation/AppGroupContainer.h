#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UserDefaults.h"

namespace qv {

// The folder the app shares with the notification extension (the app group's container) and the
// two defaults stores kept in it: the app-group suite "group.com.vormelian.main", which both
// processes read and write, and the app's standard defaults. The program is given the folder;
// without one it uses `defaultFolder()`. Any thread: both stores are opened once, at
// construction, and guard themselves.
class AppGroupContainer {
public:
    // The file name (without ".defaults") of the standard defaults in the container.
    static constexpr std::string_view kStandardSuiteName = "standard";

    explicit AppGroupContainer(std::filesystem::path folder);
    AppGroupContainer(const AppGroupContainer&) = delete;
    AppGroupContainer& operator=(const AppGroupContainer&) = delete;

    // The process's container, on the folder given to `setSharedFolder` or `defaultFolder()`.
    static AppGroupContainer& shared();
    // Names the folder of `shared()`. Only before its first use; false, changing nothing, after.
    static bool setSharedFolder(std::filesystem::path folder);
    // "$XDG_DATA_HOME/quenvora/group.com.vormelian.main", with "~/.local/share" when
    // XDG_DATA_HOME is unset or not an absolute path.
    static std::filesystem::path defaultFolder();

    // The container folder (made, readable by the user only, at construction); none when it
    // could not be made.
    std::optional<std::filesystem::path> containerURL() const { return containerURL_; }
    // The container with `components` appended in order; none when there is no container.
    std::optional<std::filesystem::path> appGroupContainerURL(const std::vector<std::string>& components) const;

    // The app-group suite; the standard defaults when the suite could not be opened.
    platform::UserDefaults& appUserDefaults() { return suiteOpened_ ? appUserDefaults_ : standardUserDefaults_; }
    platform::UserDefaults& standardUserDefaults() { return standardUserDefaults_; }

private:
    std::optional<std::filesystem::path> containerURL_;
    platform::UserDefaults appUserDefaults_;
    platform::UserDefaults standardUserDefaults_;
    bool suiteOpened_;
};

// The picture type of a file by its extension, compared without case: "public.jpeg" for "jpg"
// and "jpeg", "com.compuserve.gif" for "gif", none for anything else or no extension.
std::optional<std::string> imageUTType(const std::filesystem::path& fileURL);

}  // namespace qv
