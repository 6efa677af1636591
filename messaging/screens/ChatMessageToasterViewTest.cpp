/*
 * Exercises the message toast against an address book, group contacts and a message store, with
 * navigation and dismissal recorded as strings. A test typically builds a message with stored(),
 * puts its toast on a window with shown(), and then reads the labels or the recorded steps. The
 * fixture's lambdas read members such as serviceNumbers and detailScreen at call time, so a test
 * changes a member to change what the toast sees. Tests of the title, gear and subtitle badge
 * build an EndpointToasterView directly, without a message.
 */
#include "messaging/screens/ChatMessageToasterView.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "contacts/testing/ContactModelRig.h"
#include "foundation/cells/BorderedImageView.h"
#include "foundation/views/testing/RecordingNavigation.h"
#include "foundation/views/testing/ScreenGolden.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/testing/MessagingFixture.h"
#include "messaging/testing/StanzaText.h"
#include "platform/Image.h"
#include "platform/ui/Picture.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/GroupMemberInfo.h"
#include "session/XmppGroupContact.h"
#include "session/XmppGroupMember.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// The user's own id: the fixture's profile carries the same value, which is why a member list
// containing it yields "You" in the expected subtitles.
constexpr const char* kOwnGuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
constexpr const char* kAlice = "+12125550101";
constexpr const char* kBob = "+12125550102";
constexpr const char* kStranger = "+12125550177";

// Looks at direct subviews only and skips hidden labels; a visible label without text counts as an
// empty string, so it still shows up in a comparison.
std::vector<std::string> labelsOf(const ui::View& row) {
    std::vector<std::string> texts;
    for (const auto& view : row.subviews())
        if (auto label = std::dynamic_pointer_cast<ui::Label>(view); label && !label->isHidden()) texts.push_back(label->text().value_or(""));
    return texts;
}

// A store, real contacts (Alice and Bob in the address book, strangers outside it) and a group
// contact per group id, kept alive here as the session keeps them.
class ChatMessageToasterViewTest : public testing::MessagingFixture {
protected:
    // Rebuilds the base fixture's context with look-ups of its own. The profile is assigned after
    // the context is created, which works because the lambda reads the member when it is called.
    ChatMessageToasterViewTest() {
        MessagingContext::Parts parts{rt.runtime, store, timers};
        parts.messagingHandler = [this] { return handler; };
        parts.endpointFor = [this](const std::string& address, bool isGroup) { return endpointOf(address, isGroup); };
        parts.profile = [this] { return profile; };
        context = MessagingContext::create(parts);
        profile = XmppVCardInfo::initWithStanza(
            testing::stanzaOf(std::string("<sip-vCard did=\"+15550009999\" qvrnguid=\"") + kOwnGuid + "\"/>"));
        // Consults the set on each call, so a test can make a number a service number by inserting
        // its normalized form.
        contacts.model->tables()->isVormelianNumber = [this](const std::string& number) { return serviceNumbers.count(number) > 0; };
        contacts.stored("1", testing::ContactModelRig::named("Alice", "Smith"), {kAlice});
        contacts.stored("2", testing::ContactModelRig::named("Bob", "Roe"), {kBob});
        links.context = context;
        links.navigation = navigation;
        links.detailScreenName = [this] { return detailScreen; };
        // Runs the continuation at once, so "dismiss" is recorded before any step the continuation
        // takes, and a test can check that order.
        links.dismissTopScreen = [this](std::function<void()> then) {
            navigation->steps.push_back("dismiss");
            then();
        };
        tapToken = rt.center.addObserver(ChatMessageToasterView::kToasterTapNotification, nullptr,
                                         [this](const platform::Notification&) { ++taps; });
    }

    // Resolves in the order group, 36-character id, address book, temporary contact. A group
    // contact is created once per id and kept in the map, so a test that fires a handler on
    // groups[id] reaches the same object the toast was given.
    std::shared_ptr<ZREndpointProtocol> endpointOf(const std::string& address, bool isGroup) {
        if (isGroup) {
            auto& group = groups[address];
            if (!group) group = XmppGroupContact::initWithGroupGuid(contacts.registry, address);
            return group->endpoint();
        }
        if (address.size() == 36) return contacts.registry.tempContactEndpointForGuid(address, nullptr);
        if (auto known = contacts.lookUp(address)) return known;
        return contacts.model->tempContactPhoneEndpoint(contacts.normalized(address));
    }

