#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/TableView.h"

namespace qv {

// A row with a segmented choice; each segment runs its action's closure when chosen.
class SegmentedControlTableCell : public ui::TableViewCell {
public:
    struct Action {
        std::string text;
        std::function<void()> closure;
    };

    using TableViewCell::TableViewCell;
    const std::vector<Action>& actions() const { return actions_; }
    // Rebuilds the segments, one per action, in order.
    void setActions(std::vector<Action> actions);
    const std::shared_ptr<ui::SegmentedControl>& mainControl() const { return mainControl_; }
    void setMainControl(std::shared_ptr<ui::SegmentedControl> control) { mainControl_ = std::move(control); }
    // The control's value-changed action: runs the chosen segment's closure.
    void mainControlValueChanged();

private:
    std::vector<Action> actions_;
    std::shared_ptr<ui::SegmentedControl> mainControl_;
};

}  // namespace qv
