/*
 * Runs a call between two ICE agents in one process and, separately, times bare UDP round trips.
 * Each agent is made, used and stopped on its own end's networking thread; the ends meet only
 * through candidates posted to the other's loop and through the datagrams themselves. Arrivals are
 * counted under one mutex that both ends share, and the calling thread waits there until both
 * counts suffice or time is up. Only then are the agents torn down and their chosen paths copied
 * out.
 */
#include "tools/testing/IceCallScenario.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "media/ice/CallNetworkThread.h"
#include "media/ice/Ice.h"
#include "media/ice/IcePort.h"
#include "media/ice/NetworkBuffer.h"
#include "tools/testing/NetnsTopology.h"

namespace qv::testing {
namespace {

using Clock = std::chrono::steady_clock;

// At 8000 one-byte samples a second, 20 ms is 8000 * 0.02 = 160 bytes.
constexpr std::size_t kPayloadBytes = 160;  // 20 ms of PCMU

// With one byte to a sample, the timestamp steps by the payload size: sequence 3 gives 480 and
// 65535 gives 10485600, well inside 32 bits. After that the sequence wraps to 0 and the timestamp
// starts over with it.
Bytes rtpPacket(uint16_t sequence, uint32_t ssrc) {
    NetworkBufferWriter writer;
    writer.writeUInt8(0x80);  // version 2
    writer.writeUInt8(0);     // PCMU
    writer.writeUInt16(sequence);
    writer.writeUInt32(static_cast<uint32_t>(sequence) * kPayloadBytes);
    writer.writeUInt32(ssrc);
    writer.writeData(Bytes(kPayloadBytes, 0xFF));
    return writer.takeData();
}

// One condition for both ends, so that a single wait can watch two counters.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
};

// One end: its networking thread, its agent, and what reached it.
class Side : public IceDelegate, public std::enable_shared_from_this<Side> {
public:
    Side(std::string name, Shared& shared, uint32_t ssrc) : thread(std::move(name)), shared(shared), ssrc(ssrc) {}

    void iceGatheredLocalCandidate(const std::shared_ptr<IceLocalCandidate>& candidate) override {
        if (candidate->isPremade()) return;
        // What the call signalling carries of a candidate.
        auto remote = IceRemoteCandidate::candidateForAddress(*candidate);
        remote->setUsername(candidate->username());
        remote->setPassword(candidate->password());
        remote->setType(candidate->type());
        remote->setPreference(candidate->preference());
        remote->setGeneration(candidate->generation());
        remote->setIfaceName(candidate->ifaceName());
        auto target = other.lock();
        if (!target) return;
        // The peer's agent belongs to the peer's thread, so the candidate is added there. The weak
        // pointer keeps a task still queued from holding the peer alive.
        target->thread.loop().async([weak = std::weak_ptr<Side>(target), remote] {
            if (auto side = weak.lock()) side->addRemoteCandidate(remote);
        });
    }
    // Counts only datagrams of 12 + 160 = 172 bytes whose top two bits hold version 2 (0x80 >> 6
    // is 2). The first one counted also fixes the time to first media.
    void iceReceivedData(std::span<const uint8_t> data) override {
        if (data.size() != 12 + kPayloadBytes || (data[0] >> 6) != 2) return;
        std::lock_guard lock(shared.mutex);
        if (received++ == 0) firstMedia = Clock::now() - start;
        shared.changed.notify_all();
    }
    void iceRetrievedServerConfig(const std::shared_ptr<IceServerConfig>&) override {}
    void iceStunRequestTimedOut() override {}

    // As the call does: a peer candidate that comes before the agent started is kept for it.
    void addRemoteCandidate(const std::shared_ptr<IceRemoteCandidate>& remote) {
        // The agent is gone once this end is torn down, while the other end may still be
        // gathering.
        if (!ice) return;
        if (ice->serverConfig()) {
            ice->addRemoteCandidate(remote);
        } else {
            early.push_back(remote);
        }
    }
    // Needs the agent to exist. Discovery goes first, then the kept candidates are added once
    // each: if A's first candidate reaches B's loop ahead of B's own start task, it waits in
    // `early` until here.
    void startDiscovery(const std::shared_ptr<IceServerConfig>& config) {
        ice->startDiscoverCandidates(config);
        for (const auto& remote : std::exchange(early, {})) ice->addRemoteCandidate(remote);
    }

    // The sequence moves on only when the agent took the packet, so ticks before there is a path
    // leave no gap: after ten refused ticks the first packet sent still carries sequence 0.
    void sendMedia() {
        if (ice && ice->sendData(rtpPacket(sequence, ssrc))) ++sequence;
    }

    // Declared first and so destroyed last, after the agent and the timer that run on it.
    CallNetworkThread thread;
    Shared& shared;
    uint32_t ssrc;
    std::shared_ptr<Ice> ice;
    // Weak, since the ends point at each other and strong pointers would keep both alive for good.
    std::weak_ptr<Side> other;
    platform::TimerHandle mediaTimer;
    std::vector<std::shared_ptr<IceRemoteCandidate>> early;
    uint16_t sequence = 0;
    Clock::time_point start;
    // Under `shared.mutex`.
    std::size_t received = 0;
    std::chrono::nanoseconds firstMedia{};
    // Read on the thread at the end.
    uint64_t localType = 0, remoteType = 0;
    bool hasPath = false;
};

}  // namespace

