// The deprecated one-shot SHA-1 interface keeps the two precomputed HMAC states on the stack
// with no allocation per packet; the EVP interfaces would allocate on every copy.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "media/rtp/RTPCrypto.h"

#include "media/rtp/RTPBase.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstring>

namespace qv {
namespace {

// Smallest packet accepted for protection; below it the fixed reads at offsets 2 and 8 would leave
// the buffer.
constexpr std::size_t kRtpHeaderSize = 12;

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t read32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void write32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

// SHA-1 states that have already absorbed the padded key block, so that a tag costs no key setup.
// tag() copies them and leaves the originals reusable.
struct RTPCrypto::Hmac {
    SHA_CTX inner;
    SHA_CTX outer;

    // The session key has 20 bytes, less than the 64-byte SHA-1 block, so filling up with zeros is
    // all the key preparation HMAC needs.
    explicit Hmac(const Bytes& key) {
        uint8_t pad[SHA_CBLOCK] = {};
        std::memcpy(pad, key.data(), key.size() < sizeof pad ? key.size() : sizeof pad);
        for (auto& b : pad) b ^= 0x36;
        SHA1_Init(&inner);
        SHA1_Update(&inner, pad, sizeof pad);
        // Turns the inner pad into the outer one without another copy of the key: k ^ 0x36 ^ 0x36
        // ^ 0x5C is k ^ 0x5C.
        for (auto& b : pad) b ^= 0x36 ^ 0x5C;
        SHA1_Init(&outer);
        SHA1_Update(&outer, pad, sizeof pad);
        // The pad gives the key back with a single XOR, so it must not stay on the stack.
        OPENSSL_cleanse(pad, sizeof pad);
    }
    ~Hmac() {
        OPENSSL_cleanse(&inner, sizeof inner);
        OPENSSL_cleanse(&outer, sizeof outer);
    }
};

// Keeps the expanded AES key between packets, so each packet sets just its counter block. A null
// context marks a failed setup, which deriveAllSessionKeys turns into a failed create.
struct RTPCrypto::Cipher {
    EVP_CIPHER_CTX* context = nullptr;

    explicit Cipher(const Bytes& key) {
        context = EVP_CIPHER_CTX_new();
        if (context && EVP_EncryptInit_ex(context, EVP_aes_128_ctr(), nullptr, key.data(), nullptr) != 1) {
            EVP_CIPHER_CTX_free(context);
            context = nullptr;
        }
    }
    ~Cipher() { EVP_CIPHER_CTX_free(context); }

