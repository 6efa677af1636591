// SRTP on packets made under a known key, so that what lies behind the tag check is fuzzed too.
// The input is a run of packets, each with a way of making it (FuzzedDataProvider), all sent to
// one receiving context (its replay windows, roll-over counters and sources carry over):
//   0: a fuzzed RTP packet protected by the sending side and unprotected: it comes back as it
//      was (when not refused as a replay or an old packet), and a fresh receiver takes it once;
//   1: the same, with bytes changed after protecting: a changed packet is never taken;
//   2: any bytes with a tag made under the session key (and a chosen roll-over counter), as a
//      peer holding the key could send: header checks, decryption and the replay state run on
//      them, and whatever is taken keeps its header and length;
//   3: any bytes as they come: taken only when their tag is the one the key gives them (the
//      fuzzer learns whole protected packets from the comparisons above and may replay one to
//      the fresh receiver of a later input).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzReach.h"
#include "media/rtp/RTPBase.h"
#include "media/rtp/RTPCrypto.h"

namespace {

qv::fuzzing::FuzzReach reach("SRTP after the tag check");

const qv::Bytes kKey(16, 9);
const qv::Bytes kSalt(14, 1);

uint32_t read32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The packet protected by `sender`, in the layout a receiver reads (less the counter field),
// and the roll-over counter it was sent with; none when it cannot be protected.
std::optional<std::pair<qv::Bytes, uint32_t>> protectedPacket(qv::RTPCrypto& sender, const qv::Bytes& plain) {
    auto wire = sender.encryptPacket(plain);
    if (!qv::RTPBase::fullHeaderLength(plain.data(), plain.size())) {
        if (wire) std::abort();  // a header (with its CSRCs and extension) longer than the packet is refused
        return std::nullopt;
    }
    if (!wire || wire->size() != plain.size() + qv::RTPCrypto::kSendOverhead) std::abort();
    const uint32_t roc = read32(wire->data() + plain.size());
    wire->erase(wire->begin() + static_cast<std::ptrdiff_t>(plain.size()),
                wire->begin() + static_cast<std::ptrdiff_t>(plain.size() + qv::RTPCrypto::kRocFieldSize));
    return std::make_pair(std::move(*wire), roc);
}

// The tag the session key gives `bytes` sent with roll-over counter `roc`.
qv::Bytes tagOf(const qv::RTPCrypto& keys, const qv::Bytes& bytes, uint32_t roc) {
    qv::Bytes signed_ = bytes;
    for (int shift = 24; shift >= 0; shift -= 8) signed_.push_back(static_cast<uint8_t>(roc >> shift));
    return qv::RTPCrypto::calcTruncatedHmac(signed_.data(), signed_.size(), keys.sessionAuthKey(), qv::RTPCrypto::kTagSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    auto sender = qv::RTPCrypto::create(kKey, kSalt);
    auto receiver = qv::RTPCrypto::create(kKey, kSalt);
    bool reached = false;
    for (int packets = 0; packets < 32 && input.remaining_bytes() > 0; ++packets) {
        const int way = input.ConsumeIntegralInRange(0, 3);
        const qv::Bytes plain = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 1500));
        switch (way) {
        case 0: {
            const auto sent = protectedPacket(*sender, plain);
            if (!sent) break;
            const auto& [wire, roc] = *sent;
            const auto back = receiver->decryptPacket(wire);
            reached = reached || back.has_value();
            if (back && *back != plain) std::abort();
            if (sender->decryptPacket(wire)) std::abort();  // our own packet reflected back
            if (roc == 0) {
                auto fresh = qv::RTPCrypto::create(kKey, kSalt);
                const auto first = fresh->decryptPacket(wire);
                if (!first || *first != plain) std::abort();
                if (fresh->decryptPacket(wire)) std::abort();  // a replay
            }
            break;
        }
        case 1: {
            const auto sent = protectedPacket(*sender, plain);
            if (!sent) break;
            qv::Bytes changed = sent->first;
            const int changes = input.ConsumeIntegralInRange(1, 4);
            for (int i = 0; i < changes; ++i) {
                const auto at = input.ConsumeIntegralInRange<std::size_t>(0, changed.size() - 1);
                changed[at] ^= input.ConsumeIntegralInRange<uint8_t>(1, 255);
            }
            if (input.ConsumeBool()) changed.resize(input.ConsumeIntegralInRange<std::size_t>(0, changed.size()));
            if (changed != sent->first && receiver->decryptPacket(changed)) std::abort();
            break;
        }
        case 2: {
            const uint32_t roc = input.ConsumeBool() ? 0 : input.ConsumeIntegral<uint32_t>();
            const auto tag = tagOf(*sender, plain, roc);
            qv::Bytes wire = plain;
            wire.insert(wire.end(), tag.begin(), tag.end());
            const auto back = receiver->decryptPacket(wire);
            if (!back) break;
            reached = true;
            const auto header = qv::RTPBase::fullHeaderLength(plain.data(), plain.size());
            if (!header || back->size() != plain.size() || !std::equal(plain.begin(), plain.begin() + *header, back->begin()))
                std::abort();
            break;
        }
        default: {
            if (!receiver->decryptPacket(plain)) break;
            // Taken: the bytes must carry the key's tag, with one of the small counters a
            // replayed packet of this harness was sent with.
            const std::size_t tagAt = plain.size() - qv::RTPCrypto::kTagSize;
            const qv::Bytes body(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(tagAt));
            const qv::Bytes tag(plain.begin() + static_cast<std::ptrdiff_t>(tagAt), plain.end());
            bool genuine = false;
            for (uint32_t roc = 0; roc < 4 && !genuine; ++roc) genuine = tagOf(*sender, body, roc) == tag;
            if (!genuine) std::abort();
            break;
        }
        }
    }
    reach.count(reached);
    return 0;
}
