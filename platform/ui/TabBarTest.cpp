#include "platform/ui/TabBar.h"

#include <gtest/gtest.h>

#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;

// Remembers the tags it was told of; it ignores the tab already current, as a screen may.
struct Chooser : TabBarDelegate {
    std::vector<int> chosen;
    void didSelectItem(TabBar&, const TabBarItem& item) override { chosen.push_back(item.tag); }
};

struct BarScreen {
    UITestHost host;
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    std::shared_ptr<TabBar> bar = std::make_shared<TabBar>();
    std::shared_ptr<Chooser> chooser = std::make_shared<Chooser>();

    BarScreen() {
        bar->setFrame({0, 795, 390, TabBar::kHeight});
        bar->setItems({{"Calls", Picture::named("calls"), std::nullopt, 0},
                       {"Messages", Picture::named("messages"), "3", 1},
                       {"Settings", Picture::named("settings"), std::nullopt, 2}});
        bar->setDelegate(chooser);
        screen->view()->addSubview(bar);
        host.show(screen);
    }
};

TEST(TabBar, LaysItsItemsOutInEqualSharesWithTheirBadges) {
    BarScreen s;
    s.bar->layoutIfNeeded();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.bar->itemView(i)->frame(), (Rect{130.0 * static_cast<double>(i), 0, 130, 49})) << i;
    }
    EXPECT_FALSE(s.bar->badgeView(0));
    auto badge = s.bar->badgeView(1);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text(), "3");
    EXPECT_EQ(badge->frame().origin(), (Point{71, 2}));  // by the picture's top right, in its tab
    EXPECT_GE(badge->frame().width, 18);
    EXPECT_EQ(s.bar->intrinsicContentSize().height, TabBar::kHeight);

    // A new badge value shows on its item; none takes the badge away.
    TabBarItem messages = s.bar->items()[1];
    messages.badgeValue = "12";
    s.bar->setItem(1, messages);
    EXPECT_EQ(s.bar->badgeView(1)->text(), "12");
    messages.badgeValue.reset();
    s.bar->setItem(1, messages);
    EXPECT_FALSE(s.bar->badgeView(1));
    EXPECT_FALSE(s.host.driver.exists("12"));
    s.bar->setItem(7, messages);  // past the end: nothing
    EXPECT_EQ(s.bar->items().size(), 3u);
}

TEST(TabBar, ATappedItemIsSelectedAndTheDelegateHearsOfIt) {
    BarScreen s;
    EXPECT_FALSE(s.bar->selectedItem());
    ASSERT_TRUE(s.host.driver.tap("Messages")) << s.host.driver.lastError();
    EXPECT_EQ(s.chooser->chosen, (std::vector<int>{1}));
    ASSERT_TRUE(s.bar->selectedItem());
    EXPECT_EQ(s.bar->selectedItem()->tag, 1);
    EXPECT_TRUE(s.bar->itemView(1)->isSelected());
    EXPECT_FALSE(s.bar->itemView(0)->isSelected());
    // The selected item draws in the bar's tint, the others in grey.
    EXPECT_EQ(s.bar->itemView(1)->tintColor(), s.bar->tintColor());
    EXPECT_EQ(s.bar->itemView(0)->tintColor(), Color::secondaryLabel());

    // Tapping the selected item again is told too; the delegate decides what it means.
    ASSERT_TRUE(s.host.driver.tap("Messages"));
    EXPECT_EQ(s.chooser->chosen, (std::vector<int>{1, 1}));

    // Selected in code: shown, no one told; an index past the end changes nothing.
    s.bar->setSelectedIndex(2);
    s.bar->setSelectedIndex(9);
    EXPECT_EQ(s.bar->selectedIndex(), 2u);
    EXPECT_TRUE(s.bar->itemView(2)->isSelected());
    EXPECT_EQ(s.bar->itemView(2)->tintColor(), s.bar->tintColor());
    EXPECT_EQ(s.bar->itemView(1)->tintColor(), Color::secondaryLabel());
    EXPECT_EQ(s.chooser->chosen.size(), 2u);

    // A tab by its picture alone is tapped through its view.
    s.bar->setItems({{"", Picture::named("keypad"), std::nullopt, 3}, {"Calls", nullptr, std::nullopt, 0}});
    EXPECT_FALSE(s.bar->selectedIndex());  // the old selection is past the end
    ASSERT_TRUE(s.host.driver.tap(s.bar->itemView(0)));
    EXPECT_EQ(s.chooser->chosen.back(), 3);
    const std::string dump = s.host.driver.dump(*s.bar);
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "TabBar frame=(0,795,390,49) selectedTag=3") << dump;
}

}  // namespace
}  // namespace qv::platform::ui
