#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.h"
#include "platform/Value.h"

namespace qv::platform {

// A defaults suite: values keyed by text, kept in "<suite>.defaults" in a given folder (the
// app-group container for the suite both deliverables share, the app's data folder for the
// standard defaults), readable by the user only. Any thread: one mutex guards the instance.
//
// The file is shared with other processes. Every change is written through at once: under an
// exclusive flock on "<suite>.defaults.lock" the writer picks up what others wrote, applies its
// change and replaces the file atomically (temporary file, fsync, rename), so a change by one
// process never drops another's key and a reader never sees a half-written file. Reads take no
// lock; each read notices a replaced file (its inode differs from the one last loaded, which is
// held open so the number cannot be reused) and loads it. A change that could not be written
// stays pending and is retried by the next change or `synchronize()`.
class UserDefaults {
public:
    static constexpr std::size_t kMaxFileSize = 64 * 1024 * 1024;

    UserDefaults(std::filesystem::path folder, std::string suiteName);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& suiteName() const { return suiteName_; }
    const std::filesystem::path& filePath() const { return filePath_; }
    // Whether the suite could be opened when it was made: its folder exists, its lock file opens
    // for writing and its file, if there is one, is a file that opens for reading. A suite that
    // could not be opened still keeps its values for the process and retries every write.
    bool isOpen() const { return open_; }

    // None when nothing is stored under `key`.
    std::optional<Value> objectForKey(std::string_view key);
    // Stores `value`; a null value removes the key.
    void setObject(Value value, std::string_view key);
    void removeObjectForKey(std::string_view key);

    // Typed reads: 0, 0.0 or false when missing or not a number; none when missing or of
    // another kind.
    int64_t integerForKey(std::string_view key);
    double doubleForKey(std::string_view key);
    bool boolForKey(std::string_view key);
    std::optional<std::string> stringForKey(std::string_view key);
    std::optional<Bytes> dataForKey(std::string_view key);
    void setInteger(int64_t value, std::string_view key) { setObject(Value(value), key); }
    void setDouble(double value, std::string_view key) { setObject(Value(value), key); }
    void setBool(bool value, std::string_view key) { setObject(Value(value), key); }

    // Writes any pending change to disk and loads what other processes wrote. True when the
    // file now holds every change of this instance.
    bool synchronize();

private:
    // All with `mutex_` held.
    void refreshIfChanged();
    void load();
    bool flush();
    std::optional<Value> lookup(std::string_view key) const;
    bool canOpen() const;

    std::filesystem::path folder_;
    std::string suiteName_;
    std::filesystem::path filePath_;
    std::filesystem::path lockPath_;

    std::mutex mutex_;
    Value::Map stored_;                                              // the file as last loaded
    std::map<std::string, Value, std::less<>> pending_;            // unwritten changes; null removes
    int loadedFd_ = -1;                                              // the file last loaded, held open
    bool open_ = false;
};

}  // namespace qv::platform
