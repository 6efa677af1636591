#pragma once

#include <cstdint>
#include <string>

#include "platform/Bytes.h"

namespace qv {

// One write a stream holds back until the service declares it ready: the payload and the
// operation code as given to the write. A write that carries an IQ request also keeps the
// request's id, so that the request can take it back when it times out. A plain value.
class QueuedDataWrite {
public:
    QueuedDataWrite(Bytes data, int8_t operation, std::string requestId = {})
        : data_(std::move(data)), operation_(operation), requestId_(std::move(requestId)) {}

    static QueuedDataWrite initWithData(Bytes data, int8_t operation) { return {std::move(data), operation}; }

    const Bytes& data() const { return data_; }
    void setData(Bytes data) { data_ = std::move(data); }
    Bytes takeData() { return std::move(data_); }
    int8_t operation() const { return operation_; }
    void setOperation(int8_t operation) { operation_ = operation; }
    // The id of the IQ request this write carries; empty for any other write.
    const std::string& requestId() const { return requestId_; }

private:
    Bytes data_;
    int8_t operation_;
    std::string requestId_;
};

}  // namespace qv
