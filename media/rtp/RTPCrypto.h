#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.h"

namespace qv {

// The SRTP context of one call: AES-128 in counter mode and a 10-byte HMAC-SHA1 tag, with the
// key derivation and packet index of RFC 3711 (AES-CM, HMAC-SHA1-80, key derivation rate 0).
// Session keys and cipher states are made once; protecting and unprotecting work in place and
// allocate nothing.
//
// Packets sent carry a 4-byte roll-over counter field between the encrypted payload and the
// tag (the tag covers it); packets received are in the plain RFC 3711 layout. The header, with
// its CSRCs and header extension, is authenticated but never encrypted; the payload with any
// RTP padding is. The roll-over counter advances as RFC 3711 section 3.3.1 says on both sides
// (per sending SSRC on receipt), and received packets pass a 64-packet replay window; tags are
// compared in constant time.
//
// One key serves both directions of a call, so a packet this context protected would verify
// when it comes back: received packets carrying the SSRC this side sends with are refused.
// Replay state is kept for every source that sent a verified packet, for the life of the
// context; once `kMaxReceivedSources` are known, packets of a further source are refused
// rather than forgetting one whose old packets would then verify again.
//
// Thread: the call's networking thread. The send side (`protect`) and the receive side
// (`unprotect`) keep separate state, so one thread may run each; the receive side reads the
// sending SSRC through an atomic.
class RTPCrypto {
public:
    static constexpr std::size_t kMasterKeySize = 16;
    static constexpr std::size_t kMasterSaltSize = 14;
    static constexpr std::size_t kSessionAuthKeySize = 20;
    static constexpr std::size_t kTagSize = 10;
    static constexpr std::size_t kRocFieldSize = 4;
    // What protecting adds to a packet.
    static constexpr std::size_t kSendOverhead = kRocFieldSize + kTagSize;
    static constexpr std::size_t kReplayWindow = 64;
    // Sending sources whose packets are taken. A call's peer has one at a time, a new one
    // only when its voice restarts.
    static constexpr std::size_t kMaxReceivedSources = 16;

    // None unless the key has 16 bytes and the salt 14.
    static std::shared_ptr<RTPCrypto> create(const Bytes& masterKey, const Bytes& masterSalt);
    ~RTPCrypto();
    RTPCrypto(const RTPCrypto&) = delete;
    RTPCrypto& operator=(const RTPCrypto&) = delete;

    // Protects the RTP packet in `packet[0, length)` in place in the sending layout; `capacity`
    // must leave room for `kSendOverhead` more bytes. Gives the protected length, 0 on failure.
    std::size_t protect(uint8_t* packet, std::size_t length, std::size_t capacity);
    // Verifies and decrypts a received packet in place; gives the length of header and plain
    // payload (padding included, as sent), or none when the packet is too short, forged, a
    // replay, from this side's own sending SSRC or from a source beyond the known ones.
    std::optional<std::size_t> unprotect(uint8_t* packet, std::size_t length);

    // The same on byte strings (new packets).
    std::optional<Bytes> encryptPacket(const Bytes& packet);
    std::optional<Bytes> decryptPacket(const Bytes& packet);

    // Building blocks.
    // `length` bytes of AES-128 counter-mode key stream from `iv` (the whole block counts up).
    static std::optional<Bytes> prf(const Bytes& key, const Bytes& iv, std::size_t length);
    Bytes deriveSessionKey(uint8_t label, std::size_t keyLength) const;
    // The counter block of a packet with the given roll-over counter.
    std::array<uint8_t, 16> composePacketIV(uint32_t ssrc, uint16_t sequenceNumber, uint32_t roc) const;
    static std::optional<Bytes> encryptCTRMode(const Bytes& data, const Bytes& key, const Bytes& iv);
    static std::optional<Bytes> decryptCTRMode(const Bytes& data, const Bytes& key, const Bytes& iv) {
        return encryptCTRMode(data, key, iv);
    }
    static Bytes computeHmac(const uint8_t* data, std::size_t length, const Bytes& key);
    static Bytes calcTruncatedHmac(const uint8_t* data, std::size_t length, const Bytes& key, std::size_t truncLength);
    // "%02X " per byte; for diagnostics of non-secret bytes.
    static std::string printDataToHexString(const Bytes& data);

    const Bytes& masterKey() const { return masterKey_; }
    const Bytes& masterSaltKey() const { return masterSalt_; }
    const Bytes& sessionEncrKey() const { return sessionEncrKey_; }
    const Bytes& sessionAuthKey() const { return sessionAuthKey_; }
    const Bytes& sessionSaltKey() const { return sessionSaltKey_; }
    // The roll-over counter of the sending side.
    uint32_t sendRoc() const { return static_cast<uint32_t>(send_.highest >> 16); }

private:
    struct Hmac;
    struct Cipher;
    // What is known of one sending SSRC: the highest authenticated index and the replay window.
    struct StreamState {
        bool valid = false;
        uint32_t ssrc = 0;
        uint64_t highest = 0;  // 48-bit packet index (roll-over counter << 16 | sequence number)
        uint64_t window = 0;   // bit k: index highest - k was seen
    };
    static constexpr uint64_t kSendingSsrcKnown = uint64_t{1} << 32;

    RTPCrypto(const Bytes& masterKey, const Bytes& masterSalt);
    bool deriveAllSessionKeys();
    static uint64_t estimateIndex(const StreamState& state, uint16_t sequenceNumber);
    void tag(const uint8_t* data, std::size_t length, const uint8_t roc[4], uint8_t out[kTagSize]) const;

    Bytes masterKey_;
    Bytes masterSalt_;
    Bytes sessionEncrKey_;
    Bytes sessionAuthKey_;
    Bytes sessionSaltKey_;
    std::unique_ptr<Hmac> hmac_;
    std::unique_ptr<Cipher> sendCipher_;
    std::unique_ptr<Cipher> receiveCipher_;
    StreamState send_;
    // kSendingSsrcKnown | the SSRC of `send_`, once a packet was protected.
    std::atomic<uint64_t> sendingSsrc_{0};
    std::array<StreamState, kMaxReceivedSources> receive_{};
};

}  // namespace qv
