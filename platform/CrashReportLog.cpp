#include "platform/CrashReportLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace qv::platform {

CrashReportLog::CrashReportLog(std::filesystem::path file) : file_(std::move(file)) {}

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

void CrashReportLog::configure() {
    std::lock_guard lock(mutex_);
    configured_ = true;
}

bool CrashReportLog::isConfigured() const {
    std::lock_guard lock(mutex_);
    return configured_;
}

bool CrashReportLog::log(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    line += '\n';

    std::lock_guard lock(mutex_);
    std::error_code error;
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), error);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* data = line.data();
    std::size_t left = line.size();
    bool written = true;
    while (left > 0) {
        const ssize_t count = ::write(fd, data, left);
        if (count < 0) {
            if (errno == EINTR) continue;
            written = false;
            break;
        }
        data += count;
        left -= static_cast<std::size_t>(count);
    }
    ::close(fd);
    return written;
}

}  // namespace qv::platform