    // Goes through the wire form so that the message is built and stored by Message::messageFor.
    // The type is always IN, and the clock's current time is used, so messages stored without
    // advancing the clock share a timestamp.
    std::shared_ptr<Message> stored(const std::string& id, const std::string& fromto, const std::string& text,
                                    std::optional<std::string> group = std::nullopt, bool picture = false) {
        XmppMessage wire;
        wire.uid = id;
        wire.fromto = fromto;
        wire.text = text;
        wire.type = MessageType::IN;
        wire.groupGUID = std::move(group);
        // Gives the message a remote URL but no item: the toast then has a thumbnail view with
        // nothing downloaded yet, which is the state the picture test starts from.
        if (picture) wire.attachmentRemoteURL = "https://qvrn.link/" + id + ".jpg";
        wire.timestamp = rt.clock.wallNow();
        return Message::messageFor(*context, wire);
    }

    // Priorities follow the order of the list, starting at 1: {Alice, own id, Bob} gets 1, 2 and
    // 3. The call replaces the group's members instead of adding to them.
    void storeMembers(const std::string& group, const std::vector<std::string>& addresses) {
        std::vector<GroupMemberInfo> infos;
        int64_t priority = 0;
        for (const auto& address : addresses) infos.push_back(GroupMemberInfo{address, ++priority});
        XmppGroupMember::replaceMembers(store, group, infos);
    }

    // Returns null when make() gives no toast, so callers assert on the result before using it.
    // Settling lets work queued by showing finish before the labels are read.
    std::shared_ptr<ChatMessageToasterView> shown(const std::shared_ptr<Message>& message) {
        auto toast = ChatMessageToasterView::make(message, links);
        if (toast) toast->show(window, 6);
        host.settle();
        return toast;
    }

    ui::testing::UITestHost host{rt};
    std::shared_ptr<ui::Window> window = host.show(std::make_shared<ui::ViewController>());
    // Declared before the groups, which are built on this rig's registry; members are destroyed in
    // reverse order, so the groups go first.
    testing::ContactModelRig contacts;
    std::map<std::string, std::shared_ptr<XmppGroupContact>> groups;
    std::set<std::string> serviceNumbers;
    std::shared_ptr<testing::RecordingNavigation> navigation = std::make_shared<testing::RecordingNavigation>();
    EndpointToasterView::Links links;
    std::string detailScreen;
    platform::ObserverToken tapToken;
    int taps = 0;
};

TEST_F(ChatMessageToasterViewTest, DerivesTitleSubtitleAndBadgeFromTheEndpoint) {
    // Bob's number is the only one in the set, so the two rows that involve him as a person or
    // sender are the ones that expect the badge.
    serviceNumbers.insert(contacts.normalized(kBob));
    storeMembers(kGroup, {kAlice, kOwnGuid, kBob});
    const auto alice = endpointOf(kAlice, false);
    const auto stranger = endpointOf(kStranger, false);
    const auto group = endpointOf(kGroup, true);
    const auto bob = endpointOf(kBob, false);
    const std::string unknownGroup = "0a1b2c3d-0000-4000-8000-0000000000ee";
    struct Case {
        const char* name;
        EndpointToasterView::State state;
        bool updates;
        std::optional<std::string> title, subtitle;
        bool badge;
        std::string avatar;  // the named picture shown, or empty
    };
    // Each row is a state and what must come of it. With a group and a sender, the subtitle lists
    // the stored members minus the sender: from Alice, the user and Bob, a message by Alice leaves
    // "You & Bob Roe". A group with no stored members falls back to the general wording.
    const Case cases[] = {
        {"no endpoint", {}, false, {}, {}, false, ""},
        {"no contact", {XmppQvrnGuidEndpoint::initWithGuidString(contacts.registry, kOtherService, nullptr, false)}, false, {}, {}, false, ""},
        {"address-book person", {alice}, true, "Alice Smith", alice->displayString(), false, ""},
        {"service user", {bob}, true, "Bob Roe", bob->displayString(), true, ""},
        {"number outside the book", {stranger}, true, stranger->contact()->name(), std::nullopt, false, ""},
        {"given subtitle", {alice, nullptr, std::string("Voicemail")}, true, "Alice Smith", "Voicemail", false, ""},
        {"group member", {group, alice}, true, "Alice Smith", "To You & Bob Roe", false, "ic_groupchat2"},
        {"group service member", {group, bob}, true, "Bob Roe", "To You & Alice Smith", true, "ic_groupchat2"},
        {"group, members unknown", {endpointOf(unknownGroup, true), alice}, true, "Alice Smith", "To You & other members of the group",
         false, "ic_groupchat2"},
        {"group without member", {group}, true, std::nullopt, group->contact()->name(), false, "ic_groupchat2"},
    };
    for (const Case& c : cases) {
        auto update = c.state.viewUpdate(context.get());
        ASSERT_EQ(update.has_value(), c.updates) << c.name;
        // The toast is made even for states that give no update, to check that the badge stays
        // hidden there; the remaining checks need the update's values and are skipped.
        auto toast = EndpointToasterView::make(c.state, links);
        EXPECT_EQ(toast->qvrnBadge()->isHidden(), !c.badge) << c.name;
        if (!update) continue;
        EXPECT_EQ(update->title, c.title) << c.name;
        EXPECT_EQ(update->subtitle, c.subtitle) << c.name;
        EXPECT_EQ(update->showQvrnBadge, c.badge) << c.name;
        if (!c.avatar.empty()) {
            ASSERT_TRUE(update->avatarImg) << c.name;
            EXPECT_EQ(update->avatarImg->name(), c.avatar) << c.name;
        }
        EXPECT_EQ(toast->titleLabel()->text().value_or(""), c.title.value_or("")) << c.name;
        EXPECT_EQ(toast->subtitleLabel()->text().value_or(""), c.subtitle.value_or("")) << c.name;
    }
}

