// SRTP verification on arbitrary packets: whatever the bytes, unprotect stays inside the
// packet and refuses what it did not authenticate; and a packet we protect (in the sending
// layout, less its counter field) always verifies back to the same bytes, once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/rtp/RTPBase.h"
#include "media/rtp/RTPCrypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const qv::Bytes key(16, 9);
    static const qv::Bytes salt(14, 1);
    auto receiver = qv::RTPCrypto::create(key, salt);
    qv::Bytes forged(data, data + size);
    const auto length = receiver->unprotect(forged.data(), forged.size());
    // Without the key the fuzzer cannot make a tag: every input must be refused.
    if (length) std::abort();

    if (size < 12) return 0;
    auto sender = qv::RTPCrypto::create(key, salt);
    const qv::Bytes plain(data, data + size);
    auto wire = sender->encryptPacket(plain);
    if (!qv::RTPBase::fullHeaderLength(plain.data(), plain.size())) {
        if (wire) std::abort();  // a header (with its CSRCs and extension) longer than the packet is refused
        return 0;
    }
    if (!wire || wire->size() != plain.size() + 14) std::abort();
    wire->erase(wire->end() - 14, wire->end() - 10);
    auto fresh = qv::RTPCrypto::create(key, salt);
    const auto back = fresh->decryptPacket(*wire);
    if (!back || *back != plain) std::abort();
    if (fresh->decryptPacket(*wire)) std::abort();  // a replay
    return 0;
}
