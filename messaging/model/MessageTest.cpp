#include "messaging/model/Message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "messaging/model/MessageTransfer.h"
#include "messaging/model/MessagingContext.h"
#include "messaging/model/RecentDisplay.h"
#include "messaging/model/UnreadCounters.h"
#include "messaging/testing/MessagingFixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::MessagingFixture;

class MessageTest : public MessagingFixture {};

TEST_F(MessageTest, TheSectionerIsTheQuarterHourSince2001) {
    struct Case { int64_t seconds; uint64_t sectioner; };
    const Case cases[] = {{0, 0}, {978307200, 0}, {978307200 + 899, 0}, {978307200 + 900, 1}, {1765790000, 874980}};
    for (const Case& c : cases) {
        EXPECT_EQ(Message::sectionerFor(platform::Value::Date(std::chrono::seconds(c.seconds))), c.sectioner) << c.seconds;
    }
}

TEST_F(MessageTest, TheUpsertKeepsOneRowPerIdAndItsFirstSection) {
    auto first = receive("<m id=\"A\" from=\"+15550001\" unread=\"1\" timestamp=\"1765790000000\"><body>hi</body></m>");
    ASSERT_TRUE(first && first->isNewlyCreated());
    const uint64_t section = first->sectioner();
    auto again = receive("<m id=\"A\" from=\"+15550001\" unread=\"0\" timestamp=\"1765793600000\"><body>changed</body></m>");
    EXPECT_EQ(again, first);
    EXPECT_FALSE(again->isNewlyCreated());
    EXPECT_EQ(again->timestamp(), platform::Value::Date(1765793600000ms));
    EXPECT_EQ(again->sectioner(), section);
    EXPECT_EQ(again->bodyText(), "hi");
    EXPECT_TRUE(again->unread());
    EXPECT_EQ(Message::messages(*context)->size(), 1u);
}

TEST_F(MessageTest, AnEchoTurnsASendingMessageIntoASentOne) {
    auto sent = MessageTransfer::sendMessageTo(*context, *phone, "hello", nullptr);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->type(), MessageType::SENDING);
    EXPECT_EQ(stream.lastSent(), "<send-message id=\"" + sent->guid() +
                                     "\" to=\"+15551234567\"><body>hello</body></send-message>");
    receive("<m id=\"" + sent->guid() + "\" direction=\"out\" to=\"+15551234567\" unread=\"1\"><body>hello</body></m>");
    EXPECT_EQ(sent->type(), MessageType::OUT);
    EXPECT_FALSE(sent->unread());
    EXPECT_EQ(sounds, (std::vector<std::string>{"sent.caf"}));
}

TEST_F(MessageTest, ServiceSendersShareTheSystemChannelOutsideGroups) {
    auto alone = receive(std::string("<m id=\"A\" from=\"") + kService + "\"/>");
    auto inGroup = receive(std::string("<m id=\"B\" group-id=\"") + kGroup + "\" from=\"" + kService + "\"/>");
    EXPECT_EQ(alone->channelGuid(), MessagingContext::kSystemChannelGuid);
    EXPECT_EQ(inGroup->channelGuid(), kGroup);
}

TEST_F(MessageTest, SystemTextsFillOnlyTheFirstPlaceholder) {
    struct Case { std::string type, text, name, shown; };
    const Case cases[] = {
        {"6", "%@ joined", "Ann", "Ann joined"},
        {"6", "%@ and %@", "Ann", "Ann and %@"},
        {"6", "nobody", "Ann", "nobody"},
        {"6", "%@ left", "", " left"},
        {"0", "%@ stays", "Ann", "%@ stays"},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto message = insert("id" + std::to_string(++n), "+15550001", c.text);
        message->setValue(Message::kType, platform::Value(static_cast<int64_t>(std::stoi(c.type))));
        if (!c.name.empty()) message->setValue(Message::kRemoteName, platform::Value(c.name));
        EXPECT_EQ(message->tokenizedSystemMessageText(), c.shown) << c.text;
    }
}

TEST_F(MessageTest, APictureWithoutCaptionPreviewsWithItsTrailingBlank) {
    auto message = receive("<m id=\"P\" from=\"+15550001\"><body>\nhttp://qvrn.link/f.jpg\n</body></m>");
    EXPECT_EQ(message->recentBodyText(), "[picture] ");
}

TEST_F(MessageTest, SendErrorsAndIdReplacementsFindTheStoredMessage) {
    auto sent = MessageTransfer::sendMessageTo(*context, *phone, "x", nullptr);
    const std::string original = sent->guid();
    EXPECT_TRUE(Message::replaceGUIDString(*context, original, "SERVICE-1"));
    EXPECT_FALSE(Message::replaceGUIDString(*context, original, "SERVICE-2"));
    EXPECT_FALSE(Message::replaceGUIDString(*context, "SERVICE-1", "SERVICE-1"));
    Message::markAsSendErrorForGUID(*context, "SERVICE-1");
    EXPECT_EQ(sent->guid(), "SERVICE-1");
    EXPECT_EQ(sent->type(), MessageType::SENDERR);
}

