#pragma once

#include <cstddef>
#include <string_view>

#include "platform/Bytes.h"

namespace qv::platform {

// Writes all `size` bytes to `fd`, going on after a short or interrupted write. False when the
// descriptor refused them (some may have been written).
bool writeAll(int fd, const void* data, std::size_t size);
inline bool writeAll(int fd, std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }
inline bool writeAll(int fd, const Bytes& bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

// Writes `prefix`, `line` and a newline to `fd` in one write, so that the lines of several
// threads or programs sharing one log (a pipe, or one file opened once and inherited) never cut
// into each other. A line longer than the pipe's atomic size still arrives whole from this
// caller, though another writer's line may land within it.
bool writeLogLine(int fd, std::string_view prefix, std::string_view line);

}  // namespace qv::platform
