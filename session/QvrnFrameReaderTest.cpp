/*
 * Feeds hand-written wire bytes to the frame reader and checks the frames, the failed state and
 * the waiting state. A shared helper cuts the bytes into chunks and calls the reader until each
 * chunk is used up, the way a connection would.
 */
#include "session/QvrnFrameReader.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A header and payload copied out together, because the reader reuses its own storage for the next
// frame.
struct Received {
    QvrnFrameHeader header;
    Bytes payload;
    bool operator==(const Received&) const = default;
};

// Feeds `wire` in chunks of `chunk` bytes; gives the frames read and whether a malformed
// header stopped the reader.
std::pair<std::vector<Received>, bool> readAll(const Bytes& wire, std::size_t chunk) {
    QvrnFrameReader reader;
    std::vector<Received> frames;
    for (std::size_t at = 0; at < wire.size(); at += chunk) {
        std::span<const uint8_t> input(wire.data() + at, std::min(chunk, wire.size() - at));
        // One chunk can hold several frames and a step ends at the first complete one, so the rest
        // is offered again.
        while (!input.empty()) {
            auto step = reader.consume(input);
            input = input.subspan(step.consumed);
            // Frames completed before the bad header are still returned.
            if (step.status == QvrnFrameReader::Status::malformed) return {frames, true};
            if (step.status == QvrnFrameReader::Status::frame) frames.push_back({reader.header(), reader.takePayload()});
            if (step.status == QvrnFrameReader::Status::needMore) {
                // Asking for more while input is left over would make this loop depend on bytes
                // the reader had skipped.
                EXPECT_TRUE(input.empty());
            }
        }
    }
    return {frames, false};
}

TEST(QvrnFrameReader, GivesTheSameFramesWhateverTheChunking) {
    // An acknowledgement, an invocation with a payload and an empty invocation, back to back.
    const Bytes wire{
        0x01, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x05, 0, 0, 0, 0,                    //
        0x00, 0xFC, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0x06, 0, 0, 0, 3, 'a', 'b', 'c',  //
        0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x07, 0, 0, 0, 0,
    };
    const std::vector<Received> expected{
        {{1, 2, 5, 0}, {}},
        {{0, -1012, 6, 3}, bytesOf("abc")},
        {{0, 0, 7, 0}, {}},
    };
    // The wire is 15 + 18 + 15 = 48 bytes. Chunks of 14 stop one byte short of the first header's
    // end, 15 end exactly on it, and 16 and 17 run into the next frame; 48 delivers everything at
    // once.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{14}, std::size_t{15}, std::size_t{16},
                              std::size_t{17}, wire.size()}) {
        auto [frames, malformed] = readAll(wire, chunk);
        EXPECT_FALSE(malformed) << chunk;
        EXPECT_EQ(frames, expected) << "chunk " << chunk;
    }
}

TEST(QvrnFrameReader, StopsForGoodAtAHeaderWithABadLength) {
    // A good frame, then a header announcing 0x7FFFFFFF bytes, then what would look like a ping.
    const Bytes wire{
        0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 1, 'x',           //
        0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x7F, 0xFF, 0xFF, 0xFF,  //
        0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0,
    };
    // The good frame takes 16 bytes, so a chunk of 20 also carries the first 4 bytes of the bad
    // header, which is then completed by the second chunk.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{20}, wire.size()}) {
        auto [frames, malformed] = readAll(wire, chunk);
        EXPECT_TRUE(malformed) << chunk;
        ASSERT_EQ(frames.size(), 1u) << chunk;
        EXPECT_EQ(frames[0].payload, bytesOf("x"));
    }

    QvrnFrameReader reader;
    // Skips the good frame and passes just the 15 bytes of the bad header. Its length is positive
    // as a signed number, so it is the upper limit that rejects it.
    auto step = reader.consume(std::span(wire).subspan(16, 15));
    EXPECT_EQ(step.status, QvrnFrameReader::Status::malformed);
    EXPECT_TRUE(reader.isFailed());
    // These bytes are a well-formed empty frame, yet the reader stays failed, since frame
    // boundaries are lost after a bad length.
    EXPECT_EQ(reader.consume(std::span(wire).subspan(31)).status, QvrnFrameReader::Status::malformed);
}

TEST(QvrnFrameReader, WaitsForAPayloadAnnouncedLargerThanWhatArrived) {
    QvrnFrameReader reader;
    // The length 0x07FFFFFE is exactly the largest one accepted, so the header passes and the
    // reader waits for its payload.
    const Bytes header{0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x07, 0xFF, 0xFF, 0xFE};
    auto step = reader.consume(header);
    EXPECT_EQ(step.status, QvrnFrameReader::Status::needMore);
    EXPECT_EQ(step.consumed, header.size());
    EXPECT_TRUE(reader.isInsideFrame());
    // Seven bytes of a payload of over a hundred million leave the frame unfinished.
    EXPECT_EQ(reader.consume(bytesOf("partial")).status, QvrnFrameReader::Status::needMore);
}

}  // namespace
}  // namespace qv
