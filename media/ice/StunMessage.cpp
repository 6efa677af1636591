/*
 * Builds STUN and relay messages and converts them to and from their wire bytes. The typed setters
 * and the parser both put attributes in through addAttribute, which keeps one per type; the order
 * of the list is the order on the wire. serializedData leaves the length open until the attributes
 * are written, and readFromData reads the header and then attributes until one cannot be read.
 * responseMessageFor starts from a request's cookie and transaction id, which is what
 * isEqualToMessage pairs the two by.
 */
#include "media/ice/StunMessage.h"

#include "foundation/TextExtensions.h"
#include "media/ice/NetworkBuffer.h"

namespace qv {

StunMessage::StunMessage() : transactionid_(bytesOf(randomStringOfLength(kTransactionIdLength))) {}

StunMessage StunMessage::messageWithType(uint16_t type) {
    StunMessage message;
    message.type_ = type;
    return message;
}

StunMessage::StunMessage(uint16_t type, uint32_t cookie, Bytes transactionId)
    : type_(type), stunCookie_(cookie), transactionid_(std::move(transactionId)) {}

void StunMessage::addAttribute(StunAttribute attribute) {
    for (auto& existing : attrs_) {
        if (existing.type() == attribute.type()) {
            // Assigning in place keeps the attribute's position on the wire.
            existing = std::move(attribute);
            return;
        }
    }
    attrs_.push_back(std::move(attribute));
}

const StunAttribute* StunMessage::operator[](uint16_t type) const {
    for (const auto& attribute : attrs_) {
        // The pointer refers into attrs_, so a later addAttribute may leave it dangling or change
        // what it points to.
        if (attribute.type() == type) return &attribute;
    }
    return nullptr;
}

void StunMessage::setAddress(uint16_t type, const SocketAddress& address) {
    StunAttribute attribute(type);
    // An address of no family leaves the value empty; the attribute is still added, and
    // serializedData then gives none.
    attribute.setAddr(address);
    addAttribute(std::move(attribute));
}

void StunMessage::setString(uint16_t type, std::string_view text) {
    StunAttribute attribute(type);
    attribute.setString(text);
    addAttribute(std::move(attribute));
}

void StunMessage::setUInt32(uint16_t type, uint32_t value) {
    StunAttribute attribute(type);
    attribute.setUInt32(value);
    addAttribute(std::move(attribute));
}

void StunMessage::setData(uint16_t type, Bytes data) {
    StunAttribute attribute(type);
    attribute.setData(std::move(data));
    addAttribute(std::move(attribute));
}

std::optional<Bytes> StunMessage::serializedData() const {
    NetworkBufferWriter writer;
    writer.writeUInt16(type_);
    // Holds the place of the length, which is known only after the attributes are written.
    writer.writeUInt16(0);
    writer.writeUInt32(stunCookie_);
    writer.writeData(transactionid_);
    uint32_t length = 0;
    for (const auto& attribute : attrs_) {
        if (!attribute.writeTo(writer)) return std::nullopt;
        // Each attribute adds its type and length fields, 4 bytes, so a 2-byte value counts 6.
        length += static_cast<uint32_t>(attribute.data().size()) + 4;
    }
    // The length sits at offset 2, after the 2-byte type, and leaves out the 20-byte header.
    writer.writeUInt16At(static_cast<uint16_t>(length % 65536), 2);
    return writer.takeData();
}

std::optional<StunMessage> StunMessage::readFromData(std::span<const uint8_t> data) {
    if (data.size() < kHeaderLength) return std::nullopt;
    NetworkBufferReader reader(data);
    const uint16_t type = reader.readUInt16();
    const uint16_t length = reader.readUInt16();
    const uint32_t cookie = reader.readUInt32();
    auto transaction = reader.readDataOfLength(kTransactionIdLength);
    if (length > kMaxAnnouncedLength || !transaction) return std::nullopt;
    // The announced length does not bound the loop below; it runs until the reader yields no
    // attribute, and repeated types collapse into one.
    StunMessage message(type, cookie, std::move(*transaction));
    while (auto attribute = StunAttribute::attributeFromReader(reader)) message.addAttribute(std::move(*attribute));
    if (message.attrs_.empty()) return std::nullopt;
    return message;
}

StunMessage StunMessage::responseMessageFor(const SocketAddress& address) const {
    // Type 0x0001 becomes 0x0101 and 0x0003 becomes 0x0103; the cast is there because the sum is
    // an int.
    StunMessage response(static_cast<uint16_t>(type_ + 0x0100), stunCookie_, transactionid_);
    if (const auto* username = (*this)[StunAttribute::kUsername]) response.addAttribute(*username);
    if (const auto* password = (*this)[StunAttribute::kPassword]) response.addAttribute(*password);
    response.setAddress(StunAttribute::kMappedAddr, address);
    return response;
}

std::string_view StunMessage::stunMessageTypeString(uint16_t type) {
    switch (type) {
        case kBindingRequest: return "Binding Request";
        case kBindingResponse: return "Binding Response";
        case kErrorResponse: return "Error Response";
        case kSharedSecretRequest: return "Shared Secret Request";
        case kSharedSecretResponse: return "Shared Secret Response";
        case kSharedSecretErrorResponse: return "Shared Secret Error Response";
        // Type 0 is what a default-constructed message has.
        case 0x0000:
        case kAllocateRequest: return "Allocate Request";
        case kAllocateResponse: return "Allocate Response";
        case kAllocateErrorResponse: return "Allocate Error Response";
        case kSendRequest: return "Send Request";
        case kSendResponse: return "Send Response";
        case kSendErrorResponse: return "Send Error Response";
        case kDataIndication: return "Data Indication";
        default: return "Unknown";
    }
}

std::string StunMessage::description() const {
    return "'" + std::string(stunMessageTypeString()) + "' - [" + std::to_string(attrs_.size()) + " attrs]";
}

std::string StunMessage::debugDescription() const {
    std::string out = "'" + std::string(stunMessageTypeString()) + "' - " + std::to_string(attrs_.size()) + " attrs\n";
    out += "[Cookie: " + std::to_string(stunCookie_) + "]\n";
    out += "[TransactionId: " + textOf(transactionid_) + "]\n";
    for (const auto& attribute : attrs_) {
        out += "[" + std::string(attribute.typeString()) + ": " + attribute.description() + "]\n";
    }
    return out;
}

}  // namespace qv
