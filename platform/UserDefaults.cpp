/*
 * Keeps a suite of keyed values in one archive file that several instances may share. Changes wait
 * in `pending_` and are laid over `stored_`, the contents last loaded, both for reading and for
 * writing. A write takes the lock file, reloads the file if it was replaced, merges the pending
 * changes, writes the result and loads it again. A read first checks for a replaced file as well.
 * `mutex_` guards this state within one instance, the lock file between instances.
 */
#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/KeyedArchive.h"

namespace qv::platform {
namespace {

// Holds an exclusive flock on the suite's lock file for one write.
class WriteLock {
public:
    // Waits for the lock, starting again when a signal interrupts the wait. On failure `fd_` is
    // -1, which `held` reports.
    explicit WriteLock(const std::filesystem::path& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~WriteLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path folder, std::string suiteName)
    : folder_(std::move(folder)),
      suiteName_(std::move(suiteName)),
      filePath_(folder_ / (suiteName_ + ".defaults")),
      lockPath_(folder_ / (suiteName_ + ".defaults.lock")) {
    std::error_code ignored;
    // True only when the folder was created here, so one that already existed keeps its
    // permissions.
    if (std::filesystem::create_directories(folder_, ignored)) {
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
    }
    std::lock_guard lock(mutex_);
    load();
    open_ = canOpen();
}

// Needs a folder, a lock file that opens, and a data file that is either a regular one or absent.
// Runs after `load`, whose descriptor it examines.
bool UserDefaults::canOpen() const {
    std::error_code error;
    if (!std::filesystem::is_directory(folder_, error)) return false;
    const int lockFd = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return false;
    ::close(lockFd);
    struct stat info {};
    if (loadedFd_ >= 0) return ::fstat(loadedFd_, &info) == 0 && S_ISREG(info.st_mode);
    // No file yet is fine; one that is there but did not open is not.
    return ::stat(filePath_.c_str(), &info) != 0 && errno == ENOENT;
}

UserDefaults::~UserDefaults() {
    std::lock_guard lock(mutex_);
    // Changes are still pending here only if their earlier writes failed, so they get one more
    // try.
    if (!pending_.empty()) flush();
    if (loadedFd_ >= 0) ::close(loadedFd_);
}

void UserDefaults::load() {
    int fd = ::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (loadedFd_ >= 0) ::close(loadedFd_);
    // Kept open so that the loaded file's inode number cannot be reused while `refreshIfChanged`
    // compares it with the one now at the path.
    loadedFd_ = fd;
    stored_.clear();
    if (fd < 0) return;
    // A file that cannot be read or decoded counts as empty; the next write replaces it.
    auto data = AtomicFile::readDescriptor(fd, kMaxFileSize);
    if (!data) return;
    auto root = KeyedArchive::unarchiveUnchecked(*data);
    if (root && root->asMap()) stored_ = std::move(*root->asMap());
}

void UserDefaults::refreshIfChanged() {
    struct stat current {};
    bool exists = ::stat(filePath_.c_str(), &current) == 0;
    if (!exists && loadedFd_ < 0) return;
    if (exists && loadedFd_ >= 0) {
        struct stat loaded {};
        // The same device and inode mean the same file, so nothing is reloaded; a change is
        // noticed when the path names another file, not when the same one is rewritten in place.
        if (::fstat(loadedFd_, &loaded) == 0 && loaded.st_dev == current.st_dev && loaded.st_ino == current.st_ino) return;
    }
    load();
}

bool UserDefaults::flush() {
    WriteLock writeLock(lockPath_);
    if (!writeLock.held()) return false;
    // Another instance may have written since the last load. If it added b = 2 to a file with a =
    // 1 while a = 3 is pending here, the merge gives a = 3 and b = 2 instead of losing b.
    refreshIfChanged();
    Value::Map merged = stored_;
    for (const auto& [key, value] : pending_) {
        // A null value marks a removal.
        if (value.isNull()) {
            auto found = merged.find(key);
            if (found != merged.end()) merged.erase(found);
        } else {
            merged.insert_or_assign(key, value);
        }
    }
    if (!AtomicFile::write(filePath_, KeyedArchive::archive(Value(merged)), 0600)) return false;
    // Cleared only after a successful write; on the earlier returns the changes stay for the next
    // flush.
    pending_.clear();
    // Still under the write lock, so the file opened here is the one just written.
    load();
    return true;
}

std::optional<Value> UserDefaults::lookup(std::string_view key) const {
    // Pending changes win over the file, so a key removed but not yet written already reads as
    // missing. The caller holds `mutex_`.
    if (auto found = pending_.find(key); found != pending_.end()) {
        if (found->second.isNull()) return std::nullopt;
        return found->second;
    }
    if (auto found = stored_.find(key); found != stored_.end()) return found->second;
    return std::nullopt;
}

std::optional<Value> UserDefaults::objectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    return lookup(key);
}

void UserDefaults::setObject(Value value, std::string_view key) {
    std::lock_guard lock(mutex_);
    pending_.insert_or_assign(std::string(key), std::move(value));
    // If the write fails, the value stays pending: this instance still reads it, and the next
    // flush tries it again.
    flush();
}

void UserDefaults::removeObjectForKey(std::string_view key) { setObject(Value(), key); }

int64_t UserDefaults::integerForKey(std::string_view key) {
    auto value = objectForKey(key);
    return value ? value->integerOr(0) : 0;
}

double UserDefaults::doubleForKey(std::string_view key) {
    auto value = objectForKey(key);
    return value ? value->realOr(0.0) : 0.0;
}

bool UserDefaults::boolForKey(std::string_view key) {
    auto value = objectForKey(key);
    return value ? value->boolOr(false) : false;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) {
    auto value = objectForKey(key);
    // A value that is not text reads like a missing key.
    if (!value || !value->asText()) return std::nullopt;
    return *value->asText();
}

std::optional<Bytes> UserDefaults::dataForKey(std::string_view key) {
    auto value = objectForKey(key);
    if (!value || !value->asBytes()) return std::nullopt;
    return *value->asBytes();
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    // With nothing to write, this only picks up a file replaced by others and reports success.
    if (!pending_.empty()) return flush();
    refreshIfChanged();
    return true;
}

}  // namespace qv::platform
