// The whole receive path of the service connection: framed bytes as the socket delivers them
// (16 KiB reads) into the socket client, which cuts frames and acknowledges each invocation; the
// multiplexor routes them by call type and inflates the compressed ones; the main stream parses
// them into stanzas and hands each to the handler of its name. Against a bare expat parse of the
// same payload bytes (inflated, same namespace setting, empty callbacks), its natural ceiling.
// Prints both rates and their ratio after the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/StanzaCorpus.h"
#include "foundation/ApplicationState.h"
#include "foundation/Gzip.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TestRuntime.h"
#include "session/CommKitMultiplexor.h"
#include "session/QvrnFrame.h"
#include "session/testing/FakeQvrnTransport.h"

namespace {

constexpr std::size_t kReadSize = 16 * 1024;

// Every fourth stanza is an IQ result long enough (over 2048 bytes) to travel compressed.
const std::vector<std::string>& stanzas() {
    static const std::vector<std::string> corpus = qv::bench::makeStanzaCorpus(400, 24);
    return corpus;
}

// The corpus as the service sends it on the main stream: operation 2, or 12 with the payload
// gzip-compressed when it is over 2048 bytes; then cut into socket reads.
const std::vector<qv::Bytes>& socketReads() {
    static const std::vector<qv::Bytes> reads = [] {
        qv::Bytes wire;
        uint64_t id = 0;
        for (const auto& stanza : stanzas()) {
            qv::Bytes payload = qv::bytesOf(stanza);
            int16_t callType = 0x0002;
            if (payload.size() > 2048) {
                payload = *qv::gzipDeflate(payload);
                callType = 0x000C;
            }
            auto frame = qv::QvrnFrame::dataForMessage(qv::QvrnFrame::kInvocation, callType, id++, payload);
            wire.insert(wire.end(), frame->begin(), frame->end());
        }
        std::vector<qv::Bytes> out;
        for (std::size_t at = 0; at < wire.size(); at += kReadSize) {
            out.emplace_back(wire.begin() + static_cast<std::ptrdiff_t>(at),
                             wire.begin() + static_cast<std::ptrdiff_t>(std::min(wire.size(), at + kReadSize)));
        }
        return out;
    }();
    return reads;
}

class Account : public qv::ZRAccountProtocol {
public:
    const std::string& accountUsername() const override { return username; }
    const qv::ZRUUID& zruuid() const override { return uuid; }
    std::string extraConfig() const override { return ""; }
    bool hasVCardInfo() const override { return false; }
    std::string username = "15550001";
    qv::ZRUUID uuid;
};

class Hub : public qv::CommKitMultiplexorDelegate {
public:
    std::string loginAttributes() override { return ""; }
    std::string pushAttributes() override { return ""; }
    void didReceiveConfigForModule(const std::string&, const std::string&, const qv::Bytes&) override {}
};

class Counter : public qv::CommKitElementalStreamStanzaDelegate {
public:
    void handleStanza(const std::shared_ptr<qv::ZRStanza>& stanza) override {
        benchmark::DoNotOptimize(stanza.get());
        ++count;
    }
    std::size_t count = 0;
};

void BM_ReceivePath(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / ("receive-path-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        qv::platform::testing::TestRuntime rt;
        qv::platform::UserDefaults defaults(folder, "standard");
        qv::platform::ScriptedSrvResolver dns(rt.loop);
        dns.setAnswer("_xmpp._tcp.svc.test.", {{10, 5, 5223, "edge.svc.test.", 300}});
        qv::ApplicationState applicationState;
        std::vector<std::shared_ptr<qv::testing::FakeQvrnTransport>> made;
        qv::CommKitMultiplexor::Environment environment{
            rt.runtime,
            [&made]() -> std::shared_ptr<qv::QvrnTransport> {
                made.push_back(std::make_shared<qv::testing::FakeQvrnTransport>());
                return made.back();
            },
            dns,
            defaults,
            applicationState,
            [] { return true; },
        };
        auto hub = std::make_shared<Hub>();
        auto mux = qv::CommKitMultiplexor::initWithDelegate(hub, environment, {"svc.test", "fallback.svc.test"});
        auto stream = mux->createMultiplexedStreamWithAccount(std::make_shared<Account>());
        auto counter = std::make_shared<Counter>();
        stream->addStanzaHandlerForNames(counter, {"message", "presence", "iq"});
        stream->connect();
        rt.runUntilIdle();
        if (made.empty()) {
            state.SkipWithError("the multiplexor did not connect");
            return;
        }
        made.back()->establish();

        for (auto _ : state) {
            for (const auto& read : socketReads()) made.back()->receive(read);
            made.back()->writes.clear();  // the acknowledgements
        }
        if (!mux->connected() || counter->count != stanzas().size() * state.iterations()) {
            state.SkipWithError("the corpus did not reach its handlers");
        }
        qv::bench::setRates(state, stanzas());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReceivePath);

void BM_BareExpat(benchmark::State& state) { qv::bench::runBareExpat(state, stanzas()); }
BENCHMARK(BM_BareExpat);

}  // namespace

int main(int argc, char** argv) { return qv::bench::runAndPrintRatio(argc, argv, "BM_ReceivePath", "BM_BareExpat"); }
