/*
 * Converts between numbers and network byte order one byte at a time, so the host's own byte order
 * and alignment don't matter. The reader checks the full size before it moves, so a caller who
 * must tell a real 0 from a short datagram has to check availableBytes() first.
 */
#include "media/ice/NetworkBuffer.h"

namespace qv {

uint8_t NetworkBufferReader::readUInt8() {
    if (availableBytes() < 1) return 0;
    return data_[pos_++];
}

uint16_t NetworkBufferReader::readUInt16() {
    if (availableBytes() < 2) return 0;
    auto value = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return value;
}

uint32_t NetworkBufferReader::readUInt32() {
    if (availableBytes() < 4) return 0;
    // Each byte is widened before the shift, as a byte of 0x80 or more shifted by 24 would
    // overflow a signed int.
    uint32_t value = (uint32_t{data_[pos_]} << 24) | (uint32_t{data_[pos_ + 1]} << 16) |
                     (uint32_t{data_[pos_ + 2]} << 8) | uint32_t{data_[pos_ + 3]};
    pos_ += 4;
    return value;
}

std::optional<Bytes> NetworkBufferReader::readDataOfLength(std::size_t length) {
    if (availableBytes() < length) return std::nullopt;
    auto run = data_.subspan(pos_, length);
    pos_ += length;
    return Bytes(run.begin(), run.end());
}

void NetworkBufferWriter::writeUInt16(uint16_t value) {
    data_.push_back(static_cast<uint8_t>(value >> 8));
    data_.push_back(static_cast<uint8_t>(value));
}

void NetworkBufferWriter::writeUInt32(uint32_t value) {
    // The shift is signed so that the loop can end at -8; 0x01020304 is appended as 1, 2, 3, 4.
    for (int shift = 24; shift >= 0; shift -= 8) data_.push_back(static_cast<uint8_t>(value >> shift));
}

void NetworkBufferWriter::writeUInt16At(uint16_t value, std::size_t offset) {
    if (offset + 2 > data_.size()) return;
    data_[offset] = static_cast<uint8_t>(value >> 8);
    data_[offset + 1] = static_cast<uint8_t>(value);
}

}  // namespace qv
