/*
 * Puts a tooltip controller over a small button on a simulated phone screen and checks its
 * popover, its size and the layout of its content. A test builds a Screen, gets a controller from
 * tip(), then either presents it and settles the host or only loads its view to look at the stack
 * inside. The presenting tests read the result through the root controller, so they cover the
 * whole path from the present call to what is shown.
 */
#include "foundation/views/ToolTipViewController.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

// A phone screen with a 200-point-wide row and an info button in it.
struct Screen {
    Screen() {
        host.show(root);
        row->setFrame({20, 300, 200, 44});
        button->setFrame({170, 10, 24, 24});
        root->view()->addSubview(row);
        row->addSubview(button);
    }
    // With `popover` false the presentation style is left as the controller starts with it, which
    // the last test depends on.
    std::shared_ptr<ToolTipViewController> tip(std::optional<std::string> title, bool popover = true) {
        auto t = std::make_shared<ToolTipViewController>();
        t->tooltip = ToolTipViewController::Tooltip{std::move(title), "Tap to copy"};
        if (popover) t->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
        return t;
    }
    UITestHost host;
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::View> row = std::make_shared<ui::View>();
    std::shared_ptr<ui::View> button = std::make_shared<ui::View>();
};

TEST(ToolTipViewController, StaysAPopoverPointingDownOnACompactPhone) {
    Screen s;
    auto tip = s.tip("Your number");
    tip->present(s.root, s.button, *s.row);
    s.host.settle();
    EXPECT_EQ(s.root->presentedViewController(), tip);
    const auto& popover = tip->presentationController();
    EXPECT_EQ(popover.presentationStyle(), ui::ModalPresentationStyle::Popover);
    EXPECT_EQ(popover.permittedArrowDirections, ui::PresentationController::ArrowDown);
    EXPECT_EQ(popover.sourceView.lock(), s.button);
    // The source rectangle is in the button's own coordinates: its frame {170, 10, 24, 24} in the
    // row becomes {0, 0, 24, 24}.
    EXPECT_EQ(popover.sourceRect, (ui::Rect{0, 0, 24, 24}));
    // The reference's width plus the margins; the title and the tip (one line each) 4 apart,
    // beside the 31-point icon, 12 more below, then the margins above and below.
    const double title = std::ceil(tip->titleFont.lineHeight());
    const double text = std::ceil(tip->textFont.lineHeight());
    // 200 from the row plus 32 for the margins; the button's own width of 24 plays no part.
    EXPECT_DOUBLE_EQ(tip->preferredContentSize().width, 232);
    EXPECT_DOUBLE_EQ(tip->preferredContentSize().height, title + 4 + text + 12 + 32);
    EXPECT_EQ(tip->view()->backgroundColor(), UIColor::qvrnToolTipBackgroundColor());
}

TEST(ToolTipViewController, ShowsATitleOnlyWhenItHasOneAndTheIconOnlyWhenAsked) {
    Screen s;
    struct Case {
        std::optional<std::string> title;
        bool useIcon;
        std::size_t columns;
        std::size_t lines;
        double spacing;
    };
    // Without a title the text column holds the tip alone and its spacing drops to 0; without the
    // icon only the text column is left.
    for (const Case& c : {Case{"Your number", true, 2, 2, 4}, Case{std::nullopt, true, 2, 1, 0}, Case{"Your number", false, 1, 2, 4}}) {
        auto tip = s.tip(c.title);
        tip->useIcon = c.useIcon;
        tip->loadViewIfNeeded();
        const auto& columns = tip->contentStack()->arrangedSubviews();
        ASSERT_EQ(columns.size(), c.columns);
        EXPECT_EQ(tip->contentStack()->spacing(), 16);
        // Taken from the back, so the same check finds the text column whether or not an icon
        // column comes before it.
        auto text = std::dynamic_pointer_cast<ui::StackView>(columns.back());
        ASSERT_TRUE(text);
        EXPECT_EQ(text->arrangedSubviews().size(), c.lines);
        EXPECT_EQ(text->spacing(), c.spacing);
        auto tipLabel = std::dynamic_pointer_cast<ui::Label>(text->arrangedSubviews().back());
        ASSERT_TRUE(tipLabel);
        EXPECT_EQ(tipLabel->text(), "Tap to copy");
        EXPECT_EQ(tipLabel->textColor(), ui::Color::darkGray());
    }
}

TEST(ToolTipViewController, WithoutThePopoverStyleNothingIsPresented) {
    Screen s;
    auto tip = s.tip("Your number", false);
    tip->present(s.root, s.button, *s.row);
    // Settling first gives a presentation the chance to appear, so the check below would catch
    // one.
    s.host.settle();
    EXPECT_FALSE(s.root->presentedViewController());
}

}  // namespace
}  // namespace qv
