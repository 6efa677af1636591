#pragma once

#include <memory>
#include <optional>

#include "platform/ui/ListModel.h"
#include "platform/ui/TableView.h"

namespace qv {

// Keeping a chat table at its last row, telling how much of a row shows, and the list header of
// the onboarding cards. Main queue only.
namespace UITableView {

// A scroll to the last row, at once (see below).
void scrollToBottomWithAnimation(ui::TableView& table, bool animated, bool forceEvenIfContentTooSmall);
// Asks for a scroll to the last row `delay` seconds from now (at once for 0 or less when on the
// main thread). One request at a time for the whole process: while one is pending, or while the
// table is not in a window, a request is dropped.
void scrollToBottomWithAnimation(ui::TableView& table, bool animated, double delay, bool forceEvenIfContentTooSmall);
// The scroll itself: to the last row's bottom, unless the content is shorter than the table
// (and not forced) or the user is dragging or the table still glides.
void doScrollToBottom(ui::TableView& table, bool animated, bool forceEvenIfContentTooSmall);
// An animated scroll to the last row when the content fills the table (dragging not tested).
void scrollToBottomAnimated(ui::TableView& table);
// Whether a scroll-to-bottom request is pending.
bool isScrollToBottomPending();

// The last row of the last section; none when that section is empty.
std::optional<ui::IndexPath> indexPathForLastCell(ui::TableView& table);
bool lastCellIsVisible(ui::TableView& table);
bool isLastCellFullyVisible(ui::TableView& table);
bool isLastCellPartlyVisible(ui::TableView& table);
// The row's bottom is above the bottom of the bounds.
bool isCellFullyVisibleForIndexPath(ui::TableView& table, ui::IndexPath indexPath);
// The row's middle is above the bottom of the bounds.
bool isCellPartlyVisibleForIndexPath(ui::TableView& table, ui::IndexPath indexPath);
// The row's top minus the bounds' bottom: negative while the row's top shows.
double visibleVerticalOffsetForCellAtIndexPath(ui::TableView& table, ui::IndexPath indexPath);

// Installs `view` as the list's 134-point header, inset 4 points on the left, right and top
// for users without ads; with none, takes the header away in a 0.2-second animation.
void setupHeaderView(ui::TableView& table, const std::shared_ptr<ui::View>& view);

}  // namespace UITableView

}  // namespace qv
