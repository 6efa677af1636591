/*
 * Checks single rows of the conversation list against a store filled by the test rig. Each test
 * puts messages in, rebuilds the recent rows from them with build(), and then asks cellFor() for a
 * cell holding one channel's row. Whole rows are compared as one line of text made by shown(),
 * while styles and colours are read from the labels directly. To see whether a notification
 * redraws a cell, a test writes a false text into the time label and looks whether it is replaced.
 */
#include "messaging/screens/MessagesCell.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "contacts/ZRContactFields.h"
#include "foundation/CUtilSimpleDateFormatter.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/ToasterAttachmentView.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/screens/testing/ConversationListRig.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// The fixture builds once over the store as the rig leaves it. A test that adds messages calls
// build() again before cellFor(), so that the rows are made from those messages.
class MessagesCellTest : public testing::ConversationListRig {
protected:
    // The work sits in build() and not here because a fatal ASSERT needs a function returning
    // void, which a constructor is not.
    MessagesCellTest() { build(); }

    // The result arrives through a callback that writes to a local variable, so drain() has to run
    // it before this method returns. An optional tells three outcomes apart: never called, failed
    // and built; only the last passes.
    void build() {
        std::optional<bool> built;
        RecentDisplay::build(*context, [&](bool ok) { built = ok; });
        drain();
        ASSERT_EQ(built, true);
    }

    // Uses EXPECT and not ASSERT because it returns a value. When the channel has no row, the
    // failure is recorded with the channel's name and the cell comes back without a row, so the
    // caller can still go on.
    std::shared_ptr<MessagesCell> cellFor(const std::string& channel) {
        auto row = RecentDisplay::rowFor(*store.managedObjectContext(), channel);
        EXPECT_TRUE(row && row.value()) << channel;
        auto cell = MessagesCell::make(listContext, formatDate());
        cell->setFrame({0, 0, 390, 64});
        if (row && row.value()) cell->setRecentDisplay(row.value());
        return cell;
    }

    // What a row shows, in one line: name | sender | mark | thumbnail | text | time | unread | picture | badge.
    static std::string shown(const MessagesCell& cell) {
        // A hidden view and a view without a picture both read "-". The alert picture is
        // recognised by comparing it with the shared one before names are looked at, and a picture
        // without a name, such as a downloaded thumbnail, reads "image".
        auto image = [](const std::shared_ptr<ui::ImageView>& view) -> std::string {
            if (view->isHidden() || !view->image()) return "-";
            if (view->image() == UIImage::alertThumbnail()) return "alert";
            return view->image()->name().empty() ? "image" : view->image()->name();
        };
        // The badge's own picture is its ring; the mark is the picture inside it.
        auto badge = [](const BorderedImageView& view) -> std::string {
            if (view.isHidden() || !view.borderedImage()) return "-";
            return view.borderedImage()->name();
        };
        // A "?" marks a cell whose name was never set, which an empty name would not show.
        const auto& name = cell.topLabel()->attributedText();
        return (name ? name->string() : std::string("?")) + " | " +
               (cell.senderLabel()->isHidden() ? std::string("-") : cell.senderLabel()->text().value_or("")) + " | " +
               image(cell.statusMarkView()) + " | " + image(cell.thumbnailView()) + " | " +
               cell.subtitleLabel()->text().value_or("") + " | " + cell.timestampLabel()->text().value_or("") + " | " +
               (cell.badgeCounter()->isHidden() ? std::string("0") : std::to_string(cell.badgeCounter()->counter())) + " | " +
               image(cell.avatarView()) + " | " + badge(*cell.badgeView());
    }
};

