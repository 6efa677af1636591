/*
 * Derives reachability flags from the network interfaces and follows their changes, with a fake
 * beside it for tests. A watcher thread sleeps until the netlink socket or an eventfd becomes
 * readable: the first means read the interfaces again, the second means stop. Changed flags are
 * posted to the caller's queue, so the callback does not run on the watcher thread.
 */
#include "platform/Reachability.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::platform {

std::optional<uint32_t> InterfaceReachability::readInterfaceFlags() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    uint32_t flags = 0;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // `getifaddrs` lists an interface once per address, and the address may be null.
        if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        if (!(entry->ifa_flags & IFF_UP) || !(entry->ifa_flags & IFF_RUNNING)) continue;
        bool usable = false;
        if (entry->ifa_addr->sa_family == AF_INET) {
            usable = true;
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            usable = !IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr) && !IN6_IS_ADDR_LOOPBACK(&address->sin6_addr);
        }
        if (!usable) continue;
        bool cellular = std::string_view(entry->ifa_name).starts_with("wwan");
        // With wwan0 listed first the flags become 0x40002, and a later eth0 replaces them with
        // 0x2. In the other order wwan0 changes nothing, so the listing order does not matter.
        if (!(flags & ReachabilityFlag::Reachable) || !cellular) {
            // A non-cellular route is preferred when there are both.
            flags = ReachabilityFlag::Reachable | (cellular ? ReachabilityFlag::IsWWAN : 0);
        }
    }
    freeifaddrs(list);
    return flags;
}

InterfaceReachability::~InterfaceReachability() { stop(); }

std::optional<uint32_t> InterfaceReachability::currentFlags() { return readInterfaceFlags(); }

bool InterfaceReachability::start(Queue& queue, ReachabilityCallback onChange) {
    // Ends an earlier watch first: assigning to a thread that is still joinable would terminate
    // the program.
    stop();
    int netlink = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (netlink < 0) return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (bind(netlink, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(netlink);
        return false;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        close(netlink);
        return false;
    }
    // The thread owns the netlink socket from here and closes it when the watch ends. The queue is
    // held by reference, so it must live until `stop` returns.
    watcher_ = std::thread([this, netlink, wake = wakeFd_, &queue, onChange = std::move(onChange)] {
        watch(netlink, wake, queue, onChange);
        close(netlink);
    });
    return true;
}

void InterfaceReachability::stop() {
    // A joinable thread is the sign of being started, which makes a repeated stop do nothing.
    if (!watcher_.joinable()) return;
    uint64_t one = 1;
    [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
    // Joined before the eventfd is closed, so the watcher never polls a closed or reused
    // descriptor.
    watcher_.join();
    close(wakeFd_);
    wakeFd_ = -1;
}

void InterfaceReachability::watch(int netlinkSocket, int wakeFd, Queue& queue, ReachabilityCallback onChange) {
    // The starting point for comparison: it is not reported itself, so callers get the first value
    // from `currentFlags`.
    std::optional<uint32_t> last = readInterfaceFlags();
    char buffer[8192];
    for (;;) {
        pollfd fds[2] = {{netlinkSocket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the socket, so a stop wins over waiting network events.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        // The event's content does not matter: any change makes us read the interfaces again.
        while (recv(netlinkSocket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        auto flags = readInterfaceFlags();
        // A failed read leaves `last` alone, so the next good read is still compared with the last
        // known flags.
        if (!flags || flags == last) continue;
        last = flags;
        // The task holds its own copies of the callback and value, so one already queued can still
        // run after `stop`.
        queue.async([onChange, value = *flags] { onChange(value); });
    }
}

std::optional<uint32_t> FakeReachability::currentFlags() {
    if (unreadable_) return std::nullopt;
    std::lock_guard lock(mutex_);
    return flags_;
}

bool FakeReachability::start(Queue& queue, ReachabilityCallback onChange) {
    std::lock_guard lock(mutex_);
    // A scripted failure returns before anything is stored, so an earlier registration stays.
    if (startFails_) return false;
    queue_ = &queue;
    onChange_ = std::move(onChange);
    return true;
}

void FakeReachability::stop() {
    std::lock_guard lock(mutex_);
    queue_ = nullptr;
    onChange_ = nullptr;
}

bool FakeReachability::isStarted() const {
    std::lock_guard lock(mutex_);
    return queue_ != nullptr;
}

void FakeReachability::setFlags(uint32_t flags) {
    std::lock_guard lock(mutex_);
    flags_ = flags;
    // Reports on each call while started, even when the flags are the same as before, unlike the
    // interface watcher.
    if (queue_ && onChange_) queue_->async([onChange = onChange_, flags] { onChange(flags); });
}

}  // namespace qv::platform
