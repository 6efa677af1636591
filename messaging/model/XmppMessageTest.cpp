#include "messaging/model/XmppMessage.h"

#include <gtest/gtest.h>

#include <chrono>

#include "session/EndpointRegistry.h"
#include "session/testing/FakeContactDirectory.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "messaging/testing/StanzaText.h"

namespace qv {
namespace {

constexpr const char* kGroup = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr const char* kService = "5e6f7a8b-1111-4000-8000-00000000000b";
const platform::Value::Date kWhen{std::chrono::milliseconds(1765790000123)};

// The first element of `xml`, as the stream hands it over.
std::shared_ptr<ZRStanza> element(const std::string& xml) { return testing::stanzaOf(xml); }

TEST(XmppMessageTest, ReadsAReceivedElement) {
    struct Case {
        std::string xml;
        MessageType type;
        std::string fromto, text, endpoint;
        std::optional<std::string> group, url, name;
        bool unread;
    };
    const Case cases[] = {
        {"<m id=\"A\" from=\"+15550001\" to=\"+15550002\" unread=\"1\"><body>hi</body></m>", MessageType::IN,
         "+15550001", "hi", "+15550001", std::nullopt, std::nullopt, std::nullopt, true},
        {"<m id=\"A\" direction=\"OUT\" to=\"+15550002\"><body/></m>", MessageType::IN, "+15550002", "", "+15550002",
         std::nullopt, std::nullopt, std::nullopt, false},
        {"<m id=\"A\" direction=\"out\" to=\"+15550002\" group-id=\"G\" remote-name=\"Ann\"><body>http://qvrn.link/f1.jpg</body></m>",
         MessageType::OUT, "+15550002", "", "G", "G", "https://attachments.vormelian.com/f1.jpg", "Ann", false},
        {"<m id=\"A\" from=\"x\"><body>http://qvrn.link/f.gif\ncaption http://qvrn.link/g</body></m>", MessageType::IN,
         "x", "caption http://qvrn.link/g", "x", std::nullopt, "https://attachments.vormelian.com/f.gif",
         std::nullopt, false},
        {"<m id=\"A\" from=\"x\"><body>see http://qvrn.link/ and more</body></m>", MessageType::IN, "x",
         "see http://qvrn.link/ and more", "x", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        auto parsed = element(c.xml);
        ASSERT_TRUE(parsed) << c.xml;
        auto message = XmppMessage::initFromStanza(*parsed, kWhen, nullptr);
        ASSERT_TRUE(message) << c.xml;
        EXPECT_EQ(message->uid, "A");
        EXPECT_EQ(message->type, c.type) << c.xml;
        EXPECT_EQ(message->fromto, c.fromto) << c.xml;
        EXPECT_EQ(message->text, c.text) << c.xml;
        EXPECT_EQ(message->endpoint(), c.endpoint) << c.xml;
        EXPECT_EQ(message->groupGUID, c.group) << c.xml;
        EXPECT_EQ(message->attachmentRemoteURL, c.url) << c.xml;
        EXPECT_EQ(message->remoteName, c.name) << c.xml;
        EXPECT_EQ(message->isUnread, c.unread) << c.xml;
        EXPECT_EQ(message->timestamp, kWhen);
    }
    EXPECT_FALSE(XmppMessage::initFromStanza(*element("<m id=\"\" from=\"x\"/>"), kWhen, nullptr));
    EXPECT_FALSE(XmppMessage::initFromStanza(*element("<m from=\"x\"/>"), kWhen, nullptr));
}

TEST(XmppMessageTest, AServiceSenderOutsideAGroupIsAServiceMessage) {
    auto alone = XmppMessage::initFromStanza(*element(std::string("<m id=\"A\" from=\"") + kService + "\"/>"), kWhen, nullptr);
    auto inGroup = XmppMessage::initFromStanza(
        *element(std::string("<m id=\"A\" group-id=\"G\" from=\"") + kService + "\"/>"), kWhen, nullptr);
    EXPECT_TRUE(alone->isServiceMessage());
    EXPECT_FALSE(inGroup->isServiceMessage());
}

TEST(XmppMessageTest, WritesTheSendMessageElement) {
    testing::FakeEndpointRegistry registry;
    auto phone = registry.tempContactEndpointForPhone("+15551234567");
    auto group = XmppQvrnGuidEndpoint::initWithGuidString(registry, kGroup, nullptr, true);

    auto text = XmppMessage::initOutgoingMessageFor(*phone, "a & <b>", kWhen);
    EXPECT_EQ(text.type, MessageType::SENDING);
    ASSERT_EQ(text.uid.size(), 36u);
    EXPECT_EQ(text.uid, [&] { std::string upper = text.uid; for (auto& c : upper) c = static_cast<char>(std::toupper(c)); return upper; }());
    EXPECT_EQ(text.sendMessageStanzaString(), "<send-message id=\"" + text.uid +
                                                  "\" to=\"+15551234567\"><body>a &amp; &lt;b&gt;</body></send-message>");

    auto toGroup = XmppMessage::initOutgoingMessageFor(*group, "", kWhen);
    toGroup.remoteName = "Tom & \"Jerry\"";
    EXPECT_EQ(toGroup.groupGUID, kGroup);
    EXPECT_EQ(toGroup.sendMessageStanzaString(),
              "<send-message id=\"" + toGroup.uid + "\" to=\"" + kGroup + "\" group-id=\"" + kGroup +
                  "\" remote-name=\"Tom &amp; &quot;Jerry&quot;\"><body></body></send-message>");

    // Ids from outside are escaped too: they cannot add attributes.
    toGroup.uid = "X\" evil=\"1";
    EXPECT_EQ(toGroup.sendMessageStanzaString()->find("evil=\"1\""), std::string::npos);
    toGroup.uid.clear();
    EXPECT_FALSE(toGroup.sendMessageStanzaString());
}

TEST(XmppMessageTest, APictureTravelsAsALinkBeforeTheCaption) {
    EXPECT_EQ(XmppMessage::xmppBodyForAttachmentRemoteURL("", std::string("f.jpg")), "http://qvrn.link/f.jpg");
    EXPECT_EQ(XmppMessage::xmppBodyForAttachmentRemoteURL("hi", std::string("f.jpg")), "http://qvrn.link/f.jpg\nhi");
    EXPECT_EQ(XmppMessage::xmppBodyForAttachmentRemoteURL("hi", std::nullopt), "hi");
}

}  // namespace
}  // namespace qv