TEST_F(ChatMessageToasterViewTest, AGroupToastNamesTheOthersOnceTheMembersArrive) {
    auto toast = shown(stored("g1", kAlice, "who is in?", std::string(kGroup)));
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->titleLabel()->text(), "Alice Smith");
    EXPECT_EQ(toast->subtitleLabel()->text(), "To You & other members of the group");
    EXPECT_EQ(toast->bodyLabel()->text(), "who is in?");

    // As the session applies a member list.
    storeMembers(kGroup, {kAlice, kOwnGuid, kBob});
    // The members are stored before the handler fires, because the new subtitle is expected to
    // come from the stored list.
    groups[kGroup]->onMembersDidResolveHandler();
    host.settle();
    EXPECT_EQ(toast->subtitleLabel()->text(), "To You & Bob Roe");
    const platform::Image picture = testing::expectScreenGolden(host.driver, *window, "toaster-group", {390, 200});
    // The subtitle's two-bubble mark is drawn in its place (two pixels a point).
    const auto& icon = toast->subtitleIcon();
    ASSERT_TRUE(icon->image());
    EXPECT_FALSE(icon->isHidden());
    // The icon's bounds are converted to window coordinates because the picture is of the whole
    // window. A point at x = 10 is then read from pixel 20.
    const ui::Rect place = icon->convertRectTo(icon->bounds(), window.get());
    int ink = 0;
    for (double y = place.y * 2; y < place.maxY() * 2; ++y) {
        for (double x = place.x * 2; x < place.maxX() * 2; ++x) {
            const uint8_t* p = picture.pixelAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            // Counts pixels whose first channel is dark. The threshold of 40 asks for a drawn
            // shape, not a few stray edge pixels, so an empty icon view fails even though its
            // image is set.
            if (p[0] < 170) ++ink;
        }
    }
    EXPECT_GT(ink, 40) << "no mark at x=" << place.x << " y=" << place.y;

    // Once the toast is gone, the handler does nothing.
    std::weak_ptr<ChatMessageToasterView> weak = toast;
    // The window's reference and the test's own both have to go. The expired weak pointer then
    // proves that the group's handler does not keep the toast alive, and the last call checks that
    // firing it without a toast is harmless.
    toast->removeFromSuperview();
    toast.reset();
    EXPECT_TRUE(weak.expired());
    groups[kGroup]->onMembersDidResolveHandler();
}

TEST_F(ChatMessageToasterViewTest, APictureToastTakesOnlyAPictureOfItsOwnConversation) {
    auto message = stored("p1", kAlice, "look", std::nullopt, true);
    auto toast = shown(message);
    ASSERT_TRUE(toast);
    EXPECT_FALSE(toast->attachView()->isHidden());
    // A uniform 40 by 30 bitmap at four bytes a pixel, every byte set to the shade.
    const auto picture = [](uint8_t shade) { return AttachmentItem::withImage(*platform::Image::make(40, 30, Bytes(40 * 30 * 4, shade))); };

    struct Case {
        const char* name;
        std::shared_ptr<Message> posted;
        bool withItem;
        bool takes;
    };
    // The order matters: all rows post to the same toast, and once it has taken a picture the
    // thumbnail stays a PictureRef. The accepting row therefore comes last.
    const Case cases[] = {
        {"another conversation", stored("p2", kBob, "", std::nullopt, true), true, false},
        {"no item", stored("p3", kAlice, "", std::nullopt, false), false, false},
        {"same conversation", stored("p4", kAlice, "", std::nullopt, true), true, true},
    };
    for (const Case& c : cases) {
        if (c.withItem) c.posted->setAttachmentItem(*context, picture(120));
        rt.center.post(Message::kDidLoadAttachmentNotification, c.posted);
        host.settle();
        // The image is a variant; holding a PictureRef means a downloaded picture has replaced the
        // placeholder.
        EXPECT_EQ(std::holds_alternative<ui::PictureRef>(toast->attachView()->image()), c.takes) << c.name;
    }
    testing::expectScreenGolden(host.driver, *window, "toaster-picture", {390, 200});
}

