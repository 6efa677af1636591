/*
 * Drives the picker through a hosted screen and checks which row carries the checkmark, what the
 * delegate hears and how the rows are drawn. Picker builds the scene and reads the marks back from
 * the table's cells, while Listener records the delegate's calls. The tests change the choice by a
 * tap, by the setter or by a direct call. They then let the table rebuild its cells, by a reload
 * or by settling the host, before they look at the marks.
 */
#include "foundation/views/SelectViewController.h"

#include <gtest/gtest.h>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

class Listener : public SelectViewControllerDelegate {
public:
    // The index and the text are joined into one string, so a single comparison shows that both
    // belong to the same row: a tap on the third row records "2 work".
    void selectViewControllerDidSelectRowAtIndexPath(SelectViewController&, ui::IndexPath path, const std::string& text) override {
        picks.push_back(std::to_string(path.row) + " " + text);
    }
    void selectViewControllerWillDisappear(SelectViewController&) override { ++disappearances; }
    std::vector<std::string> picks;
    int disappearances = 0;
};

// A label picker on a phone, its list given room.
struct Picker {
    // Showing comes before the table is touched: table() locks a weak pointer, and the lines below
    // it dereference the result unchecked. The frames then give the list 400 points of height, and
    // the reload builds the rows for that size.
    explicit Picker(std::shared_ptr<SelectViewControllerDelegate> d) : delegate(std::move(d)) {
        picker->list = {"mobile", "home", "work"};
        picker->icon = ui::Picture::systemNamed("tag");
        picker->setDelegate(delegate);
        host.show(picker);
        picker->contentView()->setFrame({0, 0, 390, 400});
        picker->table()->setFrame({0, 0, 390, 400});
        picker->table()->reloadData();
    }
    // One entry for each string in the list. A row counts as marked only if its cell exists, has
    // the right type, says it is selected and shows the checkmark accessory, so a flag without its
    // visible mark reads as false.
    std::vector<bool> marks() {
        std::vector<bool> out;
        for (std::size_t row = 0; row < picker->list.size(); ++row) {
            auto cell = std::dynamic_pointer_cast<SelectCellView>(picker->table()->cellForRow({0, row}));
            out.push_back(cell && cell->isSelected() && cell->accessoryType() == ui::AccessoryType::Checkmark);
        }
        return out;
    }

    UITestHost host;
    // The controller keeps its delegate weakly. This strong reference keeps alive a delegate that
    // a test creates inside the constructor call.
    std::shared_ptr<SelectViewControllerDelegate> delegate;
    std::shared_ptr<SelectViewController> picker = std::make_shared<SelectViewController>();
};

TEST(SelectViewController, ReportsTheChosenRowAndMovesItsCheckmark) {
    auto listener = std::make_shared<Listener>();
    Picker p(listener);
    p.picker->setSelectedItem(0);
    // The setter only stores the number, so the cells show it after a reload.
    p.picker->table()->reloadData();
    EXPECT_EQ(p.marks(), (std::vector<bool>{true, false, false}));
    auto cell = std::dynamic_pointer_cast<SelectCellView>(p.picker->table()->cellForRow({0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->imgIcon->image(), p.picker->icon);
    EXPECT_EQ(cell->label->text(), "home");

    ASSERT_TRUE(p.host.driver.tap("work"));
    EXPECT_EQ(listener->picks, std::vector<std::string>{"2 work"});
    EXPECT_EQ(p.picker->selectedItem(), 2);
    p.host.settle();  // the list reloads on the next turn of the main queue
    EXPECT_EQ(p.marks(), (std::vector<bool>{false, false, true}));

    // A row beyond the list is not reported but still becomes the choice.
    p.picker->didSelectRow(*p.picker->table(), {0, 9});
    EXPECT_EQ(listener->picks.size(), 1u);
    EXPECT_EQ(p.picker->selectedItem(), 9);
}

TEST(SelectViewController, ADelegateThatIgnoresSelectionsStillSeesTheCheckmarkMove) {
    Picker p(std::make_shared<SelectViewControllerDelegate>());
    ASSERT_TRUE(p.host.driver.tap("home"));
    p.host.settle();
    EXPECT_EQ(p.marks(), (std::vector<bool>{false, true, false}));
}

TEST(SelectViewController, TheNotFoundIndexMarksNoRowAndTheDelegateHearsItGo) {
    auto listener = std::make_shared<Listener>();
    Picker p(listener);
    p.picker->setSelectedItem(1);
    p.picker->setSelectedItem(SelectViewController::kNotFound);
    EXPECT_EQ(p.picker->selectedItem(), -1);
    p.picker->table()->reloadData();
    EXPECT_EQ(p.marks(), (std::vector<bool>{false, false, false}));
    // Replacing the window's root controller takes the picker off the screen, which must be
    // reported exactly once.
    p.host.app.keyWindow()->setRootViewController(std::make_shared<ui::ViewController>());
    p.host.settle();
    EXPECT_EQ(listener->disappearances, 1);
}

// The list is drawn: each row's icon in the tint and its text in the label colour, beside each
// other inside the row.
TEST(SelectViewController, DrawsItsRowsInPictures) {
    Picker p(std::make_shared<SelectViewControllerDelegate>());
    // Pure red sets the icon's pixels apart from the black text that is looked for in the same
    // row.
    p.picker->table()->setTintColor(ui::Color::make(1, 0, 0));
    auto cell = p.picker->table()->cellForRow({0, 0});
    ASSERT_TRUE(cell);
    const ui::Rect row = cell->convertRectTo(cell->bounds(), p.picker->view().get());
    const platform::Image image = testing::screenPicture(*p.picker->view(), "select-list");
    auto inRow = [&](std::array<int, 3> colour) {
        for (auto y = static_cast<uint32_t>(row.y * 2); y < static_cast<uint32_t>(row.maxY() * 2); ++y) {
            for (auto x = static_cast<uint32_t>(row.x * 2); x < static_cast<uint32_t>(row.maxX() * 2); ++x) {
                const uint8_t* px = image.pixelAt(x, y);
                if (std::abs(px[0] - colour[0]) < 40 && std::abs(px[1] - colour[1]) < 40 && std::abs(px[2] - colour[2]) < 40) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(inRow({255, 0, 0})) << "the icon";
    EXPECT_TRUE(inRow({0, 0, 0})) << "the text";
    // The icon is as wide as its picture, inside the row's margin, and the text starts after it.
    auto select = std::dynamic_pointer_cast<SelectCellView>(cell);
    ASSERT_TRUE(select);
    const ui::Rect icon = select->imgIcon->convertRectTo(select->imgIcon->bounds(), cell.get());
    const ui::Rect text = select->label->convertRectTo(select->label->bounds(), cell.get());
    EXPECT_EQ(icon.width, 20);
    EXPECT_NEAR(icon.x, 8, 0.5);  // the content view's margin
    // With the icon at 8 and 20 wide, the text starts at 8 + 20 + 12 = 40.
    EXPECT_EQ(text.x, icon.maxX() + 12);
    EXPECT_GT(text.width, 200);
}

}  // namespace
}  // namespace qv
