// Speech through the whole voice path: the microphone (a file device playing a recorded
// sentence), encoding, SRTP, the network, verification, the jitter ring, decoding and the
// speaker (the file device's render buffer), with and without injected loss and reordering,
// on each codec. Once on virtual time (the engine loops back into itself) and once on the real
// threads: two engines, each with its own "call.networking" thread and audio I/O thread,
// talking over a UDP socket pair on 127.0.0.1.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>

#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include "media/ice/DirectSendPath.h"
#include "media/ice/SocketAddress.h"
#include "media/rtp/RTPDownStream.h"
#include "media/rtp/RTPManager.h"
#include "media/rtp/RTPStreamTestSupport.h"
#include "media/rtp/RTPUpStream.h"
#include "platform/Crypto.h"
#include "platform/RealClock.h"
#include "platform/RunLoopThread.h"
#include "platform/audio/FileAudioDevice.h"
#include "platform/audio/Resampler.h"
#include "platform/audio/WavFile.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

const std::string kSpeech = std::string(QV_TESTDATA_DIR) + "/speech-en.wav";

// The sentence as the microphone gives it: brought to 8 kHz exactly as the file device does.
std::vector<int16_t> speechAt8k() {
    const auto wav = platform::readWavFile(kSpeech);
    if (!wav) return {};
    return platform::Resampler::convert(wav->samples, wav->sampleRate, 8000);
}

double correlation(const int16_t* a, const int16_t* b, std::size_t n) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// How well the rendered audio follows the input: the input is cut into 100 ms windows; each
// window that holds speech is matched against the output at the delay that fits it best, the
// delay being followed from window to window. It shrinks a little at a time (a lost G.711
// packet plays nothing and so moves the rest 20 ms earlier; catching up shortens the delay
// too) and grows by whole stalls: when a loaded machine holds up a thread, the ring runs dry
// and plays silence until it has buffered again, which puts everything after it that much
// later, often by more than 100 ms. Gives the median of the windows' normalised correlations.
// With `periods` (how each 20 ms period of the output was played) only windows that met
// periods played just as the packets said alone count, and `counted` tells how many did;
// `concealing` tells how many more met nothing worse than a concealed packet. A lost G.711
// packet splices the speech inside its window, and at 5% loss about one window in four holds
// one: among the dozen windows of the sentence, chance alone now and then puts half of them
// there, so those windows are kept apart from the median rather than left to move it.
enum class PeriodPlay : uint8_t { kDisturbed, kAsIs, kConcealed };

double alignedCorrelation(const std::vector<int16_t>& input, const std::vector<int16_t>& output,
                          const std::vector<PeriodPlay>* periods = nullptr, std::size_t* counted = nullptr,
                          std::size_t* concealing = nullptr) {
    constexpr std::size_t kWindow = 800;
    constexpr long kFirstSearch = 4000;  // up to 500 ms of path delay
    constexpr long kFollowBack = 400;    // then from 50 ms earlier
    constexpr long kFollowAhead = 4000;  // to 500 ms later from window to window
    double peak = 0;
    for (int16_t s : input) peak = std::max(peak, std::abs(static_cast<double>(s)));
    std::vector<double> scores;
    std::size_t concealedWindows = 0;
    long delay = -1;
    for (std::size_t start = 0; start + kWindow <= input.size(); start += kWindow) {
        double energy = 0;
        for (std::size_t i = start; i < start + kWindow; ++i) energy += std::abs(static_cast<double>(input[i]));
        if (energy / kWindow < peak * 0.05) continue;  // a pause: nothing to compare
        const long from = delay < 0 ? 0 : delay - kFollowBack;
        const long to = delay < 0 ? kFirstSearch : delay + kFollowAhead;
        double best = -1;
        long bestDelay = delay;
        for (long d = std::max(0L, from); d <= to; d += 2) {
            if (start + static_cast<std::size_t>(d) + kWindow > output.size()) break;
            const double c = correlation(input.data() + start, output.data() + start + static_cast<std::size_t>(d), kWindow);
            if (c > best) {
                best = c;
                bestDelay = d;
            }
        }
        if (best < 0) continue;
        delay = bestDelay;
        if (periods) {
            bool plain = true;
            bool disturbed = false;
            for (std::size_t k = (start + static_cast<std::size_t>(delay)) / 160;
                 k <= (start + static_cast<std::size_t>(delay) + kWindow - 1) / 160; ++k) {
                const PeriodPlay play = k < periods->size() ? (*periods)[k] : PeriodPlay::kDisturbed;
                plain = plain && play == PeriodPlay::kAsIs;
                disturbed = disturbed || play == PeriodPlay::kDisturbed;
            }
            if (!plain) {
                if (!disturbed) ++concealedWindows;
                continue;
            }
        }
        scores.push_back(best);
    }
    if (counted) *counted = scores.size();
    if (concealing) *concealing = concealedWindows;
    if (scores.empty()) return 0;
    std::sort(scores.begin(), scores.end());
    return scores[scores.size() / 2];
}