TEST_F(ChatMessageToasterViewTest, ATapAnnouncesItselfAndOpensTheConversation) {
    auto toast = shown(stored("m1", kStranger, "hello there"));
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->subtitleLabel()->text().value_or(""), "") << "no subtitle for a number outside the address book";
    testing::expectScreenGolden(host.driver, *window, "toaster-message-stranger", {390, 200});
    toast->handleTap();
    host.settle();
    EXPECT_EQ(taps, 1);
    // The screen on top is dismissed before the conversation opens. The step carries the
    // normalized number, so the expectation normalizes it as well.
    EXPECT_EQ(navigation->steps, (std::vector<std::string>{"dismiss", "chat " + contacts.normalized(kStranger)}));
}

TEST_F(ChatMessageToasterViewTest, ReloadingTakesTheNextMessageOfTheConversation) {
    auto toast = shown(stored("r1", kAlice, "first"));
    ASSERT_TRUE(toast);
    // Setting the message swaps the pointer and leaves the labels alone; the toast changes when
    // reloadFromMessage derives its state again. The second message has a picture so that a
    // changed attachment flag is covered too.
    toast->setMessage(stored("r2", kAlice, "second", std::nullopt, true));
    toast->reloadFromMessage();
    host.settle();
    EXPECT_EQ(toast->bodyLabel()->text(), "second");
    EXPECT_TRUE(toast->state().hasAttchment);
    testing::expectScreenGolden(host.driver, *window, "toaster-message", {390, 200});
}

TEST_F(ChatMessageToasterViewTest, TheGearOpensTheSoundSettingsUnlessTheyAreShown) {
    struct Case {
        std::string detail;
        std::vector<std::string> steps;
    };
    for (const Case& c : {Case{"", {"dismiss", "sounds"}}, Case{"qv::ChatViewController", {"dismiss", "sounds"}},
                          Case{"qv::SettingsSoundNotifViewController", {}}}) {
        // The recorder is shared by all rows, so steps of the previous row would otherwise be
        // compared again.
        navigation->steps.clear();
        detailScreen = c.detail;
        auto toast = EndpointToasterView::make({endpointOf(kAlice, false)}, links);
        toast->handleGearTap();
        host.settle();
        EXPECT_EQ(navigation->steps, c.steps) << c.detail;
    }
}

TEST_F(ChatMessageToasterViewTest, TheSubtitleBadgeShowsOnlyANonBlankText) {
    auto toast = EndpointToasterView::make({endpointOf(kAlice, false), nullptr, std::string("Voicemail (transcription)")}, links);
    const auto before = toast->hSubtitleStack()->arrangedSubviews().size();
    struct Case {
        std::optional<std::string> text;
        bool shown;
    };
    // "LOW" has to come first: an empty or absent text hides the badge but leaves the label's last
    // text, so the label is expected to read "LOW" in every row. The final row shows that a hidden
    // badge comes back.
    for (const Case& c : {Case{"LOW", true}, Case{std::string(), false}, Case{std::nullopt, false}, Case{"LOW", true}}) {
        toast->setSubtitleBadgeText(c.text);
        toast->updateSubtitleBadge();
        EXPECT_EQ(toast->subtitleBadgeLabel()->text(), "LOW");
        EXPECT_EQ(!toast->subtitleBadgeView()->isHidden(), c.shown) << c.text.value_or("(none)");
    }
    // Appended once, with its spacer.
    EXPECT_EQ(toast->hSubtitleStack()->arrangedSubviews().size(), before + 2);
    EXPECT_EQ(labelsOf(*toast->subtitleBadgeView()), std::vector<std::string>{"LOW"});
}

}  // namespace
}  // namespace qv
