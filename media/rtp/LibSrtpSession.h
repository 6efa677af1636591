/*
 * Wraps a single-direction libsrtp2 session for comparing results. The constructor joins key and
 * salt, applies one policy to RTP and RTCP and creates the session; protect and unprotect then
 * work in place on their own copy of a packet. The session keeps sequence and replay state between
 * calls, so packet order affects results.
 */
#pragma once

#include <srtp2/srtp.h>

#include <cstring>
#include <optional>

#include "platform/Bytes.h"

namespace qv::testing {

// One libsrtp2 session (AES-CM with HMAC-SHA1-80): an SRTP of its own that tests and
// benchmarks check ours against. Header-only; for tests and benchmarks, which link libsrtp2.
class LibSrtpSession {
public:
    LibSrtpSession(const Bytes& key, const Bytes& salt, bool outbound) {
        // A function-local static runs the library's initialisation once per process, before the
        // first session is created.
        static const bool initialised = srtp_init() == srtp_err_status_ok;
        (void)initialised;
        // The library takes key and salt as one block: key in bytes 0-15, salt in bytes 16-29. The
        // inputs must hold at least 16 and 14 bytes.
        std::memcpy(keySalt_, key.data(), 16);
        std::memcpy(keySalt_ + 16, salt.data(), 14);
        srtp_policy_t policy;
        std::memset(&policy, 0, sizeof policy);
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
        policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
        policy.key = keySalt_;
        policy.window_size = 128;
        srtp_create(&session_, &policy);
    }
    ~LibSrtpSession() { srtp_dealloc(session_); }
    LibSrtpSession(const LibSrtpSession&) = delete;
    LibSrtpSession& operator=(const LibSrtpSession&) = delete;

    srtp_t session() const { return session_; }
    bool isValid() const { return session_ != nullptr; }

    std::optional<Bytes> protect(Bytes packet) {
        int length = static_cast<int>(packet.size());
        // The library appends the authentication tag in place, so room must exist before the call.
        // `length` goes in as the packet size and comes out with the 10-byte tag: 172 becomes 182.
        packet.resize(packet.size() + SRTP_MAX_TRAILER_LEN);
        if (srtp_protect(session_, packet.data(), &length) != srtp_err_status_ok) return std::nullopt;
        packet.resize(static_cast<std::size_t>(length));
        return packet;
    }
    std::optional<Bytes> unprotect(Bytes packet) {
        int length = static_cast<int>(packet.size());
        if (srtp_unprotect(session_, packet.data(), &length) != srtp_err_status_ok) return std::nullopt;
        packet.resize(static_cast<std::size_t>(length));
        return packet;
    }

private:
    uint8_t keySalt_[30];
    srtp_t session_ = nullptr;
};

}  // namespace qv::testing
