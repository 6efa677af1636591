// Stream receive path: payloads through CommKitElementalStream (parser, dispatch by element name
// to live handlers, IQ answers matched against pending requests), against the stream parser
// alone on the same payloads, its natural ceiling. Prints the ratio of the two rates.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/TestRuntime.h"
#include "session/CommKitElementalStream.h"
#include "session/XmppStreamIqHandler.h"
#include "session/testing/FakeCommKitStreamHost.h"

namespace {

const std::vector<qv::Bytes>& payloads() {
    static const std::vector<qv::Bytes> corpus = [] {
        std::vector<qv::Bytes> out;
        for (int i = 0; i < 300; ++i) {
            const std::string n = std::to_string(i);
            switch (i % 3) {
                case 0:
                    out.push_back(qv::bytesOf("<message to='1555000" + n + "@host.example/phone' from='1555999" + n +
                                              "@host.example' id='m" + n + "' type='chat'><body>Running late, see "
                                              "you at 7 &amp; bring the tickets</body><request xmlns='urn:r'/>"
                                              "</message>"));
                    break;
                case 1:
                    out.push_back(qv::bytesOf("<iq type='result' id='x" + n + "'><query xmlns='urn:q'><item jid='" +
                                              n + "@host.example' name='Contact'/></query></iq>"));
                    break;
                default:
                    out.push_back(qv::bytesOf("<presence from='1555777" + n +
                                              "@host.example/phone'><show>away</show></presence>"));
            }
        }
        return out;
    }();
    return corpus;
}

std::size_t corpusBytes() {
    std::size_t total = 0;
    for (const auto& payload : payloads()) total += payload.size();
    return total;
}

class Counter : public qv::CommKitElementalStreamStanzaDelegate, public qv::XMLParserDelegate {
public:
    void handleStanza(const std::shared_ptr<qv::ZRStanza>& stanza) override {
        benchmark::DoNotOptimize(stanza.get());
        ++stanzas;
    }
    void onStanza(std::shared_ptr<qv::ZRStanza> stanza) override { handleStanza(stanza); }
    void onFailure() override {}
    void onParseError(std::string) override { failed = true; }
    std::size_t stanzas = 0;
    bool failed = false;
};

void setRates(benchmark::State& state) {
    const auto count = static_cast<double>(payloads().size() * state.iterations());
    state.counters["stanzas_per_second"] = benchmark::Counter(count, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(corpusBytes() * state.iterations()));
}

void BM_StreamReceive(benchmark::State& state) {
    qv::platform::testing::TestRuntime rt;
    auto host = std::make_shared<qv::testing::FakeCommKitStreamHost>();
    auto stream = qv::CommKitElementalStream::initWithMultiplexor(host, -6, nullptr, rt.runtime,
                                                                  std::make_shared<qv::XmppIqIdSource>());
    auto counter = std::make_shared<Counter>();
    stream->addStanzaHandlerForNames(counter, {"message", "presence"});
    for (auto _ : state) {
        for (const auto& payload : payloads()) stream->received(2, payload);
        stream->connectionHadBeenClosed();  // a new document each round, as the parser-only run
    }
    if (counter->stanzas != payloads().size() * 2 / 3 * state.iterations()) {
        state.SkipWithError("the corpus did not reach its handlers");
    }
    setRates(state);
}
BENCHMARK(BM_StreamReceive);

void BM_ParserOnly(benchmark::State& state) {
    auto counter = std::make_shared<Counter>();
    for (auto _ : state) {
        auto parser = qv::XmppXMLParser::initWithDelegate(counter);
        parser->parseData(qv::CommKitElementalStream::streamHeader());
        for (const auto& payload : payloads()) parser->parseData(payload);
    }
    if (counter->failed) state.SkipWithError("the corpus did not parse");
    setRates(state);
}
BENCHMARK(BM_ParserOnly);

class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto counter = run.counters.find("stanzas_per_second");
            if (counter != run.counters.end()) rates[run.run_name.function_name] = counter->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.rates["BM_StreamReceive"];
    const double ceiling = reporter.rates["BM_ParserOnly"];
    if (ours > 0 && ceiling > 0) std::printf("stream receive / parser alone: %.2f\n", ours / ceiling);
    benchmark::Shutdown();
    return 0;
}
