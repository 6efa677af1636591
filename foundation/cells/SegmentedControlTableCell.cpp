/*
 * Keeps the segments and the stored actions in step, so a segment's index finds its action.
 */
#include "foundation/cells/SegmentedControlTableCell.h"


namespace qv {

void SegmentedControlTableCell::setActions(std::vector<Action> actions) {
    actions_ = std::move(actions);
    if (!mainControl_) return;
    mainControl_->removeAllSegments();
    for (std::size_t i = 0; i < actions_.size(); ++i) mainControl_->insertSegment(actions_[i].text, i, false);
}

void SegmentedControlTableCell::mainControlValueChanged() {
    if (!mainControl_) return;
    const int index = mainControl_->selectedSegmentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= actions_.size()) return;
    // The closure is copied out first, so it may call setActions and replace the list while it
    // runs.
    if (auto closure = actions_[static_cast<std::size_t>(index)].closure) closure();
}

}  // namespace qv
