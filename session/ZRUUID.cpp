/*
 * Makes, parses, prints, hashes and archives 16-byte identifiers. The bytes sit in an optional,
 * and the parsing paths start from an empty identifier and store the bytes only once the input has
 * been checked in full, so a failure can't leave a half-filled one.
 */
#include "session/ZRUUID.h"

#include "platform/Crypto.h"
#include "platform/KeyedArchive.h"

namespace qv {
namespace {

// Gives 0 to 15, so 'c' is 12, or -1 for any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

ZRUUID ZRUUID::init() {
    Uuid uuid{};
    platform::Crypto::fillSecureRandom(uuid.data(), uuid.size());
    // Keeps the low four random bits and forces the high ones: 0xAB becomes 0x4B.
    uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x40);  // version 4
    // Only the top two bits are fixed here, so 0xFF becomes 0xBF and the digit printed first is 8,
    // 9, A or B.
    uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return initWithUUID(uuid);
}

ZRUUID ZRUUID::initWithUUID(const Uuid& uuid) {
    ZRUUID id;
    id.uuid_ = uuid;
    return id;
}

ZRUUID ZRUUID::initWithString(std::string_view text) {
    ZRUUID id;
    if (text.size() != 36) return id;
    Uuid uuid{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return id;
            ++i;
            continue;
        }
        int high = hexValue(text[i]);
        // Stays in range: with 36 characters and dashes at the four fixed places, the last pair
        // starts at 34.
        int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1)) return id;
        uuid[byte++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    id.uuid_ = uuid;
    return id;
}

std::optional<std::string> ZRUUID::serialize() const {
    if (!uuid_) return std::nullopt;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < uuid_->size(); ++i) {
        // Counts bytes, not characters: dashes before bytes 4, 6, 8 and 10 land at text positions
        // 8, 13, 18 and 23, where the parser expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kDigits[(*uuid_)[i] >> 4]);
        text.push_back(kDigits[(*uuid_)[i] & 0x0F]);
    }
    return text;
}

std::size_t ZRUUID::hash() const {
    if (!uuid_) return 0;
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(uuid_->data()), uuid_->size()));
}

platform::Value ZRUUID::archive() const {
    platform::Value::Map fields;
    if (uuid_) fields["UUID"] = platform::Value(Bytes(uuid_->begin(), uuid_->end()));
    return platform::KeyedArchive::object("ZRUUID", std::move(fields));
}

std::optional<ZRUUID> ZRUUID::fromArchive(const platform::Value& coded) {
    const std::string* className = platform::KeyedArchive::classOf(coded);
    if (!className || *className != "ZRUUID") return std::nullopt;
    ZRUUID id;
    const platform::Value* stored = coded.find("UUID");
    const Bytes* bytes = stored ? stored->asBytes() : nullptr;
    // Any other length would overrun or only partly fill the array.
    if (bytes && bytes->size() == 16) {
        Uuid uuid{};
        std::copy(bytes->begin(), bytes->end(), uuid.begin());
        id.uuid_ = uuid;
    }
    return id;
}

}  // namespace qv
