/*
 * Checks the payload parser against a table of texts, then the whole path from a real UDP socket
 * to a registry's delegate. The second test needs the registry's delegate and push type set before
 * the loop runs, because the loop is what reads the datagrams and hands them on.
 */
#include "platform/calls/VoipPushSideChannel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/testing/RunLoopWait.h"

namespace qv::platform {
namespace {

TEST(VoipPushSideChannel, ReadsPayloadsOfKeyValueLines) {
    struct Case {
        std::string text;
        std::optional<std::map<std::string, std::string>> expected;
    };
    // An empty value is kept ("h=") but an empty key is not ("=x"), and one bad line refuses the
    // good lines before it too.
    const Case cases[] = {
        {"t=i\ninit=+15551230000\nh=n1.", std::map<std::string, std::string>{{"t", "i"}, {"init", "+15551230000"}, {"h", "n1."}}},
        {"t=ms\nh=", std::map<std::string, std::string>{{"t", "ms"}, {"h", ""}}},
        {"init=a=b", std::map<std::string, std::string>{{"init", "a=b"}}},  // split at the first "="
        {"", std::nullopt},
        {"t=i\n=x", std::nullopt},
        {"no value line", std::nullopt},
        {std::string(VoipPushSideChannel::kMaxPayload + 1, 'a'), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto payload = parseVoipPushPayload(c.text);
        // Stops the test when only one side has a value, so the dereferences below never meet an
        // empty optional.
        ASSERT_EQ(payload.has_value(), c.expected.has_value()) << c.text;
        if (!payload) continue;
        std::map<std::string, std::string> read;
        for (const auto& [key, value] : *payload->asMap()) read[key] = *value.asText();
        EXPECT_EQ(read, *c.expected) << c.text;
    }
}

class Recorder : public PKPushRegistryDelegate {
public:
    void didUpdatePushCredentials(const Bytes&, PKPushType) override {}
    void didInvalidatePushToken(PKPushType) override {}
    void didReceiveIncomingPush(const Value& payload, PKPushType) override { pushes.push_back(payload); }
    std::vector<Value> pushes;
};

TEST(VoipPushSideChannel, DeliversADatagramOnLoopbackAsAPush) {
    RunLoop loop;
    PushKitSystem system;
    PKPushRegistry registry(system);
    auto recorder = std::make_shared<Recorder>();
    registry.setDelegate(recorder);
    registry.setDesiredPushTypes({PKPushType::voIP});
    // Port 0 lets the system pick a free port, so the test cannot clash with one in use; `port()`
    // must then tell the real number.
    auto channel = VoipPushSideChannel::open(loop, system, 0);
    ASSERT_TRUE(channel);
    ASSERT_NE(channel->port(), 0);

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(channel->port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The datagram without "=" goes first: were it delivered, it would be `pushes[0]` and the
    // checks below would fail.
    for (std::string_view datagram : {std::string_view("broken"), std::string_view("t=i\ninit=+15551230000")}) {
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    ::close(fd);
    ASSERT_TRUE(testing::runLoopUntil(loop, [&] { return !recorder->pushes.empty(); }));
    ASSERT_EQ(recorder->pushes.size(), 1U);
    EXPECT_EQ(recorder->pushes[0].find("init")->textOr(""), "+15551230000");
}

}  // namespace
}  // namespace qv::platform
