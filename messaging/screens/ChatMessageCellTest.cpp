/*
 * Builds bubble cells from mock-ups and checks what they show and pass on, and reads single pixels
 * of the chat's drawn pictures. The cell tests share a fixture: a mock-up is filled, `make` turns
 * it into a cell that is set up and laid out, and the test then reads the cell's views and
 * constraints or drives its handlers. The cells made in one test report to one recording delegate,
 * so its list of calls runs across them in order. The picture tests need no cell, just a UI host
 * of their own.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/testing/RecordingNavigation.h"
#include "messaging/screens/ChatAssets.h"
#include "platform/Image.h"
#include "messaging/screens/ChatMessageCell.h"
#include "messaging/screens/ContextMenuBubbleTextViewController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/testing/FakeContactDirectory.h"

namespace qv {
namespace {

// Records what the cells ask of their table.
class RecordingCellDelegate : public ChatMessageCellDelegate {
public:
    // Each callback appends a short word, so a test can compare the whole sequence of calls, order
    // included, with one vector.
    void onImageTapped(ChatMessageCell&) override { calls.push_back("image"); }
    void onGroupMemberAvatarTapped(ChatMessageCell&) override { calls.push_back("avatar"); }
    void onMessageLongPressed(ChatMessageCell&) override { calls.push_back("long press"); }
    // The option is written as its number in the enum: copying a text gives "option 6".
    // Renumbering `ChatContextMenuOption` therefore changes what the menu test expects.
    void onContextMenuItemActivated(ChatMessageCell&, ChatContextMenuOption option) override {
        calls.push_back("option " + std::to_string(static_cast<int>(option)));
    }
    // Stays null unless a test fills `sender`; the menu test relies on that null to get an avatar
    // menu without a preview.
    std::shared_ptr<ZREndpointProtocol> endpointForSender(ChatMessageCell&) override { return sender; }
    std::vector<std::string> calls;
    std::shared_ptr<ZREndpointProtocol> sender;
};

// A bubble cell on its own, 390 points wide, set up from a mock-up and laid out; conflicting
// constraints fail the test through the host.
class ChatMessageCellTest : public ::testing::Test {
protected:
    // Follows the order a cell goes through in use: woken, given its delegate and frame, set up
    // from the mock-up, then laid out. The layout pass comes last so that the constraints chosen
    // by the set-up are already applied when a test reads frames or glyph positions.
    template <typename Cell>
    std::shared_ptr<Cell> make(const ChatMockupObject& mockup) {
        auto cell = std::make_shared<Cell>();
        cell->awakeFromNib();
        // The cell keeps its delegate weakly, so the fixture's own pointer is what keeps the
        // recorder alive for the whole test.
        cell->setDelegate(delegate);
        cell->setFrame({0, 0, 390, 120});
        cell->setupWithCellObject(mockup);
        cell->layoutIfNeeded();
        return cell;
    }

    // Gives the cell the height the conversation's table gives its row: what its content needs at
    // the table's width.
    template <typename Cell>
    static void sizeAsTheTableDoes(Cell& cell) {
        // The width of 390 is required while the height of 0 has just the fitting level, so the
        // constraints of the content push the height up to what they need.
        const double height =
            cell.contentView()->systemLayoutSizeFitting({390, 0}, ui::LayoutPriority::required, ui::View::fittingSizeLevel).height;
        cell.setFrame({0, 0, 390, height});
        cell.layoutIfNeeded();
    }

    // The plain starting point for the tests: a sent text, neither processing nor failed, without
    // picture, links or avatar. The bubble colour is blue on purpose in tests of incoming cells
    // too, where it must not come through.
    static ChatMockupObject text(std::string body) {
        ChatMockupObject mockup;
        mockup.messageLabelText = std::move(body);
        mockup.timeLabelText = "3:04 PM";
        mockup.messageLabelBgImageName = "ic_chatbubble_right";
        mockup.messageLabelTextColor = UIColor::qvrnWhite();
        mockup.bubbleColor = UIColor::qvrnBlue();
        mockup.maxWidth = 390;
        return mockup;
    }

    // Sets no bitmap, just a name and a size, which is enough for checks of aspect and layout.
    // Zero sides are allowed and used by the aspect test.
    static ui::PictureRef picture(double width, double height) {
        ui::Picture::Description d;
        d.name = "photo";
        d.size = {width, height};
        return std::make_shared<const ui::Picture>(d);
    }

    // Declared before the delegate, so it is set up first and torn down last.
    ui::testing::UITestHost host;
    std::shared_ptr<RecordingCellDelegate> delegate = std::make_shared<RecordingCellDelegate>();
};

// The composer's sticker button shows a face, not a plain disc: a ring with eyes and a smile,
// bare between them (two pixels a point, 28 points square).
TEST(ChatAssets, TheStickerButtonShowsAFace) {
    ui::testing::UITestHost host;
    const auto sticker = ChatAssets::picture("sticker");
    ASSERT_TRUE(sticker && sticker->bitmap());
    const platform::Image& bitmap = *sticker->bitmap();
    ASSERT_EQ(bitmap.width(), 56u);
    // Takes a place in points and gives the alpha there. Doubling turns points into pixels and the
    // cast cuts off the fraction: the ring's 1.6 units are 2.24 points, 4.48 pixels, so row 4 is
    // read.
    auto alpha = [&](double x, double y) { return bitmap.pixelAt(static_cast<uint32_t>(x * 2), static_cast<uint32_t>(y * 2))[3]; };
    // The symbol's 20 units fill the 28 points: 1.4 points a unit.
    auto unit = [](double u) { return u * 1.4; };
    EXPECT_GT(alpha(unit(10), unit(1.6)), 200);   // the ring
    EXPECT_GT(alpha(unit(7), unit(7.8)), 200);    // an eye
    EXPECT_GT(alpha(unit(10), unit(14.8)), 200);  // the smile
    // An alpha of exactly 0 at the centre, pixel 28, 28, is what tells a face from a filled disc;
    // the point checked next, between ring and eyes, guards the upper half in the same way.
    EXPECT_EQ(alpha(unit(10), unit(10)), 0);      // bare between them
    EXPECT_EQ(alpha(unit(10), unit(5)), 0);
}

// The chat's round marks carry their sign in white over their disc: the scroll-down arrow, the
// play mark, the timer's clock and the failed message's exclamation mark.
TEST(ChatAssets, RoundMarksShowTheirSignsInWhite) {
    ui::testing::UITestHost host;
    struct Case {
        const char* name;
        ui::Point sign;  // on the sign, in points
        ui::Point disc;  // on the disc beside it
    } cases[] = {
        {"ic_scrolldown_button", {18, 21}, {18, 4}},
        {"play_gif", {28, 30}, {30, 5}},
        {"ic_clocks_filled_shadow", {25, 21}, {25, 4}},
        {"alertThumbnail", {7, 5.5}, {2, 7}},
    };
    // Each picture is sampled twice, once on its sign and once on the bare disc, so a disc without
    // a sign fails the first check and an all-white picture fails the third.
    for (const Case& c : cases) {
        const auto picture = ChatAssets::picture(c.name);
        ASSERT_TRUE(picture && picture->bitmap()) << c.name;
        const platform::Image& bitmap = *picture->bitmap();
        // The places in the table are points and the artwork has two pixels a point, so {7, 5.5}
        // reads pixel 14, 11.
        auto at = [&](ui::Point p) { return bitmap.pixelAt(static_cast<uint32_t>(p.x * 2), static_cast<uint32_t>(p.y * 2)); };
        // One colour component is enough to tell the two apart: above 235 counts as the white
        // sign, below 225 as the disc, with a gap between so that neither limit sits on the other.
        EXPECT_GT(at(c.sign)[1], 235) << c.name;  // white
        EXPECT_GT(at(c.sign)[3], 235) << c.name;
        EXPECT_LT(at(c.disc)[1], 225) << c.name;  // the disc's own colour
        EXPECT_GT(at(c.disc)[3], 200) << c.name;
    }
}

TEST_F(ChatMessageCellTest, LooksFollowTheMockup) {
    // The first fields are what goes into the mock-up; from `shownText` on they are what the cell
    // must show. The last four numbers are the constants of the constraints above and below the
    // picture and the error label.
    struct Case {
        const char* name;
        std::string text;
        bool processing, showError, withPicture;
        std::string shownText;
        bool sendingBadge, bubble, dimmed, error;
        double imageTop, errTop, errorBottom, attachBottom;
    };
    // The rows show how the spacing depends on the content. The picture's top padding is 1 without
    // a picture, 14 under a text and -28 when the picture stands alone. The error label's top
    // grows from 4 to 12 for a failed text but not for a failed picture. Its bottom padding is 0
    // for a picture that has not failed and 8 in the other rows.
    const Case cases[] = {
        {"sent text", "hello", false, false, false, "hello", false, true, false, false, 1, 4, 8, 17},
        {"sending text", "hello", true, false, false, "hello...", true, true, false, false, 1, 4, 8, 17},
        {"sending picture", "look", true, false, true, "look...", true, true, true, false, 14, 4, 0, 8},
        {"failed text", "hello", false, true, false, "hello", false, true, false, true, 1, 12, 8, 17},
        {"failed picture", "", false, true, true, "", false, false, false, true, -28, 4, 8, 8},
        {"picture only", "", false, false, true, "", false, false, false, false, -28, 4, 0, 8},
    };
    for (const auto& c : cases) {
        auto mockup = text(c.text);
        mockup.processing = c.processing;
        mockup.showError = c.showError;
        // Left unset in the text rows, so the cell takes its path without a picture; a picture of
        // size zero would not be the same thing.
        if (c.withPicture) mockup.attachmentViewImage = picture(300, 200);
        auto cell = make<ChatAuthorCell>(mockup);
        SCOPED_TRACE(c.name);
        // A sending text gets three dots appended by the cell, so "hello" is shown as "hello..."
        // while the mock-up keeps the bare text.
        EXPECT_EQ(cell->textViewMessage()->text(), c.shownText);
        EXPECT_EQ(cell->textViewMessage()->isHidden(), c.text.empty());
        EXPECT_EQ(!cell->imgSendingBadge()->isHidden(), c.sendingBadge);
        EXPECT_EQ(!cell->imgTextBackground()->isHidden(), c.bubble);
        // The dimming view may not exist in a cell that has needed none, so a null pointer counts
        // as not dimmed, just like a hidden view.
        EXPECT_EQ(cell->imgAttachmentDimmedOverlay() && !cell->imgAttachmentDimmedOverlay()->isHidden(), c.dimmed);
        EXPECT_EQ(!cell->labelError()->isHidden(), c.error);
        // The label's text is optional, and no text and an empty one are treated alike here. The
        // space before the words is part of the expected string.
        EXPECT_EQ(cell->labelError()->text().value_or(""), c.error ? " Message failed" : "");
        EXPECT_EQ(cell->imageTopPadding()->constant(), c.imageTop);
        EXPECT_EQ(cell->errTopConstraint()->constant(), c.errTop);
        EXPECT_EQ(cell->labelErrorBottomPadding()->constant(), c.errorBottom);
        EXPECT_EQ(cell->incomingAttachBottomPadding()->constant(), c.attachBottom);
        EXPECT_EQ(cell->isFailedOrProcessing(), c.processing || c.showError);
        // A cell with a picture must have this constraint switched off and one without must have
        // it on. The aspect constraint takes over the picture's height, and both active at once
        // could conflict.
        EXPECT_EQ(cell->heightConstraint()->isActive(), !c.withPicture);
        EXPECT_EQ(cell->labelTime()->text(), "3:04 PM");
        // A sending text is drawn in the sending colour, without link underlines.
        if (c.processing && !c.text.empty()) {
            // Reads the first character's attributes, which is why rows with an empty text are
            // kept out by the condition.
            EXPECT_EQ(cell->textViewMessage()->attributedText().attributesAt(0).foregroundColor, ChatAssets::sendingTextColor());
        }
    }
}

TEST_F(ChatMessageCellTest, LinksAreUnderlinedOnlyInsideTheText) {
    auto mockup = text("see www.example.com now");
    // The text has 23 characters. The first range covers 4 to 18, the whole address; the second
    // starts inside the text at 20 but would end at 30, so it must be dropped whole and not cut to
    // fit.
    mockup.linkableTextResults = {{{4, 15}, "http://www.example.com", std::nullopt},
                                  {{20, 10}, "http://beyond.example", std::nullopt}};
    auto cell = make<ChatAuthorCell>(mockup);
    const auto& shown = cell->textViewMessage()->attributedText();
    // The link is probed at its first and last characters, 4 and 18, and the space before it at 3,
    // so a range shifted by one is caught.
    EXPECT_EQ(shown.attributesAt(4).underlineStyle, 1);
    EXPECT_EQ(shown.attributesAt(18).underlineStyle, 1);
    EXPECT_FALSE(shown.attributesAt(3).underlineStyle);
    EXPECT_FALSE(shown.attributesAt(21).underlineStyle);  // the second range runs past the text
}

TEST_F(ChatMessageCellTest, PictureKeepsItsAspectEvenWithoutHeight) {
    struct Case { double width, height, ratio; };
    // A side of zero counts as one, which keeps the multiplier finite and above zero: 300 by 0
    // gives 300, and 0 by 50 gives 1/50.
    for (Case c : {Case{300, 150, 2}, Case{300, 0, 300}, Case{0, 50, 1.0 / 50}}) {
        auto mockup = text("");
        mockup.attachmentViewImage = picture(c.width, c.height);
        auto cell = make<ChatAuthorCell>(mockup);
        ASSERT_TRUE(cell->aspectConstraint());
        EXPECT_DOUBLE_EQ(cell->aspectConstraint()->multiplier(), c.ratio) << c.width << "x" << c.height;
        EXPECT_TRUE(cell->aspectConstraint()->isActive());
    }
    // The far side keeps 0.3 of the width free: 117 of 390 points.
    auto cell = make<ChatAuthorCell>(text("hi"));
    // The same free width applies to the text bubble and to the picture, so the two constraints
    // must agree.
    EXPECT_DOUBLE_EQ(cell->messageEndPadding()->constant(), 117);
    EXPECT_DOUBLE_EQ(cell->imgPadding()->constant(), 117);
}

TEST_F(ChatMessageCellTest, UploadRingShowsOnlyBetweenTheEnds) {
    auto mockup = text("");
    // The ring is expected only with a picture that is being sent, so both are set before the cell
    // is made; the pointer is checked before the loop uses it.
    mockup.attachmentViewImage = picture(200, 200);
    mockup.processing = true;
    auto cell = make<ChatAuthorCell>(mockup);
    ASSERT_TRUE(cell->progressView());
    struct Case { double fraction; bool shown; };
    // The limits themselves count as between: 0.01 and 0.98 show the ring while 0.005 and 0.99
    // hide it. The order matters too, as 0.01 after two hidden values proves that hiding is not
    // final.
    for (Case c : {Case{0.5, true}, Case{0.99, false}, Case{0.005, false}, Case{0.01, true}, Case{0.98, true}}) {
        cell->attachmentUploadProgressDidUpdate(c.fraction);
        EXPECT_EQ(!cell->progressView()->isHidden(), c.shown) << c.fraction;
    }
    cell->attachmentUploadProgressDidUpdate(0.5);
    EXPECT_DOUBLE_EQ(cell->progressView()->progress(), 0.5);
}

TEST_F(ChatMessageCellTest, WidthCoefficientAndSlideAreClamped) {
    auto cell = make<ChatAuthorCell>(text("hi"));
    // This is the default, read before the setter is used. The setter stores its value as given
    // and the getter does the clamping, so the limits show up only when the value is read back.
    EXPECT_DOUBLE_EQ(cell->widthPaddingCoefficient(), 0.3);
    cell->setWidthPaddingCoefficient(1.5);
    EXPECT_DOUBLE_EQ(cell->widthPaddingCoefficient(), 1);
    cell->setWidthPaddingCoefficient(-2);
    EXPECT_DOUBLE_EQ(cell->widthPaddingCoefficient(), 0);

    auto opponent = make<ChatOpponentCell>(text("hi"));
    struct Case { double offset, applied; };
    // Offsets are held to 0 to 100 points: 150 becomes 100, -20 becomes 0 and 40 passes unchanged.
    // The constants are read right after the call, so they must hold the end value at once and not
    // after the 0.2 s slide.
    for (Case c : {Case{150, 100}, Case{-20, 0}, Case{40, 40}}) {
        cell->animateViewWithOffset(c.offset);
        opponent->animateViewWithOffset(c.offset);
        EXPECT_EQ(cell->containerLeftPadding()->constant(), c.applied);
        EXPECT_EQ(cell->containerRightPadding()->constant(), c.applied);
        EXPECT_EQ(opponent->containerLeftPadding()->constant(), c.applied);
        // An incoming cell moves as a whole: the left constant grows while the right one takes the
        // same amount negated, 40 and -40. An author cell gets the positive amount on both sides.
        // For an offset of 0 the expected value is -0.0, which compares equal to 0.
        EXPECT_EQ(opponent->containerRightPadding()->constant(), -c.applied);
    }
}

TEST_F(ChatMessageCellTest, GroupAvatarColumnNameAndPictureFrame) {
    struct Case {
        bool group, showAvatar, badge;
        double avatarWidth, avatarLeft;
        bool avatarShown;
        const char* frame;
    };
    // The third row is the one to watch: a group message without an avatar keeps the 36 point
    // column, so its bubble lines up with those that show one, but hides the avatar and uses the
    // group's picture frame. Outside groups the column shrinks to 0.
    const Case cases[] = {
        {false, false, false, 0, 8, false, "mask_bubble_left"},
        {true, true, true, 36, 14, true, "mask_bubble_left"},
        {true, false, false, 36, 14, false, "ic_mask_bubble_group_left"},
    };
    for (const auto& c : cases) {
        auto mockup = text("hello");
        mockup.isGroupChat = c.group;
        mockup.showAvatar = c.showAvatar;
        mockup.showAvatarBadge = c.badge;
        mockup.showContactName = c.group;
        mockup.contactNameText = "Anna";
        mockup.avatarViewImage = ChatAssets::picture("contacts_grey");
        mockup.attachmentViewImage = picture(100, 100);
        auto cell = make<ChatOpponentCell>(mockup);
        // Two rows share a frame name, so a failure is told apart by the values it prints as well
        // as by this trace.
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(cell->cellType(), ChatMessageCell::kOpponent);
        EXPECT_EQ(cell->avatarImageWidth()->constant(), c.avatarWidth);
        EXPECT_EQ(cell->avatarLeftPadding()->constant(), c.avatarLeft);
        EXPECT_EQ(!cell->imgAvatar()->isHidden(), c.avatarShown);
        // The badge view may be missing altogether, which counts as no badge.
        EXPECT_EQ(cell->imgAvatarBadge() && !cell->imgAvatarBadge()->isHidden(), c.badge);
        EXPECT_EQ(cell->labelContactName()->text().value_or(""), c.group ? "Anna" : "");
        // With a sender's name the label's top padding is 8; without one it falls to 1, so the
        // empty label takes little room.
        EXPECT_EQ(cell->contactNameTopPadding()->constant(), c.group ? 8 : 1);
        ASSERT_TRUE(cell->imgAttachmentOverlay());
        ASSERT_TRUE(cell->imgAttachmentOverlay()->image());
        EXPECT_EQ(cell->imgAttachmentOverlay()->image()->name(), c.frame);
        // An incoming bubble takes the incoming tint whatever the mock-up says.
        EXPECT_EQ(cell->imgTextBackground()->tintColor(), UIColor::qvrnIncomingMsgBackgroundColor());
    }
    auto author = make<ChatAuthorCell>([] {
        auto m = text("hi");
        m.attachmentViewImage = picture(10, 10);
        return m;
    }());
    // An author cell takes the mirrored frame and is built without an avatar view, so its pointer
    // is null and not merely hidden.
    EXPECT_EQ(author->imgAttachmentOverlay()->image()->name(), "mask_bubble_right");
    EXPECT_FALSE(author->imgAvatar());
}

// A cell the table reuses for a text after it showed a picture looks as a fresh cell with that
// text does: no empty picture frame, dimming or ring stays in its view tree.
TEST_F(ChatMessageCellTest, AReusedPictureCellShowsATextAsAFreshOneDoes) {
    auto withPicture = text("look");
    withPicture.attachmentViewImage = picture(300, 200);
    withPicture.processing = true;
    auto pictureOnly = text("");
    pictureOnly.attachmentViewImage = picture(200, 300);
    // Both starting states matter: one leaves a dimmed picture with a text above it, the other a
    // picture whose text bubble was hidden, so the set-up has to undo different things.
    for (const auto& before : {withPicture, pictureOnly}) {
        SCOPED_TRACE(before.messageLabelText.empty() ? "picture only" : "picture with text");
        auto reused = make<ChatAuthorCell>(before);
        sizeAsTheTableDoes(*reused);
        // Confirms that the cell really had a picture frame before it is reused; otherwise the
        // comparison below would prove nothing.
        ASSERT_TRUE(reused->imgAttachmentOverlay());
        EXPECT_TRUE(host.driver.dump(*reused).find("bubble.picture.frame") != std::string::npos);
        // The same object is set up again without a fresh `awakeFromNib`, as happens on reuse, so
        // everything the picture changed has to be undone by the set-up itself.
        reused->setupWithCellObject(text("plain words"));
        sizeAsTheTableDoes(*reused);
        const auto fresh = make<ChatAuthorCell>(text("plain words"));
        sizeAsTheTableDoes(*fresh);
        // Compares the whole view tree with its frames, so a leftover view, or a constraint
        // constant that still shifts something, is caught without naming it. Both cells must be
        // sized in the same way first, or the row heights alone would differ.
        EXPECT_EQ(host.driver.dump(*reused, {.frames = true}), host.driver.dump(*fresh, {.frames = true}));
        // Shown a picture again, the frame is back over it.
        reused->setupWithCellObject(before);
        sizeAsTheTableDoes(*reused);
        EXPECT_TRUE(host.driver.dump(*reused).find("bubble.picture.frame") != std::string::npos);
    }
}

TEST_F(ChatMessageCellTest, MenusByViewAndState) {
    auto failed = text("hello");
    failed.showError = true;
    failed.attachmentViewImage = picture(100, 100);
    auto sent = text("hello");
    sent.attachmentViewImage = picture(100, 100);
    struct Case {
        ChatMockupObject mockup;
        std::vector<std::string> textItems, pictureItems;
    };
    // A failed message differs from a sent one by the extra Retry entry, in the text's menu and
    // the picture's alike. The titles are compared in order.
    const Case cases[] = {
        {failed, {"Share", "Copy", "Retry"}, {"Share", "Copy", "Retry"}},
        {sent, {"Share", "Copy"}, {"Share", "Copy"}},
    };
    for (const auto& c : cases) {
        auto cell = make<ChatAuthorCell>(c.mockup);
        auto textMenu = cell->contextMenuConfiguration(*cell->textViewMessage());
        auto pictureMenu = cell->contextMenuConfiguration(*cell->imgAttachment());
        ASSERT_TRUE(textMenu && pictureMenu);
        EXPECT_EQ(textMenu->actionProvider({})->actionTitles(), c.textItems);
        EXPECT_EQ(pictureMenu->actionProvider({})->actionTitles(), c.pictureItems);
        // A view other than the text, picture or avatar gets no menu, even inside the same cell.
        EXPECT_FALSE(cell->contextMenuConfiguration(*cell->labelTime()));
    }

    // The text preview is a card in the bubble's colour with the text in the text colour.
    auto cell = make<ChatAuthorCell>(sent);
    auto menu = cell->contextMenuConfiguration(*cell->textViewMessage());
    // The cast fails if the preview is some other kind of controller, so the null check below also
    // tests its type.
    auto preview = std::dynamic_pointer_cast<ContextMenuBubbleTextViewController>(menu->previewProvider());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->text(), "hello");
    EXPECT_EQ(preview->color(), UIColor::qvrnBlue());

    // Each entry goes to the delegate with its option.
    menu->actionProvider({})->actionTitled("Copy")->handler();
    // Share from the picture's menu must give option 5, `shareImage`, where the same title in the
    // text's menu stands for `shareText`. The title alone does not decide the option.
    cell->contextMenuConfiguration(*cell->imgAttachment())->actionProvider({})->actionTitled("Share")->handler();
    auto avatarCell = make<ChatOpponentCell>([] {
        auto m = text("hi");
        m.isGroupChat = true;
        m.showAvatar = true;
        return m;
    }());
    auto avatarMenu = avatarCell->contextMenuConfiguration(*avatarCell->imgAvatar());
    ASSERT_TRUE(avatarMenu);
    EXPECT_EQ(avatarMenu->actionProvider({})->actionTitles(), (std::vector<std::string>{"Call", "Send message", "Show details"}));
    // The delegate's `sender` is null and no links were set on this cell, and the menu must still
    // open with its entries.
    EXPECT_FALSE(avatarMenu->previewProvider);  // no sender endpoint: no preview
    avatarMenu->actionProvider({})->actionTitled("Show details")->handler();
    // The three choices came from two cells but reached one delegate: copy text is 6, share image
    // is 5 and show details is 2, in the order chosen.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"option 6", "option 5", "option 2"}));
}

TEST_F(ChatMessageCellTest, TappedLinksOpenAndNumbersCall) {
    auto navigation = std::make_shared<testing::RecordingNavigation>();
    testing::FakeEndpointRegistry registry;
    auto mockup = text("go to www.example.com or call 555-0123 today");
    // Each result carries either a URL or a phone number, and that decides what a tap does. The
    // address covers characters 6 to 20 and the number 30 to 37.
    mockup.linkableTextResults = {{{6, 15}, "http://www.example.com", std::nullopt}, {{30, 8}, std::nullopt, "555-0123"}};
    auto cell = make<ChatAuthorCell>(mockup);
    std::vector<std::string> looked;
    // Records each lookup before answering it, so the test can tell that the tap on the number
    // asked for an endpoint once.
    cell->setLinks({[&](const std::string& number) -> std::shared_ptr<ZREndpointProtocol> {
                        looked.push_back(number);
                        return registry.tempContactEndpointForPhone(number);
                    },
                    navigation, {}, {}});
    auto& layout = *cell->textViewMessage();
    // Finds the middle of the range's first glyph; the length plays no part in the point. Range
    // {8, 3} thus gives the centre of character 8, inside the address, wherever the layout put it.
    auto centreOf = [&](ui::TextRange range) {
        const auto glyphs = layout.layoutManager();
        const auto rect = glyphs.boundingRectForGlyph(glyphs.glyphRangeForCharacterRange(range).location);
        return ui::Point{rect.x + rect.width / 2, rect.y + rect.height / 2};
    };
    cell->onTextTap(centreOf({0, 2}));  // plain text
    EXPECT_TRUE(host.app.openedURLs().empty());
    EXPECT_TRUE(navigation->steps.empty());
    cell->onTextTap(centreOf({8, 3}));
    ASSERT_EQ(host.app.openedURLs().size(), 1u);
    EXPECT_EQ(host.app.openedURLs()[0].url, "http://www.example.com");
    cell->onTextTap(centreOf({31, 3}));
    // One lookup and one navigation step in all: the tap on the address must not have caused
    // either.
    ASSERT_EQ(looked.size(), 1u);
    ASSERT_EQ(navigation->steps.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the step begins with "call ".
    EXPECT_EQ(navigation->steps[0].rfind("call ", 0), 0u);
}

// The bar's call button is a handset and the composer's picture button a framed picture, not the
// empty rings they once were: ink where the shape lies inside, none on the ring's top.
TEST(ChatAssets, DrawsTheCallAndPictureButtonsAsTheirSymbols) {
    struct Case {
        const char* name;
        std::array<uint32_t, 2> inked;  // pixels of the 2x artwork
    };
    for (const Case c : {Case{"ic_callbar", {11, 11}}, Case{"ic_chooseattachment", {22, 34}}}) {
        const ui::PictureRef picture = ChatAssets::picture(c.name);
        ASSERT_TRUE(picture && picture->bitmap()) << c.name;
        const platform::Image& image = *picture->bitmap();
        EXPECT_TRUE(picture->isTemplate()) << c.name;
        // The places are pixels, not points, so they are used without doubling. More than half
        // alpha counts as ink, which leaves room for softened edges.
        EXPECT_GT(image.pixelAt(c.inked[0], c.inked[1])[3], 128) << c.name;
        // The middle of the second pixel row is where a ring would have its top, so it must be
        // fully clear.
        EXPECT_EQ(image.pixelAt(image.width() / 2, 1)[3], 0) << c.name;
    }
}

}  // namespace
}  // namespace qv
