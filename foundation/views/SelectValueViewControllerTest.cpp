/*
 * Checks the list both by tapping rows through the host's driver and by calling its table methods
 * directly. The shared fixture shows three tones and collects the names the handler reports, so a
 * test can compare the marks on screen with the reports.
 */
#include "foundation/views/SelectValueViewController.h"

#include <gtest/gtest.h>

#include "foundation/styles/QVRNFontStyle.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

// The file name is the value that decides equality; the display name plays no part in it.
std::shared_ptr<SelectableValue> tone(const char* name, const char* file) {
    return SelectableValue::valueWithDisplayName(name, platform::Value(std::string(file)));
}

// A tone picker pushed on a phone, its list given a screen's worth of room.
struct Picker {
    // The screen is shown before its content view and table are used, as the table exists only
    // after `viewDidLoad`. The frames are then set by hand, and the reload fills the list at that
    // size.
    Picker() {
        screen->setValues({tone("Marimba", "marimba.caf"), tone("Chimes", "chimes.caf"), tone("Pulse", "pulse.caf")});
        screen->setMainSectionTitle("Ringtone");
        screen->setMainSectionDescription("Played for incoming calls.");
        screen->setSelectionHandler([this](const std::shared_ptr<SelectableValue>& v) { chosen.push_back(v->displayName()); });
        host.show(std::make_shared<ui::NavigationController>(screen));
        screen->contentView()->setFrame({0, 0, 390, 600});
        screen->tableView()->setFrame({0, 0, 390, 600});
        screen->tableView()->reloadData();
    }
    // One flag a row in list order, so a missing mark or a second one fails the comparison too.
    std::vector<bool> checkmarks() {
        std::vector<bool> marks;
        for (std::size_t row = 0; row < screen->values().size(); ++row) {
            marks.push_back(screen->tableView()->cellForRow({0, row})->accessoryType() == ui::AccessoryType::Checkmark);
        }
        return marks;
    }

    // Declared first and so destroyed last, after the fixture's own reference to the screen.
    UITestHost host;
    std::shared_ptr<SelectValueViewController> screen = std::make_shared<SelectValueViewController>();
    std::vector<std::string> chosen;
};

TEST(SelectValueViewController, MovesTheCheckmarkAndReportsEveryChoice) {
    Picker p;
    // An equal value in another entry is the same choice.
    p.screen->setSelectedValue(tone("Chimes (old name)", "chimes.caf"));
    // Setting the selection does not redraw the rows; without this reload the mark would not show
    // yet.
    p.screen->tableView()->reloadData();
    EXPECT_EQ(p.checkmarks(), (std::vector<bool>{false, true, false}));

    ASSERT_TRUE(p.host.driver.tap("Pulse"));
    // The mark has left "Chimes" without a reload by the test, because the tap does its own.
    EXPECT_EQ(p.checkmarks(), (std::vector<bool>{false, false, true}));
    ASSERT_TRUE(p.host.driver.tap("Pulse"));  // the same again is still reported
    // Only the taps are listed: the selection set from code above did not go through the handler.
    EXPECT_EQ(p.chosen, (std::vector<std::string>{"Pulse", "Pulse"}));
    EXPECT_FALSE(p.screen->tableView()->indexPathForSelectedRow());  // deselected at once
    EXPECT_EQ(p.screen->selectedValue()->displayName(), "Pulse");

    auto cell = p.screen->tableView()->cellForRow({0, 0});
    EXPECT_EQ(cell->textLabel()->font().pointSize, UIFont::fontFor(14).pointSize);
    // The screen is asked directly, with row 7 of a list of three, to reach its bounds check.
    EXPECT_EQ(p.screen->cellForRow(*p.screen->tableView(), {0, 7})->reuseIdentifier(), "");  // outside: a plain cell
}

TEST(SelectValueViewController, ShowsItsTitleAndDescriptionOnlyWhenItHasThem) {
    Picker p;
    auto& table = *p.screen->tableView();
    EXPECT_EQ(p.screen->heightForHeader(table, 0), 55);
    auto header = std::dynamic_pointer_cast<ui::TableViewHeaderFooterView>(table.headerView(0));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->textLabel()->text(), "Ringtone");
    EXPECT_EQ(header->textLabel()->font().pointSize, UIFont::fontFor(17).pointSize);
    EXPECT_TRUE(p.screen->viewForFooter(table, 0));

    // Empty strings rather than missing ones, to show that both hide the texts. The calls below
    // read the fields directly, so no reload is needed.
    p.screen->setMainSectionTitle("");
    p.screen->setMainSectionDescription("");
    EXPECT_EQ(p.screen->heightForHeader(table, 0), 0);
    EXPECT_FALSE(p.screen->viewForFooter(table, 0));

    // Without values there is no section at all.
    p.screen->setValues({});
    // `setValues` has reloaded the table itself, so its own count is already 0.
    EXPECT_EQ(table.numberOfSections(), 0u);
    EXPECT_TRUE(table.indexPathsForVisibleRows().empty());
}

}  // namespace
}  // namespace qv
