// The whole receive path of the service connection: framed bytes as the socket delivers them
// (16 KiB reads) into the socket client, which cuts frames and acknowledges each invocation; the
// multiplexor routes them by call type and inflates the compressed ones; the main stream parses
// them into stanzas and hands each to the handler of its name. Against a bare expat parse of the
// same payload bytes (inflated, same namespace setting, empty callbacks), its natural ceiling.
// Prints both rates and their ratio after the run.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ApplicationState.h"
#include "foundation/Gzip.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TestRuntime.h"
#include "session/CommKitMultiplexor.h"
#include "session/QvrnFrame.h"
#include "session/testing/FakeQvrnTransport.h"

namespace {

constexpr std::string_view kStreamHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";
constexpr std::size_t kReadSize = 16 * 1024;

// The stanzas of the corpus, as XML text: chat messages, presence, and IQ results with item
// lists, every fourth of them long enough (over 2048 bytes) to travel compressed.
const std::vector<std::string>& stanzas() {
    static const std::vector<std::string> corpus = [] {
        std::vector<std::string> out;
        const std::string bodies[] = {
            "On my way",
            "Running late, see you at the caf\xC3\xA9 around 7 &amp; bring the tickets &lt;3",
            "Did you get the pictures from Saturday? They came out great. Call me when you are back home, "
            "I want to hear everything about the trip &amp; the people you met there.",
        };
        for (int i = 0; i < 400; ++i) {
            const std::string n = std::to_string(i);
            switch (i % 4) {
                case 0:
                case 1:
                    out.push_back("<message to='1555000" + n + "@host.example/phone' from='1555999" + n +
                                  "@host.example' id='msg-" + n + "-a8f3' type='chat' ts='17000000" + n +
                                  "123'><body>" + bodies[i % 3] +
                                  "</body><request xmlns='urn:xmpp:receipts'/><thread>t-" + n + "</thread></message>");
                    break;
                case 2: {
                    std::string iq = "<iq type='result' id='r" + n +
                                     "' to='15550001@host.example'><query xmlns='https://svc.example/sip-msg'>";
                    for (int k = 0; k < 24; ++k) {
                        const std::string m = std::to_string(k);
                        iq += "<item jid='155500" + m + n + "@host.example' name='Contact " + m +
                              "' subscription='both'><group>Friends</group><number type='mobile'>+1555000" + m +
                              "</number></item>";
                    }
                    out.push_back(iq + "</query></iq>");
                    break;
                }
                default:
                    out.push_back("<presence from='1555777" + n + "@host.example/phone' to='15550001@host.example'>"
                                  "<show>away</show><status>In a meeting</status><priority>5</priority></presence>");
            }
        }
        return out;
    }();
    return corpus;
}

std::size_t corpusBytes() {
    std::size_t total = 0;
    for (const auto& stanza : stanzas()) total += stanza.size();
    return total;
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

void setRates(benchmark::State& state) {
    const auto count = static_cast<double>(stanzas().size() * state.iterations());
    state.counters["stanzas_per_second"] = benchmark::Counter(count, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(corpusBytes() * state.iterations()));
}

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
        setRates(state);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReceivePath);

void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noText(void*, const XML_Char*, int) {}

void BM_BareExpat(benchmark::State& state) {
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
    XML_SetElementHandler(parser, noStart, noEnd);
    XML_SetCharacterDataHandler(parser, noText);
    XML_Parse(parser, kStreamHeader.data(), static_cast<int>(kStreamHeader.size()), XML_FALSE);
    for (auto _ : state) {
        for (const auto& stanza : stanzas()) {
            if (XML_Parse(parser, stanza.data(), static_cast<int>(stanza.size()), XML_FALSE) != XML_STATUS_OK) {
                state.SkipWithError("expat refused the corpus");
                break;
            }
        }
    }
    XML_ParserFree(parser);
    setRates(state);
}
BENCHMARK(BM_BareExpat);

// Keeps the stanza rate of each benchmark (the median when repeated) so that main can print
// both and their ratio.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && run.run_type != Run::RT_Iteration) continue;
            const auto counter = run.counters.find("stanzas_per_second");
            if (counter == run.counters.end()) continue;
            (median ? medians : singles)[run.run_name.function_name] = counter->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double rate(const std::string& name) const {
        if (auto found = medians.find(name); found != medians.end()) return found->second;
        if (auto found = singles.find(name); found != singles.end()) return found->second;
        return 0;
    }

private:
    std::map<std::string, double> medians;
    std::map<std::string, double> singles;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.rate("BM_ReceivePath");
    const double expat = reporter.rate("BM_BareExpat");
    if (ours > 0 && expat > 0) {
        std::printf("receive path: %.0f stanzas/s; bare expat: %.0f stanzas/s; ratio %.2f\n", ours, expat,
                    ours / expat);
    }
    benchmark::Shutdown();
    return 0;
}
