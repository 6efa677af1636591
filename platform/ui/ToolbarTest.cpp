/*
 * Checks the toolbar at two levels. The first test lays out bars directly and compares exact
 * frames, mostly with fixed item widths so that the sums do not depend on text measuring. The
 * second goes through a navigation controller and the UI driver, to see that the top screen's
 * items are the ones shown and that taps reach their actions.
 */
#include "platform/ui/Toolbar.h"

#include <gtest/gtest.h>

#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;
using Item = std::shared_ptr<BarButtonItem>;

// A width of 0 leaves the button to be sized by its content.
Item button(const std::string& title, double width = 0) {
    auto item = std::make_shared<BarButtonItem>(title, [](BarButtonItem&) {});
    item->setWidth(width);
    return item;
}

TEST(Toolbar, LaysItsItemsAcrossTheBar) {
    UITestHost host;
    const Item a = button("A", 60);
    const Item b = button("B", 40);
    auto badge = std::make_shared<View>(Rect{0, 0, 50, 30});
    const Item custom = std::make_shared<BarButtonItem>(badge);
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::vector<Rect> frames;  // of the item views, spaces left out
    };
    // All bars are 390 wide with 16 at each end. With two flexible spaces, 358 - (60 + 8 + 40) =
    // 250 is split into 125 each, so A starts at 16 + 125 = 141 and B at 141 + 60 + 8 = 209. The
    // fixed space replaces the gap of 8, giving 16 + 60 + 20 = 96. The custom view gets (358 - 50)
    // / 2 = 154 on each side, so x is 170, and (44 - 30) / 2 = 7 above it.
    const Case cases[] = {
        {"flexible space between", {a, BarButtonItem::flexibleSpace(), b}, {{16, 0, 60, 44}, {334, 0, 40, 44}}},
        {"centred by two flexible spaces", {BarButtonItem::flexibleSpace(), a, b, BarButtonItem::flexibleSpace()},
         {{141, 0, 60, 44}, {209, 0, 40, 44}}},
        {"fixed space", {a, BarButtonItem::fixedSpace(20), b}, {{16, 0, 60, 44}, {96, 0, 40, 44}}},
        {"packed from the leading edge", {a, b}, {{16, 0, 60, 44}, {84, 0, 40, 44}}},
        {"custom view keeps its height", {BarButtonItem::flexibleSpace(), custom, BarButtonItem::flexibleSpace()}, {{170, 7, 50, 30}}},
        {"a button without content keeps the least width", {std::make_shared<BarButtonItem>(PictureRef{}, nullptr), b},
         {{16, 0, Toolbar::kMinButtonWidth, 44}, {16 + Toolbar::kMinButtonWidth + 8, 0, 40, 44}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bar = std::make_shared<Toolbar>();
        bar->setFrame({0, 0, 390, 44});
        bar->setItems(c.items);
        bar->layoutIfNeeded();
        std::vector<Rect> frames;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            // Spaces have no view and are skipped, so `frames` holds fewer entries than `items`
            // where a case has spaces.
            if (auto view = bar->itemView(i)) frames.push_back(view->frame());
        }
        EXPECT_EQ(frames, c.frames);
    }

    // Without a width of its own, a button is as wide as its title.
    auto bar = std::make_shared<Toolbar>();
    bar->setFrame({0, 0, 390, 44});
    bar->setItems({button("Loudspeaker")});
    bar->layoutIfNeeded();
    auto view = bar->itemView(0);
    ASSERT_TRUE(view);
    EXPECT_GT(view->frame().width, 40);
    // Equality shows that the title set the width, and not the least width of 30.
    EXPECT_EQ(view->frame().width, view->sizeThatFits({0, 44}).width);
    EXPECT_EQ(bar->intrinsicContentSize().height, Toolbar::kHeight);
}

TEST(Toolbar, TheNavigationControllersToolbarShowsTheTopScreensItemsAndSendsTheirActions) {
    UITestHost host;
    auto player = std::make_shared<ViewController>();
    int plays = 0;
    auto play = std::make_shared<BarButtonItem>("Play", [&](BarButtonItem&) { ++plays; });
    play->setAccessibilityIdentifier("play");
    auto speaker = std::make_shared<BarButtonItem>(Picture::named("speaker"), [&](BarButtonItem&) {});
    speaker->setAccessibilityIdentifier("speaker");
    speaker->setEnabled(false);
    player->setToolbarItems({play, BarButtonItem::flexibleSpace(), speaker});
    auto nav = std::make_shared<NavigationController>(player);
    host.show(nav);

    // Hidden until asked for.
    EXPECT_FALSE(host.driver.exists("play"));
    nav->setToolbarHidden(false);
    EXPECT_EQ(nav->toolbar()->frame(), (Rect{0, 844 - 34 - 44, 390, 44}));
    ASSERT_TRUE(host.driver.tap("play")) << host.driver.lastError();
    EXPECT_EQ(plays, 1);
    EXPECT_FALSE(host.driver.tap("speaker"));  // disabled
    // A button takes over the enabled state only when it is made, so the next tap works only if
    // the change to the item reaches the button on screen.
    speaker->setEnabled(true);
    EXPECT_TRUE(host.driver.tap("speaker")) << host.driver.lastError();

    // Another screen on top brings its own items; going back brings the first ones again.
    auto details = std::make_shared<ViewController>();
    details->setToolbarItems({std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Trash, [](BarButtonItem&) {})});
    nav->pushViewController(details, false);
    host.settle();
    EXPECT_FALSE(host.driver.exists("play"));
    // The Trash item is given no title or identifier here; it is expected to be found as "Delete".
    EXPECT_TRUE(host.driver.exists("Delete"));
    nav->popViewController(false);
    host.settle();
    EXPECT_TRUE(host.driver.exists("play"));

    // Items set while on top show at once.
    player->setToolbarItems({button("Record")});
    // No `settle` call comes before this, so the new items have to be there as soon as they are
    // set.
    EXPECT_TRUE(host.driver.exists("Record"));
    EXPECT_FALSE(host.driver.exists("play"));
    nav->setToolbarHidden(true);
    // The screen still has its item; hiding the bar alone must take it out of the driver's reach.
    EXPECT_FALSE(host.driver.exists("Record"));
}

}  // namespace
}  // namespace qv::platform::ui
