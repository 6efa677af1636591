/*
 * Joins prefix, line and newline in one buffer and hands it to the descriptor, repeating only for
 * what is left.
 */
#include "platform/LogLine.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace qv::platform {

bool writeLogLine(int fd, std::string_view prefix, std::string_view line) {
    std::string whole;
    whole.reserve(prefix.size() + line.size() + 1);
    whole.append(prefix).append(line).push_back('\n');
    std::string_view rest = whole;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // If 5 of 12 bytes were taken, the next round offers the remaining 7.
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace qv::platform
