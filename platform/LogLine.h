#pragma once

#include <string_view>

namespace qv::platform {

// Writes `prefix`, `line` and a newline to `fd` in one write, so that the lines of several
// threads or programs sharing one log (a pipe, or one file opened once and inherited) never cut
// into each other. Lines longer than the pipe's atomic size still arrive whole from this caller
// but may meet another writer's line; a short write or an interrupted call goes on from where it
// stopped. False when the descriptor refused the line.
bool writeLogLine(int fd, std::string_view prefix, std::string_view line);

}  // namespace qv::platform
