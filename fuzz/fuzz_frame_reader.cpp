// Feeds arbitrary bytes to the frame reader of the service connection, cut into chunks whose
// size the first byte chooses. Every frame read must encode back to exactly the bytes it was
// read from, and a malformed header must stop the reader for good.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "session/QvrnFrame.h"
#include "session/QvrnFrameReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace qv;
    if (size == 0) return 0;
    const std::size_t chunk = data[0] % 32 + 1;
    std::span<const uint8_t> wire(data + 1, size - 1);

    QvrnFrameReader reader;
    std::size_t position = 0;
    std::size_t frameStart = 0;
    while (position < wire.size()) {
        std::span<const uint8_t> input = wire.subspan(position, std::min(chunk, wire.size() - position));
        while (!input.empty()) {
            auto step = reader.consume(input);
            input = input.subspan(step.consumed);
            position += step.consumed;
            if (step.status == QvrnFrameReader::Status::malformed) {
                if (QvrnFrame::dataHeader(wire.subspan(frameStart, QvrnFrame::kHeaderSize))) std::abort();
                if (reader.consume(wire.subspan(position)).status != QvrnFrameReader::Status::malformed) std::abort();
                return 0;
            }
            if (step.status == QvrnFrameReader::Status::frame) {
                const QvrnFrameHeader header = reader.header();
                Bytes payload = reader.takePayload();
                auto encoded =
                    QvrnFrame::dataForMessage(header.messageType, header.callType, header.invocationId, payload);
                auto original = wire.subspan(frameStart, position - frameStart);
                if (!encoded || !std::equal(encoded->begin(), encoded->end(), original.begin(), original.end())) {
                    std::abort();
                }
                frameStart = position;
            }
        }
    }
    return 0;
}