TEST_F(MessageTest, AnUnansweredSendEndsInErrAndTheWireNeverSeesWhatXmlRefuses) {
    // A carriage return would arrive as a line feed, and U+FFFF would make the service's reader
    // refuse the element: the first goes as a reference, the second as U+FFFD.
    auto unanswered = MessageTransfer::sendMessageTo(*context, *phone, "a\r\nb\xEF\xBF\xBF", nullptr);
    EXPECT_EQ(stream.lastSent(), "<send-message id=\"" + unanswered->guid() +
                                     "\" to=\"+15551234567\"><body>a&#x0d;\nb\xEF\xBF\xBD</body></send-message>");
    EXPECT_EQ(unanswered->bodyText(), "a\r\nb\xEF\xBF\xBF");  // the user's own copy is kept as typed
    rt.advanceBy(30s);
    auto echoed = MessageTransfer::sendMessageTo(*context, *phone, "answered", nullptr);
    receive("<m id=\"" + echoed->guid() + "\" direction=\"out\" to=\"+15551234567\"><body>answered</body></m>");

    rt.advanceBy(std::chrono::seconds(MessageTransfer::kEchoTimeoutSeconds - 30) - 1ms);
    EXPECT_EQ(unanswered->type(), MessageType::SENDING);
    rt.advanceBy(1ms);
    EXPECT_EQ(unanswered->type(), MessageType::ERR);
    EXPECT_FALSE(context->awaitingEcho.count(unanswered->guid()));
    rt.advanceBy(60s);
    EXPECT_EQ(echoed->type(), MessageType::OUT);
    // A late echo still tells the truth.
    receive("<m id=\"" + unanswered->guid() + "\" direction=\"out\" to=\"+15551234567\"><body>x</body></m>");
    EXPECT_EQ(unanswered->type(), MessageType::OUT);
}

TEST_F(MessageTest, SendingWhileTheStreamIsDownEndsInErrWithNothingWritten) {
    stream.stream->connectionHadBeenClosed();
    auto sent = MessageTransfer::sendMessageTo(*context, *phone, "offline", nullptr);
    EXPECT_EQ(sent->type(), MessageType::ERR);
    EXPECT_EQ(stream.sentCount(), 0u);
    EXPECT_EQ(Message::messages(*context)->size(), 1u);
}

TEST_F(MessageTest, ClearingTheSystemConversationMarksEachServiceSenderOnce) {
    receive(std::string("<m id=\"A\" unread=\"1\" from=\"") + kService + "\"/>");
    receive(std::string("<m id=\"B\" unread=\"1\" from=\"") + kService + "\"/>");
    receive(std::string("<m id=\"C\" unread=\"1\" from=\"") + kOtherService + "\"/>");
    const std::size_t before = stream.sentCount();
    auto system = endpoint(MessagingContext::kSystemChannelGuid);
    Message::clearUnreadForEndpoint(*context, *system);
    auto sent = stream.sent();
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent[before], std::string("<mark-sms-read><guid>") + kService + "</guid></mark-sms-read>");
    EXPECT_EQ(sent[before + 1], std::string("<mark-sms-read><guid>") + kOtherService + "</guid></mark-sms-read>");
    auto all = Message::messages(*context);
    ASSERT_TRUE(all);
    for (const auto& message : *all) EXPECT_FALSE(message->unread());
    // Only outgoing messages unread: nothing to tell.
    insert("D", kService, "mine", MessageType::OUT)->setValue(Message::kUnread, platform::Value(true));
    Message::clearUnreadForEndpoint(*context, *system);
    EXPECT_EQ(stream.sentCount(), before + 2);
}

TEST_F(MessageTest, ABatchDeliveredLiveSignalsOnceAndACatchUpBatchStaysSilent) {
    stream.feed("<sms-messages initial=\"true\"><m id=\"A\" from=\"+15550001\" timestamp=\"1\"/>"
                "<m id=\"B\" from=\"+15550001\" timestamp=\"2\"/></sms-messages>");
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(announced.empty());
    stream.feed("<sms-messages><m id=\"C\" from=\"+15550001\" timestamp=\"3\"/></sms-messages>");
    stream.feed("<sms-messages><m id=\"C\" from=\"+15550001\" timestamp=\"3\"/></sms-messages>");
    EXPECT_EQ(sounds, (std::vector<std::string>{"received.caf"}));
    EXPECT_EQ(announced, (std::vector<std::string>{"C"}));
    EXPECT_EQ(Message::messages(*context)->size(), 3u);
}

}  // namespace
}  // namespace qv
