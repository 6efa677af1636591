// The voice path's costs, each next to its natural ceiling measured in the same run:
// - our SRTP protect and unprotect against libsrtp2 on the same 172-byte packets (a 12-byte
//   header and 160 bytes of payload: one 20 ms G.711 frame), with the same cipher suite and
//   replay window. Which libsrtp2 matters: Debian's is built on NSS and makes a cipher context
//   for every packet, which flatters us; the fair anchor is libsrtp2 built on OpenSSL (the same
//   AES and HMAC code as ours), which this program links when built as
//   qv_bench_voice_path_openssl_srtp. The printed lines name the anchor;
// - the cost of one 20 ms frame through the send path (capture, the ring to the networking
//   thread and its wake-up, packet building, SRTP, hand-over) and the receive path (intake,
//   SRTP, the jitter ring, playback) without the codec, next to Opus encoding and decoding
//   one frame, the codec's own cost.
#include <srtp2/srtp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/RateReporter.h"
#include "media/rtp/LibSrtpSession.h"
#include "media/rtp/RTPBase.h"
#include "media/rtp/RTPCrypto.h"
#include "media/rtp/RTPDownStream.h"
#include "media/rtp/RTPOpusCodec.h"
#include "media/rtp/RTPUpStream.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/RealClock.h"
#include "platform/RunLoop.h"
#include "platform/audio/FileAudioDevice.h"

