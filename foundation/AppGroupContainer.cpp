/*
 * Makes the shared folder, opens the two defaults stores in it, and builds paths below it. The
 * process-wide container is made on the first call of `shared()`, from the folder named beforehand
 * or else from the environment. A flag under the same mutex as that folder records that the choice
 * is made, after which `setSharedFolder` refuses. A separate helper maps file extensions to
 * picture types.
 */
#include "foundation/AppGroupContainer.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

#include "foundation/QVRNStrings.h"

namespace qv {
namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

// Guarded by `sharedMutex()`.
std::optional<std::filesystem::path>& sharedFolder() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}
bool& sharedCreated() {
    static bool created = false;
    return created;
}

std::optional<std::filesystem::path> makeFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // True only when a folder was actually created, so one that already existed keeps its
    // permissions. Errors are not examined here, because the directory check below decides the
    // result.
    if (std::filesystem::create_directories(folder, error)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    }
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    return folder;
}

char lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Members are initialised in the order they are declared: the folder has to exist before the
// stores open in it, and `suiteOpened_` reads both results, so it must stay last.
AppGroupContainer::AppGroupContainer(std::filesystem::path folder)
    : containerURL_(makeFolder(folder)),
      appUserDefaults_(folder, std::string(QVRNStrings::appGroupID())),
      standardUserDefaults_(folder, std::string(kStandardSuiteName)),
      suiteOpened_(containerURL_ && appUserDefaults_.isOpen()) {}

AppGroupContainer& AppGroupContainer::shared() {
    // The initialiser runs once. It raises the flag and reads the folder under one lock, so a
    // concurrent `setSharedFolder` either takes effect or returns false.
    static AppGroupContainer container([] {
        std::lock_guard lock(sharedMutex());
        sharedCreated() = true;
        return sharedFolder().value_or(defaultFolder());
    }());
    return container;
}

bool AppGroupContainer::setSharedFolder(std::filesystem::path folder) {
    std::lock_guard lock(sharedMutex());
    if (sharedCreated()) return false;
    sharedFolder() = std::move(folder);
    return true;
}

std::filesystem::path AppGroupContainer::defaultFolder() {
    std::filesystem::path base;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // An empty value is not an absolute path either, so it also leads to the home folder.
    if (dataHome != nullptr && std::filesystem::path(dataHome).is_absolute()) {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share";
    }
    return base / "quenvora" / std::string(QVRNStrings::appGroupID());
}

std::optional<std::filesystem::path> AppGroupContainer::appGroupContainerURL(
    const std::vector<std::string>& components) const {
    if (!containerURL_) return std::nullopt;
    std::filesystem::path url = *containerURL_;
    for (const auto& component : components) url /= component;
    return url;
}

std::optional<std::string> imageUTType(const std::filesystem::path& fileURL) {
    // Takes the last extension only, with its dot: "a.jpg.txt" gives ".txt" and so no type.
    std::string extension = fileURL.extension().string();
    if (extension.empty()) return std::nullopt;
    extension.erase(0, 1);  // the dot
    for (char& c : extension) c = lowered(c);
    if (extension == "jpg" || extension == "jpeg") return "public.jpeg";
    if (extension == "gif") return "com.compuserve.gif";
    return std::nullopt;
}

}  // namespace qv
