#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Bytes.h"

namespace qv {

// What became of one write of a stream: handed to the connection, or dropped without being sent
// (refused, or held back and then dropped at the stream's bounds).
enum class StreamWriteOutcome {
    sent = 0,
    dropped = 1,
};

// Told once what became of a write, on the main queue after the write call has returned.
using StreamWriteCompletion = std::function<void(StreamWriteOutcome)>;

// One write a stream holds back until the service declares it ready: the payload and the
// operation code as given to the write, and the writer's completion. A write that carries an IQ
// request also keeps the request's id, so that the request can take it back when it times out.
// A plain value.
class QueuedDataWrite {
public:
    QueuedDataWrite(Bytes data, int8_t operation, std::string requestId = {}, StreamWriteCompletion completion = {})
        : data_(std::move(data)), operation_(operation), requestId_(std::move(requestId)),
          completion_(std::move(completion)) {}

    static QueuedDataWrite initWithData(Bytes data, int8_t operation) { return {std::move(data), operation}; }

    const Bytes& data() const { return data_; }
    void setData(Bytes data) { data_ = std::move(data); }
    Bytes takeData() { return std::move(data_); }
    int8_t operation() const { return operation_; }
    void setOperation(int8_t operation) { operation_ = operation; }
    // The id of the IQ request this write carries; empty for any other write.
    const std::string& requestId() const { return requestId_; }
    StreamWriteCompletion takeCompletion() { return std::move(completion_); }

private:
    Bytes data_;
    int8_t operation_;
    std::string requestId_;
    StreamWriteCompletion completion_;
};

}  // namespace qv
