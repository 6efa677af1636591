/*
 * Lets one thread send datagrams on a route that another thread can swap or withdraw at any
 * moment. Socket, address and destination change together under one mutex, and a Sender keeps that
 * mutex for its whole life, so a route cannot change halfway through a send. System calls that
 * prepare or retire a descriptor run outside the lock, which keeps it short for the sending side.
 */
#include "media/ice/DirectSendPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace qv {

DirectSendPath::Sender::Sender(DirectSendPath& path) : path_(path), lock_(path.mutex_, std::try_to_lock) {
    // Without a route the lock goes back at once, so owning the lock is the single sign that
    // sending is possible.
    if (lock_.owns_lock() && path_.socket_ < 0) lock_.unlock();
}

DirectSendPath::Outcome DirectSendPath::Sender::send(std::span<const uint8_t> packet) {
    if (!lock_.owns_lock()) return Outcome::failed;
    const ssize_t sent = ::sendto(path_.socket_, packet.data(), packet.size(), MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(&path_.address_), path_.addressLength_);
    if (sent < 0 || static_cast<std::size_t>(sent) != packet.size()) {
        path_.failedPackets_.fetch_add(1, std::memory_order_relaxed);
        return Outcome::failed;
    }
    path_.sentPackets_.fetch_add(1, std::memory_order_relaxed);
    // Reads first, so a steady run of successful sends does not write the shared counter every
    // time.
    if (path_.sendFailuresInARow_.load(std::memory_order_relaxed) != 0) {
        path_.sendFailuresInARow_.store(0, std::memory_order_relaxed);
    }
    return Outcome::sent;
}

DirectSendPath::~DirectSendPath() { clear(); }

bool DirectSendPath::publish(int socket, const SocketAddress& destination) {
    const Bytes& bytes = destination.data();
    const bool usable = socket >= 0 && (destination.isIPv4() || destination.isIPv6()) && !bytes.empty() &&
                        bytes.size() <= sizeof(sockaddr_storage);
    if (!usable) {
        clear();
        return false;
    }
    struct stat status {};
    if (::fstat(socket, &status) != 0) {
        clear();
        return false;
    }
    const auto origin = static_cast<uint64_t>(status.st_ino);
    {
        std::lock_guard lock(mutex_);
        // A reused descriptor number has another inode, so it falls through and is published as
        // new.
        if (socket_ >= 0 && origin_ == origin && destination_ == destination) return true;
    }
    const int duplicate = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        clear();
        return false;
    }
    int old = -1;
    {
        std::lock_guard lock(mutex_);
        old = socket_;
        socket_ = duplicate;
        origin_ = origin;
        // Clears what a longer address may have left behind, such as an IPv6 one followed by an
        // IPv4 one.
        address_ = {};
        std::memcpy(&address_, bytes.data(), bytes.size());
        addressLength_ = static_cast<socklen_t>(bytes.size());
        destination_ = destination;
    }
    // No send can still be using the old descriptor: a Sender would have held the mutex, and the
    // swap had to wait for it.
    if (old >= 0) ::close(old);
    return true;
}

void DirectSendPath::clear() {
    int old = -1;
    {
        std::lock_guard lock(mutex_);
        old = socket_;
        socket_ = -1;
        origin_ = 0;
        addressLength_ = 0;
        destination_.reset();
    }
    if (old >= 0) ::close(old);
}

bool DirectSendPath::isPublished() const {
    std::lock_guard lock(mutex_);
    return socket_ >= 0;
}

std::optional<SocketAddress> DirectSendPath::destination() const {
    std::lock_guard lock(mutex_);
    return destination_;
}

}  // namespace qv
