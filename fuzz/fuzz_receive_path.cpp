// Plays the service's side of a whole connection: frames built from the input go through the
// fake transport into the socket client, the multiplexor (inflate, routing by stream, global
// operations such as redirect and stop) and the streams with their parsers and handlers.
//
// Input: one byte that chooses how the bytes are cut as they arrive (0: whole frames), then
// records of a flags byte, a call type (2 bytes, big-endian), a length (2 bytes) and that many
// payload bytes. Flags: 0x01 gzip the payload here (so that inflating succeeds), 0x02 repeat it
// first up to 512 KiB (a payload that inflates far beyond its size), 0x04 send it as an
// acknowledgement, 0x08 lose the connection after it, 0x10 let 60 seconds pass after it.
// A stanza <in do="..."/> makes its handler act while the stanza is being delivered: "feed"
// delivers the next record at once, "stop", "restart" and "close" stop, restart or lose the
// connection, so that redirects, stops and losses also arrive inside a callback.
//
// Checks: everything the client writes is a sequence of well-formed frames, and once enough
// time has passed no IQ request is left waiting.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/ApplicationState.h"
#include "fuzz/TemporaryFolder.h"
#include "foundation/Gzip.h"
#include "platform/DnsResolver.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TestRuntime.h"
#include "session/CommKitMultiplexor.h"
#include "session/QvrnFrame.h"
#include "session/QvrnFrameReader.h"
#include "session/SRVQueryRecordCache.h"
#include "session/XmppStreamIqHandler.h"
#include "session/testing/FakeQvrnTransport.h"
#include "session/testing/FixedMultiplexorEnvironment.h"

namespace {

using qv::Bytes;

constexpr const char* kSrvName = "_xmpp._tcp.svc.test.";
// Enough for a stanza beyond the parser's bounds (100000 elements) from a few bytes; all the
// repeated payloads of one input together stay within twice that.
constexpr std::size_t kMaxRepeated = 512 * 1024;

enum Flags : uint8_t { kCompress = 0x01, kRepeat = 0x02, kAcknowledgement = 0x04, kLoseAfter = 0x08, kWait = 0x10 };

struct Record {
    uint8_t flags;
    int16_t callType;
    Bytes payload;
};

// The stored SRV answer every run starts from, so that no run waits for DNS or writes it.
struct Storage {
    Storage() {
        defaults = std::make_unique<qv::platform::UserDefaults>(folder.path(), "standard");
        qv::platform::testing::TestRuntime rt;
        qv::platform::SeededRandom random(1);
        qv::SRVQueryRecordCache::saveCached(*defaults, rt.clock,
                                            {qv::SRVQueryRecord(random, "edge1.svc.test.", 5223, 5, 10, INT32_MAX),
                                             qv::SRVQueryRecord(random, "edge2.svc.test.", 5223, 5, 20, INT32_MAX)},
                                            kSrvName);
    }
    qv::fuzzing::TemporaryFolder folder{"qv-fuzz-receive"};
    std::unique_ptr<qv::platform::UserDefaults> defaults;
};

class Account : public qv::ZRAccountProtocol {
public:
    const std::string& accountUsername() const override { return username_; }
    const qv::ZRUUID& zruuid() const override { return uuid_; }
    std::string extraConfig() const override { return "<sms-cutoff>0</sms-cutoff>"; }
    bool hasVCardInfo() const override { return false; }

private:
    std::string username_ = "15550001234";
    qv::ZRUUID uuid_ = qv::ZRUUID::initWithString("6B1D0F3A-8E2C-4C55-9A41-0E7D2B9C1F00");
};

class Delegate : public qv::CommKitMultiplexorDelegate {
public:
    std::string loginAttributes() override { return {}; }
    std::string pushAttributes() override { return "<push></push>"; }
    void didReceiveConfigForModule(const std::string&, const std::string&, const Bytes&) override {}
};

class Run;

// Receives stanzas and IQ requests on every stream; <in do="..."/> acts on the run.
class Handler : public qv::CommKitElementalStreamStanzaDelegate, public qv::XmppStreamIqHandlerDelegate {
public:
    explicit Handler(Run& run) : run_(run) {}
    void handleStanza(const std::shared_ptr<qv::ZRStanza>& stanza) override;
    Answer handleIqWithStanza(const std::shared_ptr<qv::ZRStanza>& stanza, const std::string&,
                              const std::optional<std::string>&, const std::string&) override {
        return stanza;
    }

private:
    Run& run_;
};

class Run {
public:
    Run(Storage& storage, std::deque<Record> records, std::size_t chunk)
        : records_(std::move(records)), chunk_(chunk), dns_(rt_.loop) {
        dns_.setAnswer(kSrvName, {{10, 5, 5223, "edge1.svc.test.", 300}});
        auto transports = [this]() -> std::shared_ptr<qv::QvrnTransport> {
            auto transport = std::make_shared<qv::testing::FakeQvrnTransport>();
            transports_.push_back(transport);
            return transport;
        };
        auto environment = qv::testing::fixedMultiplexorEnvironment(rt_.runtime, transports, dns_,
                                                                    *storage.defaults, applicationState_);
        mux_ = qv::CommKitMultiplexor::initWithDelegate(delegate_, environment, {"svc.test", "fallback.svc.test"});
        auto main = mux_->createMultiplexedStreamWithAccount(std::make_shared<Account>());
        listen(*main);
        for (int8_t index : {-3, -4, -6}) listen(*mux_->elementalStreamWithIndex(index));
        main->iqHandler()->writeIqWithTypeBody("get", "<query xmlns='q'/>", [](const auto&) {}, [](const auto&) {});
        main->connect();
        rt_.runUntilIdle();
    }

