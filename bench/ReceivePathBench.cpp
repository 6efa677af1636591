// The whole receive path of the service connection: framed bytes as the socket delivers them
// (16 KiB reads) into the socket client, which cuts frames and acknowledges each invocation; the
// multiplexor routes them by call type and inflates the compressed ones; the main stream parses
// them into stanzas and hands each to the handler of its name. Against two anchors on the same
// socket reads: the fair one cuts the frames by their headers, writes an acknowledgement for
// each invocation, inflates the compressed payloads with zlib and has expat build a small tree
// per stanza (the same work, without our layers); the ceiling is a bare expat parse of the
// already inflated payloads with empty callbacks (parsing alone). Prints the rates and both
// ratios after the run.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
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

// The fair anchor's receiving side: frames cut from the reads as they come, each invocation
// acknowledged, compressed payloads inflated (one zlib stream, reset per payload) and parsed.
class FramedTreeReceiver {
public:
    FramedTreeReceiver() { inflateInit2(&zlib_, 16 + MAX_WBITS); }
    ~FramedTreeReceiver() { inflateEnd(&zlib_); }
    FramedTreeReceiver(const FramedTreeReceiver&) = delete;
    FramedTreeReceiver& operator=(const FramedTreeReceiver&) = delete;

    bool receive(const qv::Bytes& read) {
        pending_.insert(pending_.end(), read.begin(), read.end());
        std::size_t at = 0;
        while (pending_.size() - at >= qv::QvrnFrame::kHeaderSize) {
            const uint8_t* h = pending_.data() + at;
            const uint32_t length = (uint32_t{h[11]} << 24) | (uint32_t{h[12]} << 16) | (uint32_t{h[13]} << 8) | h[14];
            if (pending_.size() - at - qv::QvrnFrame::kHeaderSize < length) break;
            const int16_t callType = static_cast<int16_t>((h[1] << 8) | h[2]);
            const uint8_t* payload = h + qv::QvrnFrame::kHeaderSize;
            // The acknowledgement: the header again, type 1, no payload.
            acknowledgements_.insert(acknowledgements_.end(), h, h + qv::QvrnFrame::kHeaderSize);
            acknowledgements_[acknowledgements_.size() - qv::QvrnFrame::kHeaderSize] = qv::QvrnFrame::kAcknowledgement;
            std::fill_n(acknowledgements_.end() - 4, 4, uint8_t{0});
            bool parsed = callType == 0x000C ? inflateAndParse(payload, length)
                                             : builder_.parse({reinterpret_cast<const char*>(payload), length});
            if (!parsed) return false;
            at += qv::QvrnFrame::kHeaderSize + length;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }
    std::size_t stanzas() const { return builder_.stanzas(); }
    void clearAcknowledgements() { acknowledgements_.clear(); }

private:
    bool inflateAndParse(const uint8_t* data, std::size_t length) {
        inflateReset(&zlib_);
        zlib_.next_in = const_cast<Bytef*>(data);
        zlib_.avail_in = static_cast<uInt>(length);
        int status = Z_OK;
        while (status == Z_OK) {
            zlib_.next_out = out_.data();
            zlib_.avail_out = static_cast<uInt>(out_.size());
            status = inflate(&zlib_, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) return false;
            const std::size_t produced = out_.size() - zlib_.avail_out;
            if (!builder_.parse({reinterpret_cast<const char*>(out_.data()), produced})) return false;
        }
        return true;
    }

    qv::bench::ExpatTreeBuilder builder_;
    z_stream zlib_{};
    std::array<uint8_t, 16 * 1024> out_{};
    qv::Bytes pending_;
    qv::Bytes acknowledgements_;
};

void BM_FramedExpatTree(benchmark::State& state) {
    for (auto _ : state) {
        FramedTreeReceiver receiver;
        for (const auto& read : socketReads()) {
            if (!receiver.receive(read)) {
                state.SkipWithError("the anchor refused the corpus");
                return;
            }
        }
        receiver.clearAcknowledgements();
        if (receiver.stanzas() != stanzas().size()) {
            state.SkipWithError("the anchor lost stanzas");
            return;
        }
    }
    qv::bench::setRates(state, stanzas());
}
BENCHMARK(BM_FramedExpatTree);

void BM_BareExpat(benchmark::State& state) { qv::bench::runBareExpat(state, stanzas()); }
BENCHMARK(BM_BareExpat);

}  // namespace

int main(int argc, char** argv) { return qv::bench::runAndPrintRatio(argc, argv, "BM_ReceivePath", {"BM_FramedExpatTree", "BM_BareExpat"}); }
