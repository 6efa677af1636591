#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "platform/Bytes.h"

namespace qv::platform {

// Whole-file reads and atomic whole-file writes for the small files the app keeps (defaults,
// archives). Stateless; callable from any thread. A reader sees either the old file or the new
// one, never a half-written one.
class AtomicFile {
public:
    // Writes `data` to a temporary file beside `path` (created with `mode`), flushes and fsyncs
    // it, renames it over `path` and fsyncs the folder. False, leaving `path` as it was, on any
    // failure.
    static bool write(const std::filesystem::path& path, const Bytes& data, unsigned mode = 0600);

    // The file's bytes; none when it is missing, unreadable or larger than `maxSize`.
    static std::optional<Bytes> read(const std::filesystem::path& path, std::size_t maxSize);
    // The same for a file already open (read from its start).
    static std::optional<Bytes> readDescriptor(int fd, std::size_t maxSize);
};

}  // namespace qv::platform
