#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

namespace qv::platform {

// Stand-in for the crash-report SDK: its configure call and its log, which appends one line per
// entry to a file readable by the user only. Thread-safe; lines of several threads never mix.
class CrashReportLog {
public:
    explicit CrashReportLog(std::filesystem::path file);

    // The app's log, "crash-report.log" in the app's data folder ($XDG_DATA_HOME when absolute, or
    // ~/.local/share, then "quenvora"), created on first use.
    static CrashReportLog& shared();

    void configure();
    bool isConfigured() const;
    // Appends `text` as one line: line breaks inside it become spaces. False when the file
    // cannot be written.
    bool log(std::string_view text);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    bool configured_ = false;
};

}  // namespace qv::platform
