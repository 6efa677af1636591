#include "foundation/views/SelectViewController.h"

#include <gtest/gtest.h>

#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

class Listener : public SelectViewControllerDelegate {
public:
    void selectViewControllerDidSelectRowAtIndexPath(SelectViewController&, ui::IndexPath path, const std::string& text) override {
        picks.push_back(std::to_string(path.row) + " " + text);
    }
    void selectViewControllerWillDisappear(SelectViewController&) override { ++disappearances; }
    std::vector<std::string> picks;
    int disappearances = 0;
};

// A label picker on a phone, its list given room.
struct Picker {
    explicit Picker(std::shared_ptr<SelectViewControllerDelegate> d) : delegate(std::move(d)) {
        picker->list = {"mobile", "home", "work"};
        picker->icon = ui::Picture::systemNamed("tag");
        picker->setDelegate(delegate);
        host.show(picker);
        picker->contentView()->setFrame({0, 0, 390, 400});
        picker->table()->setFrame({0, 0, 390, 400});
        picker->table()->reloadData();
    }
    std::vector<bool> marks() {
        std::vector<bool> out;
        for (std::size_t row = 0; row < picker->list.size(); ++row) {
            auto cell = std::dynamic_pointer_cast<SelectCellView>(picker->table()->cellForRow({0, row}));
            out.push_back(cell && cell->isSelected() && cell->accessoryType() == ui::AccessoryType::Checkmark);
        }
        return out;
    }

    UITestHost host;
    std::shared_ptr<SelectViewControllerDelegate> delegate;
    std::shared_ptr<SelectViewController> picker = std::make_shared<SelectViewController>();
};

TEST(SelectViewController, ReportsTheChosenRowAndMovesItsCheckmark) {
    auto listener = std::make_shared<Listener>();
    Picker p(listener);
    p.picker->setSelectedItem(0);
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
    p.host.app.keyWindow()->setRootViewController(std::make_shared<ui::ViewController>());
    p.host.settle();
    EXPECT_EQ(listener->disappearances, 1);
}

}  // namespace
}  // namespace qv
