/*
 * Sends log lines through real pipes and checks what comes out. A reader thread collects the bytes
 * while the test thread or two writers send, since a full pipe blocks its writer. The write end
 * must be closed before the reader is joined, because the reader stops only at end of stream or on
 * an error.
 */
#include <array>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/WholeWrite.h"

namespace qv::platform {
namespace {

// Everything that arrives on the read end of `fds` until every writer has closed it.
std::string drain(int fd) {
    std::string all;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) return all;
        all.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

TEST(LogLine, LinesOfTwoWritersNeverCutIntoEachOther) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string received;
    std::thread reader([&] { received = drain(fds[0]); });
    // With a five-character prefix and the newline each line takes 186 bytes, under the 512 that
    // POSIX guarantees as the smallest atomic pipe write.
    const std::string first(180, 'a');
    const std::string second(180, 'b');
    constexpr int kLines = 3000;
    auto writer = [&](const std::string& prefix, const std::string& line) {
        for (int i = 0; i < kLines; ++i) ASSERT_TRUE(writeLogLine(fds[1], prefix, line));
    };
    std::thread one(writer, "one: ", first);
    std::thread two(writer, "two: ", second);
    one.join();
    two.join();
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);

    int ones = 0;
    int twos = 0;
    std::size_t start = 0;
    while (start < received.size()) {
        const auto end = received.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the last line has no newline";
        const std::string_view line(received.data() + start, end - start);
        if (line == "one: " + first) {
            ++ones;
        } else {
            ASSERT_EQ(line, "two: " + second);
            ++twos;
        }
        start = end + 1;
    }
    EXPECT_EQ(ones, kLines);
    EXPECT_EQ(twos, kLines);
}

TEST(LogLine, ALineLargerThanThePipeArrivesWhole) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string received;
    std::thread reader([&] { received = drain(fds[0]); });
    // These 1,048,576 characters exceed the usual pipe capacity, so they pass through only as the
    // reader drains them; the closing y shows that the tail arrived.
    std::string line(1 << 20, 'x');
    line.back() = 'y';
    EXPECT_TRUE(writeLogLine(fds[1], "big: ", line));
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(received, "big: " + line + "\n");
}

TEST(LogLine, ABadDescriptorIsReported) {
    EXPECT_FALSE(writeLogLine(-1, "gone: ", "line"));
}

}  // namespace
}  // namespace qv::platform
