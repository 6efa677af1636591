/*
 * Drives a main stream against a fake host that counts activations, deactivations and stream
 * errors. Text fed to the stream stands for what the service sends, including the connection
 * elements that open it or mark it as reconnecting. The cases follow how the stream's own `active`
 * state and the base's open state combine, and when the parser survives.
 */
#include "session/CommKitMainStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/TestRuntime.h"
#include "session/testing/FakeCommKitStreamHost.h"

namespace qv {
namespace {

using testing::FakeCommKitStreamHost;

class RecordingDelegate : public CommKitElementalStreamConnectivityDelegate {
public:
    void onStreamDisconnected(CommKitElementalStream&) override { ++disconnected; }
    int disconnected = 0;
};

class RecordingHandler : public CommKitElementalStreamStanzaDelegate {
public:
    // Keeps the names alone, which is enough to tell that a stanza was completed, how often and in
    // what order.
    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override { received.push_back(stanza->name()); }
    std::vector<std::string> received;
};

class CommKitMainStreamTest : public ::testing::Test {
protected:
    void feed(std::string_view text) { stream->received(2, bytesOf(text)); }

    // The runtime and host are declared before the stream because its initializer uses both, and
    // members are initialised in declaration order. The id source is the fixture's own, so no ids
    // are shared between tests.
    platform::testing::TestRuntime rt;
    std::shared_ptr<FakeCommKitStreamHost> host = std::make_shared<FakeCommKitStreamHost>();
    std::shared_ptr<CommKitMainStream> stream =
        CommKitMainStream::initWithMultiplexor(host, 0, nullptr, rt.runtime, std::make_shared<XmppIqIdSource>());
};

TEST_F(CommKitMainStreamTest, ConnectActivatesTheMultiplexorOnceUntilClosed) {
    EXPECT_TRUE(stream->connect());
    EXPECT_TRUE(stream->active());
    EXPECT_TRUE(stream->connect());  // open and active: succeeds without activating again
    EXPECT_EQ(host->activations, 1);

    stream->close();
    EXPECT_FALSE(stream->active());
    EXPECT_EQ(host->deactivations, 1);
    stream->close();  // not active: nothing
    EXPECT_EQ(host->deactivations, 1);

    // Closed while still open: refused until a reconnect clears `open`.
    EXPECT_FALSE(stream->connect());
    // The element clears the open state left over from the first connect, which is why the same
    // call that was refused just before now succeeds and activates a second time.
    feed("<connection state='reconnecting'/>");
    EXPECT_TRUE(stream->connect());
    EXPECT_EQ(host->activations, 2);
}

TEST_F(CommKitMainStreamTest, TellsDelegatesItIsGoneOnlyWhenClosedNeitherOpenNorActive) {
    auto delegate = std::make_shared<RecordingDelegate>();
    stream->addConnectivityDelegate(delegate);
    ASSERT_TRUE(stream->connect());
    stream->close();  // still open
    EXPECT_EQ(delegate->disconnected, 0);

    feed("<connection state='reconnecting'/>");
    ASSERT_TRUE(stream->connect());
    // This time the open state is cleared before the close, so the close finds the stream neither
    // open nor active and the delegate hears of it once.
    feed("<connection state='reconnecting'/>");
    stream->close();
    EXPECT_EQ(delegate->disconnected, 1);
}

TEST_F(CommKitMainStreamTest, FailureClosesTheStreamUnlessNotAuthorized) {
    struct Case {
        const char* failure;
        bool staysActive;
    };
    for (const Case c : {Case{"<failure><not-authorized/></failure>", true},
                         Case{"<failure><conflict/></failure>", false}, Case{"<failure/>", false}}) {
        // Clears the open state left by the previous case; otherwise `connect` would be refused
        // after the close at the end of the loop.
        stream->connectionHadBeenClosed();
        ASSERT_TRUE(stream->connect()) << c.failure;
        feed(c.failure);
        EXPECT_EQ(stream->active(), c.staysActive) << c.failure;
        if (!c.staysActive) stream->connectionHadBeenClosed();  // the parser was dropped anyway
        stream->close();
    }
}

TEST_F(CommKitMainStreamTest, FatalErrorsGoToTheMultiplexorWhileActive) {
    feed("</stream:stream>");  // not active: ignored
    EXPECT_EQ(host->streamErrors, 0);
    EXPECT_FALSE(stream->failureReason());

    ASSERT_TRUE(stream->connect());
    // The end tag does not match the open `b`, so the parser reports a fatal error. The stream
    // passes it to the host and records no failure reason of its own.
    feed("<a><b></a>");
    EXPECT_EQ(host->streamErrors, 1);
    EXPECT_FALSE(stream->failureReason());
    EXPECT_TRUE(stream->active());

    // The broken document is not carried into the next connection.
    auto handler = std::make_shared<RecordingHandler>();
    stream->addStanzaHandler(handler, "m");
    feed("<m/>");
    EXPECT_EQ(handler->received, std::vector<std::string>{"m"});
}

TEST_F(CommKitMainStreamTest, KeepsItsParserWhileTheConnectionDropsAndReturns) {
    auto handler = std::make_shared<RecordingHandler>();
    stream->addStanzaHandler(handler, "m");
    ASSERT_TRUE(stream->connect());
    host->setConnected(true);
    // The stanza is cut in two by the dropped connection: its start tag arrives before, its end
    // tag after. A single completed "m" shows that the same parser carried on.
    feed("<connection state='ready'/><m>");
    host->setConnected(false);
    EXPECT_FALSE(stream->isReady());
    host->setConnected(true);
    feed("</m>");
    EXPECT_EQ(handler->received, std::vector<std::string>{"m"});
}

TEST(CommKitMainStreamRelease, AReleasedActiveStreamDeactivatesTheMultiplexor) {
    platform::testing::TestRuntime rt;
    auto host = std::make_shared<FakeCommKitStreamHost>();
    auto stream = CommKitMainStream::initWithMultiplexor(host, 0, nullptr, rt.runtime, std::make_shared<XmppIqIdSource>());
    ASSERT_TRUE(stream->connect());
    // Drops the last reference without a `close`, so the deactivation counted below must come from
    // the destructor.
    stream.reset();
    EXPECT_EQ(host->deactivations, 1);
}

}  // namespace
}  // namespace qv
