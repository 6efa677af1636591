/*
 * Replaces a whole file by filling a temporary sibling and renaming it over the target, and reads
 * whole regular files up to a size limit. A write must finish its mode, data, fsync and close
 * steps before the rename, so the target's name never points at partial data. Reading by path
 * opens a descriptor and hands it to the descriptor read, which leaves closing to its caller.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/WholeWrite.h"

namespace qv::platform {
namespace {

void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool AtomicFile::write(const std::filesystem::path& path, const Bytes& data, unsigned mode) {
    std::string pattern = path.string() + ".tmp.XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file 0600; set the mode asked for before any byte is written.
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    // The close stands first in the expression so that it runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(pattern.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(pattern.c_str());
        return false;
    }
    // The new file is already in place, so a failed folder sync does not change the result.
    syncFolder(path.parent_path());
    return true;
}

std::optional<Bytes> AtomicFile::read(const std::filesystem::path& path, std::size_t maxSize) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto data = readDescriptor(fd, maxSize);
    ::close(fd);
    return data;
}

std::optional<Bytes> AtomicFile::readDescriptor(int fd, std::size_t maxSize) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<std::size_t>(info.st_size) > maxSize) return std::nullopt;
    Bytes data(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
        // pread takes its own offset, so reading starts at byte 0 wherever the descriptor's
        // position is and leaves that position alone.
        ssize_t n = ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;  // shrank under us: keep what is there
        done += static_cast<std::size_t>(n);
    }
    data.resize(done);
    return data;
}

}  // namespace qv::platform