    // Counter mode XORs a key stream onto the data, so this one call both encrypts and decrypts,
    // in place.
    bool crypt(const uint8_t iv[16], uint8_t* data, std::size_t length) {
        if (!context) return false;
        // Null cipher and key keep those already set; the new IV restarts the key stream at its
        // first byte, whatever the previous packet used up.
        if (EVP_EncryptInit_ex(context, nullptr, nullptr, nullptr, iv) != 1) return false;
        int written = 0;
        if (length == 0) return true;
        return EVP_EncryptUpdate(context, data, &written, data, static_cast<int>(length)) == 1 &&
               static_cast<std::size_t>(written) == length;
    }
};

// The exact sizes are a precondition for the raw 14-byte salt copy and the 16-byte key read
// further down.
std::shared_ptr<RTPCrypto> RTPCrypto::create(const Bytes& masterKey, const Bytes& masterSalt) {
    if (masterKey.size() != kMasterKeySize || masterSalt.size() != kMasterSaltSize) return nullptr;
    std::shared_ptr<RTPCrypto> crypto(new RTPCrypto(masterKey, masterSalt));
    if (!crypto->deriveAllSessionKeys()) return nullptr;
    return crypto;
}

RTPCrypto::RTPCrypto(const Bytes& masterKey, const Bytes& masterSalt) : masterKey_(masterKey), masterSalt_(masterSalt) {}

RTPCrypto::~RTPCrypto() {
    for (Bytes* secret : {&masterKey_, &masterSalt_, &sessionEncrKey_, &sessionAuthKey_, &sessionSaltKey_}) {
        if (!secret->empty()) OPENSSL_cleanse(secret->data(), secret->size());
    }
}

bool RTPCrypto::deriveAllSessionKeys() {
    // Distinct labels give unrelated keys from one master key. The 20-byte authentication key
    // takes one whole AES block and 4 bytes of the next.
    sessionEncrKey_ = deriveSessionKey(0, 16);
    sessionAuthKey_ = deriveSessionKey(1, kSessionAuthKeySize);
    sessionSaltKey_ = deriveSessionKey(2, 14);
    // A failed derivation comes back empty and is caught here, before the key is used for HMAC or
    // cipher setup.
    if (sessionEncrKey_.size() != 16 || sessionAuthKey_.size() != kSessionAuthKeySize || sessionSaltKey_.size() != 14) return false;
    hmac_ = std::make_unique<Hmac>(sessionAuthKey_);
    sendCipher_ = std::make_unique<Cipher>(sessionEncrKey_);
    // Same key, but a context of its own: crypt rewrites the counter inside the context, so
    // sharing one would tie sending to receiving.
    receiveCipher_ = std::make_unique<Cipher>(sessionEncrKey_);
    return sendCipher_->context && receiveCipher_->context;
}

// Encrypting zeros leaves the bare key stream.
std::optional<Bytes> RTPCrypto::prf(const Bytes& key, const Bytes& iv, std::size_t length) {
    return encryptCTRMode(Bytes(length, 0), key, iv);
}

Bytes RTPCrypto::deriveSessionKey(uint8_t label, std::size_t keyLength) const {
    // Bytes 14 and 15 lie beyond the salt and stay zero, where the block count starts.
    Bytes x(16, 0);
    std::memcpy(x.data(), masterSalt_.data(), kMasterSaltSize);
    x[7] ^= label;  // the label, then a 48-bit index of 0, aligned to the end of the salt
    auto key = prf(masterKey_, x, keyLength);
    return key ? *key : Bytes{};
}

// The salt fills bytes 0 to 13, then the SSRC is XORed into 4 to 7, the roll-over counter into 8
// to 11 and the sequence number into 12 and 13. SSRC 0x01020304, counter 0x0708090A and sequence
// 0x0506 thus change bytes 4 to 13 by 1 2 3 4 7 8 9 10 5 6. Bytes 14 and 15 are left to count the
// blocks within the packet.
std::array<uint8_t, 16> RTPCrypto::composePacketIV(uint32_t ssrc, uint16_t sequenceNumber, uint32_t roc) const {
    std::array<uint8_t, 16> iv{};
    std::memcpy(iv.data(), sessionSaltKey_.data(), 14);
    iv[4] ^= static_cast<uint8_t>(ssrc >> 24);
    iv[5] ^= static_cast<uint8_t>(ssrc >> 16);
    iv[6] ^= static_cast<uint8_t>(ssrc >> 8);
    iv[7] ^= static_cast<uint8_t>(ssrc);
    iv[8] ^= static_cast<uint8_t>(roc >> 24);
    iv[9] ^= static_cast<uint8_t>(roc >> 16);
    iv[10] ^= static_cast<uint8_t>(roc >> 8);
    iv[11] ^= static_cast<uint8_t>(roc);
    iv[12] ^= static_cast<uint8_t>(sequenceNumber >> 8);
    iv[13] ^= static_cast<uint8_t>(sequenceNumber);
    return iv;
}

std::optional<Bytes> RTPCrypto::encryptCTRMode(const Bytes& data, const Bytes& key, const Bytes& iv) {
    // OpenSSL reads 16 bytes from each raw pointer without knowing the vector sizes.
    if (key.size() != 16 || iv.size() != 16) return std::nullopt;
    Cipher cipher(key);
    Bytes out(data);
    if (!cipher.crypt(iv.data(), out.data(), out.size())) return std::nullopt;
    return out;
}

// The buffer fits the largest digest and is cut to the 20 bytes SHA-1 writes; a failure gives an
// empty result.
Bytes RTPCrypto::computeHmac(const uint8_t* data, std::size_t length, const Bytes& key) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int written = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data, length, out.data(), &written)) return {};
    out.resize(written);
    return out;
}

