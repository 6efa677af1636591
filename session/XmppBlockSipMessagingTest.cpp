/*
 * Feeds stream text to a handler and compares what reaches its `Links` with what is expected, and
 * in the other direction calls the request methods and compares the XML written to the stream. The
 * shared fixture records each call in plain fields. Tests that need different `Links` build a
 * second stream and handler and leave the fixture's own pair idle. A stream has to be made ready
 * before it is fed, and the batch tests drain the runtime before they look at results.
 */
#include "session/XmppBlockSipMessaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/testing/TestRuntime.h"
#include "session/EndpointRegistry.h"
#include "session/testing/FakeContactDirectory.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

// Two service ids that differ in kind only through the flag given when their endpoints are built.
constexpr const char* kGroup = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr const char* kUser = "5e6f7a8b-1111-4000-8000-00000000000b";

// `afterStored` stays empty here, so a batch raises the cut-off without waiting for a store.
class XmppBlockSipMessagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        XmppBlockSipMessaging::Links links;
        links.smsCutoff = [this]() -> std::optional<int64_t> { return cutoff; };
        // Mirrors the account's rule that a smaller value is ignored, but counts the call either
        // way: 100 against 5000 leaves 5000 and still adds one to `cutoffWrites`.
        links.setSmsCutoff = [this](int64_t value) { cutoff = std::max(cutoff, value); ++cutoffWrites; };
        links.appendMessage = [this](const ZRStanza& message, int64_t timestamp, bool initial) {
            // The id is dereferenced without a check, so this link relies on the handler skipping
            // children that have no id.
            appended.push_back(*message.attributes().find("id") + "@" + std::to_string(timestamp) +
                               (initial ? " initial" : ""));
        };
        links.markAsSendError = [this](const std::string& id) { sendErrors.push_back(id); };
        links.replaceId = [this](const std::string& from, const std::string& to) { replaced.push_back(from + ">" + to); };
        handler = QVRNStanzaHandler::initWithStream<XmppBlockSipMessaging>(under.stream, rt.center, links);
        token = rt.center.addObserver(XmppBlockSipMessaging::kDidAppendNotification, nullptr,
                                      [this](const platform::Notification&) { ++didAppend; });
    }

    // Declared first because the stream under test is built from its runtime and, members being
    // destroyed in reverse order, must go before it.
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<XmppBlockSipMessaging> handler;
    platform::ObserverToken token;
    // The starting point for the cut-off tests: 7000 or 9000 must raise it and 100 must not.
    int64_t cutoff = 5000;
    int cutoffWrites = 0;
    int didAppend = 0;
    std::vector<std::string> appended, sendErrors, replaced;
};

TEST_F(XmppBlockSipMessagingTest, ReadsABatchRaisingTheCutoffAndSkippingMessagesWithoutId) {
    under.makeReady();
    // The flag text " 0yes" counts as true because the blank and the zero are skipped before the
    // "y" is read. The last child shows that the element name does not matter and that a time of
    // "junk" reads as 0.
    under.feed("<sms-messages initial=\" 0yes\"><m id=\"a\" timestamp=\"7000\"/><m timestamp=\"9000\"/>"
               "<m id=\"\" timestamp=\"8000\"/><x id=\"b\" timestamp=\"junk\"/></sms-messages>");
    rt.runUntilIdle();
    EXPECT_EQ(appended, (std::vector<std::string>{"a@7000 initial", "b@0 initial"}));
    // The times are 7000, 9000, 8000 and 0. The largest belongs to a child that is not appended,
    // yet it sets the cut-off.
    EXPECT_EQ(cutoff, 9000);  // the child without an id still counts
    // One notification for the batch, although two messages were appended.
    EXPECT_EQ(didAppend, 1);
}

TEST_F(XmppBlockSipMessagingTest, AnEmptyBatchPostsNothingAndAnOlderBatchKeepsTheCutoff) {
    under.makeReady();
    under.feed("<sms-messages/>");
    under.feed("<sms-messages><m id=\"a\" timestamp=\"100\"/></sms-messages>");
    rt.runUntilIdle();
    // An empty batch reaches `setSmsCutoff` as well, so two batches give two calls. Neither value
    // exceeds 5000, so the cut-off stays.
    EXPECT_EQ(cutoffWrites, 2);
    EXPECT_EQ(cutoff, 5000);
    // Only the batch that appended a message is announced.
    EXPECT_EQ(didAppend, 1);
    EXPECT_EQ(appended, (std::vector<std::string>{"a@100"}));
}