namespace qv::bench {
namespace {

#ifdef QV_SRTP_ANCHOR_ON_OPENSSL
constexpr const char* kSrtpAnchor = "libsrtp2 (built on OpenSSL)";
#else
constexpr const char* kSrtpAnchor = "libsrtp2 (Debian's build, on NSS)";
#endif

// G.711 codes each sample in one byte at 8000 samples a second, so 20 ms is 8000 * 0.02 = 160
// bytes.
constexpr std::size_t kPayload = 160;
constexpr std::size_t kPacket = 12 + kPayload;
// Stays under 65536, so each pool packet has its own 16-bit sequence number and one receiver can
// take a whole round without meeting a repeat or a wrap.
constexpr std::size_t kPool = 8192;
// 16 and 14 bytes are the master key and salt lengths of SRTP with AES-128. Both implementations
// get the same pair, which is what lets our receiver open the packets libsrtp2 protected.
const Bytes kKey(16, 0x2B);
const Bytes kSalt(14, 0x7E);

// Fills the whole packet first and then writes the header over its first 12 bytes. The timestamp
// advances by 160 samples a packet, so packet 3 carries 480; the unsigned factor keeps the product
// out of signed arithmetic.
Bytes plainPacket(uint16_t seq) {
    Bytes p(kPacket, 0x55);
    RTPBase::writeHeader(p.data(), false, 0, seq, seq * 160u, 0x01020304);
    return p;
}

// Packets in the standard layout with sequence numbers 0.. of the pool.
const std::vector<Bytes>& protectedPool() {
    // Built at the first call and kept for the whole run. The unprotect benchmarks fetch it before
    // their timed loops, so the 8192 protections are not in their figures, and the library's
    // repeated calls of a benchmark reuse it.
    static const std::vector<Bytes> pool = [] {
        testing::LibSrtpSession sender(kKey, kSalt, true);
        std::vector<Bytes> packets;
        for (std::size_t i = 0; i < kPool; ++i) {
            Bytes p = plainPacket(static_cast<uint16_t>(i));
            int length = static_cast<int>(p.size());
            // srtp_protect works in place and appends the authentication tag, so the buffer needs
            // room for the longest trailer beforehand. It updates length to the protected size,
            // and the second resize drops the room not used.
            p.resize(p.size() + SRTP_MAX_TRAILER_LEN);
            srtp_protect(sender.session(), p.data(), &length);
            p.resize(static_cast<std::size_t>(length));
            packets.push_back(std::move(p));
        }
        return packets;
    }();
    return pool;
}

void setPacketRate(benchmark::State& state) {
    // The reporter turns this count into items_per_second, the figure main reads back. The byte
    // rate counts the 172 plain bytes of a packet, without the tag.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPacket));
}

void BM_SrtpProtectOurs(benchmark::State& state) {
    auto crypto = RTPCrypto::create(kKey, kSalt);
    const Bytes plain = plainPacket(0);
    uint8_t buffer[kPacket + RTPCrypto::kSendOverhead];
    uint16_t seq = 0;
    for (auto _ : state) {
        // Protecting encrypts in place, so each round starts from the plain packet again. The
        // libsrtp2 benchmark pays for the same copy, which keeps the two comparable.
        std::memcpy(buffer, plain.data(), kPacket);
        // Writes the sequence number in network order into header bytes 2 and 3: 258 becomes 1 and
        // 2. A new number each round makes it a new packet to the sender; after 65535 it wraps to
        // 0, as in a long call.
        buffer[2] = static_cast<uint8_t>(seq >> 8);
        buffer[3] = static_cast<uint8_t>(seq++);
        benchmark::DoNotOptimize(crypto->protect(buffer, kPacket, sizeof buffer));
    }
    setPacketRate(state);
}

// Mirrors BM_SrtpProtectOurs step by step, so the difference between the two rates comes from the
// protection itself. A change to one loop has to be made in the other too.
void BM_SrtpProtectLibsrtp(benchmark::State& state) {
    testing::LibSrtpSession sender(kKey, kSalt, true);
    const Bytes plain = plainPacket(0);
    uint8_t buffer[kPacket + SRTP_MAX_TRAILER_LEN];
    uint16_t seq = 0;
    for (auto _ : state) {
        std::memcpy(buffer, plain.data(), kPacket);
        buffer[2] = static_cast<uint8_t>(seq >> 8);
        buffer[3] = static_cast<uint8_t>(seq++);
        // Set anew each round because srtp_protect overwrites it with the longer, protected
        // length.
        int length = static_cast<int>(kPacket);
        benchmark::DoNotOptimize(srtp_protect(sender.session(), buffer, &length));
    }
    setPacketRate(state);
}

void BM_SrtpUnprotectOurs(benchmark::State& state) {
    const auto& pool = protectedPool();
    auto crypto = RTPCrypto::create(kKey, kSalt);
    uint8_t buffer[kPacket + 16];
    std::size_t i = 0;
    for (auto _ : state) {
        if (i == pool.size()) {  // the window refuses replays: a fresh receiver for the next round
            // Setting up a new receiver derives its session keys, a cost per call and not per
            // packet, so it is kept out of the timing. It happens once in 8192 packets.
            state.PauseTiming();
            crypto = RTPCrypto::create(kKey, kSalt);
            i = 0;
            state.ResumeTiming();
        }
        const Bytes& p = pool[i++];
        // Decryption is in place too; working on a copy keeps the shared pool intact for the next
        // round and for the other benchmark.
        std::memcpy(buffer, p.data(), p.size());
        benchmark::DoNotOptimize(crypto->unprotect(buffer, p.size()));
    }
    setPacketRate(state);
}

void BM_SrtpUnprotectLibsrtp(benchmark::State& state) {
    const auto& pool = protectedPool();
    // Held by pointer so that a used-up receiver can be replaced between rounds, as in
    // BM_SrtpUnprotectOurs: its replay window would reject the pool's second pass.
    auto receiver = std::make_unique<testing::LibSrtpSession>(kKey, kSalt, false);
    uint8_t buffer[kPacket + 16];
    std::size_t i = 0;
    for (auto _ : state) {
        if (i == pool.size()) {
            state.PauseTiming();
            receiver = std::make_unique<testing::LibSrtpSession>(kKey, kSalt, false);
            i = 0;
            state.ResumeTiming();
        }
        const Bytes& p = pool[i++];
        std::memcpy(buffer, p.data(), p.size());
        int length = static_cast<int>(p.size());
        benchmark::DoNotOptimize(srtp_unprotect(receiver->session(), buffer, &length));
    }
    setPacketRate(state);
}

// A codec that costs next to nothing (it copies), so that a path's own cost shows.
class CopyCodec : public RTPCustomAudioCodec {
public:
    CopyCodec() : RTPCustomAudioCodec(0) {}
    // A 20 ms frame at 8 kHz is 160 samples of 2 bytes, 320 in all. Copying does not compress, so
    // the encoded and decoded limits are equal.
    uint32_t maxEncodedPackedSize() const override { return 320; }
    uint32_t maxDecodedPacketSize() const override { return 320; }
    // Expects the encoded buffer to have room for the whole PCM frame; it sets only the size,
    // which tells the caller how many bytes to send.
    void encode(const platform::AudioBuffer& pcm, EncodedAudioBuffer& encoded) override {
        std::memcpy(encoded.data(), pcm.data, pcm.dataByteSize);
        encoded.size = pcm.dataByteSize;
    }
    // The result is the number of PCM bytes written, which here equals the payload's size.
    uint32_t decode(const EncodedAudioBuffer& encoded, platform::AudioBuffer& pcm) override {
        std::memcpy(pcm.data, encoded.data(), encoded.size);
        return encoded.size;
    }
};

// Starts from the Opus descriptor, so the paths run with its format settings, and swaps only the
// factory. The factory ignores its argument and makes a new CopyCodec for each stream.
RTPAudioCodec copyCodecDescriptor() {
    RTPAudioCodec codec = *RTPAudioCodec::opus(96, 8000);
    codec.customCodecClass = [](uint64_t) -> std::shared_ptr<RTPCustomAudioCodec> { return std::make_shared<CopyCodec>(); };
    return codec;
}

// The end of the send path: it stands where the network would be and just adds up bytes. It
// accepts at any time, so no frame is held back for want of a receiver.
struct CountingReceiver : UpStreamReceiver {
    void upStream(RTPUpStream&, const uint8_t*, std::size_t length) override { bytes += length; }
    bool upStreamCanSend(RTPUpStream&) override { return true; }
    std::size_t bytes = 0;
};

void BM_SendPathWithoutCodec(benchmark::State& state) {
    auto loop = std::make_shared<platform::RunLoop>();
    platform::RealClock clock(*loop);
    // A fixed seed gives each run the same random values.
    platform::SeededRandom random(1);
    const RTPAudioCodec codec = copyCodecDescriptor();
    auto stream = RTPUpStream::create({loop, clock, random}, RTPCrypto::create(kKey, kSalt), codec, codec.newCustomCodecInstance());
    auto receiver = std::make_shared<CountingReceiver>();
    stream->setPacketReceiver(receiver);
    platform::FileAudioDevice::Config config;
    // One second of samples at 8 kHz, looped, so the capture does not run dry however many
    // iterations the library asks for.
    config.capture.assign(8000, 1234);
    config.loopCapture = true;
    platform::FileAudioDevice device(config);
    device.setEnableInputIO(true);
    device.setOutputStreamFormat(codec.transportFormat());
    // The device gets a plain pointer to the stream. The stream is declared before the device and
    // so outlives it.
    device.setInputCallback(&RTPUpStream::inputCallback, stream.get());
    device.initialize();
    stream->attach(&device);
    for (auto _ : state) {
        // Both halves are called in turn from this one thread: each captured frame is drained
        // before the next, and the ring does not fill up.
        device.runCycle();    // the audio thread's capture of 20 ms
        loop->runPending();   // the networking thread wakes and sends
    }
    // The device is destroyed before the stream, being declared later, so the link is cut while
    // both still exist.
    stream->detach();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    // A path that dropped every frame would look very fast; this turns such a run into an error
    // instead of a rate.
    if (receiver->bytes == 0) state.SkipWithError("nothing was sent");
}

void BM_ReceivePathWithoutCodec(benchmark::State& state) {
    const RTPAudioCodec codec = copyCodecDescriptor();
    auto sender = RTPCrypto::create(kKey, kSalt);
    std::vector<Bytes> pool;
    for (std::size_t i = 0; i < kPool; ++i) {
        Bytes p = plainPacket(static_cast<uint16_t>(i));
        // Lengthens the payload from 160 to 320 bytes, because CopyCodec's payload is the PCM
        // frame itself. The header and the first 160 bytes stay as they were.
        p.resize(12 + 320, 0x11);
        Bytes wire = *sender->encryptPacket(p);
        // Removes the four bytes that stand just before the last ten. In a packet of n bytes,
        // positions n-14 to n-11 go and the last ten move up behind the payload.
        wire.erase(wire.end() - 14, wire.end() - 10);
        pool.push_back(std::move(wire));
    }
    // Each round gets a new stream as well as new crypto state, since the pool's sequence numbers
    // start again at 0.
    auto makeStream = [&] {
        auto down = RTPDownStream::create(codec, codec.newCustomCodecInstance(), nullptr, RTPCrypto::create(kKey, kSalt), {});
        down->setRunning(true);
        return down;
    };
    auto down = makeStream();
    std::vector<int16_t> out(160);
    std::size_t i = 0;
    for (auto _ : state) {
        if (i == pool.size()) {
            state.PauseTiming();
            down = makeStream();
            i = 0;
            state.ResumeTiming();
        }
        const Bytes& p = pool[i++];
        down->receive(p.data(), p.size());  // the networking thread's intake
        // Made anew for each call, so that every render starts with the full 320 bytes and a
        // cleared silence flag, whatever the previous call left in them.
        platform::AudioBuffer buffer{1, 320, reinterpret_cast<uint8_t*>(out.data())};
        bool silence = false;
        RTPDownStream::renderCallback(down.get(), buffer, silence);  // the audio thread's 20 ms
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

std::vector<int16_t> speechLikeFrame(int frame) {
    std::vector<int16_t> pcm(160);
    for (int i = 0; i < 160; ++i) {
        // Time runs on across frames: frame 1 starts at sample 160, t = 0.02 s, so consecutive
        // frames join without a jump. The two tones add up to 8000 at most, well inside 16 bits.
        const double t = (frame * 160 + i) / 8000.0;
        pcm[static_cast<std::size_t>(i)] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 220 * t) + 2000 * std::sin(2 * M_PI * 1300 * t));
    }
    return pcm;
}

void BM_OpusEncode(benchmark::State& state) {
    auto codec = RTPOpusCodec::create(0);
    std::vector<std::vector<int16_t>> frames;
    // 50 frames are exactly one second, in which both tones complete whole cycles (220 and 1300),
    // so going from the last frame back to the first is seamless as well.
    for (int f = 0; f < 50; ++f) frames.push_back(speechLikeFrame(f));
    EncodedAudioBuffer encoded;
    encoded.audio.assign(256, 0);
    encoded.capacity = 256;
    std::size_t f = 0;
    for (auto _ : state) {
        platform::AudioBuffer pcm{1, 320, reinterpret_cast<uint8_t*>(frames[f++ % frames.size()].data())};
        codec->encode(pcm, encoded);
        benchmark::DoNotOptimize(encoded.size);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_OpusDecode(benchmark::State& state) {
    auto codec = RTPOpusCodec::create(0);
    std::vector<EncodedAudioBuffer> payloads;
    for (int f = 0; f < 50; ++f) {
        auto pcm = speechLikeFrame(f);
        EncodedAudioBuffer encoded;
        encoded.audio.assign(256, 0);
        encoded.capacity = 256;
        platform::AudioBuffer in{1, 320, reinterpret_cast<uint8_t*>(pcm.data())};
        // Encoded in order and ahead of the timed loop, because Opus carries state from frame to
        // frame and the encoder's cost must not show in the decoder's figure.
        codec->encode(in, encoded);
        payloads.push_back(encoded);
    }
    std::vector<int16_t> out(160);
    std::size_t f = 0;
    for (auto _ : state) {
        platform::AudioBuffer pcm{1, 320, reinterpret_cast<uint8_t*>(out.data())};
        benchmark::DoNotOptimize(codec->decode(payloads[f++ % payloads.size()], pcm));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// main looks the results up by these function names as strings, so a renamed benchmark needs its
// string there changed too.
BENCHMARK(BM_SrtpProtectOurs);
BENCHMARK(BM_SrtpProtectLibsrtp);
BENCHMARK(BM_SrtpUnprotectOurs);
BENCHMARK(BM_SrtpUnprotectLibsrtp);
BENCHMARK(BM_SendPathWithoutCodec);
BENCHMARK(BM_OpusEncode);
BENCHMARK(BM_ReceivePathWithoutCodec);
BENCHMARK(BM_OpusDecode);

}  // namespace
}  // namespace qv::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the flags it knows; whatever is left over is a mistyped option and
    // stops the run before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qv::bench::RateReporter reporter({"items_per_second"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto rates = [&](const char* label, const char* ours, const char* theirs) {
        const double a = reporter.rate(ours);
        const double b = reporter.rate(theirs);
        // Printed only if both rates are above zero, which also guards the division. A ratio above
        // 1 means ours is faster: 3,000,000 against 2,000,000 packets/s prints 1.50.
        if (a > 0 && b > 0) std::printf("%s: ours %.0f packets/s, %s %.0f packets/s, ratio %.2f\n", label, a, qv::bench::kSrtpAnchor, b, a / b);
    };
    rates("SRTP protect (172-byte packets)", "BM_SrtpProtectOurs", "BM_SrtpProtectLibsrtp");
    rates("SRTP unprotect (172-byte packets)", "BM_SrtpUnprotectOurs", "BM_SrtpUnprotectLibsrtp");
    auto frames = [&](const char* label, const char* path, const char* codec) {
        const double a = reporter.rate(path);
        const double b = reporter.rate(codec);
        if (a > 0 && b > 0) {
            // Rates become times, so the ratio is turned round: 500,000 frames/s is 2000 ns,
            // 50,000 is 20000 ns, and path/codec is 50,000 / 500,000 = 0.10. Lower is better here.
            std::printf("%s: %.0f ns per 20 ms frame without the codec, the codec %.0f ns; path/codec %.2f\n", label, 1e9 / a, 1e9 / b, b / a);
        }
    };
    frames("send path", "BM_SendPathWithoutCodec", "BM_OpusEncode");
    frames("receive path", "BM_ReceivePathWithoutCodec", "BM_OpusDecode");
    benchmark::Shutdown();
    return 0;
}
