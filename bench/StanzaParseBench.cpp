// Stanza receive path: XmppXMLParser building ZRStanza trees for a delegate, against two anchors
// on the same payloads with the same namespace setting: expat whose callbacks build a small tree
// per stanza (the same work, the fair anchor) and bare expat with empty callbacks (parsing
// alone, the ceiling). Prints the rates and both ratios after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/StanzaCorpus.h"
#include "session/XmppXMLParser.h"

namespace {

// One payload per stanza, as the stream receives them.
const std::vector<std::string>& payloads() {
    static const std::vector<std::string> corpus = qv::bench::makeStanzaCorpus(400, 8);
    return corpus;
}

class CountingDelegate : public qv::XMLParserDelegate {
public:
    void onStanza(std::shared_ptr<qv::ZRStanza> stanza) override {
        benchmark::DoNotOptimize(stanza.get());
        ++stanzas;
    }
    void onFailure() override {}
    void onParseError(std::string) override { failed = true; }
    std::size_t stanzas = 0;
    bool failed = false;
};

void BM_StanzaParser(benchmark::State& state) {
    auto delegate = std::make_shared<CountingDelegate>();
    for (auto _ : state) {
        auto parser = qv::XmppXMLParser::initWithDelegate(delegate);
        parser->parseData(qv::bench::kStreamHeader);
        for (const auto& payload : payloads()) parser->parseData(payload);
    }
    if (delegate->failed || delegate->stanzas != payloads().size() * state.iterations()) {
        state.SkipWithError("the corpus did not parse into its stanzas");
    }
    qv::bench::setRates(state, payloads());
}
BENCHMARK(BM_StanzaParser);

void BM_ExpatTree(benchmark::State& state) { qv::bench::runExpatTree(state, payloads()); }
BENCHMARK(BM_ExpatTree);

void BM_BareExpat(benchmark::State& state) { qv::bench::runBareExpat(state, payloads()); }
BENCHMARK(BM_BareExpat);

}  // namespace

int main(int argc, char** argv) {
    std::printf("corpus: %zu stanzas, %zu bytes\n", payloads().size(), qv::bench::corpusBytes(payloads()));
    return qv::bench::runAndPrintRatio(argc, argv, "BM_StanzaParser", {"BM_ExpatTree", "BM_BareExpat"});
}