// The score on outputs made by hand: the sentence as a loaded machine plays it (a lost packet
// in twenty plays nothing, and every second a stall of a thread leaves 160 ms of silence)
// still scores as the path it is; the same sentence played backwards, or nothing, does not.
TEST(VoiceLoopback, TheScoreFollowsTheStallsOfALoadedMachine) {
    const auto input = speechAt8k();
    ASSERT_GT(input.size(), 16000u);
    std::vector<int16_t> stalled(1600, 0);
    for (std::size_t p = 0; p * 160 < input.size(); ++p) {
        if (p % 50 == 2) stalled.insert(stalled.end(), 1280, 0);
        if (p % 20 == 7) continue;
        for (std::size_t i = p * 160; i < std::min(input.size(), p * 160 + 160); ++i) stalled.push_back(input[i]);
    }
    stalled.insert(stalled.end(), 4000, 0);
    EXPECT_GT(alignedCorrelation(input, stalled), 0.99);
    std::vector<int16_t> backwards(input.rbegin(), input.rend());
    backwards.insert(backwards.begin(), 1600, 0);
    EXPECT_LT(alignedCorrelation(input, backwards), 0.5);
    EXPECT_LT(alignedCorrelation(input, std::vector<int16_t>(input.size() + 4000, 0)), 0.3);
}

// What the network does to the packets: drops some, swaps neighbours, and (for packets as
// sent) strips the sent roll-over counter field so the packets reach the far end in the
// standard layout (what the service's relay hands on).
struct NetworkImpairment {
    double loss = 0;
    double reorder = 0;
    bool randomised = false;  // deterministic pattern on virtual time, real randomness on threads
    std::mt19937 random{std::random_device{}()};
    uint64_t index = 0;
    uint64_t sent = 0;
    uint64_t dropped = 0;
    std::optional<Bytes> held;

    // Gives the packets to deliver now.
    std::vector<Bytes> pass(const uint8_t* packet, std::size_t length, bool protectedCall) {
        Bytes bytes(packet, packet + length);
        if (protectedCall) bytes.erase(bytes.end() - 14, bytes.end() - 10);
        ++sent;
        const uint64_t i = index++;
        const double roll = randomised ? std::uniform_real_distribution<double>(0, 1)(random) : static_cast<double>((i * 37) % 100) / 100.0;
        if (roll < loss) {
            ++dropped;
            return {};
        }
        std::vector<Bytes> out;
        if (held) {
            out.push_back(std::move(bytes));
            out.push_back(std::move(*held));
            held.reset();
        } else if (roll > 1 - reorder) {
            held = std::move(bytes);
        } else {
            out.push_back(std::move(bytes));
        }
        return out;
    }
    double injectedLoss() const { return sent ? static_cast<double>(dropped) / static_cast<double>(sent) : 0; }
};

struct CodecCase {
    const char* name;
    std::shared_ptr<RTPAudioCodec> codec;
    // Aligned correlation (median over 100 ms windows) the rendered speech must exceed without
    // loss and with 5% loss. G.711 keeps the waveform: its quantisation noise lies about 38 dB
    // below the signal, so a clean window correlates above 0.999; at 5% loss about one window
    // in four holds a lost packet (played as silence), which leaves the median clean: 0.99.
    // Opus at 15 kbit/s is a perceptual coder that does not keep every sample; on this sentence
    // its windows correlate around 0.95-0.97 (measured, with and without loss, on virtual and
    // real time), and concealment or the redundant frames keep the median there under loss.
    // 0.85 and 0.8 leave room for other libopus versions while a silent, wrong or misaligned
    // output scores below 0.3.
    double cleanThreshold;
    double lossyThreshold;
};