// Keeps the leading bytes. A truncLength above the digest size changes nothing.
Bytes RTPCrypto::calcTruncatedHmac(const uint8_t* data, std::size_t length, const Bytes& key, std::size_t truncLength) {
    Bytes full = computeHmac(data, length, key);
    if (full.size() > truncLength) full.resize(truncLength);
    return full;
}

std::string RTPCrypto::printDataToHexString(const Bytes& data) {
    std::string text;
    // Two digits, a space and the terminating zero.
    char digits[4];
    for (uint8_t b : data) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        text += digits;
    }
    return text;
}

// HMAC over the data followed by the counter. The counter is a separate argument because a
// received packet does not contain it.
void RTPCrypto::tag(const uint8_t* data, std::size_t length, const uint8_t roc[4], uint8_t out[kTagSize]) const {
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA_CTX context = hmac_->inner;
    SHA1_Update(&context, data, length);
    SHA1_Update(&context, roc, 4);
    SHA1_Final(digest, &context);
    context = hmac_->outer;
    SHA1_Update(&context, digest, sizeof digest);
    SHA1_Final(digest, &context);
    std::memcpy(out, digest, kTagSize);
}

uint64_t RTPCrypto::estimateIndex(const StreamState& state, uint16_t sequenceNumber) {
    // RFC 3711 appendix A: the roll-over counter the sender most likely used, from the highest
    // index seen. One below zero means a packet from before the stream began: all ones.
    const auto roc = static_cast<int64_t>(state.highest >> 16);
    // Signed on purpose: the differences below can be negative and would wrap if unsigned.
    const auto highestSeq = static_cast<int32_t>(state.highest & 0xFFFF);
    const int32_t seq = sequenceNumber;
    int64_t v = roc;
    // Half the sequence range decides. With highest index 65520, sequence 5 gives 32752 > 5, so
    // the counter becomes 1 and the index 65541. With highest index 65541, sequence 65530 is 65525
    // ahead, so it belongs to counter 0.
    if (highestSeq < 32768) {
        if (seq - highestSeq > 32768) v = roc - 1;
    } else if (highestSeq - 32768 > seq) {
        v = roc + 1;
    }
    if (v < 0) return UINT64_MAX;
    return (static_cast<uint64_t>(v) << 16) | sequenceNumber;
}

// Settles the packet index first, then encrypts, appends the counter and tags. A packet of 12 + 40
// bytes gets its counter at 52 to 55 and its tag at 56 to 65, 66 bytes in all.
std::size_t RTPCrypto::protect(uint8_t* packet, std::size_t length, std::size_t capacity) {
    if (length < kRtpHeaderSize || capacity < length + kSendOverhead) return 0;
    const auto header = RTPBase::fullHeaderLength(packet, length);
    if (!header) return 0;
    const uint16_t seq = read16(packet + 2);
    const uint32_t ssrc = read32(packet + 8);
    uint64_t index = seq;
    if (send_.valid && send_.ssrc == ssrc) {
        index = estimateIndex(send_, seq);
        // An estimate below counter 0 is sent with counter 0 instead of being refused, unlike on
        // the receiving side.
        if (index == UINT64_MAX) index = seq;
    } else {
        // A single sending stream is remembered, so a changed SSRC replaces it and starts at
        // counter 0. The SSRC is published before the packet is handed back, so unprotect can
        // recognise it on return.
        send_ = StreamState{true, ssrc, seq, 1};
        sendingSsrc_.store(kSendingSsrcKnown | ssrc, std::memory_order_release);
    }
    // A packet sent out of order must not pull the highest index back.
    if (index > send_.highest) send_.highest = index;
    const auto roc = static_cast<uint32_t>(index >> 16);
    const auto iv = composePacketIV(ssrc, seq, roc);
    // Encryption comes before the tag, because the tag covers the encrypted payload.
    if (!sendCipher_->crypt(iv.data(), packet + *header, length - *header)) return 0;
    // Must be in place before tagging: tag reads the counter from these bytes.
    write32(packet + length, roc);
    tag(packet, length, packet + length, packet + length + kRocFieldSize);
    return length + kSendOverhead;
}

