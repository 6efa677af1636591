#include "shell/NotificationDatagram.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace qv {
namespace {

using Push = NotificationDatagram::RemotePush;
using Tap = NotificationDatagram::Tap;

TEST(NotificationDatagramTest, ARemotePushShowsItsAlertAndKeepsThePayload) {
    const auto message = NotificationDatagram::read(
        "push msg-7\n{\"aps\":{\"alert\":{\"title\":\"Ann\",\"subtitle\":\"To You\",\"body\":\"Lunch?\"},\"sound\":\"ding.caf\","
        "\"category\":\"incomingMessage\"},\"t\":\"ms\",\"f\":\"+15550001001\"}");
    ASSERT_TRUE(message);
    const auto* push = std::get_if<Push>(&*message);
    ASSERT_TRUE(push);
    EXPECT_EQ(push->identifier, "msg-7");
    EXPECT_EQ(push->content.title, "Ann");
    EXPECT_EQ(push->content.subtitle, "To You");
    EXPECT_EQ(push->content.body, "Lunch?");
    EXPECT_EQ(push->content.sound, std::optional<std::string>("ding.caf"));
    EXPECT_EQ(push->content.categoryIdentifier, "incomingMessage");
    const platform::Value* code = push->content.userInfo.find("t");
    ASSERT_TRUE(code && code->asText());
    EXPECT_EQ(*code->asText(), "ms");
}

TEST(NotificationDatagramTest, AnAlertThatIsATextIsTheBody) {
    const auto message = NotificationDatagram::read("push m.1\n{\"aps\":{\"alert\":\"Missed call\"},\"t\":\"m\"}");
    ASSERT_TRUE(message && std::holds_alternative<Push>(*message));
    const auto& content = std::get<Push>(*message).content;
    EXPECT_EQ(content.body, "Missed call");
    EXPECT_EQ(content.title, "");
    EXPECT_FALSE(content.sound);
}

TEST(NotificationDatagramTest, ATapNamesTheNotificationAndTheAction) {
    for (const char* datagram : {"tap msg-7 replyMessage", "tap msg-7 replyMessage\n"}) {
        const auto message = NotificationDatagram::read(datagram);
        ASSERT_TRUE(message && std::holds_alternative<Tap>(*message)) << datagram;
        EXPECT_EQ(std::get<Tap>(*message).identifier, "msg-7");
        EXPECT_EQ(std::get<Tap>(*message).action, "replyMessage");
    }
}

TEST(NotificationDatagramTest, AnythingElseIsRefused) {
    const std::string longName(NotificationDatagram::kMaxIdentifier + 1, 'a');
    const std::string bigPayload = "push a\n{\"x\":\"" + std::string(NotificationDatagram::kMaxBytes, 'y') + "\"}";
    for (const std::string& datagram : {
             std::string(),
             std::string("push"),
             std::string("push \n{}"),
             std::string("push a b\n{}"),                // a word too many
             std::string("push a\n[1]"),                 // no object
             std::string("push a\n{"),                   // no JSON
             std::string("push ../x\n{}"),               // not an identifier
             std::string("push a\r\n{}"),
             "push " + longName + "\n{}",
             bigPayload,
             std::string("tap a"),                       // no action
             std::string("tap a b c"),
             std::string("tap a b\nmore"),
             std::string("tap a b;rm"),
             std::string("TAP a b"),
             std::string("call a b"),
         }) {
        EXPECT_FALSE(NotificationDatagram::read(datagram)) << datagram;
    }
}

}  // namespace
}  // namespace qv
