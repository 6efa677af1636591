// What others send that the store must take as it is, in the launched app against the local
// service: a message under an id the store holds already is kept beside it, never over it; a group
// whose member list repeats members shows each once; a text with no body keeps its list row in
// order on every screen size.
// Each case is read again from the store after a relaunch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "apps/quenvora/testing/ScreenSizes.h"
#include "foundation/DateExtensions.h"
#include "foundation/XmlEscaping.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/screens/ChatMessageCell.h"
#include "messaging/screens/MessageGroupInfoViewController.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "session/ChatUniverse.h"
#include "session/XmppGroupMember.h"
#include "shell/App.h"
#include "tools/LocalGroups.h"
#include "tools/LocalMessaging.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

class StoredMessagesTest : public testing::LaunchedAppFixture {
protected:
    explicit StoredMessagesTest(DeviceInfo device = {}) : LaunchedAppFixture("stored-messages", std::move(device)) {}

    // The service's connection of the phone's account.
    std::shared_ptr<LocalService::Connection> phoneConnection() {
        const std::string username = delegate->app().hub()->account()->accountUsername();
        for (const auto& connection : service->connections()) {
            if (connection->isOpen() && connection->login() && connection->login()->username == username) return connection;
        }
        return nullptr;
    }
    // One received message as the service writes it, stamped on the test's clock.
    std::string element(const std::string& id, const std::string& from, const std::string& body,
                        const std::optional<std::string>& group = std::nullopt) {
        std::string xml = "<m";
        appendXmlAttribute(xml, "id", id);
        appendXmlAttribute(xml, "timestamp", std::to_string(javaTime(rt.clock.wallNow()) + ++stamps_));
        appendXmlAttribute(xml, "from", from);
        appendXmlAttribute(xml, "unread", "true");
        if (group) appendXmlAttribute(xml, "group-id", *group);
        xml += "><body>";
        appendXmlEscaped(xml, body);
        return xml + "</body></m>";
    }
    // The service hands the phone `elements` as one live batch.
    void deliver(const std::vector<std::string>& elements) {
        auto connection = phoneConnection();
        ASSERT_TRUE(connection);
        std::string xml = "<sms-messages>";
        for (const auto& e : elements) xml += e;
        connection->sendStanza(0, xml + "</sms-messages>");
    }
    std::shared_ptr<Message> find(const std::string& text) {
        for (const auto& message : Message::messages(delegate->app().messaging()).value_or(std::vector<std::shared_ptr<Message>>{})) {
            if (message->bodyText() == text) return message;
        }
        return nullptr;
    }
    // Every stored message by id: what it says, of which type, where it is filed, who wrote it, when.
    std::map<std::string, std::string> storedMessages() {
        std::map<std::string, std::string> rows;
        for (const auto& m : Message::messages(delegate->app().messaging()).value_or(std::vector<std::shared_ptr<Message>>{})) {
            rows[m->guid()] = m->bodyText() + " | type " + std::to_string(static_cast<int64_t>(m->type())) + " | " +
                              m->channelGuid() + " | group " + m->groupGUID().value_or("-") + " | " + m->fromto() + " | " +
                              std::to_string(javaTime(m->timestamp()));
        }
        return rows;
    }
    // The phone quits once its store file holds what it took in (a test's teardown is no clean
    // stop, which saves it), and is launched again.
    void relaunchPhone() {
        // The list asked for while the launch's build of the rows runs gives up on them: the
        // relaunch opens on the Calls tab, and the list is looked at once the rows are built.
        delegate->flowManager().changeMasterToCalls();
        rt.advanceBy(1s);
        bool saved = false;
        delegate->app().messaging().store().whenSaved([&] { saved = true; });
        delegate->app().messaging().store().requestSave();
        ASSERT_TRUE(waitWhileTimePasses([&] { return saved; }));
        delegate.reset();
        ASSERT_NO_FATAL_FAILURE(launchPhone());
        // Signed in, and the conversation rows built before the list is first looked at.
        ASSERT_TRUE(waitWhileTimePasses([&] {
            return ready(delegate->app()) && delegate->app().hub()->multiplexor()->logged() && delegate->app().messaging().rowsBuilt;
        }));
    }

private:
    int64_t stamps_ = 0;
};