std::vector<CodecCase> codecCases() {
    return {{"PCMU", RTPAudioCodec::uLaw(), 0.99, 0.99},
            {"PCMA", RTPAudioCodec::aLaw(), 0.99, 0.99},
            {"opus", RTPAudioCodec::opus(96, 8000), 0.85, 0.8},
            {"2x-opus", RTPAudioCodec::redundantOpus(1, 97, 8000), 0.85, 0.8}};
}

std::shared_ptr<RTPCrypto> callKeys() {
    Bytes key(16), salt(14);
    platform::Crypto::fillSecureRandom(key.data(), key.size());
    platform::Crypto::fillSecureRandom(salt.data(), salt.size());
    return RTPCrypto::create(key, salt);
}

// --- Virtual time: one engine, its packets echoed back into its own receive side by a far end
// with a source of its own.

struct LoopbackRig : UpStreamReceiver {
    platform::testing::TestRuntime rt;
    platform::AudioSession session{rt.center};
    std::shared_ptr<testing::FakeAudioController> controller = std::make_shared<testing::FakeAudioController>();
    platform::FileAudioDevice* device = nullptr;
    std::shared_ptr<RTPManager> engine;
    NetworkImpairment network;
    testing::FarEndEcho farEnd;
    std::shared_ptr<platform::RunLoop> networkThread = testing::borrowed(rt.loop);
    std::shared_ptr<UpStreamReceiver> self{this, [](UpStreamReceiver*) {}};  // held weakly by the stream

    LoopbackRig() {
        engine = RTPManager::create({rt.runtime, session,
                                     [this]() -> std::unique_ptr<platform::VoiceProcessingIO> {
                                         platform::FileAudioDevice::Config config;
                                         platform::FileAudioDevice::loadCapture(config, kSpeech);
                                         config.pacingClock = &rt.clock;
                                         auto made = std::make_unique<platform::FileAudioDevice>(config);
                                         device = made.get();
                                         return made;
                                     }},
                                    controller);
    }
    void upStream(RTPUpStream&, const uint8_t* packet, std::size_t length) override {
        const auto echoed = farEnd.echo(packet, length);
        if (!echoed) return;
        for (const auto& p : network.pass(echoed->data(), echoed->size(), false)) engine->networkReceivedData(p.data(), p.size());
    }
    bool upStreamCanSend(RTPUpStream&) override { return true; }
};

TEST(VoiceLoopback, SpeechSurvivesThePathOnVirtualTime) {
    const auto input = speechAt8k();
    ASSERT_GT(input.size(), 16000u);
    for (const auto& c : codecCases()) {
        for (double loss : {0.0, 0.05}) {
            LoopbackRig rig;
            rig.network.loss = loss;
            rig.network.reorder = loss > 0 ? 0.05 : 0;
            std::string error;
            const auto keys = callKeys();
            rig.farEnd = testing::FarEndEcho(keys);
            ASSERT_TRUE(rig.engine->networkStartVoice(c.codec, RTPAudioCodec::dtmfCodec(101), keys, rig.networkThread, error))
                << error;
            rig.engine->upStream()->setPacketReceiver(rig.self);
            rig.rt.advanceBy(6s);  // the sentence, then silence past the first loss sample at 5 s
            const auto snapshot = rig.engine->qosSnapshot();
            const auto output = rig.device->renderedSamples();
            rig.engine->networkStopVoice();
            const double score = alignedCorrelation(input, output);
            EXPECT_GT(score, loss > 0 ? c.lossyThreshold : c.cleanThreshold) << c.name << " loss " << loss;
            ASSERT_TRUE(snapshot) << c.name;
            // The statistics count every dropped packet whose turn came as concealed.
            EXPECT_NEAR(snapshot->averagePacketLoss(), rig.network.injectedLoss(), 0.01) << c.name << " loss " << loss;
        }
    }
}

// --- Real threads: two engines over UDP on 127.0.0.1.

