// Stanza receive path: XmppXMLParser building ZRStanza trees for a delegate, against a bare expat
// parse of the same payloads (same namespace setting, empty callbacks), its natural ceiling.
// Prints the ratio of the two rates after the run.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "session/XmppXMLParser.h"

namespace {

constexpr std::string_view kStreamHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

// One payload per stanza, as the stream receives them: messages with bodies and attributes, IQ
// results with nested items, presence-like elements.
const std::vector<std::string>& payloads() {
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
                                  "</body><request xmlns='urn:xmpp:receipts'/><thread>t-" + n +
                                  "</thread></message>");
                    break;
                case 2: {
                    std::string iq = "<iq type='result' id='" + n +
                                     "' to='15550001@host.example'><query xmlns='https://svc.example/sip-msg'>";
                    for (int k = 0; k < 8; ++k) {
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
    for (const auto& payload : payloads()) total += payload.size();
    return total;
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

void setRates(benchmark::State& state) {
    const auto count = static_cast<double>(payloads().size() * state.iterations());
    state.counters["stanzas_per_second"] = benchmark::Counter(count, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(corpusBytes() * state.iterations()));
}

void BM_StanzaParser(benchmark::State& state) {
    auto delegate = std::make_shared<CountingDelegate>();
    for (auto _ : state) {
        auto parser = qv::XmppXMLParser::initWithDelegate(delegate);
        parser->parseData(kStreamHeader);
        for (const auto& payload : payloads()) parser->parseData(payload);
    }
    if (delegate->failed || delegate->stanzas != payloads().size() * state.iterations()) {
        state.SkipWithError("the corpus did not parse into its stanzas");
    }
    setRates(state);
}
BENCHMARK(BM_StanzaParser);

void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noText(void*, const XML_Char*, int) {}

void BM_BareExpat(benchmark::State& state) {
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
        XML_SetElementHandler(parser, noStart, noEnd);
        XML_SetCharacterDataHandler(parser, noText);
        XML_Parse(parser, kStreamHeader.data(), static_cast<int>(kStreamHeader.size()), XML_FALSE);
        for (const auto& payload : payloads()) {
            if (XML_Parse(parser, payload.data(), static_cast<int>(payload.size()), XML_FALSE) != XML_STATUS_OK) {
                state.SkipWithError("expat refused the corpus");
            }
        }
        XML_ParserFree(parser);
    }
    setRates(state);
}
BENCHMARK(BM_BareExpat);

// Keeps the stanza rate of each benchmark (the median when repeated) so that main can print
// their ratio.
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
    std::map<std::string, double> medians;
    std::map<std::string, double> singles;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("corpus: %zu stanzas, %zu bytes\n", payloads().size(), corpusBytes());
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.rate("BM_StanzaParser");
    const double ceiling = reporter.rate("BM_BareExpat");
    if (ours > 0 && ceiling > 0) std::printf("stanza parser / bare expat: %.2f\n", ours / ceiling);
    benchmark::Shutdown();
    return 0;
}
