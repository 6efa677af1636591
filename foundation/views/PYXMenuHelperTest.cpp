/*
 * Drives the menu helper and the haptic helper against a simulated application and reads the
 * results from that application. For the menu, `items()` is what a shown menu offers and
 * `menuItems()` is the app's own part, which outlives a single show unless cleared.
 */
#include "foundation/views/PYXMenuHelper.h"

#include <gtest/gtest.h>

#include "foundation/views/HapticHelper.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

std::vector<std::string> titles(const std::vector<ui::EditMenu::Item>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.title);
    return out;
}

TEST(PYXMenuHelper, ShowsTheAppsItemsAndLeavesNoneBehind) {
    UITestHost host;
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 40});
    ui::EditMenu& menu = host.app.editMenu();
    PYXMenuHelper& helper = PYXMenuHelper::sharedInstance();
    EXPECT_EQ(&helper, &PYXMenuHelper::sharedInstance());

    int copies = 0;
    helper.showMenuWithItems({{"Copy Number", [&] { ++copies; }}}, {30, 12}, view);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.target(), (ui::Rect{30, 12, 0, 0}));
    EXPECT_EQ(menu.view(), view);
    EXPECT_EQ(titles(menu.items()), std::vector<std::string>{"Copy Number"});
    // Choosing by title must run the item's handler, exactly once as the count shows.
    EXPECT_TRUE(menu.choose("Copy Number"));
    EXPECT_EQ(copies, 1);

    // Without items only the system's own show.
    helper.showMenuWithItems({}, {0, 0}, view);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(menu.items().empty());

    // Hidden, a later system menu (a text field's) carries no leftover app items.
    helper.showMenuWithItems({{"Reply", {}}}, {0, 0}, view);
    // Hiding has to clear as well: otherwise "Reply" would still be among the app's items when the
    // next menu opens with "Paste".
    helper.hideMenu();
    EXPECT_FALSE(menu.isVisible());
    menu.show({{"Paste", {}}}, {}, view);
    EXPECT_EQ(titles(menu.items()), std::vector<std::string>{"Paste"});

    // Clearing keeps a shown menu up.
    helper.showMenuWithItems({{"Reply", {}}}, {0, 0}, view);
    helper.clearItems();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(menu.menuItems().empty());
}

TEST(HapticHelper, PlaysOneImpactOfEachStrength) {
    // A new host starts with an empty record. The whole list is compared, so an extra impact or a
    // different order fails too.
    UITestHost host;
    HapticHelper::tap();
    HapticHelper::lightTap();
    HapticHelper::heavyTap();
    EXPECT_EQ(host.app.haptics(), (std::vector<std::string>{"impact.medium", "impact.light", "impact.heavy"}));
}

}  // namespace
}  // namespace qv
