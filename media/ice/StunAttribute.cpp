/*
 * Encodes and decodes the value of a single STUN attribute and moves the attribute to and from a
 * network buffer. The typed setters turn an address, text or number into the value bytes, and the
 * getters decode those bytes again on each call, so the bytes are the state they share. The
 * getters check the size of the bytes and not the attribute's type; the type picks the decoding
 * only in description(). An empty value means none, which writeTo and attributeFromReader both
 * refuse.
 */
#include "media/ice/StunAttribute.h"

#include <netinet/in.h>

#include <cstring>

#include "media/ice/NetworkBuffer.h"

namespace qv {
namespace {

// The second byte of an address value; setAddr writes it and addr checks it against the size.
constexpr uint8_t kFamilyIPv4 = 1;
constexpr uint8_t kFamilyIPv6 = 2;

}  // namespace

StunAttribute::DataType StunAttribute::dataTypeForAttributeType(uint16_t type) {
    switch (type) {
        case kMappedAddr:
        case kResponseAddr:
        case kDstAddr:
        case kSrcAddr:
            return DataType::address;
        case kUsername:
        case kPassword:
            return DataType::text;
        case kLifeTime:
        case kMagicCookie:
        case kOptions:
        case kCodec:
            return DataType::uint32;
        case kReserved:
        case kErrCode:
        case kData:
            return DataType::raw;
        default:
            return DataType::notSupported;
    }
}

void StunAttribute::setAddr(const SocketAddress& address) {
    uint8_t family = 0;
    if (address.isIPv4()) {
        family = kFamilyIPv4;
    } else if (address.isIPv6()) {
        family = kFamilyIPv6;
    } else {
        return;
    }
    // Layout: a zero byte, the family, a two-byte port and the address, 4 + 4 = 8 bytes for IPv4
    // and 4 + 16 = 20 for IPv6.
    NetworkBufferWriter writer;
    writer.writeUInt8(0);
    writer.writeUInt8(family);
    writer.writeUInt16(address.port());
    writer.writeData(address.addressBytes());
    data_ = writer.takeData();
}

std::optional<SocketAddress> StunAttribute::addr() const {
    // Reading the family at index 1 needs two bytes.
    if (data_.size() < 2) return std::nullopt;
    const Bytes& value = data_;
    const uint8_t family = value[1];
    // The exact size keeps the port reads and the fixed 4 or 16 byte copies below within the
    // value.
    if (!((family == kFamilyIPv4 && value.size() == 8) || (family == kFamilyIPv6 && value.size() == 20))) {
        return std::nullopt;
    }
    SocketAddress address;
    if (family == kFamilyIPv4) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        std::memcpy(&in.sin_addr, value.data() + 4, 4);
        address = *SocketAddress::addressFromSockAddr(reinterpret_cast<const sockaddr*>(&in), sizeof in);
    } else {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        std::memcpy(&in6.sin6_addr, value.data() + 4, 16);
        address = *SocketAddress::addressFromSockAddr(reinterpret_cast<const sockaddr*>(&in6), sizeof in6);
    }
    // Port bytes 0D 96 give 0x0D96, which is 3478.
    address.setPort(static_cast<uint16_t>((value[2] << 8) | value[3]));
    return address;
}

void StunAttribute::setString(std::string_view text) {
    for (char c : text) {
        // Plain char may be signed, and then a byte such as 0xC3 would be negative and pass the
        // test without the cast.
        if (static_cast<unsigned char>(c) > 0x7F) {
            data_.clear();
            return;
        }
    }
    data_ = Bytes(text.begin(), text.end());
}

std::optional<std::string> StunAttribute::string() const {
    if (data_.empty()) return std::nullopt;
    return std::string(data_.begin(), data_.end());
}

void StunAttribute::setUInt32(uint32_t value) {
    NetworkBufferWriter writer;
    writer.writeUInt32(value);
    data_ = writer.takeData();
}

uint32_t StunAttribute::uInt32() const {
    if (data_.size() < 4) return 0;
    return NetworkBufferReader(data_).readUInt32();
}

bool StunAttribute::writeTo(NetworkBufferWriter& writer) const {
    // The length field has 16 bits, and checking before the first write leaves the writer
    // untouched on refusal.
    if (data_.empty() || data_.size() > 0xFFFF) return false;
    writer.writeUInt16(type_);
    writer.writeUInt16(static_cast<uint16_t>(data_.size()));
    writer.writeData(data_);
    return true;
}

std::optional<StunAttribute> StunAttribute::attributeFromReader(NetworkBufferReader& reader) {
    if (reader.availableBytes() < 4) return std::nullopt;
    const uint16_t type = reader.readUInt16();
    const uint16_t length = reader.readUInt16();
    // The four header bytes are consumed by now, so after a refusal the reader no longer stands at
    // the attribute's start.
    if (length == 0 || length > kMaxValueLength) return std::nullopt;
    auto value = reader.readDataOfLength(length);
    if (!value) return std::nullopt;
    StunAttribute attribute(type);
    attribute.data_ = std::move(*value);
    return attribute;
}

std::string_view StunAttribute::typeString(uint16_t type) {
    switch (type) {
        case kReserved: return "Reserved";
        case kMappedAddr: return "MappedAddr";
        case kResponseAddr: return "ResponseAddr";
        case kUsername: return "Username";
        case kPassword: return "Password";
        case kErrCode: return "ErrCode";
        case kLifeTime: return "LifeTime";
        case kMagicCookie: return "MagicCookie";
        case kDstAddr: return "DstAddr";
        case kSrcAddr: return "SrcAddr";
        case kData: return "Data";
        case kOptions: return "Options";
        case kCodec: return "Codec";
        default: return "Unknown";
    }
}

std::string StunAttribute::description() const {
    switch (dataTypeForAttributeType(type_)) {
        case DataType::address: {
            auto address = addr();
            return address ? address->description() : "(null)";
        }
        case DataType::text:
            return "'" + string().value_or("(null)") + "'";
        case DataType::uint32:
            // Shown as signed: 0xFFFFFFFF prints as -1.
            return std::to_string(static_cast<int32_t>(uInt32()));
        case DataType::raw:
            return "DATA " + std::to_string(data_.size()) + " bytes";
        case DataType::notSupported:
            break;
    }
    return "Not supported data type";
}

}  // namespace qv
