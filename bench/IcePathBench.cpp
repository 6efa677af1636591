// How long a call takes from the start of gathering to media arriving over the chosen path at
// both ends, for each kind of path: on loopback, and with test hosts behind NATs in network
// namespaces where the program may make them (root). Each is set next to the round-trip floor of
// its topology, measured in the same run with bare UDP round trips over the same hops; the
// counters give both and their ratio. Every call runs on real time with the agents' own timers,
// so the relay's hold-back (0.75 s for the caller, 1.5 s for the callee while host or STUN
// candidates exist) shows in the relayed paths behind NATs, and media leaves every 20 ms as
// voice does, so up to one frame of each time is the frame clock.
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "tools/testing/IceCallScenario.h"
#include "tools/testing/LocalIceServers.h"
#include "tools/testing/NetnsTopology.h"

namespace {

using namespace std::chrono_literals;
using qv::testing::IceCallScenario;
using qv::testing::NetnsTopology;

using Servers = qv::testing::LocalIceServers;

enum Kind { host = 0, stun = 1, relay = 2 };
const char* kKindNames[] = {"host", "stun", "relay"};

// Only the kind measured, or every kind (the topology then decides).
Servers::Kinds kindsFor(Kind kind, bool onlyKind) {
    return {!onlyKind || kind == host, !onlyKind || kind == stun, !onlyKind || kind == relay};
}

std::optional<std::vector<qv::LocalAddress>> loopbackOnly(const std::optional<qv::SocketAddress>&) {
    return std::vector<qv::LocalAddress>{qv::LocalAddress(*qv::SocketAddress::addressWithIp("127.0.0.1", 0), "lo")};
}

void report(benchmark::State& state, const IceCallScenario::Outcome& outcome, std::optional<std::chrono::nanoseconds> floor) {
    const auto firstMedia = std::max(outcome.firstMediaAtA, outcome.firstMediaAtB);
    state.SetIterationTime(std::chrono::duration<double>(firstMedia).count());
    if (!floor) return;
    const double floorMicroseconds = std::chrono::duration<double, std::micro>(*floor).count();
    state.counters["floor_us"] = floorMicroseconds;
    state.counters["first_media_us"] = std::chrono::duration<double, std::micro>(firstMedia).count();
    state.counters["ratio"] = std::chrono::duration<double, std::micro>(firstMedia).count() / floorMicroseconds;
}

void BM_FirstMediaOnLoopback(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const auto loopback = *qv::SocketAddress::addressWithIp("127.0.0.1", 0);
    Servers servers(loopback);
    const auto floor = qv::testing::udpRoundTripFloor(std::nullopt, std::nullopt,
                                                      *qv::SocketAddress::addressWithIp("127.0.0.1", 47001));
    for (auto _ : state) {
        auto outcome = IceCallScenario::run({std::nullopt, servers.configFor(kindsFor(kind, true), "alice", loopback), loopbackOnly, true},
                                            {std::nullopt, servers.configFor(kindsFor(kind, true), "bob", loopback), loopbackOnly, false},
                                            10s, 1);
        if (!outcome.connected) {
            state.SkipWithError(("no path: " + outcome.failure).c_str());
            break;
        }
        report(state, outcome, floor);
    }
    state.SetLabel(kKindNames[kind]);
}
BENCHMARK(BM_FirstMediaOnLoopback)->DenseRange(0, 2)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

std::unique_ptr<NetnsTopology>& topology() {
    static std::unique_ptr<NetnsTopology> made = [] {
        std::string whyNot;
        auto created = NetnsTopology::create(whyNot);
        if (!created) std::cout << "network namespaces unavailable (" << whyNot << "): only loopback is measured\n";
        return created;
    }();
    return made;
}

// Every kind of candidate offered; the topology decides which makes the path: a shared LAN
// (host), NATs that keep ports (STUN) or symmetric NATs (relay).
void BM_FirstMediaBehindNats(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    auto& net = topology();
    if (!net) {
        state.SkipWithError("network namespaces unavailable");
        return;
    }
    net->setNat(kind == relay ? NetnsTopology::Nat::symmetric : NetnsTopology::Nat::portPreserving);
    Servers servers(NetnsTopology::serverAddress(), net->publicNamespace());
    const std::string peer = kind == host ? net->hostA2() : net->hostB();
    const auto peerAddress = kind == host ? NetnsTopology::hostA2Address() : NetnsTopology::hostBAddress();
    std::optional<std::chrono::nanoseconds> floor;
    if (kind == host) {
        auto echo = NetnsTopology::hostA2Address();
        echo.setPort(47002);
        floor = qv::testing::udpRoundTripFloor(net->hostA(), net->hostA2(), echo);
    } else {
        const auto toServers = NetnsTopology::serverAddress(47003);
        auto fromA = qv::testing::udpRoundTripFloor(net->hostA(), net->publicNamespace(), toServers);
        auto fromB = qv::testing::udpRoundTripFloor(net->hostB(), net->publicNamespace(), toServers);
        if (fromA && fromB) floor = *fromA + *fromB;
    }
    for (auto _ : state) {
        auto outcome = IceCallScenario::run(
            {net->hostA(), servers.configFor(kindsFor(kind, false), "alice", NetnsTopology::hostAAddress()), {}, true},
            {peer, servers.configFor(kindsFor(kind, false), "bob", peerAddress), {}, false}, 15s, 1);
        if (!outcome.connected) {
            state.SkipWithError(("no path: " + outcome.failure).c_str());
            break;
        }
        report(state, outcome, floor);
    }
    state.SetLabel(kKindNames[kind]);
}
BENCHMARK(BM_FirstMediaBehindNats)->DenseRange(0, 2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    topology().reset();  // the namespaces go before the program ends
    benchmark::Shutdown();
    return 0;
}
