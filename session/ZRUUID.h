#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace qv {

// A 128-bit identifier (of the account, of calls). A plain value; any thread. One made from a
// text that is no UUID holds none: its text is none and it equals nothing, not even a copy of
// itself. Text form: 36 upper-case hexadecimal digits and dashes.
class ZRUUID {
public:
    using Uuid = std::array<uint8_t, 16>;

    // A new random (version 4) identifier, from the crypto library's random bytes: identifiers
    // must not be guessable, so a seeded source never makes them.
    static ZRUUID init();
    static ZRUUID initWithUUID(const Uuid& uuid);
    // Either case of hexadecimal digits is read; anything but the 8-4-4-4-12 form holds none.
    static ZRUUID initWithString(std::string_view text);
    static ZRUUID fromString(std::string_view text) { return initWithString(text); }
    static ZRUUID fromNSUUID(const Uuid& uuid) { return initWithUUID(uuid); }

    std::optional<std::string> serialize() const;
    std::optional<std::string> description() const { return serialize(); }
    const std::optional<Uuid>& nsuuid() const { return uuid_; }

    bool isEqual(const ZRUUID& other) const { return uuid_ && other.uuid_ && *uuid_ == *other.uuid_; }
    bool operator==(const ZRUUID& other) const { return isEqual(other); }
    std::size_t hash() const;

    // Coded form: {"$class": "ZRUUID", "UUID": the 16 bytes}; no "UUID" when it holds none.
    platform::Value archive() const;
    // None when the value is no coded ZRUUID; an identifier holding none when "UUID" is not 16
    // bytes.
    static std::optional<ZRUUID> fromArchive(const platform::Value& coded);

private:
    std::optional<Uuid> uuid_;
};

}  // namespace qv

template <>
struct std::hash<qv::ZRUUID> {
    std::size_t operator()(const qv::ZRUUID& id) const { return id.hash(); }
};
