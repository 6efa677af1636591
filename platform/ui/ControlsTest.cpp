#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;

// Taps on a three-segment control, through the touch path (by title) and by index: value-changed
// goes out only when the selection moves.
TEST(SegmentedControl, SendsValueChangedOnlyWhenTheSelectionChanges) {
    UITestHost host;
    auto root = std::make_shared<ViewController>();
    host.show(root);
    auto control = std::make_shared<SegmentedControl>();
    control->insertSegment("Day", 0);
    control->insertSegment("Week", 1);
    control->insertSegment("Month", 2);
    control->setFrame({0, 100, 300, 32});
    root->view()->addSubview(control);
    std::vector<int> sent;
    control->addAction(ControlEventValueChanged, [&](Control&) { sent.push_back(control->selectedSegmentIndex()); });

    struct Step {
        const char* tap;
        int selected;
        std::vector<int> sent;
    };
    const Step steps[] = {
        {"Week", 1, {1}},
        {"Week", 1, {1}},  // the selected segment again: nothing
        {"Month", 2, {1, 2}},
        {"Day", 0, {1, 2, 0}},
        {"Day", 0, {1, 2, 0}},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(host.driver.tap(step.tap)) << host.driver.lastError();
        EXPECT_EQ(control->selectedSegmentIndex(), step.selected) << step.tap;
        EXPECT_EQ(sent, step.sent) << step.tap;
    }

    EXPECT_TRUE(control->selectSegmentByUser(0));  // still taken as a tap, with nothing to tell
    EXPECT_EQ(sent, (std::vector<int>{1, 2, 0}));
    control->setSelectedSegmentIndex(2);  // code choosing a segment never sends
    EXPECT_EQ(sent, (std::vector<int>{1, 2, 0}));
    EXPECT_TRUE(control->selectSegmentByUser(0));  // back to where code moved it from: a change
    EXPECT_EQ(sent, (std::vector<int>{1, 2, 0, 0}));
}

}  // namespace
}  // namespace qv::platform::ui
