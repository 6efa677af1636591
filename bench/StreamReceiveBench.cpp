// Stream receive path: payloads through CommKitElementalStream (parser, dispatch by element name
// to live handlers, IQ answers matched against pending requests), against the stream parser
// alone on the same payloads, its natural ceiling. Prints both rates and their ratio.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/StanzaCorpus.h"
#include "platform/testing/TestRuntime.h"
#include "session/CommKitElementalStream.h"
#include "session/XmppStreamIqHandler.h"
#include "session/testing/FakeCommKitStreamHost.h"

namespace {

const std::vector<std::string>& stanzas() {
    static const std::vector<std::string> corpus = qv::bench::makeStanzaCorpus(300, 1);
    return corpus;
}

const std::vector<qv::Bytes>& payloads() {
    static const std::vector<qv::Bytes> corpus = [] {
        std::vector<qv::Bytes> out;
        for (const auto& stanza : stanzas()) out.push_back(qv::bytesOf(stanza));
        return out;
    }();
    return corpus;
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
    // Every stanza but the IQ results (one in four), which go to the IQ layer.
    if (counter->stanzas != payloads().size() * 3 / 4 * state.iterations()) {
        state.SkipWithError("the corpus did not reach its handlers");
    }
    qv::bench::setRates(state, stanzas());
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
    qv::bench::setRates(state, stanzas());
}
BENCHMARK(BM_ParserOnly);

}  // namespace

int main(int argc, char** argv) {
    return qv::bench::runAndPrintRatio(argc, argv, "BM_StreamReceive", {"BM_ParserOnly"});
}
