// What an active call costs in CPU, measured on the real threads over loopback UDP, next to
// its natural floor measured in the same run: a bare two-party loop that does the same work.
// - The call: two voice engines (`RTPManager`), each with its own networking thread, audio
//   thread (a file device playing speech in a loop, 20 ms periods) and UDP socket on
//   127.0.0.1, Opus at 8 kHz, SRTP, 50 packets a second each way. The path is direct, as a
//   call's is on a plain UDP pair: the audio thread sends on the socket through the call's
//   `DirectSendPath`, and the networking thread wakes for received packets.
// - The bare loop: per side one thread that wakes every 20 ms and, inline, encodes the next
//   20 ms of the same speech with the same Opus settings, protects it with the same SRTP,
//   sends it, then reads what arrived, unprotects and decodes it.
// Each runs for --call_seconds (10 by default); the process's CPU time (user and system) and
// its context switches over that time are divided by the two sides and by the seconds. The
// anchor does every step the call does except hand work between threads, which is what is
// measured against it.
#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio/ip/udp.hpp>

#include "bench/RateReporter.h"
#include "media/ice/DirectSendPath.h"
#include "media/ice/SocketAddress.h"
#include "media/rtp/RTPAudioCodec.h"
#include "media/rtp/RTPBase.h"
#include "media/rtp/RTPCrypto.h"
#include "media/rtp/RTPCustomAudioCodec.h"
#include "media/rtp/RTPDownStream.h"
#include "media/rtp/RTPManager.h"
#include "media/rtp/RTPStreamTestSupport.h"
#include "media/rtp/RTPUpStream.h"
#include "platform/NotificationCenter.h"
#include "platform/RealClock.h"
#include "platform/RunLoop.h"
#include "platform/RunLoopThread.h"
#include "platform/Runtime.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/FileAudioDevice.h"
#include "platform/audio/Resampler.h"
#include "platform/audio/WavFile.h"

namespace qv::bench {
namespace {

using namespace std::chrono_literals;

double gSeconds = 10;

const Bytes kKey(16, 0x2B);
const Bytes kSalt(14, 0x7E);

const std::vector<int16_t>& speech() {
    static const std::vector<int16_t> samples = [] {
        auto wav = platform::readWavFile(std::string(QV_TESTDATA_DIR) + "/speech-en.wav");
        return wav ? platform::Resampler::convert(wav->samples, wav->sampleRate, 8000) : std::vector<int16_t>(8000, 0);
    }();
    return samples;
}

// The relay hands packets on without the sent roll-over counter field (as the call's peer sees them).
std::size_t stripRolloverField(uint8_t* packet, std::size_t length) {
    std::memmove(packet + length - 14, packet + length - 10, 10);
    return length - 4;
}

struct Usage {
    double cpuSeconds = 0;
    double userSeconds = 0;
    double systemSeconds = 0;
    double switches = 0;
};

Usage usageNow() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    Usage u;
    u.userSeconds = seconds(r.ru_utime);
    u.systemSeconds = seconds(r.ru_stime);
    u.cpuSeconds = u.userSeconds + u.systemSeconds;
    u.switches = static_cast<double>(r.ru_nvcsw + r.ru_nivcsw);
    return u;
}

// Runs `during` for the measured time and reports the per-side, per-second costs.
template <typename During>
void measure(benchmark::State& state, During during) {
    const Usage before = usageNow();
    const auto started = std::chrono::steady_clock::now();
    during();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const Usage after = usageNow();
    const double perSideSecond = 1000.0 / (2 * wall);  // ms per side per second
    state.SetIterationTime(wall);
    state.counters["cpu_ms_per_s"] = (after.cpuSeconds - before.cpuSeconds) * perSideSecond;
    state.counters["user_ms_per_s"] = (after.userSeconds - before.userSeconds) * perSideSecond;
    state.counters["sys_ms_per_s"] = (after.systemSeconds - before.systemSeconds) * perSideSecond;
    state.counters["switches_per_s"] = (after.switches - before.switches) / (2 * wall);
}

// --- The bare loop: one thread per side, everything inline.

class BareSide {
public:
    BareSide() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof address_;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address_), &length);
        codec_ = RTPAudioCodec::opus(96, 8000)->newCustomCodecInstance();
        encoded_.audio.assign(codec_->maxEncodedPackedSize(), 0);
        encoded_.capacity = codec_->maxEncodedPackedSize();
        received_.audio.assign(codec_->maxEncodedPackedSize(), 0);
        received_.capacity = codec_->maxEncodedPackedSize();
    }
    ~BareSide() { ::close(socket_); }

    const sockaddr_in& address() const { return address_; }
    uint64_t decoded() const { return decoded_; }

    void run(const sockaddr_in& peer, std::atomic<bool>& stop) {
        const auto& clip = speech();
        auto sender = RTPCrypto::create(kKey, kSalt);
        auto receiver = RTPCrypto::create(kKey, kSalt);
        std::array<int16_t, 160> pcm{};
        std::array<int16_t, 160> out{};
        std::array<uint8_t, 1500> packet{};
        std::size_t position = 0;
        uint16_t sequence = 0;
        uint32_t timestamp = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop.load(std::memory_order_relaxed)) {
            next += 20ms;
            std::this_thread::sleep_until(next);
            for (auto& sample : pcm) {
                sample = clip[position];
                position = (position + 1) % clip.size();
            }
            platform::AudioBuffer in{1, 320, reinterpret_cast<uint8_t*>(pcm.data())};
            codec_->encode(in, encoded_);
            RTPBase::writeHeader(packet.data(), false, 96, sequence++, timestamp += 160, 0x01020304);
            std::memcpy(packet.data() + RTPBase::kHeaderSize, encoded_.data(), encoded_.size);
            std::size_t length = sender->protect(packet.data(), RTPBase::kHeaderSize + encoded_.size, packet.size());
            length = stripRolloverField(packet.data(), length);
            ::sendto(socket_, packet.data(), length, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
            for (;;) {
                const ssize_t got = ::recv(socket_, incoming_.data(), incoming_.size(), MSG_DONTWAIT);
                if (got <= 0) break;
                const auto plain = receiver->unprotect(incoming_.data(), static_cast<std::size_t>(got));
                if (!plain || *plain < RTPBase::kHeaderSize) continue;
                received_.size = static_cast<uint32_t>(*plain - RTPBase::kHeaderSize);
                std::memcpy(received_.audio.data(), incoming_.data() + RTPBase::kHeaderSize, received_.size);
                platform::AudioBuffer decodedPcm{1, 320, reinterpret_cast<uint8_t*>(out.data())};
                if (codec_->decode(received_, decodedPcm) > 0) ++decoded_;
            }
        }
    }