IceCallScenario::Outcome IceCallScenario::run(End a, End b, std::chrono::milliseconds limit, std::size_t packets,
                                              const std::function<void()>& pump) {
    Outcome outcome;
    Shared shared;
    auto sideA = std::make_shared<Side>("call.networking", shared, 0x0A0A0A0A);
    auto sideB = std::make_shared<Side>("call.networking", shared, 0x0B0B0B0B);
    sideA->other = sideB;
    sideB->other = sideA;
    struct Pair {
        std::shared_ptr<Side> side;
        End* end;
    };
    const Pair pairs[] = {{sideA, &a}, {sideB, &b}};

    bool entered = true;
    for (const auto& [side, end] : pairs) {
        // The namespace is joined before the agent is made, on the thread that will open its
        // sockets. Waiting here also means both agents exist before either starts gathering.
        side->thread.sync([&, side = side, end = end] {
            if (end->netns && !NetnsTopology::enter(*end->netns)) entered = false;
            side->ice = Ice::iceWithDelegate(side->thread.context(), side, end->interfaces);
            side->ice->setIAmCaller(end->caller);
        });
    }
    if (!entered) outcome.failure = "a networking thread could not join its namespace";

    const auto start = Clock::now();
    for (const auto& [side, end] : pairs) {
        // Posted without waiting, so that neither end's start holds up the other's. `start` is
        // stored before discovery because arrivals are measured against it.
        side->thread.loop().async([side = side, end = end, start] {
            side->start = start;
            side->startDiscovery(end->config());
            side->ice->startOutboundBindings();
            // A shared pointer here would form a cycle, as the side owns the timer. The raw one
            // holds because the timer is cancelled on this same thread before the side goes.
            side->mediaTimer = side->thread.clock().scheduleRepeating(std::chrono::milliseconds(20),
                                                                      [raw = side.get()] { raw->sendMedia(); });
        });
    }

    const auto deadline = start + limit;
    {
        std::unique_lock lock(shared.mutex);
        while (Clock::now() < deadline && (sideA->received < packets || sideB->received < packets)) {
            // Unlocked while pumping, so that arrivals can be counted meanwhile.
            if (pump) {
                lock.unlock();
                pump();
                lock.lock();
            }
            // The short limit keeps the pump running and the deadline checked even when nothing
            // arrives.
            shared.changed.wait_for(lock, std::chrono::milliseconds(2));
        }
        outcome.mediaAtA = sideA->received;
        outcome.mediaAtB = sideB->received;
        outcome.firstMediaAtA = sideA->firstMedia;
        outcome.firstMediaAtB = sideB->firstMedia;
    }
    outcome.connected = outcome.mediaAtA >= packets && outcome.mediaAtB >= packets;
    // An earlier namespace failure keeps its own message.
    if (!outcome.connected && outcome.failure.empty()) {
        outcome.failure = "media arrived " + std::to_string(outcome.mediaAtA) + " and " +
                          std::to_string(outcome.mediaAtB) + " times in the time allowed";
    }

    for (const auto& [side, end] : pairs) {
        side->thread.sync([side = side] {
            side->mediaTimer.cancel();
            // The chosen path is read before the agent stops and is dropped.
            if (auto best = side->ice->bestWritableCandidate()) {
                side->hasPath = true;
                side->remoteType = best->type();
                if (auto port = best->associatedPort(); port && port->localCandidate()) {
                    side->localType = port->localCandidate()->type();
                }
            }
            side->ice->stop();
            side->ice.reset();
        });
        side->thread.stop();
    }
    // Both threads have stopped, so these fields are read without a lock.
    outcome.localTypeA = sideA->localType;
    outcome.remoteTypeA = sideA->remoteType;
    outcome.localTypeB = sideB->localType;
    outcome.remoteTypeB = sideB->remoteType;
    return outcome;
}

// Each socket gets a thread of its own because joining a namespace changes the thread that does
// it, and the caller must stay where it is. The result is the smallest round trip: 90, 60 and 75
// us give 60 us.
std::optional<std::chrono::nanoseconds> udpRoundTripFloor(const std::optional<std::string>& from,
                                                          const std::optional<std::string>& echoIn,
                                                          const SocketAddress& to, int rounds) {
    std::atomic<bool> ready{false};
    std::atomic<bool> finished{false};
    std::thread echo([&] {
        if (echoIn && !NetnsTopology::enter(*echoIn)) {
            // Set on failure too, or the caller would spin on it forever.
            ready = true;
            return;
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The timeout lets the loop look at `finished` every 100 ms; a blocking receive would
        // never return once the client is done.
        timeval wait{0, 100'000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::bind(fd, reinterpret_cast<const sockaddr*>(to.data().data()), static_cast<socklen_t>(to.data().size()));
        ready = true;
        uint8_t buffer[256];
        while (!finished) {
            sockaddr_storage peer{};
            // In: the room for the address; out: its real size. Hence set anew each round.
            socklen_t length = sizeof peer;
            const auto got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
            if (got > 0) ::sendto(fd, buffer, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&peer), length);
        }
        ::close(fd);
    });
    while (!ready) std::this_thread::yield();

    std::optional<std::chrono::nanoseconds> best;
    std::thread client([&] {
        if (from && !NetnsTopology::enter(*from)) return;
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        timeval wait{0, 200'000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        // As long as a media packet, 172 bytes, so that both take the path at the same size.
        uint8_t packet[12 + kPayloadBytes] = {0x80};
        for (int round = 0; round < rounds; ++round) {
            const auto sent = Clock::now();
            ::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(to.data().data()),
                     static_cast<socklen_t>(to.data().size()));
            uint8_t answer[256];
            // An unanswered round is left out; if all are, the result stays empty.
            if (::recv(fd, answer, sizeof answer, 0) <= 0) continue;
            const auto took = Clock::now() - sent;
            if (!best || took < *best) best = took;
        }
        ::close(fd);
    });
    // The echo must serve until the client's last round, and ends only once `finished` is set, so
    // joining it any earlier would hang.
    client.join();
    finished = true;
    echo.join();
    return best;
}

}  // namespace qv::testing
