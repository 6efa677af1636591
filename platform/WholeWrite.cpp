/*
 * Loops over write until the whole buffer has gone out, and builds each log line in one buffer
 * first so a single write can carry it.
 */
#include "platform/WholeWrite.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace qv::platform {

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        // An interrupted call wrote nothing, so the same bytes are tried again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool writeLogLine(int fd, std::string_view prefix, std::string_view line) {
    std::string whole;
    whole.reserve(prefix.size() + line.size() + 1);
    whole.append(prefix).append(line).push_back('\n');
    return writeAll(fd, whole);
}

}  // namespace qv::platform
