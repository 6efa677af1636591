#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace qv::platform {

// Stand-in for the crash-report SDK: its configure call and its log, which appends one line per
// entry to a file readable by the user only. Thread-safe; lines of several threads never mix.
//
// The file is opened on the first line and kept open. It is capped: when a line would take it
// past `maxBytes`, the file is renamed to the same path with ".1" appended (replacing an older
// one) and a new file is started, so the log never takes more than twice `maxBytes` on disk and
// always keeps the latest lines.
class CrashReportLog {
public:
    static constexpr std::uintmax_t kDefaultMaxBytes = 1024 * 1024;

    explicit CrashReportLog(std::filesystem::path file, std::uintmax_t maxBytes = kDefaultMaxBytes);
    ~CrashReportLog();
    CrashReportLog(const CrashReportLog&) = delete;
    CrashReportLog& operator=(const CrashReportLog&) = delete;

    // The app's log, "crash-report.log" in the app's data folder ($XDG_DATA_HOME when absolute, or
    // ~/.local/share, then "quenvora"), created on first use.
    static CrashReportLog& shared();

    void configure();
    bool isConfigured() const;
    // Appends `text` as one line: line breaks inside it become spaces. A line longer than the
    // cap is cut to it. False when the file cannot be written.
    bool log(std::string_view text);

    const std::filesystem::path& file() const { return file_; }
    // Where the lines before the last rotation are: the file's path with ".1" appended.
    std::filesystem::path previousFile() const;

private:
    // Opens the file when it is not open; false when it cannot be. Called with the lock held.
    bool openLocked();
    void closeLocked();
    // Starts a new file, keeping the current one as `previousFile()`. Called with the lock held.
    bool rotateLocked();

    std::filesystem::path file_;
    std::uintmax_t maxBytes_;
    mutable std::mutex mutex_;
    bool configured_ = false;
    int fd_ = -1;
    std::uintmax_t size_ = 0;  // bytes in the open file
};

}  // namespace qv::platform