private:
    int socket_ = -1;
    sockaddr_in address_{};
    std::shared_ptr<RTPCustomAudioCodec> codec_;
    EncodedAudioBuffer encoded_;
    EncodedAudioBuffer received_;
    std::array<uint8_t, 1500> incoming_{};
    uint64_t decoded_ = 0;
};

void BM_CallBareLoop(benchmark::State& state) {
    for (auto _ : state) {
        BareSide a, b;
        std::atomic<bool> stop{false};
        measure(state, [&] {
            std::thread first([&] { a.run(b.address(), stop); });
            std::thread second([&] { b.run(a.address(), stop); });
            std::this_thread::sleep_for(std::chrono::duration<double>(gSeconds));
            stop = true;
            first.join();
            second.join();
        });
        // What each side decoded, a second: 50 when every packet crossed.
        state.counters["decoded_per_s"] = static_cast<double>(a.decoded() + b.decoded()) / (2 * gSeconds);
        if (a.decoded() == 0 || b.decoded() == 0) state.SkipWithError("no audio crossed");
    }
}

// --- The call: the voice engine on its networking and audio threads.

struct CallSide : UpStreamReceiver {
    platform::RunLoop& mainLoop;
    platform::RealClock clock{mainLoop};
    platform::NotificationCenter center{mainLoop};
    // Each side draws its own sending source: a side drops packets carrying the source it sends with.
    platform::SeededRandom random;
    platform::Runtime runtime{mainLoop, clock, center, random};
    platform::AudioSession session{center};
    std::shared_ptr<testing::FakeAudioController> controller = std::make_shared<testing::FakeAudioController>();
    std::unique_ptr<platform::RunLoopThread> thread = std::make_unique<platform::RunLoopThread>("call.networking");
    std::unique_ptr<boost::asio::ip::udp::socket> socket;
    boost::asio::ip::udp::endpoint peer;
    std::array<uint8_t, 2048> datagram{};
    std::array<uint8_t, 2048> outgoing{};
    boost::asio::ip::udp::endpoint from;
    std::atomic<platform::FileAudioDevice*> device{nullptr};
    std::shared_ptr<RTPManager> engine;
    std::shared_ptr<UpStreamReceiver> self{this, [](UpStreamReceiver*) {}};  // held weakly by the stream
    std::shared_ptr<DirectSendPath> direct = std::make_shared<DirectSendPath>();
    uint64_t handedOver = 0;  // packets the networking thread sent (none on the direct path)

