/*
 * Appends each report as one line to a log file and bounds its size by moving the full file to a
 * single ".1" file beside it. A call first cuts and flattens the text, then, under the mutex,
 * opens the file if needed, rotates it if the line would not fit, and writes. The descriptor and
 * the tracked size change together: closing resets both, and opening takes the size from the file.
 */
#include "platform/CrashReportLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/WholeWrite.h"

namespace qv::platform {

namespace {

// The smallest cap that still holds one character and its line break.
constexpr std::uintmax_t kSmallestCap = 2;

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cutTo(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte dropped; while it is a continuation byte, the cut moves back.
    // With "a" followed by a two-byte character and a limit of 2, end goes from 2 to 1 and only
    // "a" remains.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

// Raising the cap to at least 2 keeps maxBytes_ - 1 in log from reaching zero or wrapping round.
CrashReportLog::CrashReportLog(std::filesystem::path file, std::uintmax_t maxBytes)
    : file_(std::move(file)), maxBytes_(std::max(maxBytes, kSmallestCap)) {}

CrashReportLog::~CrashReportLog() { closeLocked(); }

CrashReportLog& CrashReportLog::shared() {
    static CrashReportLog log([] {
        std::filesystem::path folder;
        if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
            folder = data;
        } else if (const char* home = std::getenv("HOME"); home && *home) {
            folder = std::filesystem::path(home) / ".local" / "share";
        } else {
            folder = std::filesystem::temp_directory_path();
        }
        return folder / "quenvora" / "crash-report.log";
    }());
    return log;
}

std::filesystem::path CrashReportLog::previousFile() const {
    std::filesystem::path previous = file_;
    previous += ".1";
    return previous;
}

void CrashReportLog::configure() {
    std::lock_guard lock(mutex_);
    configured_ = true;
}

bool CrashReportLog::isConfigured() const {
    std::lock_guard lock(mutex_);
    return configured_;
}

bool CrashReportLog::openLocked() {
    if (fd_ >= 0) return true;
    std::error_code error;
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), error);
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    struct stat info {};
    size_ = ::fstat(fd_, &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
    return true;
}

void CrashReportLog::closeLocked() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

bool CrashReportLog::rotateLocked() {
    closeLocked();
    std::error_code error;
    std::filesystem::rename(file_, previousFile(), error);
    if (error) std::filesystem::remove(file_, error);  // never let the file grow past the cap
    return openLocked();
}

bool CrashReportLog::log(std::string_view text) {
    // One byte is kept for the line break, so a cap of 100 allows 99 bytes of text.
    std::string line(cutTo(text, static_cast<std::size_t>(maxBytes_ - 1)));
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    line += '\n';

    std::lock_guard lock(mutex_);
    if (!openLocked()) return false;
    // With a cap of 100 and 60 bytes written, a 40-byte line still fits and a 41-byte line rotates
    // first. An empty file needs no rotation, since one cut line always fits.
    if (size_ > 0 && size_ + line.size() > maxBytes_ && !rotateLocked()) return false;
    if (!writeAll(fd_, line)) {
        closeLocked();  // opened afresh for the next line
        return false;
    }
    size_ += line.size();
    return true;
}

}  // namespace qv::platform