// A peer using the id of the user's own text, a third party using a peer's id, a group's id used
// in another group: each message is kept under an id of its own, the one stored first stays as it
// was, the same messages delivered again add nothing, and a relaunch reads the same store.
TEST_F(StoredMessagesTest, AMessageUnderAnIdTheStoreHoldsIsKeptBesideItAndNothingIsRewritten) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    ASSERT_TRUE(waitFor([&] { return delegate->app().hub()->multiplexor()->logged(); }));
    const std::string sender = numberOf(*senderApp);
    const std::string third = "+15550001003";
    const std::string groupOne = "5A1E0B3C-2D4F-4E5A-9B7C-8D9E0F1A2B01";
    const std::string groupTwo = "5A1E0B3C-2D4F-4E5A-9B7C-8D9E0F1A2B02";

    // The user's own text, typed in the conversation and sent.
    auto chat = openConversationWithSender();
    ASSERT_TRUE(chat);
    rt.advanceBy(1s);
    auto d = driver();
    ASSERT_TRUE(d.typeText("composer", "Hello there")) << d.lastError();
    rt.advanceBy(1s);
    d.settle();
    ASSERT_TRUE(d.tap("composer.send")) << d.lastError();
    std::shared_ptr<Message> mine;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (mine = find("Hello there")) && mine->type() == MessageType::OUT; }));
    const std::string mineId = mine->guid();

    struct Case {
        const char* name;
        std::vector<std::string> first;  // besides the user's text
        std::string second;
        std::string text;
        std::string channel;
        MessageType type;
    };
    const Case cases[] = {
        {"the sender under the id of the user's text", {}, element(mineId, sender, "Not yours"), "Not yours", sender, MessageType::IN},
        {"a third party under the sender's id", {element("R-1", sender, "First")}, element("R-1", third, "Second"), "Second", third,
         MessageType::IN},
        {"a group's id in another group", {element("R-2", sender, "In one", groupOne)}, element("R-2", sender, "In two", groupTwo),
         "In two", groupTwo, MessageType::IN},
    };
    std::vector<std::string> seconds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t had = storedMessages().size();
        ASSERT_NO_FATAL_FAILURE(deliver(c.first));
        ASSERT_TRUE(waitWhileTimePasses([&] { return storedMessages().size() == had + c.first.size(); }));
        rt.advanceBy(1s);
        const auto before = storedMessages();
        ASSERT_NO_FATAL_FAILURE(deliver({c.second}));
        std::shared_ptr<Message> kept;
        ASSERT_TRUE(waitWhileTimePasses([&] { return (kept = find(c.text)) != nullptr; }));
        rt.advanceBy(1s);
        const auto after = storedMessages();
        // What was stored stays as it was; the new message is one more row, filed where it belongs.
        for (const auto& [id, row] : before) EXPECT_EQ(after.count(id) ? after.at(id) : "(gone)", row) << id;
        EXPECT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(before.count(kept->guid()), 0u) << kept->guid();
        EXPECT_EQ(kept->channelGuid(), c.channel);
        EXPECT_EQ(kept->type(), c.type);
        seconds.push_back(c.second);
    }
    // The user's text is still the user's, drawn on the right; the sender's, under its id, on the left.
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("bubble." + find("Not yours")->guid()); })) << driver().dump();
    EXPECT_TRUE(driver().find<ChatAuthorCell>("bubble." + mineId)) << driver().dump();
    EXPECT_TRUE(driver().find<ChatOpponentCell>("bubble." + find("Not yours")->guid())) << driver().dump();

    chat.reset();  // the screen goes with the app, not with the test

    // Delivered again, every message is found again: nothing is added or changed.
    const auto settled = storedMessages();
    ASSERT_NO_FATAL_FAILURE(deliver(seconds));
    rt.advanceBy(2s);
    EXPECT_EQ(storedMessages(), settled);

    ASSERT_NO_FATAL_FAILURE(relaunchPhone());
    EXPECT_EQ(storedMessages(), settled);
}

