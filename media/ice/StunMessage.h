#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/ice/StunAttribute.h"
#include "platform/Bytes.h"

namespace qv {

// A STUN or relay message: classic STUN binding and shared-secret messages plus the relay's
// allocate, send and data-indication messages, with a 20-byte header (type, length of the
// attributes, cookie, 12-byte transaction id) and unpadded attributes, at most one per type.
// A plain copyable value; one thread at a time.
class StunMessage {
public:
    static constexpr uint32_t kDefaultCookie = 0x2112A442;
    static constexpr std::size_t kHeaderLength = 20;
    static constexpr std::size_t kTransactionIdLength = 12;
    // A received message whose header announces more attribute bytes is refused.
    static constexpr uint16_t kMaxAnnouncedLength = 1400;

    // Message types.
    static constexpr uint16_t kBindingRequest = 0x0001;
    static constexpr uint16_t kBindingResponse = 0x0101;
    static constexpr uint16_t kErrorResponse = 0x0111;
    static constexpr uint16_t kSharedSecretRequest = 0x0002;
    static constexpr uint16_t kSharedSecretResponse = 0x0102;
    static constexpr uint16_t kSharedSecretErrorResponse = 0x0112;
    static constexpr uint16_t kAllocateRequest = 0x0003;
    static constexpr uint16_t kAllocateResponse = 0x0103;
    static constexpr uint16_t kAllocateErrorResponse = 0x0113;
    static constexpr uint16_t kSendRequest = 0x0004;
    static constexpr uint16_t kSendResponse = 0x0104;
    static constexpr uint16_t kSendErrorResponse = 0x0114;
    static constexpr uint16_t kDataIndication = 0x0115;

    // Type 0, the default cookie and a fresh transaction id of 12 random characters of the
    // Base64 alphabet (from the secure random source).
    StunMessage();
    static StunMessage messageWithType(uint16_t type);
    StunMessage(uint16_t type, uint32_t cookie, Bytes transactionId);

    uint16_t type() const { return type_; }
    void setType(uint16_t type) { type_ = type; }
    uint32_t stunCookie() const { return stunCookie_; }
    void setStunCookie(uint32_t cookie) { stunCookie_ = cookie; }
    const Bytes& transactionid() const { return transactionid_; }
    void setTransactionid(Bytes id) { transactionid_ = std::move(id); }
    const std::vector<StunAttribute>& attrs() const { return attrs_; }
    std::size_t attrCount() const { return attrs_.size(); }

    // Replaces the attribute of the same type in its place, or appends.
    void addAttribute(StunAttribute attribute);
    // The attribute of `type`, or null.
    const StunAttribute* operator[](uint16_t type) const;

    // Typed setters: each makes an attribute of `type` from the value and adds it.
    void setAddress(uint16_t type, const SocketAddress& address);
    void setString(uint16_t type, std::string_view text);
    void setUInt32(uint16_t type, uint32_t value);
    void setData(uint16_t type, Bytes data);

    // The wire form, or none when an attribute has no value.
    std::optional<Bytes> serializedData() const;
    // A message, or none: shorter than 20 bytes, an announced length above 1400, or no
    // well-formed attribute. Attributes are read until one is malformed; the rest is ignored.
    static std::optional<StunMessage> readFromData(std::span<const uint8_t> data);

    // The answer to this request: type + 0x0100, the same cookie and transaction id, the
    // request's Username and Password when present, and MappedAddr `address`.
    StunMessage responseMessageFor(const SocketAddress& address) const;

    // The same cookie and transaction id: an answer matches its request.
    bool isEqualToMessage(const StunMessage& other) const {
        return stunCookie_ == other.stunCookie_ && transactionid_ == other.transactionid_;
    }

    static std::string_view stunMessageTypeString(uint16_t type);
    std::string_view stunMessageTypeString() const { return stunMessageTypeString(type_); }
    std::string description() const;
    std::string debugDescription() const;

private:
    uint16_t type_ = 0;
    uint32_t stunCookie_ = kDefaultCookie;
    std::vector<StunAttribute> attrs_;
    Bytes transactionid_;
};

}  // namespace qv
