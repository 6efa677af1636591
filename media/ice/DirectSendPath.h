#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include <sys/socket.h>

#include "media/ice/SocketAddress.h"

namespace qv {

// The way out of a call's chosen path when it is a plain UDP address (no relay in between):
// the socket and the destination, published by the networking thread so that the audio thread
// can send each protected packet itself, without waking the networking thread. A relay path
// publishes nothing, and its packets keep going through the networking thread.
//
// The route holds its own duplicate of the socket's descriptor, so whatever happens to the
// port's socket, a send never reaches another file. `clear` (and `publish` of another route)
// waits for a send in progress, so once it returns nothing goes out on the old route: the
// networking thread clears the route before it closes the socket it names.
//
// Threads: `publish` and `clear` on the call's networking thread; `trySender` and sending on the
// audio thread (they never block and never allocate: a route busy being changed counts as
// none for that moment); the counters from any thread. Kept in a `std::shared_ptr` by the call,
// its agent and its send stream.
class DirectSendPath {
public:
    enum class Outcome { sent, failed };

    // Holds the route for the audio thread while it sends (a try-lock); empty when there is no
    // route or it is being changed.
    class Sender {
    public:
        explicit operator bool() const { return lock_.owns_lock(); }
        // One datagram on the route; `failed` when the system refused it.
        Outcome send(std::span<const uint8_t> packet);

    private:
        friend class DirectSendPath;
        explicit Sender(DirectSendPath& path);
        DirectSendPath& path_;
        std::unique_lock<std::mutex> lock_;
    };

    DirectSendPath() = default;
    ~DirectSendPath();
    DirectSendPath(const DirectSendPath&) = delete;
    DirectSendPath& operator=(const DirectSendPath&) = delete;

    // Sends from now on go out on `socket` (a descriptor, duplicated here) to `destination`,
    // which must be of the socket's family. False, with the route cleared, when either cannot
    // be used. Publishing the route already held changes nothing.
    bool publish(int socket, const SocketAddress& destination);
    // No route: once this returns, no send uses the old one.
    void clear();
    bool isPublished() const;
    // The destination of the route, none without one.
    std::optional<SocketAddress> destination() const;

    // Audio thread.
    Sender trySender() { return Sender(*this); }

    // Packets sent on the route, and sends the system refused.
    uint64_t sentPackets() const { return sentPackets_.load(std::memory_order_relaxed); }
    uint64_t failedPackets() const { return failedPackets_.load(std::memory_order_relaxed); }
    // Failed sends in a row, of both ways out: a send on the route sets it back to 0; the call
    // counts its own failures (and those the audio thread reports) here.
    std::atomic<int64_t>& sendFailuresInARow() { return sendFailuresInARow_; }
    int64_t sendFailuresInARowCount() const { return sendFailuresInARow_.load(std::memory_order_relaxed); }

private:
    mutable std::mutex mutex_;
    // Under `mutex_`.
    int socket_ = -1;
    // The socket `socket_` duplicates (its inode: a descriptor number may be reused).
    uint64_t origin_ = 0;
    sockaddr_storage address_{};
    socklen_t addressLength_ = 0;
    std::optional<SocketAddress> destination_;

    std::atomic<uint64_t> sentPackets_{0};
    std::atomic<uint64_t> failedPackets_{0};
    std::atomic<int64_t> sendFailuresInARow_{0};
};

}  // namespace qv
