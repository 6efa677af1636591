#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace qv::platform::testing {

// A small filesystem of its own (a tmpfs) mounted at a folder, for what the app does when its
// disk is full: `fill` takes every byte left, `makeRoom` gives it back. Mounting needs the
// privilege to mount (CAP_SYS_ADMIN); `mountAt` says why when the process lacks it. The
// filesystem is detached when this goes, also while files on it are still open.
class SmallFilesystem {
public:
    static std::unique_ptr<SmallFilesystem> mountAt(const std::filesystem::path& folder, std::size_t bytes, std::string& why) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why = "cannot mount a small filesystem at " + folder.string() + ": " + std::strerror(errno);
            return nullptr;
        }
        return std::make_unique<SmallFilesystem>(folder);
    }

    explicit SmallFilesystem(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~SmallFilesystem() { ::umount2(folder_.c_str(), MNT_DETACH); }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    // Writes a file until no byte more fits; true when the disk ended full (ENOSPC).
    bool fill() {
        const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        bool full = false;
        for (std::size_t chunk : {std::size_t(1) << 16, std::size_t(4096), std::size_t(1)}) {
            const std::vector<char> zeros(chunk, 0);
            for (;;) {
                const ssize_t written = ::write(fd, zeros.data(), zeros.size());
                if (written < 0) {
                    full = errno == ENOSPC;
                    break;
                }
            }
        }
        ::close(fd);
        return full;
    }
    void makeRoom() {
        std::error_code ignored;
        std::filesystem::remove(filler(), ignored);
    }
    std::uintmax_t available() const {
        std::error_code error;
        auto info = std::filesystem::space(folder_, error);
        return error ? 0 : info.available;
    }

private:
    std::filesystem::path filler() const { return folder_ / "filler"; }
    std::filesystem::path folder_;
};

}  // namespace qv::platform::testing