    ~Run() {
        mux_.reset();
        rt_.runUntilIdle();
    }

    void play() {
        while (!records_.empty()) {
            bringUp();
            deliverNext();
        }
        rt_.advanceBy(std::chrono::seconds(200));
        for (const auto& stream : streams_) {
            if (auto live = stream.lock(); live && !live->iqHandler()->pendingQueries().empty()) std::abort();
        }
        for (const auto& transport : transports_) checkWrites(*transport);
    }

    // Delivers the next record to the newest connection.
    void deliverNext() {
        if (records_.empty()) return;
        Record record = std::move(records_.front());
        records_.pop_front();
        auto transport = transports_.empty() ? nullptr : transports_.back();
        if (transport) {
            const auto type = (record.flags & kAcknowledgement) ? qv::QvrnFrame::kAcknowledgement
                                                                 : qv::QvrnFrame::kInvocation;
            const auto frame = qv::QvrnFrame::dataForMessage(type, record.callType, nextId_++, record.payload);
            if (!frame) std::abort();  // payloads here are far below the limit
            const std::span<const uint8_t> bytes(*frame);
            // Cut where the input says, but into 64 pieces at most: a large payload in pieces of
            // a few bytes would take most of the run.
            const std::size_t step = chunk_ == 0 ? bytes.size() : std::max(chunk_, bytes.size() / 64 + 1);
            for (std::size_t at = 0; at < bytes.size(); at += step) {
                transport->receive(bytes.subspan(at, std::min(step, bytes.size() - at)));
            }
            if (record.flags & kLoseAfter) transport->fail();
        }
        if (record.flags & kWait) rt_.advanceBy(std::chrono::seconds(60));
        rt_.runUntilIdle();
    }

    void act(const std::string& what) {
        if (!mux_) return;  // being torn down
        if (what == "feed") {
            // Nested deliveries are bounded, so that a long input cannot exhaust the stack.
            if (nesting_ >= kMaxNesting) return;
            ++nesting_;
            deliverNext();
            --nesting_;
        } else if (what == "stop") {
            mux_->stop();
        } else if (what == "restart") {
            mux_->restart();
        } else if (what == "close" && !transports_.empty()) {
            transports_.back()->fail();
        }
    }

private:
    void listen(qv::CommKitElementalStream& stream) {
        stream.addStanzaHandlerForNames(handler_, {"message", "in", "iq", "sip-vCard"});
        stream.iqHandler()->setHandler(handler_, "get", std::string("q"), "query");
        stream.connect();
        streams_.push_back(stream.weak_from_this());
    }

    // Completes the connection and TLS of a transport the multiplexor has just started.
    void bringUp() {
        if (transports_.empty() || established_ == transports_.size()) return;
        established_ = transports_.size();
        transports_.back()->establish();
        rt_.runUntilIdle();
    }

    static void checkWrites(const qv::testing::FakeQvrnTransport& transport) {
        qv::QvrnFrameReader reader;
        for (const auto& write : transport.writes) {
            std::span<const uint8_t> input(write);
            while (!input.empty()) {
                const auto step = reader.consume(input);
                if (step.status == qv::QvrnFrameReader::Status::malformed) std::abort();
                if (step.status == qv::QvrnFrameReader::Status::frame) (void)reader.takePayload();
                input = input.subspan(step.consumed);
            }
        }
        if (reader.isInsideFrame()) std::abort();
    }

    qv::platform::testing::TestRuntime rt_;
    std::deque<Record> records_;
    std::size_t chunk_;
    qv::platform::ScriptedSrvResolver dns_;
    qv::ApplicationState applicationState_;
    std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
    std::shared_ptr<Handler> handler_ = std::make_shared<Handler>(*this);
    std::vector<std::shared_ptr<qv::testing::FakeQvrnTransport>> transports_;
    std::size_t established_ = 0;
    std::vector<std::weak_ptr<qv::CommKitElementalStream>> streams_;
    std::shared_ptr<qv::CommKitMultiplexor> mux_;
    uint64_t nextId_ = 1;
    static constexpr int kMaxNesting = 8;
    int nesting_ = 0;
};

void Handler::handleStanza(const std::shared_ptr<qv::ZRStanza>& stanza) {
    if (stanza->name() != "in") return;
    if (const std::string* what = stanza->attributes().find("do")) run_.act(*what);
}

std::deque<Record> readRecords(std::span<const uint8_t> input) {
    std::deque<Record> records;
    std::size_t repeatBudget = 2 * kMaxRepeated;
    while (input.size() >= 5) {
        Record record;
        record.flags = input[0];
        record.callType = static_cast<int16_t>((input[1] << 8) | input[2]);
        const std::size_t length = std::min<std::size_t>((input[3] << 8) | input[4], input.size() - 5);
        record.payload.assign(input.begin() + 5, input.begin() + 5 + static_cast<std::ptrdiff_t>(length));
        input = input.subspan(5 + length);
        if ((record.flags & kRepeat) && !record.payload.empty() && repeatBudget >= kMaxRepeated) {
            repeatBudget -= kMaxRepeated;
            const Bytes once = record.payload;
            record.payload.reserve(kMaxRepeated);
            while (record.payload.size() + once.size() <= kMaxRepeated) {
                record.payload.insert(record.payload.end(), once.begin(), once.end());
            }
        }
        if (record.flags & kCompress) {
            auto compressed = qv::gzipDeflate(record.payload);
            if (!compressed) std::abort();
            record.payload = std::move(*compressed);
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Storage storage;
    if (size == 0) return 0;
    const std::size_t chunk = data[0] % 33;  // 0: whole frames
    Run run(storage, readRecords(std::span<const uint8_t>(data + 1, size - 1)), chunk);
    run.play();
    return 0;
}
