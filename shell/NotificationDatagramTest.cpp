/*
 * Feeds literal datagrams to `NotificationDatagram::read` and checks the message or the refusal
 * that comes back. Pushes are checked down to the content built from their JSON, taps for their
 * two words, and a table pairs malformed datagrams with the exact reason expected. The reasons are
 * compared as whole strings, so a change of wording in `read`, or in the payload reader whose
 * reason it appends, has to be made here too.
 */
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
    // `get_if` gives null for a tap, so a message of the wrong kind stops the test here instead of
    // being dereferenced.
    ASSERT_TRUE(push);
    EXPECT_EQ(push->identifier, "msg-7");
    EXPECT_EQ(push->content.title, "Ann");
    EXPECT_EQ(push->content.subtitle, "To You");
    EXPECT_EQ(push->content.body, "Lunch?");
    EXPECT_EQ(push->content.sound, std::optional<std::string>("ding.caf"));
    EXPECT_EQ(push->content.categoryIdentifier, "incomingMessage");
    // "t" lies outside "aps", so finding it shows that the user info is the whole payload and not
    // just the part that is displayed.
    const platform::Value* code = push->content.userInfo.find("t");
    ASSERT_TRUE(code && code->asText());
    EXPECT_EQ(*code->asText(), "ms");
}

// Covers the short form of "alert". The title stays empty, and as the payload has no "sound", the
// optional stays unset.
TEST(NotificationDatagramTest, AnAlertThatIsATextIsTheBody) {
    const auto message = NotificationDatagram::read("push m.1\n{\"aps\":{\"alert\":\"Missed call\"},\"t\":\"m\"}");
    ASSERT_TRUE(message && std::holds_alternative<Push>(*message));
    const auto& content = std::get<Push>(*message).content;
    EXPECT_EQ(content.body, "Missed call");
    EXPECT_EQ(content.title, "");
    EXPECT_FALSE(content.sound);
}

// Reads the same tap with and without its closing line break; both must give the same two words.
TEST(NotificationDatagramTest, ATapNamesTheNotificationAndTheAction) {
    for (const char* datagram : {"tap msg-7 replyMessage", "tap msg-7 replyMessage\n"}) {
        const auto message = NotificationDatagram::read(datagram);
        ASSERT_TRUE(message && std::holds_alternative<Tap>(*message)) << datagram;
        EXPECT_EQ(std::get<Tap>(*message).identifier, "msg-7");
        EXPECT_EQ(std::get<Tap>(*message).action, "replyMessage");
    }
}

// Each refusal says why, for the log, naming only a well-formed identifier of the datagram.
TEST(NotificationDatagramTest, AnythingElseIsRefusedWithItsReason) {
    const std::string longName(NotificationDatagram::kMaxIdentifier + 1, 'a');
    // The "x" text alone is `kMaxBytes` long, so the datagram is over the limit by its framing.
    // The size is checked before the line is read, which is why the expected reason does not name
    // "a".
    const std::string bigPayload = "push a\n{\"x\":\"" + std::string(NotificationDatagram::kMaxBytes, 'y') + "\"}";
    struct Case { std::string datagram; std::string refusal; };
    for (const Case& c : {
             // The reason shows which check stopped the datagram. In "push a\r\n{}" the carriage
             // return stays on the line and makes the identifier "a\r", which is refused. In the
             // UTF-8 case the byte C3 opens a two-byte sequence that 28 cannot continue. "tap a
             // b;rm" fails on the semicolon in its action, before anything after the action is
             // looked at.
             Case{"", "an empty datagram"},
             Case{"push", "a push without a valid identifier"},
             Case{"push \n{}", "a push without a valid identifier"},
             Case{"push a b\n{}", "push \"a\" with more than an identifier on its line"},
             Case{"push a\n[1]", "push \"a\": its payload is not a JSON object"},
             Case{"push a\n{", "push \"a\": its payload is not JSON: cut short"},
             Case{"push a\n", "push \"a\": its payload is empty"},
             Case{"push a\n{\"t\":\"\xC3\x28\"}", "push \"a\": its payload is not UTF-8"},
             Case{"push ../x\n{}", "a push without a valid identifier"},
             Case{"push a\r\n{}", "a push without a valid identifier"},
             Case{"push " + longName + "\n{}", "a push without a valid identifier"},
             Case{bigPayload, "a datagram larger than " + std::to_string(NotificationDatagram::kMaxBytes) + " bytes"},
             Case{"tap a", "tap \"a\" without a valid action"},
             Case{"tap a b c", "tap \"a\" with more than its action"},
             Case{"tap a b\nmore", "tap \"a\" with more than its action"},
             Case{"tap a b;rm", "tap \"a\" without a valid action"},
             Case{"TAP a b", "a datagram that is neither a push nor a tap"},
             Case{"call a b", "a datagram that is neither a push nor a tap"},
         }) {
        // Fresh for each case, so a reason left by an earlier one cannot satisfy the comparison.
        std::string refusal;
        EXPECT_FALSE(NotificationDatagram::read(c.datagram, &refusal)) << c.datagram;
        EXPECT_EQ(refusal, c.refusal) << c.datagram;
    }
}

}  // namespace
}  // namespace qv
