/*
 * Checks the scroll-down button's badge and visibility, the text preview card's size, and the look
 * of button and previews on two devices. Time is driven by the test host: a test changes a view,
 * advances the clock, then reads the view's state or the host's list of started animations.
 * Animation checks compare the list's length with a baseline taken just before the step under
 * test. The last test instead gathers text dumps of the views and compares them with one stored
 * golden.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/testing/ScreenGolden.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/screens/ChatAssets.h"
#include "messaging/screens/ContextMenuAttachmentViewController.h"
#include "messaging/screens/ContextMenuBubbleTextViewController.h"
#include "messaging/screens/ScrollDownButtonView.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

class ScrollDownButtonViewTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object per test, so the clock and views of one test do not
    // carry over into the next.
    ui::testing::UITestHost host;
};

TEST_F(ScrollDownButtonViewTest, BadgeCountsAndPopsOncePerChange) {
    auto button = ScrollDownButtonView::initWith(nullptr);
    EXPECT_EQ(button->unreadCounter(), 0);
    EXPECT_EQ(button->badgeView()->maxCounter(), 99);
    struct Case { int64_t count; bool shown; const char* text; };
    // Neighbouring counts differ, so none of the calls is skipped as a repeat. 120 is over the
    // maximum of 99 and reads "99+", while `unreadCounter` still returns 120; zero hides the
    // badge.
    for (Case c : {Case{5, true, "5"}, Case{120, true, "99+"}, Case{0, false, ""}}) {
        button->setUnreadCounter(c.count);
        EXPECT_EQ(button->unreadCounter(), c.count);
        EXPECT_EQ(!button->badgeView()->isHidden(), c.shown) << c.count;
        if (c.shown) {
            EXPECT_EQ(button->badgeView()->label()->text(), c.text);
        }
    }
    // Must come before the baseline: the settling half of a pop is started by the growth's
    // completion, so one still pending would be counted with the pop below.
    host.advanceBy(std::chrono::seconds(1));  // the pops above settle
    const auto before = host.app.viewAnimations().size();
    button->setUnreadCounter(3);
    button->setUnreadCounter(3);  // the same number again: no pop
    host.advanceBy(std::chrono::seconds(1));
    // One pop: the growth and its settling back.
    ASSERT_EQ(host.app.viewAnimations().size(), before + 2);
    // These lines index past the old end of the list, which is why the size check above is an
    // ASSERT that stops the test on a mismatch.
    EXPECT_EQ(host.app.viewAnimations()[before].duration, 0.3);
    EXPECT_EQ(host.app.viewAnimations()[before + 1].duration, 0.15);
}

TEST_F(ScrollDownButtonViewTest, ShowAndHideOnlyWhenTheyChangeSomething) {
    auto button = ScrollDownButtonView::initWith(nullptr);
    const auto start = host.app.viewAnimations().size();
    button->show();  // visible already
    EXPECT_EQ(host.app.viewAnimations().size(), start);
    button->hide();
    EXPECT_FALSE(button->isHidden());  // until the fade ends
    // Exactly the length of the fade, whose completion sets the hidden flag.
    host.advanceBy(std::chrono::milliseconds(300));
    EXPECT_TRUE(button->isHidden());
    const auto hidden = host.app.viewAnimations().size();
    button->hide();
    EXPECT_EQ(host.app.viewAnimations().size(), hidden);
    button->show();
    EXPECT_FALSE(button->isHidden());
    // Read without advancing the clock: the property holds the animation's end value as soon as
    // the animation starts.
    EXPECT_EQ(button->alpha(), 1);
    EXPECT_EQ(host.app.viewAnimations().size(), hidden + 1);
    button->onTap();  // no table: nothing to scroll, nothing breaks
}

TEST_F(ScrollDownButtonViewTest, PreviewCardWrapsWithinItsWidth) {
    struct Case { std::string text; bool wraps; };
    for (const Case& c : {Case{"Short", false},
                          Case{"A much longer message that certainly cannot fit on one line of a card that is at most "
                               "three hundred points wide, so it wraps onto several lines.",
                               true},
                          Case{"", false}}) {
        auto preview = std::make_shared<ContextMenuBubbleTextViewController>(c.text, UIColor::qvrnWhite(), UIColor::qvrnBlue());
        preview->loadViewIfNeeded();
        const auto size = preview->preferredContentSize();
        EXPECT_LE(size.width, ContextMenuBubbleTextViewController::kMaxWidth) << c.text;
        EXPECT_EQ(preview->view()->backgroundColor(), UIColor::qvrnBlue());
        EXPECT_EQ(preview->view()->layer().cornerRadius, 12);
        EXPECT_EQ(preview->label()->textColor(), UIColor::qvrnWhite());
        const double oneLine = preview->label()->font().lineHeight();
        // The floor is 24 points for an empty text, and 24 plus one line, less a point for
        // rounding, otherwise. With a line height of 20 that is 43.
        EXPECT_GE(size.height, 24 + (c.text.empty() ? 0 : oneLine - 1)) << c.text;
        // A card counts as wrapped only when it is taller than two lines would make it, over 64
        // points for a line height of 20. A sample text for the wrapping case therefore has to
        // fill at least three lines.
        EXPECT_EQ(size.height > 24 + 2 * oneLine, c.wraps) << c.text;
        if (c.wraps) {
            // Lines break between words, so a wrapped card may end up somewhat narrower than the
            // maximum.
            EXPECT_NEAR(size.width, ContextMenuBubbleTextViewController::kMaxWidth, 40);
        }
    }
}

// The button with its badge, and the previews shown above the menus of a text and of a picture at
// a phone's and at a pad's width: each as its text tree against the golden, and as its picture.
TEST(ConversationPreviews, ReadAsWrittenAtPhoneAndPadWidths) {
    ensureChatResources();  // the button's artwork, as the conversation screen draws it
    using Made = std::pair<std::shared_ptr<ui::View>, ui::Size>;
    auto preview = [](const std::shared_ptr<ui::ViewController>& controller) {
        // The view has to be loaded before its controller is asked for the preferred size. Only
        // the view and the size are handed back, not the controller.
        controller->loadViewIfNeeded();
        return Made{controller->view(), controller->preferredContentSize()};
    };
    // Holds a maker, not a finished view, so that the loop below builds a new view under the host
    // of the current device.
    struct Case { const char* name; std::function<Made()> make; };
    const Case cases[] = {
        {"button",
         [] {
             auto button = ScrollDownButtonView::initWith(nullptr);
             button->setUnreadCounter(3);
             return Made{button, {ScrollDownButtonView::kSide, ScrollDownButtonView::kSide}};
         }},
        {"text",
         [&] {
             return preview(std::make_shared<ContextMenuBubbleTextViewController>(
                 "See you at eight, by the fountain in the old square?", UIColor::qvrnWhite(), UIColor::qvrnBlue()));
         }},
        {"picture",
         [&] {
             ui::Picture::Description photo;
             photo.name = "photo";
             photo.size = {400, 200};
             return preview(std::make_shared<ContextMenuAttachmentViewController>(std::make_shared<const ui::Picture>(photo), nullptr));
         }},
    };
    std::string written;
    for (const bool pad : {false, true}) {
        // Scoped to one pass, so the phone's host is gone before the pad's is created. This test
        // has no fixture for the same reason: it picks the device itself.
        ui::testing::UITestHost host(pad ? ui::DeviceDescription::pad() : ui::DeviceDescription::phone());
        for (const auto& c : cases) {
            const std::string name = std::string("preview-") + c.name + (pad ? "-pad" : "-phone");
            auto [view, size] = c.make();
            // The view has no parent to lay it out, so it gets its frame directly from the size
            // its maker returned.
            view->setFrame({0, 0, size.width, size.height});
            host.advanceBy(std::chrono::seconds(1));  // the badge's pop ends
            host.settle();
            // Frames are part of the dump, so a shifted or resized view fails the comparison even
            // when its texts are unchanged.
            written += name + "\n" + host.driver.dump(*view, {.frames = true});
            qv::testing::screenPicture(*view, name, size);
        }
    }
    // Compared once, after both passes, as six entries from "preview-button-phone" to
    // "preview-picture-pad". Renaming, adding or reordering cases changes this text, and the
    // golden has to change with it.
    EXPECT_EQ(written, qv::testing::readScreenGolden("conversation-previews"));
}

}  // namespace
}  // namespace qv