// The file device, noting for each 20 ms period it rendered whether the receive stream played
// it just as the packets said: no silence (nothing had arrived yet, or the ring ran dry and was
// buffering again), no catching up (16/15 speed while too much was queued) and no running dry
// in it. On a loaded machine the real threads fall behind now and then and the ring does all
// of these; what it then plays is right, but cannot be compared sample by sample. A period
// that played a missing packet is marked apart: the ring did as it should (none came).
class FlaggingDevice : public platform::FileAudioDevice {
public:
    static constexpr std::size_t kMaxPeriods = 30 * 50;

    explicit FlaggingDevice(Config config) : FileAudioDevice(std::move(config)), plays_(kMaxPeriods) {}

    // The engine's render callback is its receive stream's.
    bool setRenderCallback(platform::AudioRenderCallback callback, void* context) override {
        inner_ = callback;
        stream_ = static_cast<RTPDownStream*>(context);
        return FileAudioDevice::setRenderCallback(callback ? &FlaggingDevice::render : nullptr, this);
    }
    std::vector<PeriodPlay> periodPlays() const {
        const std::size_t n = periods_.load(std::memory_order_acquire);
        std::vector<PeriodPlay> plays(n);
        for (std::size_t k = 0; k < n; ++k) plays[k] = plays_[k].load(std::memory_order_relaxed);
        return plays;
    }

private:
    static void render(void* context, platform::AudioBuffer& output, bool& silence) {
        auto* self = static_cast<FlaggingDevice*>(context);
        const auto before = self->stream_->playStats();
        self->inner_(self->stream_, output, silence);
        const auto after = self->stream_->playStats();
        const std::size_t k = self->periods_.load(std::memory_order_relaxed);
        if (k >= self->plays_.size()) return;
        const bool asIs = !silence && after.shrinkedPacketsPlayed == before.shrinkedPacketsPlayed &&
                          after.bufferUnderruns == before.bufferUnderruns;
        const PeriodPlay play = !asIs ? PeriodPlay::kDisturbed
                                : after.playedMissingPackets != before.playedMissingPackets ? PeriodPlay::kConcealed
                                                                                            : PeriodPlay::kAsIs;
        self->plays_[k].store(play, std::memory_order_relaxed);
        self->periods_.store(k + 1, std::memory_order_release);
    }

    platform::AudioRenderCallback inner_ = nullptr;
    RTPDownStream* stream_ = nullptr;
    std::vector<std::atomic<PeriodPlay>> plays_;
    std::atomic<std::size_t> periods_{0};
};

struct Endpoint : UpStreamReceiver {
    platform::RunLoop& mainLoop;
    platform::RealClock clock{mainLoop};
    platform::NotificationCenter center{mainLoop};
    platform::SeededRandom random;
    platform::Runtime runtime{mainLoop, clock, center, random};
    platform::AudioSession session{center};
    std::shared_ptr<testing::FakeAudioController> controller = std::make_shared<testing::FakeAudioController>();
    std::unique_ptr<platform::RunLoopThread> thread = std::make_unique<platform::RunLoopThread>("call.networking");
    std::unique_ptr<boost::asio::ip::udp::socket> socket;
    boost::asio::ip::udp::endpoint peer;
    std::array<uint8_t, 2048> datagram{};
    boost::asio::ip::udp::endpoint from;
    std::atomic<FlaggingDevice*> device{nullptr};
    std::shared_ptr<RTPManager> engine;
    NetworkImpairment network;  // touched on the networking thread only
    std::shared_ptr<UpStreamReceiver> self{this, [](UpStreamReceiver*) {}};  // held weakly by the stream
    // When set, the audio thread sends on this socket itself (the impairment is not applied).
    std::shared_ptr<DirectSendPath> direct;