TEST_F(XmppBlockSipMessagingTest, TheCutoffWaitsUntilTheBatchIsStored) {
    // Rebuilt with a store that commits only when told.
    std::vector<std::function<void()>> waiting;
    XmppBlockSipMessaging::Links links;
    links.smsCutoff = [this]() -> std::optional<int64_t> { return cutoff; };
    links.setSmsCutoff = [this](int64_t value) { cutoff = std::max(cutoff, value); };
    links.appendMessage = [this](const ZRStanza& message, int64_t, bool) { appended.push_back(*message.attributes().find("id")); };
    // Parks each task instead of running it, so the test decides when a batch counts as committed.
    links.afterStored = [&](std::function<void()> task) { waiting.push_back(std::move(task)); };
    testing::StreamUnderTest stream{rt.runtime};
    auto reader = QVRNStanzaHandler::initWithStream<XmppBlockSipMessaging>(stream.stream, rt.center, links);
    stream.makeReady();
    stream.feed("<sms-messages><m id=\"a\" timestamp=\"7000\"/></sms-messages>");
    // Arrives while the first batch is still waiting, so two tasks are pending at once.
    stream.feed("<sms-messages><m id=\"b\" timestamp=\"8000\"/></sms-messages>");
    rt.runUntilIdle();
    EXPECT_EQ(appended, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(cutoff, 5000);  // handed to the store, not yet in it
    ASSERT_EQ(waiting.size(), 2u);
    // Each task carries its own batch's time: the first gives 7000 although 8000 has already been
    // received.
    waiting[0]();
    EXPECT_EQ(cutoff, 7000);
    waiting[1]();
    EXPECT_EQ(cutoff, 8000);
}

TEST_F(XmppBlockSipMessagingTest, ABatchWithNoncharactersKeepsEveryMessage) {
    // U+FFFE and U+FFFF, raw or as references, would make the reader refuse the whole batch (and
    // the stream); each becomes U+FFFD and the other messages are untouched.
    std::vector<std::string> bodies;
    // Only `appendMessage` is set; the batches are still handed over with the cut-off links left
    // empty.
    XmppBlockSipMessaging::Links links;
    links.appendMessage = [&](const ZRStanza& message, int64_t, bool) {
        auto body = message.childByName("body");
        // A message without a body is recorded as "-", which keeps it apart from an empty body.
        bodies.push_back(body ? body->text().value_or("") : "-");
    };
    testing::StreamUnderTest stream{rt.runtime};
    auto reader = QVRNStanzaHandler::initWithStream<XmppBlockSipMessaging>(stream.stream, rt.center, links);
    stream.makeReady();
    // In message b, raw U+FFFF and the references for U+FFFE and U+FFFF all become U+FFFD. In c
    // the raw U+FFFE is replaced, but "&#xFFFF;" inside CDATA is ordinary text and stays. In d,
    // U+FFFD and U+FDD0 are characters XML allows, so they pass unchanged.
    stream.feed("<sms-messages><m id=\"a\" timestamp=\"1\"><body>first</body></m>"
                "<m id=\"b\" timestamp=\"2\"><body>x\xEF\xBF\xBFy&#xFFFE;z&#65535;</body></m>"
                "<m id=\"c\" timestamp=\"3\"><body><![CDATA[c\xEF\xBF\xBE&#xFFFF;]]></body></m>"
                "<m id=\"d\" timestamp=\"4\"><body>last \xEF\xBF\xBD\xEF\xB7\x90</body></m></sms-messages>");
    // A second batch shows that the stream can still be read after the first.
    stream.feed("<sms-messages><m id=\"e\" timestamp=\"5\"><body>next</body></m></sms-messages>");
    rt.runUntilIdle();
    EXPECT_EQ(bodies, (std::vector<std::string>{"first", "x\xEF\xBF\xBDy\xEF\xBF\xBDz\xEF\xBF\xBD",
                                                "c\xEF\xBF\xBD&#xFFFF;", "last \xEF\xBF\xBD\xEF\xB7\x90", "next"}));
}

TEST_F(XmppBlockSipMessagingTest, SendErrorsAndIdReplacementsGoToTheStore) {
    under.makeReady();
    // Each kind comes once complete and once with an attribute missing. The incomplete ones must
    // be dropped, not passed on with an empty id.
    under.feed("<message-send-error id=\"M1\"/><message-send-error/>"
               "<message-replace-id original-id=\"M1\" new-id=\"S9\"/><message-replace-id original-id=\"M2\"/>");
    EXPECT_EQ(sendErrors, (std::vector<std::string>{"M1"}));
    EXPECT_EQ(replaced, (std::vector<std::string>{"M1>S9"}));
}

TEST_F(XmppBlockSipMessagingTest, RequestsAreWrittenAsTheServiceReadsThem) {
    testing::FakeEndpointRegistry registry;
    auto phone = registry.tempContactEndpointForPhone("+15551234567");
    // The last argument decides the tag: true is written as "group", false as "guid".
    auto group = XmppQvrnGuidEndpoint::initWithGuidString(registry, kGroup, nullptr, true);
    auto user = XmppQvrnGuidEndpoint::initWithGuidString(registry, kUser, nullptr, false);
    under.makeReady();
    handler->deleteAllMessages();
    // The id holds a markup character, so the expected text shows it escaped as "&lt;".
    handler->deleteMessageByGuid("a<b");
    handler->deleteMessageForEndpoint(*phone);
    handler->markMessageAsReadForEndpont(*group);
    // A negative cut-off is written as it stands, not clamped to 0.
    handler->checkMessageWithCutoff(-12);
    handler->getOlderMessageByEndpoint(*user, 1765000000123);
    // Reading this element writes nothing: the expected list ends with the request before it.
    under.feed("<sms-message-notification><ignored/></sms-message-notification>");
    EXPECT_EQ(under.sent(), (std::vector<std::string>{
                                "<sms-delete-all/>",
                                "<sms-delete-message><guid>a&lt;b</guid></sms-delete-message>",
                                "<sms-delete><phone>+15551234567</phone></sms-delete>",
                                std::string("<mark-sms-read><group>") + kGroup + "</group></mark-sms-read>",
                                "<sms-sync cutoff=\"-12\"/>",
                                std::string("<get-older-messages cutoff=\"1765000000123\"><guid>") + kUser +
                                    "</guid></get-older-messages>",
                            }));
}

TEST_F(XmppBlockSipMessagingTest, TellsWhenTheStreamWasLostAndWhenItIsReadyAgain) {
    int lost = 0;
    XmppBlockSipMessaging::Links links;
    links.streamLost = [&] { ++lost; };
    testing::StreamUnderTest other{rt.runtime};
    auto watcher = QVRNStanzaHandler::initWithStream<XmppBlockSipMessaging>(other.stream, rt.center, links);
    other.makeReady();
    // The first time a stream becomes ready is not a loss, as no earlier connection could have
    // carried anything.
    EXPECT_EQ(lost, 0);
    other.stream->connectionHadBeenClosed();
    EXPECT_EQ(lost, 1);
    other.makeReady();  // ready again: what the old connection carried is lost too
    // One lost connection is reported twice, at the close and at the next ready, so whatever
    // receives `streamLost` must tolerate repeats.
    EXPECT_EQ(lost, 2);
}

TEST_F(XmppBlockSipMessagingTest, SendingIsRefusedWhileTheStreamIsNotReady) {
    EXPECT_FALSE(handler->sendSipMessage("<send-message/>"));
    // Unlike the other requests, a refused message is not held back for later, so the caller has
    // to send it again.
    EXPECT_EQ(under.sentCount(), 0u);
    under.makeReady();
    // Stays empty until the completion runs, so the final check also proves that it was called.
    std::optional<StreamWriteOutcome> outcome;
    EXPECT_TRUE(handler->sendSipMessage("<send-message/>", [&](StreamWriteOutcome o) { outcome = o; }));
    rt.runUntilIdle();
    EXPECT_EQ(under.lastSent(), "<send-message/>");
    EXPECT_EQ(outcome, StreamWriteOutcome::sent);
}

TEST(XmppBlockSipMessagingAttributes, ReadsLenientBooleansAndNumbers) {
    struct Case { std::optional<std::string> text; bool flag; int64_t number; };
    // "  007" skips blanks and zeros, meets 7 and is true. " -42x" and "+15" are false because a
    // sign is no accepted start, yet they read as -42 and 15. The twenty-digit texts are held at
    // the ends of the 64-bit range.
    const Case cases[] = {
        {std::nullopt, false, 0},   {"", false, 0},          {"true", true, 0},   {"Yes", true, 0},
        {"  007", true, 7},         {"000", false, 0},       {"false", false, 0}, {" -42x", false, -42},
        {"+15", false, 15},         {"99999999999999999999", true, INT64_MAX},    {"-99999999999999999999", false, INT64_MIN},
    };
    for (const Case& c : cases) {
        // Prints the text of a failing case, with "(none)" keeping a missing text apart from an
        // empty one.
        EXPECT_EQ(XmppBlockSipMessaging::attributeBool(c.text), c.flag) << c.text.value_or("(none)");
        EXPECT_EQ(XmppBlockSipMessaging::attributeInteger(c.text), c.number) << c.text.value_or("(none)");
    }
}

}  // namespace
}  // namespace qv
