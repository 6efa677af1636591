#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qv::fuzzing {

// A folder of its own for a fuzz target's files, removed with the object. It lies in memory
// (/dev/shm) where the system has it: the defaults store syncs every write to disk, which would
// otherwise take most of each run.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const char* prefix) {
        std::error_code error;
        std::filesystem::path base("/dev/shm");
        if (!std::filesystem::is_directory(base, error)) base = std::filesystem::temp_directory_path();
        std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace qv::fuzzing
