/*
 * Brings a table to its last row, measures how much of a row shows, and swaps the header view. A
 * scroll request passes the pending flag, runs at once, after a delay or later on the main queue,
 * and ends in doScrollToBottom, which tests the table as it is at that moment. The direct animated
 * scroll neither reads nor sets that flag. Scrolls and last-row tests rely on
 * indexPathForLastCell, whose empty result means there is nothing to scroll to or see.
 */
#include "foundation/cells/TableViewExtensions.h"

#include "foundation/views/SignedInProfile.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

// The one pending-scroll flag of the process.
bool& pendingScroll() {
    static bool pending = false;
    return pending;
}

}  // namespace

bool UITableView::isScrollToBottomPending() { return pendingScroll(); }

void UITableView::scrollToBottomWithAnimation(ui::TableView& table, bool animated, bool forceEvenIfContentTooSmall) {
    scrollToBottomWithAnimation(table, animated, 0, forceEvenIfContentTooSmall);
}

void UITableView::scrollToBottomWithAnimation(ui::TableView& table, bool animated, double delay, bool forceEvenIfContentTooSmall) {
    if (pendingScroll() || !table.window()) return;
    // Set before the work is handed over and cleared at the end of the lambda, so even a scroll
    // asked for from inside doScrollToBottom is dropped.
    pendingScroll() = true;
    // Only a weak reference waits out the delay: a table destroyed meanwhile is skipped, yet the
    // flag is still cleared below, or no later request would ever get through.
    std::weak_ptr<ui::View> weak = table.weak_from_this();
    auto scroll = [weak, animated, forceEvenIfContentTooSmall] {
        if (auto t = std::static_pointer_cast<ui::TableView>(weak.lock())) doScrollToBottom(*t, animated, forceEvenIfContentTooSmall);
        pendingScroll() = false;
    };
    platform::Runtime& runtime = ui::Application::shared().runtime();
    if (delay > 0) {
        runtime.clock.runAfter(platform::seconds(delay), std::move(scroll));
    } else if (runtime.mainQueue.isCurrent()) {
        scroll();
    } else {
        runtime.mainQueue.async(std::move(scroll));
    }
}

void UITableView::doScrollToBottom(ui::TableView& table, bool animated, bool forceEvenIfContentTooSmall) {
    if (!table.dataSource()) return;
    const auto last = indexPathForLastCell(table);
    if (!last) return;
    // Content of 480 points in a table of 600 stays put unless forced; equal heights do scroll.
    if (!forceEvenIfContentTooSmall && table.contentSize().height < table.bounds().height) return;
    // A scroll refused here is not tried again later.
    if (table.isDragging() || table.isDecelerating()) return;
    table.scrollToRow(*last, ui::TableView::ScrollPosition::Bottom, animated);
}

void UITableView::scrollToBottomAnimated(ui::TableView& table) {
    if (!table.dataSource()) return;
    const auto last = indexPathForLastCell(table);
    if (!last || table.contentSize().height < table.bounds().height) return;
    table.scrollToRow(*last, ui::TableView::ScrollPosition::Bottom, true);
}

std::optional<ui::IndexPath> UITableView::indexPathForLastCell(ui::TableView& table) {
    const std::size_t sections = table.numberOfSections();
    // Both counts are unsigned, so zero has to be caught before 1 is subtracted; three sections
    // with five rows in the last give {2, 4}.
    if (sections == 0) return std::nullopt;
    const std::size_t rows = table.numberOfRows(sections - 1);
    if (rows == 0) return std::nullopt;
    return ui::IndexPath{sections - 1, rows - 1};
}

bool UITableView::lastCellIsVisible(ui::TableView& table) {
    const auto visible = table.indexPathsForVisibleRows();
    const auto last = indexPathForLastCell(table);
    return !visible.empty() && last && visible.back() == *last;
}

// For bounds ending at 600, a row from 560 to 620 fails this test, passes the half-way one below
// (590) and has a vertical offset of -40.
bool UITableView::isCellFullyVisibleForIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    return table.rectForRow(indexPath).maxY() < table.bounds().maxY();
}

bool UITableView::isCellPartlyVisibleForIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    return table.rectForRow(indexPath).midY() < table.bounds().maxY();
}

bool UITableView::isLastCellFullyVisible(ui::TableView& table) {
    const auto last = indexPathForLastCell(table);
    return last && isCellFullyVisibleForIndexPath(table, *last);
}

bool UITableView::isLastCellPartlyVisible(ui::TableView& table) {
    const auto last = indexPathForLastCell(table);
    return last && isCellPartlyVisibleForIndexPath(table, *last);
}

double UITableView::visibleVerticalOffsetForCellAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    return table.rectForRow(indexPath).minY() - table.bounds().maxY();
}

void UITableView::setupHeaderView(ui::TableView& table, const std::shared_ptr<ui::View>& view) {
    const auto& current = table.tableHeaderView();
    if (view && view == current) return;
    if (!view) {
        if (!current) return;
        std::weak_ptr<ui::View> weak = table.weak_from_this();
        ui::View::animate(0.2, [weak] {
            if (auto t = std::static_pointer_cast<ui::TableView>(weak.lock())) {
                t->setTableHeaderView(nullptr);
                t->layoutIfNeeded();
            }
        });
        return;
    }
    if (current) {
        current->removeFromSuperview();
        table.setTableHeaderView(nullptr);
    }
    // The view has to be inside the table before its anchors are tied to the table's, as
    // constraints need a common ancestor.
    table.setTableHeaderView(view);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto profile = SignedInProfile::currentVCardInfo();
    // Without a profile the margin is 4 as well.
    const double margin = profile && profile->hasAnyAds() ? 0 : 4;
    auto left = view->leftAnchor().constraintEqualTo(table.safeAreaAnchor(ui::LayoutAttribute::Left), margin);
    auto right = view->rightAnchor().constraintEqualTo(table.safeAreaAnchor(ui::LayoutAttribute::Right), -margin);
    auto top = view->topAnchor().constraintEqualTo(table.topAnchor(), margin);
    auto height = view->heightAnchor().constraintEqualToConstant(134);
    // One step below the required priority of 1000, so these give way to a required constraint
    // instead of conflicting with it.
    for (const auto& c : {left, right, top, height}) c->setPriority(999);
    for (const auto& c : {left, right, top}) c->setIdentifier("onboarding.constraint");
    ui::LayoutConstraint::activate({left, right, top, height});
}

}  // namespace qv
