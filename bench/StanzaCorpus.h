// What the stanza benchmarks share: the corpus of service stanzas, the stream header fed before
// them, a bare expat parse of the same bytes (the natural ceiling of every stanza path), and a
// main that prints both rates and their ratio after the run.
#pragma once

#include <benchmark/benchmark.h>
#include <expat.h>

#include "bench/RateReporter.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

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

// The fair anchor of a stanza path: expat with the same settings whose callbacks build a small
// tree for each stanza (element name, attributes as name and value texts, text, children) and
// hand each finished stanza on, which is the least any receiver does to give a handler a stanza.
class ExpatTreeBuilder {
public:
    struct Node {
        std::string name;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::string text;
        std::vector<std::unique_ptr<Node>> children;
    };

    ExpatTreeBuilder() : parser_(XML_ParserCreateNS(nullptr, '\x01')) {
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, start, end);
        XML_SetCharacterDataHandler(parser_, text);
        parse(kStreamHeader);
    }
    ~ExpatTreeBuilder() { XML_ParserFree(parser_); }
    ExpatTreeBuilder(const ExpatTreeBuilder&) = delete;
    ExpatTreeBuilder& operator=(const ExpatTreeBuilder&) = delete;

    bool parse(std::string_view data) {
        return XML_Parse(parser_, data.data(), static_cast<int>(data.size()), XML_FALSE) == XML_STATUS_OK;
    }
    std::size_t stanzas() const { return stanzas_; }

private:
    static void XMLCALL start(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* self = static_cast<ExpatTreeBuilder*>(data);
        if (self->depth_++ == 0) return;  // the stream's root
        auto node = std::make_unique<Node>();
        node->name = name;
        for (const XML_Char** a = attributes; *a; a += 2) node->attributes.emplace_back(a[0], a[1]);
        Node* raw = node.get();
        if (self->open_.empty()) {
            self->root_ = std::move(node);
        } else {
            self->open_.back()->children.push_back(std::move(node));
        }
        self->open_.push_back(raw);
    }
    static void XMLCALL end(void* data, const XML_Char*) {
        auto* self = static_cast<ExpatTreeBuilder*>(data);
        if (--self->depth_ == 0) return;
        self->open_.pop_back();
        if (!self->open_.empty()) return;
        benchmark::DoNotOptimize(self->root_.get());  // the finished stanza, handed on
        ++self->stanzas_;
        self->root_.reset();
    }
    static void XMLCALL text(void* data, const XML_Char* s, int length) {
        auto* self = static_cast<ExpatTreeBuilder*>(data);
        if (!self->open_.empty()) self->open_.back()->text.append(s, static_cast<std::size_t>(length));
    }

    XML_Parser parser_;
    int depth_ = 0;
    std::unique_ptr<Node> root_;
    std::vector<Node*> open_;
    std::size_t stanzas_ = 0;
};

// The fair anchor benchmark of the parser: the corpus through expat building each stanza's tree.
inline void runExpatTree(benchmark::State& state, const std::vector<std::string>& corpus) {
    for (auto _ : state) {
        ExpatTreeBuilder builder;
        for (const auto& stanza : corpus) {
            if (!builder.parse(stanza)) {
                state.SkipWithError("expat refused the corpus");
                return;
            }
        }
        if (builder.stanzas() != corpus.size()) {
            state.SkipWithError("the anchor lost stanzas");
            return;
        }
    }
    setRates(state, corpus);
}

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

// Runs the registered benchmarks and prints the rate of `ours`, of each anchor and the ratios:
// first the fair anchor (the same work), then the bare ceiling (parsing alone).
inline int runAndPrintRatio(int argc, char** argv, const char* ours, std::vector<const char*> anchors) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RateReporter reporter({"stanzas_per_second"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ourRate = reporter.rate(ours);
    for (const char* anchor : anchors) {
        const double anchorRate = reporter.rate(anchor);
        if (ourRate > 0 && anchorRate > 0) {
            std::printf("%s: %.0f stanzas/s; %s: %.0f stanzas/s; ratio %.2f\n", ours, ourRate, anchor, anchorRate,
                        ourRate / anchorRate);
        }
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace qv::bench