    Endpoint(platform::RunLoop& main, bool speaks) : mainLoop(main) {
        network.randomised = true;
        engine = RTPManager::create({runtime, session,
                                     [this, speaks]() -> std::unique_ptr<platform::VoiceProcessingIO> {
                                         platform::FileAudioDevice::Config config;
                                         if (speaks) platform::FileAudioDevice::loadCapture(config, kSpeech);
                                         auto made = std::make_unique<FlaggingDevice>(config);
                                         device = made.get();
                                         return made;
                                     }},
                                    controller);
        thread->loop()->sync([this] {
            socket = std::make_unique<boost::asio::ip::udp::socket>(thread->loop()->context(),
                                                                    boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
            receive();
        });
    }
    ~Endpoint() override {
        thread->loop()->sync([this] {
            if (engine->voiceActive()) engine->networkStopVoice();
            socket.reset();
        });
        thread.reset();
    }
    uint16_t port() const { return socket->local_endpoint().port(); }

    void receive() {
        socket->async_receive_from(boost::asio::buffer(datagram), from, [this](const boost::system::error_code& error, std::size_t n) {
            if (error) return;
            engine->networkReceivedData(datagram.data(), n);  // the call's receive path
            receive();
        });
    }
    void upStream(RTPUpStream&, const uint8_t* packet, std::size_t length) override {
        for (const auto& p : network.pass(packet, length, true)) {
            boost::system::error_code ignored;
            socket->send_to(boost::asio::buffer(p), peer, 0, ignored);
        }
    }
    bool upStreamCanSend(RTPUpStream&) override { return true; }

    bool start(const std::shared_ptr<RTPAudioCodec>& codec, std::shared_ptr<RTPCrypto> crypto) {
        bool started = false;
        thread->loop()->sync([&] {
            std::string error;
            started = engine->networkStartVoice(codec, RTPAudioCodec::dtmfCodec(101), std::move(crypto), thread->loop(), error);
            if (!started) return;
            engine->upStream()->setPacketReceiver(self);
            if (direct) {
                started = direct->publish(socket->native_handle(), *SocketAddress::addressFromSockAddr(peer.data(), peer.size()));
                engine->upStream()->setDirectPath(direct);
            }
        });
        return started;
    }
};

TEST(VoiceLoopback, SpeechCrossesUdpOnTheRealThreads) {
    const auto input = speechAt8k();
    ASSERT_GT(input.size(), 16000u);
    for (const auto& c : codecCases()) {
        platform::RunLoop mainLoop;
        Endpoint caller(mainLoop, true);
        Endpoint callee(mainLoop, false);
        caller.peer = {boost::asio::ip::make_address("127.0.0.1"), callee.port()};
        callee.peer = {boost::asio::ip::make_address("127.0.0.1"), caller.port()};
        caller.network.loss = 0.05;
        caller.network.reorder = 0.05;
        Bytes key(16), salt(14);
        platform::Crypto::fillSecureRandom(key.data(), key.size());
        platform::Crypto::fillSecureRandom(salt.data(), salt.size());
        ASSERT_TRUE(callee.start(c.codec, RTPCrypto::create(key, salt))) << c.name;
        ASSERT_TRUE(caller.start(c.codec, RTPCrypto::create(key, salt))) << c.name;
        FlaggingDevice* speaker = callee.device.load();
        FlaggingDevice* microphone = caller.device.load();
        ASSERT_TRUE(speaker && microphone) << c.name;
        // The callee has played silence while the caller was starting (long on a loaded
        // machine): what it plays from now on is compared.
        const std::size_t from = speaker->renderedFrames();
        // The caller's microphone takes the whole sentence in real time; the callee then plays
        // half a second more, for the path and the jitter buffer.
        ASSERT_TRUE(platform::testing::runLoopUntil(
            mainLoop, [&] { return microphone->cycles() * microphone->periodFrames() >= input.size(); }, 20s))
            << c.name;
        const std::size_t wanted = speaker->renderedFrames() + 4000;
        ASSERT_TRUE(platform::testing::runLoopUntil(mainLoop, [&] { return speaker->renderedFrames() >= wanted; }, 20s)) << c.name;
        uint32_t concealed = 0;
        uint32_t received = 0;
        caller.thread->loop()->sync([&] { caller.engine->networkStopVoice(); });
        callee.thread->loop()->sync([&] {
            const auto down = callee.engine->downStream();
            concealed = down->playedMissingPackets();
            received = down->totalPacketsReceivedFromNet();
        });
        const auto rendered = speaker->renderedSamples();
        const auto allPlays = speaker->periodPlays();
        ASSERT_GE(rendered.size(), from) << c.name;
        const std::vector<int16_t> output(rendered.begin() + static_cast<std::ptrdiff_t>(from), rendered.end());
        const std::size_t firstPeriod = std::min(from / speaker->periodFrames(), allPlays.size());
        const std::vector<PeriodPlay> plays(allPlays.begin() + static_cast<std::ptrdiff_t>(firstPeriod), allPlays.end());
        double injected = 0;
        caller.thread->loop()->sync([&] { injected = caller.network.injectedLoss(); });
        callee.thread->loop()->sync([&] { callee.engine->networkStopVoice(); });
        // The speech played as the packets said is the sentence; a loaded machine may leave
        // some of it to the ring's catching up or running dry, but never most of it.
        std::size_t counted = 0;
        std::size_t concealing = 0;
        std::size_t speech = 0;
        alignedCorrelation(input, input, nullptr, &speech);
        EXPECT_GT(alignedCorrelation(input, output, &plays, &counted, &concealing), c.lossyThreshold) << c.name;
        EXPECT_GE((counted + concealing) * 2, speech) << c.name;
        ASSERT_GT(received, 100u) << c.name;
        // Random loss on real time: the concealed share follows the dropped share within the
        // packets still queued when voice stopped. A loss the audio thread reaches before any
        // later packet has arrived (a loaded machine delays the network thread) is played as an
        // underrun instead, so the share may fall further below the dropped share than above it.
        const double concealedShare = static_cast<double>(concealed) / (concealed + received);
        EXPECT_LE(concealedShare, injected + 0.02) << c.name;
        EXPECT_GE(concealedShare, injected - 0.05) << c.name;
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// On a direct path both sides' audio threads send their packets themselves: the networking
// threads hand (next to) nothing over, the callee takes the caller's packets, and ending the call while the audio
// thread is sending (voice stopped, route cleared, socket closed, in the call's order) is clean.
TEST(VoiceLoopback, OnADirectPathTheAudioThreadsSendAndTheCallEndsCleanly) {
    platform::RunLoop mainLoop;
    Endpoint caller(mainLoop, true);
    Endpoint callee(mainLoop, false);
    caller.peer = {boost::asio::ip::make_address("127.0.0.1"), callee.port()};
    callee.peer = {boost::asio::ip::make_address("127.0.0.1"), caller.port()};
    caller.direct = std::make_shared<DirectSendPath>();
    callee.direct = std::make_shared<DirectSendPath>();
    // Unprotected: a protected packet reaches the peer through the relay, which takes the sent
    // roll-over counter field out.
    const auto codec = codecCases().front().codec;
    ASSERT_TRUE(callee.start(codec, nullptr));
    ASSERT_TRUE(caller.start(codec, nullptr));
    const auto received = [](Endpoint& end) {
        uint32_t n = 0;
        end.thread->loop()->sync([&] {
            if (const auto down = end.engine->downStream()) n = down->totalPacketsReceivedFromNet();
        });
        return n;
    };
    // (Both ends draw the same sending source here, so only the callee takes what it hears.)
    ASSERT_TRUE(platform::testing::runLoopUntil(mainLoop, [&] { return received(callee) >= 50; }, 20s));
    for (Endpoint* end : {&caller, &callee}) {
        uint64_t handedOver = 0, direct = 0;
        end->thread->loop()->sync([&] {
            const auto up = end->engine->upStream();
            handedOver = up->handedOverPackets();
            direct = up->directPackets();
        });
        // A send that finds the route or the stream busy on the networking thread (a try-lock)
        // is handed over instead: on a loaded machine now and then, never as the rule.
        EXPECT_GE(direct, 50u);
        EXPECT_LT(handedOver * 10, direct) << handedOver << " handed over, " << direct << " sent directly";
    }
    // The call ends while both audio threads keep sending. Once voice has stopped the audio
    // thread sends no more, so each packet it counted as sent directly went out on the route.
    for (Endpoint* end : {&caller, &callee}) {
        uint64_t direct = 0;
        end->thread->loop()->sync([&] {
            const auto up = end->engine->upStream();
            end->engine->networkStopVoice();
            end->direct->clear();
            end->socket.reset();
            direct = up->directPackets();
        });
        const uint64_t sent = end->direct->sentPackets();
        EXPECT_FALSE(end->direct->isPublished());
        EXPECT_EQ(sent, direct);
        EXPECT_EQ(end->direct->sentPackets(), sent);
    }
}

}  // namespace
}  // namespace qv
