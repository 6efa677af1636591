#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.h"

namespace qv::platform {

// Digests, the AES-256 of the legacy configuration file, secure random bytes and Base64, on
// OpenSSL. Stateless; callable from any thread. Failures give none.
class Crypto {
public:
    static constexpr std::size_t kAes256KeySize = 32;

    static Bytes md5(const Bytes& data);
    static Bytes sha256(const Bytes& data);
    // Two lower-case hexadecimal digits per byte, in order.
    static std::string hexString(const Bytes& data);

    // AES-256 in ECB mode with PKCS#7 padding. None when the key is not 32 bytes, or, when
    // decrypting, the input is not a whole number of blocks or its padding is wrong.
    static std::optional<Bytes> aes256EcbEncrypt(const Bytes& data, const Bytes& key);
    static std::optional<Bytes> aes256EcbDecrypt(const Bytes& data, const Bytes& key);

    // `count` bytes from the system's secure generator; none when it fails.
    static std::optional<Bytes> randomBytes(std::size_t count);
    // Fills `out` from the secure generator, or, should OpenSSL fail, from the kernel's. Ends the
    // process when neither gives bytes: an identifier must never come out guessable.
    static void fillSecureRandom(uint8_t* out, std::size_t count);

    // Standard Base64 with padding and no line breaks.
    static std::string base64Encode(const Bytes& data);
    // Strict: only the standard alphabet, a length that is a multiple of four, at most two "="
    // and only at the end, and unused bits zero. Anything else gives none.
    static std::optional<Bytes> base64Decode(std::string_view text);
};

}  // namespace qv::platform