// Cheap refusals come first, then the tag, then decryption, and the stream state changes last.
std::optional<std::size_t> RTPCrypto::unprotect(uint8_t* packet, std::size_t length) {
    if (length < kTagSize || length < kRtpHeaderSize + kTagSize) return std::nullopt;
    const std::size_t authenticated = length - kTagSize;
    // Measured without the tag, so a claimed extension length cannot stretch the header into the
    // tag bytes.
    const auto header = RTPBase::fullHeaderLength(packet, authenticated);
    if (!header) return std::nullopt;
    const uint16_t seq = read16(packet + 2);
    const uint32_t ssrc = read32(packet + 8);
    // Our own packets reflected back: the same key would verify them.
    if (sendingSsrc_.load(std::memory_order_acquire) == (kSendingSsrcKnown | ssrc)) return std::nullopt;

    // One pass finds both the stream of this SSRC and the first free slot for a new one.
    StreamState* state = nullptr;
    StreamState* unused = nullptr;
    for (auto& s : receive_) {
        if (s.valid && s.ssrc == ssrc) state = &s;
        if (!s.valid && !unused) unused = &s;
    }
    if (!state && !unused) return std::nullopt;  // no room to remember another source
    uint64_t index = seq;  // a new stream starts with a roll-over counter of 0
    if (state) {
        index = estimateIndex(*state, seq);
        if (index == UINT64_MAX) return std::nullopt;
        // With highest index 250, index 200 has age 50 and bit 50 decides, while index 180 has age
        // 70 and is refused. The age is compared first because shifting a 64-bit value by 64 or
        // more is undefined.
        if (index <= state->highest) {
            const uint64_t age = state->highest - index;
            if (age >= kReplayWindow || (state->window >> age) & 1) return std::nullopt;
        }
    }

    // The counter comes from the estimate, not the packet; a wrong estimate fails the tag check.
    uint8_t roc[4];
    write32(roc, static_cast<uint32_t>(index >> 16));
    uint8_t expected[kTagSize];
    tag(packet, authenticated, roc, expected);
    // Nothing has been recorded so far, so a forged packet neither moves a replay window nor takes
    // up a source slot.
    if (CRYPTO_memcmp(expected, packet + authenticated, kTagSize) != 0) return std::nullopt;

    const auto iv = composePacketIV(ssrc, seq, static_cast<uint32_t>(index >> 16));
    if (!receiveCipher_->crypt(iv.data(), packet + *header, authenticated - *header)) return std::nullopt;

    // Reached after the tag verified and decryption succeeded. A new source takes the free slot
    // with bit 0 set for this packet.
    if (!state) {
        *unused = StreamState{true, ssrc, index, 1};
    } else if (index > state->highest) {
        const uint64_t shift = index - state->highest;
        // Going from highest 110 to 113 shifts by 3, so the old highest becomes bit 3 and bit 0
        // marks the new one. A jump of 64 or more leaves nothing of the old window.
        state->window = shift >= kReplayWindow ? 1 : (state->window << shift) | 1;
        state->highest = index;
    } else {
        // A late packet marks its own place and leaves the highest alone: index 105 under highest
        // 110 sets bit 5.
        state->window |= uint64_t{1} << (state->highest - index);
    }
    return authenticated;
}

// Works on a copy enlarged by the 14 bytes protect appends, so the caller's packet stays as it
// was.
std::optional<Bytes> RTPCrypto::encryptPacket(const Bytes& packet) {
    Bytes out(packet);
    out.resize(packet.size() + kSendOverhead);
    const std::size_t length = protect(out.data(), packet.size(), out.size());
    if (length == 0) return std::nullopt;
    out.resize(length);
    return out;
}

// Decrypts a copy, so a refused packet leaves the input unchanged; the final resize drops the tag.
std::optional<Bytes> RTPCrypto::decryptPacket(const Bytes& packet) {
    Bytes out(packet);
    const auto length = unprotect(out.data(), out.size());
    if (!length) return std::nullopt;
    out.resize(*length);
    return out;
}

}  // namespace qv
