#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/ice/SocketAddress.h"
#include "platform/Bytes.h"

namespace qv {

class NetworkBufferReader;
class NetworkBufferWriter;

// One attribute of a STUN or relay message: a type and its value bytes, not padded on the
// wire. The value's kind follows from the type (address, ASCII text, 32-bit number, raw bytes).
// A plain copyable value; one thread at a time.
class StunAttribute {
public:
    enum class DataType : int { address = 0, text = 1, uint32 = 2, raw = 3, notSupported = 4 };

    // Attribute types.
    static constexpr uint16_t kReserved = 0x0000;
    static constexpr uint16_t kMappedAddr = 0x0001;
    static constexpr uint16_t kResponseAddr = 0x0002;
    static constexpr uint16_t kUsername = 0x0006;
    static constexpr uint16_t kPassword = 0x0007;
    static constexpr uint16_t kErrCode = 0x0009;
    static constexpr uint16_t kLifeTime = 0x000D;
    static constexpr uint16_t kMagicCookie = 0x000F;
    static constexpr uint16_t kDstAddr = 0x0011;
    static constexpr uint16_t kSrcAddr = 0x0012;
    static constexpr uint16_t kData = 0x0013;
    static constexpr uint16_t kOptions = 0x8001;
    static constexpr uint16_t kCodec = 0x8005;

    // A value may run to this many bytes.
    static constexpr std::size_t kMaxValueLength = 8192;

    explicit StunAttribute(uint16_t type) : type_(type) {}
    static StunAttribute attributeWithType(uint16_t type) { return StunAttribute(type); }

    uint16_t type() const { return type_; }
    void setType(uint16_t type) { type_ = type; }
    // Empty until a value is set (or after a value that could not be encoded): an attribute
    // without a value cannot be written.
    const Bytes& data() const { return data_; }
    void setData(Bytes data) { data_ = std::move(data); }

    static DataType dataTypeForAttributeType(uint16_t type);

    // An IPv4 or IPv6 address; any other family leaves the value as it was.
    void setAddr(const SocketAddress& address);
    // None unless the family byte is 1 with 8 bytes or 2 with 20 bytes.
    std::optional<SocketAddress> addr() const;
    // ASCII only: text with any other character leaves the attribute without a value.
    void setString(std::string_view text);
    std::optional<std::string> string() const;
    void setUInt32(uint32_t value);
    // 0 when the value is shorter than 4 bytes.
    uint32_t uInt32() const;

    // Type, length and value; false, writing nothing, when there is no value or it is empty.
    bool writeTo(NetworkBufferWriter& writer) const;
    // Type and length, then the value: the length must be 1 to 8192 and that many bytes must
    // remain; otherwise none.
    static std::optional<StunAttribute> attributeFromReader(NetworkBufferReader& reader);

    bool isEqualToAttribute(const StunAttribute& other) const {
        return type_ == other.type_ && data_ == other.data_;
    }
    bool operator==(const StunAttribute& other) const { return isEqualToAttribute(other); }

    static std::string_view typeString(uint16_t type);
    std::string_view typeString() const { return typeString(type_); }
    std::string description() const;

private:
    uint16_t type_;
    Bytes data_;
};

}  // namespace qv