    CallSide(platform::RunLoop& main, uint64_t seed) : mainLoop(main), random(seed) {
        engine = RTPManager::create({runtime, session,
                                     [this]() -> std::unique_ptr<platform::VoiceProcessingIO> {
                                         platform::FileAudioDevice::Config config;
                                         config.capture = speech();
                                         config.loopCapture = true;
                                         config.renderCapacitySeconds = static_cast<std::size_t>(gSeconds) + 5;
                                         auto made = std::make_unique<platform::FileAudioDevice>(config);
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
    ~CallSide() override {
        thread->loop()->sync([this] {
            if (engine->voiceActive()) engine->networkStopVoice();
            direct->clear();
            socket.reset();
        });
        thread.reset();
    }
    uint16_t port() const { return socket->local_endpoint().port(); }

    void receive() {
        socket->async_receive_from(boost::asio::buffer(datagram), from, [this](const boost::system::error_code& error, std::size_t n) {
            if (error) return;
            // What the relay does on the way: the sent roll-over counter field goes (the bare
            // loop takes it out before sending).
            if (n > RTPCrypto::kSendOverhead) n = stripRolloverField(datagram.data(), n);
            engine->networkReceivedData(datagram.data(), n);
            receive();
        });
    }
    void upStream(RTPUpStream&, const uint8_t* packet, std::size_t length) override {
        std::memcpy(outgoing.data(), packet, length);
        boost::system::error_code ignored;
        socket->send_to(boost::asio::buffer(outgoing.data(), length), peer, 0, ignored);
    }
    bool upStreamCanSend(RTPUpStream&) override { return true; }

    bool start() {
        bool started = false;
        thread->loop()->sync([&] {
            std::string error;
            started = engine->networkStartVoice(RTPAudioCodec::opus(96, 8000), RTPAudioCodec::dtmfCodec(101),
                                                RTPCrypto::create(kKey, kSalt), thread->loop(), error);
            if (!started) return;
            engine->upStream()->setPacketReceiver(self);
            started = direct->publish(socket->native_handle(), *SocketAddress::addressFromSockAddr(peer.data(), peer.size()));
            engine->upStream()->setDirectPath(direct);
        });
        return started;
    }
    void stop() {
        thread->loop()->sync([&] {
            handedOver = engine->upStream()->handedOverPackets();
            engine->networkStopVoice();
            direct->clear();
        });
    }
};

void BM_CallVoiceEngine(benchmark::State& state) {
    for (auto _ : state) {
        platform::RunLoop mainLoop;
        CallSide a(mainLoop, 7), b(mainLoop, 8);
        a.peer = {boost::asio::ip::make_address("127.0.0.1"), b.port()};
        b.peer = {boost::asio::ip::make_address("127.0.0.1"), a.port()};
        if (!a.start() || !b.start()) {
            state.SkipWithError("voice did not start");
            return;
        }
        // Measured once both sides run; start and stop are not part of the call's steady cost.
        std::this_thread::sleep_for(200ms);
        auto played = [](CallSide& side) {
            uint32_t count = 0;
            side.thread->loop()->sync([&] {
                const auto down = side.engine->downStream();
                count = down->totalPacketsReceivedFromNet() - down->playedMissingPackets();
            });
            return count;
        };
        const uint32_t before = played(a) + played(b);
        measure(state, [&] { std::this_thread::sleep_for(std::chrono::duration<double>(gSeconds)); });
        const uint32_t received = played(a) + played(b) - before;
        a.stop();
        b.stop();
        // Packets each side received, a second, less those it had to conceal: 50 when all crossed.
        state.counters["decoded_per_s"] = static_cast<double>(received) / (2 * gSeconds);
        // Packets the networking threads sent for the audio threads over the whole call: 0 on
        // the direct path.
        state.counters["handed_over"] = static_cast<double>(a.handedOver + b.handedOver);
        if (received == 0) state.SkipWithError("no audio crossed");
    }
}

BENCHMARK(BM_CallBareLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_CallVoiceEngine)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qv::bench

int main(int argc, char** argv) {
    // --call_seconds=N: how long each call runs (10 s by default).
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--call_seconds=", 15) == 0) {
            qv::bench::gSeconds = std::max(1.0, std::atof(argv[i] + 15));
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            --i;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qv::bench::RateReporter reporter({"cpu_ms_per_s"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.rate("BM_CallBareLoop");
    const double ours = reporter.rate("BM_CallVoiceEngine");
    if (bare > 0 && ours > 0) {
        std::printf("call CPU per side: voice engine %.2f ms/s, bare loop %.2f ms/s, ratio %.2f (aim: at most 1.20)\n", ours, bare,
                    ours / bare);
    }
    benchmark::Shutdown();
    return 0;
}