// The service names one member three times and the user twice (by number and by id): the store
// keeps each once, and the list row and the conversation's information screen (its header and its
// members) name each once; after a relaunch the store and the row still do.
TEST_F(StoredMessagesTest, AGroupNamingAMemberThriceAndTheUserTwiceShowsEachOnce) {
    const std::string team = "6B29FC40-CA47-4C1D-9A3F-8F1E2D3C4B77";
    auto groups = std::make_shared<LocalGroups>();
    service->addFeature(groups);
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    ASSERT_TRUE(waitFor([&] { return delegate->app().hub()->multiplexor()->logged(); }));
    const std::string own = numberOf(delegate->app());
    const std::string ownGuid = messaging->profileOf(delegate->app().hub()->account()->accountUsername())->guid;
    const std::string sender = numberOf(*senderApp);
    using Member = LocalGroups::Member;
    groups->script.groups[team] = {Member{sender, false, "qvrn", "1"}, Member{own, false, "qvrn", "2"}, Member{sender, false, "qvrn", "3"},
                                   Member{ownGuid, true, "qvrn", "4"}, Member{sender, false, "qvrn", "5"}};
    messaging->script.groups[team] = {own, sender};
    auto groupAtSender = senderApp->hub()->findOrCreateEndpointForString(team, nullptr, true);
    ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *groupAtSender, "Team lunch", nullptr));

    auto storedMembers = [&] {
        return XmppGroupMember::fetchMembers(delegate->app().messaging().store(), team)
            .value_or(std::vector<std::shared_ptr<XmppGroupMember>>{});
    };
    ASSERT_TRUE(waitWhileTimePasses([&] { return find("Team lunch") && !storedMembers().empty(); }));
    EXPECT_EQ(storedMembers().size(), 2u);

    const std::string senderName = delegate->app().hub()->findOrCreateEndpointForString(sender)->contactDisplayName();
    const std::string groupName = senderName + ", You";
    ASSERT_TRUE(driver().tap("Messages")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return labelText("row.name") == groupName; })) << labelText("row.name");

    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().canTouch(driver().find("conversation." + team)); })) << driver().dump();
    ASSERT_TRUE(driver().tap("conversation." + team)) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().canTouch(driver().find("chat.info")); })) << driver().dump();
    ASSERT_TRUE(driver().tap("chat.info")) << driver().lastError();
    std::shared_ptr<MessageGroupInfoViewController> info;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (info = std::dynamic_pointer_cast<MessageGroupInfoViewController>(visibleDetail())) != nullptr; })) << driver().dump();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("member." + sender); })) << driver().dump();
    EXPECT_EQ(info->members().size(), 2u);
    EXPECT_EQ(labelText("group.name"), groupName);
    std::vector<std::string> names;
    for (const auto& view : driver().findAll("member.name")) {
        if (auto label = std::dynamic_pointer_cast<ui::Label>(view)) names.push_back(label->text().value_or(""));
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), senderName), 1) << ::testing::PrintToString(names);
    EXPECT_EQ(std::count(names.begin(), names.end(), "You"), 1) << ::testing::PrintToString(names);
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "group-info-members-once");
    info.reset();  // the screen goes with the app, not with the test

    ASSERT_NO_FATAL_FAILURE(relaunchPhone());
    EXPECT_EQ(storedMembers().size(), 2u);
    ASSERT_TRUE(find("Team lunch"));
    ASSERT_TRUE(driver().tap("Messages")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return labelText("row.name") == groupName; })) << labelText("row.name");
}

// The list drawn on each screen a screen is done on.
class EmptyTextRow : public StoredMessagesTest, public ::testing::WithParamInterface<testing::ScreenSize> {
protected:
    EmptyTextRow() : StoredMessagesTest(GetParam().deviceInfo()) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoredMessagesTest::SetUp());
        application = std::make_unique<ui::Application>(*phone.runtime, GetParam().device);
        application->makeCurrent();
        if (GetParam().orientation != ui::InterfaceOrientation::Portrait) application->rotateTo(GetParam().orientation);
    }
};

// A text with no body: its row keeps the time and the unread count apart (the layout check of
// the drawn list passes too), and reads the same after a relaunch.
TEST_P(EmptyTextRow, KeepsTheTimeAndTheUnreadCountApart) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    ASSERT_TRUE(waitFor([&] { return delegate->app().hub()->multiplexor()->logged(); }));
    ASSERT_NO_FATAL_FAILURE(deliver({element("E-1", numberOf(*senderApp), "")}));
    ASSERT_TRUE(waitWhileTimePasses([&] { return Message::messageForGUID(delegate->app().messaging(), std::string("E-1")) != nullptr; }));
    auto rowInOrder = [&] {
        auto time = driver().find("row.time");
        auto unread = driver().find("row.unread");
        if (!time || !unread || unread->isHidden()) return false;
        const auto& window = *application->keyWindow();
        // The count sits below the time, not across it.
        return unread->convertRectTo(unread->bounds(), &window).minY() >= time->convertRectTo(time->bounds(), &window).maxY();
    };
    auto showUnreadRow = [&] {
        ASSERT_TRUE(driver().tap("Messages")) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("row.unread") && !driver().find("row.unread")->isHidden(); }))
            << driver().dump();
        driver().settle();
        EXPECT_TRUE(rowInOrder()) << driver().dump();
    };
    ASSERT_NO_FATAL_FAILURE(showUnreadRow());
    qv::testing::screenPicture(*application->keyWindow(), "empty-text-row-" + GetParam().name);

    ASSERT_NO_FATAL_FAILURE(relaunchPhone());
    ASSERT_TRUE(Message::messageForGUID(delegate->app().messaging(), std::string("E-1")));
    ASSERT_NO_FATAL_FAILURE(showUnreadRow());
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmptyTextRow, ::testing::ValuesIn(testing::screenSizes()),
                         [](const ::testing::TestParamInfo<testing::ScreenSize>& info) { return info.param.name; });

}  // namespace
}  // namespace qv
