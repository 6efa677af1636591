#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/Bytes.h"

namespace qv {

// Reads big-endian numbers and byte runs from a datagram, front to back. A read that needs
// more bytes than are left gives 0 (or none) and does not move. The reader looks at the bytes
// it was given and must not outlive them. One thread at a time.
class NetworkBufferReader {
public:
    explicit NetworkBufferReader(std::span<const uint8_t> data) : data_(data) {}
    static NetworkBufferReader readerFromData(std::span<const uint8_t> data) { return NetworkBufferReader(data); }

    std::size_t availableBytes() const { return data_.size() - pos_; }
    // The bytes from the read position on.
    std::span<const uint8_t> buf() const { return data_.subspan(pos_); }
    uint64_t position() const { return pos_; }

    uint8_t readUInt8();
    uint16_t readUInt16();
    uint32_t readUInt32();
    std::optional<Bytes> readDataOfLength(std::size_t length);

private:
    std::span<const uint8_t> data_;
    std::size_t pos_ = 0;
};

// Appends big-endian numbers and byte runs. One thread at a time.
class NetworkBufferWriter {
public:
    void writeUInt8(uint8_t value) { data_.push_back(value); }
    void writeUInt16(uint16_t value);
    void writeUInt32(uint32_t value);
    void writeData(std::span<const uint8_t> bytes) { data_.insert(data_.end(), bytes.begin(), bytes.end()); }
    // Overwrites two bytes at `offset` when they exist; otherwise nothing.
    void writeUInt16At(uint16_t value, std::size_t offset);

    const Bytes& data() const { return data_; }
    Bytes takeData() { return std::move(data_); }

private:
    Bytes data_;
};

}  // namespace qv
