#include "session/QvrnFrameReader.h"

#include <algorithm>

namespace qv {

namespace {
// A header may announce up to 128 MiB; memory follows the bytes that actually arrive, so a
// lying header costs no more than this up front.
constexpr std::size_t kInitialReserve = 64 * 1024;
}  // namespace

QvrnFrameReader::Step QvrnFrameReader::consume(std::span<const uint8_t> input) {
    if (failed_) return {Status::malformed, 0};
    if (complete_) {
        // The previous frame's payload was not taken; it is dropped.
        complete_ = false;
        payload_.clear();
    }

    std::size_t used = 0;
    if (!inPayload_) {
        std::size_t take = std::min(QvrnFrame::kHeaderSize - headerFill_, input.size());
        std::copy_n(input.begin(), take, headerBytes_.begin() + static_cast<std::ptrdiff_t>(headerFill_));
        headerFill_ += take;
        used += take;
        if (headerFill_ < QvrnFrame::kHeaderSize) return {Status::needMore, used};

        auto header = QvrnFrame::dataHeader(headerBytes_);
        headerFill_ = 0;
        if (!header) {
            failed_ = true;
            return {Status::malformed, used};
        }
        header_ = *header;
        payload_.clear();
        auto length = static_cast<std::size_t>(header_.payloadLength);
        if (input.size() - used >= length) {
            // The whole payload is at hand: one copy straight into its own buffer.
            auto start = input.begin() + static_cast<std::ptrdiff_t>(used);
            payload_.assign(start, start + static_cast<std::ptrdiff_t>(length));
            complete_ = true;
            return {Status::frame, used + length};
        }
        inPayload_ = true;
        payload_.reserve(std::min(length, kInitialReserve));
    }

    auto length = static_cast<std::size_t>(header_.payloadLength);
    std::size_t take = std::min(length - payload_.size(), input.size() - used);
    auto start = input.begin() + static_cast<std::ptrdiff_t>(used);
    payload_.insert(payload_.end(), start, start + static_cast<std::ptrdiff_t>(take));
    used += take;
    if (payload_.size() < length) return {Status::needMore, used};
    inPayload_ = false;
    complete_ = true;
    return {Status::frame, used};
}

Bytes QvrnFrameReader::takePayload() {
    complete_ = false;
    Bytes payload = std::move(payload_);
    payload_.clear();
    return payload;
}

}  // namespace qv