TEST_F(MessagesCellTest, ShowsEachKindOfConversation) {
    // Only this partner has a known name and is a service user, so only this row shows a name in
    // place of the number and carries a person's badge.
    names["+15550001"] = "Ann Lee";
    serviceUsers.insert("+15550001");
    receive("<m id=\"A1\" from=\"+15550001\" unread=\"1\" timestamp=\"" + at(9h) + "\"><body>see you</body></m>");
    receive("<m id=\"A2\" from=\"+15550001\" unread=\"1\" timestamp=\"" + at(10h) + "\"><body>at noon</body></m>");
    insertAt("B1", "+15550002", "not sent", MessageType::SENDERR, at(-20h));
    insertAt("C1", "+15550003", "on its way", MessageType::SENDING, at(-3 * 24h));
    receive("<m id=\"D1\" from=\"+15550004\" timestamp=\"" + at(8h) + "\"><body>\nhttp://qvrn.link/f.jpg\n</body></m>");
    receive("<m id=\"E1\" from=\"+15550005\" timestamp=\"" + at(7h) + "\"><body>hi\nhttp://qvrn.link/g.jpg\n</body></m>");
    receive(std::string("<m id=\"G1\" group-id=\"") + kGroup + "\" from=\"+15550006\" unread=\"1\" timestamp=\"" + at(6h) +
            "\"><body>who is in</body></m>");
    // A group message of type OUT is the user's own, hence the "You: " prefix expected below,
    // where the other group shows its sender's number.
    insertGroupAt("G2", "+15550001", "me", MessageType::OUT, at(-30 * 24h), kOtherGroup);
    // The fixture's first build ran before these messages were stored.
    build();

    struct Case {
        std::string channel;
        std::string expected;
    };
    // Two unread messages of the first partner give one row with the later text, "at noon", its
    // time 10:00 and a count of 2. The time texts move from hour to "Yesterday" (20 hours before
    // the day's start), to a weekday (three days) and to a short date (thirty days). Double spaces
    // are meant: the text beside a thumbnail starts with a space, as in " hi", and a sender prefix
    // ends with one.
    const Case cases[] = {
        {"+15550001", "Ann Lee | - | - | - | at noon | 10:00 | 2 | contacts_grey | qvrnCallIndicatorSmall"},
        {"+15550002", "+15550002 | - | alert | - | not sent | Yesterday | 0 | contacts_grey | -"},
        // A message on its way shows the clock symbol, a failed one the alert mark.
        {"+15550003", "+15550003 | - | image | - | on its way | Monday | 0 | contacts_grey | -"},
        {"+15550004", "+15550004 | - | - | image |  [picture] | 08:00 | 0 | contacts_grey | -"},
        {"+15550005", "+15550005 | - | - | image |  hi | 07:00 | 0 | contacts_grey | -"},
        {kGroup, "Group | 555-0006:  | - | - | who is in | 06:00 | 1 | ic_groupchat2 | groupChatIndicatorNew"},
        {kOtherGroup, "Group | You:  | - | - | me | 02/12/2025 | 0 | ic_groupchat2 | groupChatIndicatorNew"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(*cellFor(c.channel)), c.expected) << c.channel;
}

// Covers the styles of an unread row, of the same row once read, and of a failed message, then the
// reuse of a cell that showed the failure.
TEST_F(MessagesCellTest, StylesFollowTheUnreadStateAndTheSendState) {
    receive(std::string("<m id=\"G1\" group-id=\"") + kGroup + "\" from=\"+15550006\" unread=\"1\" timestamp=\"" + at(6h) +
            "\"><body>one</body></m>");
    insertAt("B1", "+15550002", "not sent", MessageType::ERR, at(1h));
    build();
    auto cell = cellFor(kGroup);
    auto font = [](QVRNFontStyle style) { return UIFont::fontFor(style); };
    EXPECT_EQ(cell->topLabel()->font(), font(20));
    EXPECT_EQ(cell->subtitleLabel()->font(), font(57));
    EXPECT_EQ(cell->timestampLabel()->font(), font(32));
    EXPECT_EQ(cell->senderLabel()->font(), font(57));

    // Read: the read styles and the grey sender prefix.
    auto row = cell->recentDisplay();
    // The cell holds this same row object, but a changed count alone does not redraw it; refresh()
    // does.
    row->setUnreadCount(0);
    cell->refresh();
    EXPECT_EQ(cell->topLabel()->font(), font(14));
    EXPECT_EQ(cell->subtitleLabel()->font(), font(54));
    EXPECT_EQ(cell->timestampLabel()->font(), font(35));
    EXPECT_TRUE(cell->badgeCounter()->isHidden());
    EXPECT_EQ(cell->senderLabel()->font(), font(55));
    EXPECT_EQ(cell->senderLabel()->textColor(), UIColor::qvrnGray());

    auto failed = cellFor("+15550002");
    EXPECT_EQ(failed->subtitleLabel()->font(), font(55));
    EXPECT_EQ(failed->subtitleLabel()->textColor(), UIColor::qvrnRed());
    // The same cell reused for a plain row loses the failure colour.
    failed->setRecentDisplay(cell->recentDisplay());
    // Cells are reused by the table, so every redraw has to put back the colour and the mark that
    // an earlier row changed.
    EXPECT_NE(failed->subtitleLabel()->textColor(), UIColor::qvrnRed());
    EXPECT_TRUE(failed->statusMarkView()->isHidden());
}

// The two cells check each other: a notification meant for one conversation must leave the other's
// false text standing.
TEST_F(MessagesCellTest, RedrawsOnItsOwnGroupsMembersAndPicturesOnly) {
    receive(std::string("<m id=\"G1\" group-id=\"") + kGroup + "\" from=\"+15550006\" timestamp=\"" + at(6h) +
            "\"><body>hello</body></m>");
    receive("<m id=\"A1\" from=\"+15550001\" timestamp=\"" + at(5h) + "\"><body>hi</body></m>");
    build();
    auto group = cellFor(kGroup);
    auto person = cellFor("+15550001");
    group->timestampLabel()->setText("stale");
    person->timestampLabel()->setText("stale");

    // Another group's members, then this group's.
    rt.center.post(PYXGroupInfoStanzaHandler::kXmppGroupContactMembersUpdatedNotification,
                   std::shared_ptr<ZREndpointProtocol>(listEndpoint(kOtherGroup, true)));
    // The endpoint sent along names another group, so this cell must ignore it even though it
    // shows a group too.
    EXPECT_EQ(group->timestampLabel()->text(), "stale");
    rt.center.post(PYXGroupInfoStanzaHandler::kXmppGroupContactMembersUpdatedNotification,
                   std::shared_ptr<ZREndpointProtocol>(listEndpoint(kGroup, true)));
    // The real time is back, which proves a full redraw, as the label is not otherwise touched
    // between the two posts.
    EXPECT_EQ(group->timestampLabel()->text(), "06:00");
    EXPECT_EQ(person->timestampLabel()->text(), "stale");

    // A downloaded picture of this conversation, then of another.
    auto other = Message::messageForGUID(*context, std::string("G1"));
    // The message belongs to the group's conversation, so the person's row must not react; the
    // next post, with a message of its own, redraws it.
    rt.center.post(Message::kDidLoadAttachmentNotification, other);
    EXPECT_EQ(person->timestampLabel()->text(), "stale");
    rt.center.post(Message::kDidLoadAttachmentNotification, Message::messageForGUID(*context, std::string("A1")));
    EXPECT_EQ(person->timestampLabel()->text(), "05:00");
}

TEST_F(MessagesCellTest, ARowWithoutTimeKeepsTheTimeLabel) {
    insertAt("A1", "+15550001", "x", MessageType::IN, at(1h));
    build();
    auto cell = cellFor("+15550001");
    auto row = cell->recentDisplay();
    // An empty value stands for a row without a time. The redraw then skips the time label and
    // leaves its text, rather than clearing it.
    row->setValue(RecentDisplay::kTimestamp, platform::Value());
    cell->timestampLabel()->setText("kept");
    cell->refresh();
    EXPECT_EQ(cell->timestampLabel()->text(), "kept");
}

}  // namespace
}  // namespace qv
