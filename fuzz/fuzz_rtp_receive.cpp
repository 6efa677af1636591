// The receive path of a call on arbitrary datagrams: the intake splits the input into
// datagrams (a two-byte length before each), once on a plain call and once on a protected one
// (where the input's datagrams are also protected first, so that the checks behind the
// verification are reached), and the render side plays after every datagram. Nothing may read
// or write out of bounds, and the output must always be the whole request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/rtp/RTPCrypto.h"
#include "media/rtp/RTPDownStream.h"

namespace {

void run(const uint8_t* data, std::size_t size, const std::shared_ptr<qv::RTPAudioCodec>& codec, bool protectedCall) {
    const qv::Bytes key(16, 3);
    const qv::Bytes salt(14, 4);
    auto sender = qv::RTPCrypto::create(key, salt);
    auto stream = qv::RTPDownStream::create(*codec, codec->newCustomCodecInstance(), qv::RTPAudioCodec::dtmfCodec(101),
                                            protectedCall ? qv::RTPCrypto::create(key, salt) : nullptr, {});
    if (!stream) std::abort();
    stream->setRunning(true);
    std::vector<int16_t> out(160);
    std::size_t pos = 0;
    while (size - pos >= 2) {
        const std::size_t length = static_cast<std::size_t>(data[pos] << 8 | data[pos + 1]) % 1600;
        pos += 2;
        const std::size_t take = length < size - pos ? length : size - pos;
        qv::Bytes datagram(data + pos, data + pos + take);
        pos += take;
        if (protectedCall && datagram.size() >= 12) {
            auto wire = sender->encryptPacket(datagram);
            if (wire) {
                wire->erase(wire->end() - 14, wire->end() - 10);
                datagram = std::move(*wire);
            }
        }
        stream->receive(datagram.data(), datagram.size());
        qv::platform::AudioBuffer buffer{1, 320, reinterpret_cast<uint8_t*>(out.data())};
        bool silence = false;
        qv::RTPDownStream::renderCallback(stream.get(), buffer, silence);
        if (buffer.dataByteSize != 320) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const auto pcmu = qv::RTPAudioCodec::uLaw();
    static const auto redundant = [] {
        auto codec = qv::RTPAudioCodec::redundantOpus(2, 96, 8000);
        codec->payloadType = 0;  // so that the fuzzer's first packets reach the decoder
        return codec;
    }();
    run(data, size, pcmu, false);
    run(data, size, redundant, true);
    return 0;
}
