/*
 * Wraps OpenSSL's digests, AES-256 in ECB mode, random generator and Base64 routines in functions
 * that take and return byte vectors. Both AES directions share one helper, and both digests share
 * another. Sizes are checked where OpenSSL's `int` lengths or its looser parsing would matter, and
 * output buffers are allocated at their upper bound and then cut to the length reported.
 */
#include "platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace qv::platform {
namespace {

// An empty result means OpenSSL failed, since a digest has a fixed, non-zero length: 16 bytes for
// MD5 and 32 for SHA-256.
Bytes digest(const EVP_MD* type, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, type, nullptr) != 1) return {};
    out.resize(length);
    return out;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

std::optional<Bytes> aes256Ecb(const Bytes& data, const Bytes& key, bool encrypt) {
    // The margin below INT_MAX keeps the input length, and the output with its extra block, within
    // OpenSSL's `int` counts.
    if (key.size() != Crypto::kAes256KeySize || data.size() > static_cast<std::size_t>(INT_MAX) - 32) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    // Padding adds 1 to 16 bytes, so one extra block is enough: 32 bytes of input encrypt to 48.
    Bytes out(data.size() + 16);
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) != 1) {
        return std::nullopt;
    }
    // Writes the last padded block when encrypting. When decrypting, this is the call that checks
    // the padding and fails if it is wrong.
    if (EVP_CipherFinal_ex(context.get(), out.data() + written, &finalWritten) != 1) return std::nullopt;
    out.resize(static_cast<std::size_t>(written + finalWritten));
    return out;
}

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

Bytes Crypto::md5(const Bytes& data) { return digest(EVP_md5(), data); }

Bytes Crypto::sha256(const Bytes& data) { return digest(EVP_sha256(), data); }

std::string Crypto::hexString(const Bytes& data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    for (uint8_t byte : data) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::optional<Bytes> Crypto::aes256EcbEncrypt(const Bytes& data, const Bytes& key) { return aes256Ecb(data, key, true); }

std::optional<Bytes> Crypto::aes256EcbDecrypt(const Bytes& data, const Bytes& key) {
    // Padding adds at least one byte, so even an empty plaintext encrypts to a full block and an
    // empty input cannot be a ciphertext.
    if (data.empty() || data.size() % 16 != 0) return std::nullopt;
    return aes256Ecb(data, key, false);
}

std::optional<Bytes> Crypto::randomBytes(std::size_t count) {
    if (count > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) return std::nullopt;
    return out;
}

void Crypto::fillSecureRandom(uint8_t* out, std::size_t count) {
    // A count too large for OpenSSL's `int` goes straight to the kernel loop, which starts again
    // from the first byte.
    if (count <= static_cast<std::size_t>(INT_MAX) && RAND_bytes(out, static_cast<int>(count)) == 1) return;
    std::size_t filled = 0;
    while (filled < count) {
        // `getrandom` may return fewer bytes than asked for or be interrupted by a signal, so the
        // loop carries on from `filled`.
        const ssize_t got = getrandom(out + filled, count - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) std::abort();
        filled += static_cast<std::size_t>(got);
    }
}

std::string Crypto::base64Encode(const Bytes& data) {
    if (data.empty()) return {};
    // `EVP_EncodeBlock` also writes a terminating zero, hence the extra byte. Five input bytes
    // need 8 characters, so 9 are allocated and the text is cut back to 8.
    std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(), static_cast<int>(data.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::optional<Bytes> Crypto::base64Decode(std::string_view text) {
    if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    if (text.empty()) return Bytes{};
    std::size_t padding = 0;
    // The text has at least four characters here, so looking at the second to last one stays in
    // range.
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    // "=" is not a digit of the alphabet, so one outside the counted padding, as in "Z===" or
    // "Zm=v", fails here.
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (base64Digit(text[i]) < 0) return std::nullopt;
    }
    // The bits below the last whole byte must be zero, or two texts would decode alike.
    int last = base64Digit(text[text.size() - padding - 1]);
    // With two "=" the last digit has 4 unused bits, with one it has 2. "Zg==" ends in 32, whose
    // low 4 bits are zero; "Zh==" ends in 33 and is refused.
    if ((padding == 1 && (last & 0x03) != 0) || (padding == 2 && (last & 0x0F) != 0)) return std::nullopt;

    Bytes out(text.size() / 4 * 3);
    int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // `EVP_DecodeBlock` counts padding as zero bytes, so the length is always three per group; the
    // padding is cut off below.
    if (length < 0 || static_cast<std::size_t>(length) != out.size()) return std::nullopt;
    out.resize(out.size() - padding);
    return out;
}

}  // namespace qv::platform
