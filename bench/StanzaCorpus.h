// What the stanza benchmarks share: the corpus of service stanzas, the stream header fed before
// them, a bare expat parse of the same bytes (the natural ceiling of every stanza path), and a
// main that prints both rates and their ratio after the run.
#pragma once

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/RateReporter.h"

namespace qv::bench {

inline constexpr std::string_view kStreamHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

// `count` stanzas as XML text, in a repeating pattern of four: two chat messages with bodies and
// attributes, an IQ result whose query lists `itemsPerResult` contact items, and a presence.
inline std::vector<std::string> makeStanzaCorpus(int count, int itemsPerResult) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    const std::string bodies[] = {
        "On my way",
        "Running late, see you at the caf\xC3\xA9 around 7 &amp; bring the tickets &lt;3",
        "Did you get the pictures from Saturday? They came out great. Call me when you are back home, "
        "I want to hear everything about the trip &amp; the people you met there.",
    };
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
            case 0:
            case 1:
                out.push_back("<message to='1555000" + n + "@host.example/phone' from='1555999" + n +
                              "@host.example' id='msg-" + n + "-a8f3' type='chat' ts='17000000" + n + "123'><body>" +
                              bodies[i % 3] + "</body><request xmlns='urn:xmpp:receipts'/><thread>t-" + n +
                              "</thread></message>");
                break;
            case 2: {
                std::string iq = "<iq type='result' id='r" + n +
                                 "' to='15550001@host.example'><query xmlns='https://svc.example/sip-msg'>";
                for (int k = 0; k < itemsPerResult; ++k) {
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
}

inline std::size_t corpusBytes(const std::vector<std::string>& corpus) {
    std::size_t total = 0;
    for (const auto& stanza : corpus) total += stanza.size();
    return total;
}

// Counters every benchmark of a corpus reports: stanzas and bytes per second.
inline void setRates(benchmark::State& state, const std::vector<std::string>& corpus) {
    const auto count = static_cast<double>(corpus.size() * state.iterations());
    state.counters["stanzas_per_second"] = benchmark::Counter(count, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(corpusBytes(corpus) * state.iterations()));
}

// Expat with the stream parser's settings (namespace processing, the same separator) and empty
// callbacks, inside an open stream root: what parsing alone costs.
class BareExpat {
public:
    BareExpat() : parser_(XML_ParserCreateNS(nullptr, '\x01')) {
        XML_SetElementHandler(parser_, noStart, noEnd);
        XML_SetCharacterDataHandler(parser_, noText);
        parse(kStreamHeader);
    }
    ~BareExpat() { XML_ParserFree(parser_); }
    BareExpat(const BareExpat&) = delete;
    BareExpat& operator=(const BareExpat&) = delete;

    bool parse(std::string_view data) {
        return XML_Parse(parser_, data.data(), static_cast<int>(data.size()), XML_FALSE) == XML_STATUS_OK;
    }

private:
    static void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
    static void XMLCALL noEnd(void*, const XML_Char*) {}
    static void XMLCALL noText(void*, const XML_Char*, int) {}

    XML_Parser parser_;
};

// The ceiling benchmark: the corpus through bare expat, a new document each round.
inline void runBareExpat(benchmark::State& state, const std::vector<std::string>& corpus) {
    for (auto _ : state) {
        BareExpat expat;
        for (const auto& stanza : corpus) {
            if (!expat.parse(stanza)) {
                state.SkipWithError("expat refused the corpus");
                return;
            }
        }
    }
    setRates(state, corpus);
}

// Runs the registered benchmarks and prints the rate of `ours` and of its `ceiling` and the ratio.
inline int runAndPrintRatio(int argc, char** argv, const char* ours, const char* ceiling) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RateReporter reporter({"stanzas_per_second"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ourRate = reporter.rate(ours);
    const double ceilingRate = reporter.rate(ceiling);
    if (ourRate > 0 && ceilingRate > 0) {
        std::printf("%s: %.0f stanzas/s; %s: %.0f stanzas/s; ratio %.2f\n", ours, ourRate, ceiling, ceilingRate,
                    ourRate / ceilingRate);
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace qv::bench
