/*
 * Lists texts beside one shared icon and marks the row whose index is stored. A tap tells the
 * delegate, stores the index and queues a reload that moves the checkmark. The selection is a
 * position and not a text, so after a change of `list` the mark stays at the same index. The
 * delegate also hears when the screen is about to disappear, whether or not a row was chosen.
 */
#include "foundation/views/SelectViewController.h"

#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScrollView.h"

namespace qv {

SelectCellView::SelectCellView() : ui::TableViewCell(ui::CellStyle::Default, kReuseIdentifier) {
    // The row's layout: the icon, then the text.
    auto row = std::make_shared<ui::StackView>();
    row->setSpacing(12);
    row->setAlignment(ui::StackView::Alignment::Center);
    row->addArrangedSubview(imgIcon);
    row->addArrangedSubview(label);
    // The icon keeps its picture's width; the text takes the rest of the row.
    imgIcon->setContentHuggingPriority(251, ui::View::Axis::Horizontal);
    // Hugging keeps the icon from growing in a wide row; this keeps it from being squeezed when
    // the text is long.
    imgIcon->setContentCompressionResistancePriority(751, ui::View::Axis::Horizontal);
    // The row must be inside the content view before the constraints between the two are
    // activated, since they need a common ancestor.
    contentView()->addSubview(row);
    // The row spans the cell inside its margins; without constraints it would have no size and
    // nothing of it would show.
    row->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The sides follow the margins, but top and bottom follow the edges, so the row has the cell's
    // full height to centre in.
    auto& content = *contentView();
    ui::LayoutConstraint::activate({row->leadingAnchor().constraintEqualTo(content.layoutMarginsAnchor(ui::LayoutAttribute::Leading)),
                                    row->trailingAnchor().constraintEqualTo(content.layoutMarginsAnchor(ui::LayoutAttribute::Trailing)),
                                    row->topAnchor().constraintEqualTo(content.topAnchor()),
                                    row->bottomAnchor().constraintEqualTo(content.bottomAnchor())});
}

void SelectCellView::awakeFromNib() {
    ui::TableViewCell::awakeFromNib();
    UILabel::styleWith(*label, 14);
}

void SelectCellView::setIsSelected(bool selected) {
    isSelected_ = selected;
    // Clears the mark as well as setting it, because a reused cell may still carry one.
    setAccessoryType(selected ? ui::AccessoryType::Checkmark : ui::AccessoryType::None);
}

void SelectViewController::viewDidLoad() {
    HalfScreenPresentableViewController::viewDidLoad();
    auto table = std::make_shared<ui::TableView>();
    table->registerCell(SelectCellView::kReuseIdentifier, [] {
        auto cell = std::make_shared<SelectCellView>();
        // The cell is built in code, so nothing else here makes this call, and without it the
        // label would miss its font style.
        cell->awakeFromNib();
        return cell;
    });
    if (auto content = contentView()) {
        content->addSubview(table);
        UIView::pinToSuperview(*table);
    }
    table_ = table;
    table->setTableFooterView(std::make_shared<ui::View>());
    auto self = std::static_pointer_cast<SelectViewController>(shared_from_this());
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
}

void SelectViewController::viewWillDisappear(bool animated) {
    HalfScreenPresentableViewController::viewWillDisappear(animated);
    // Runs for every disappearance, so a delegate cannot take it as a sign that something was
    // chosen.
    if (auto d = delegate()) d->selectViewControllerWillDisappear(*this);
}

std::size_t SelectViewController::numberOfRows(ui::TableView&, std::size_t) { return list.size(); }

std::shared_ptr<ui::TableViewCell> SelectViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<SelectCellView>(table.dequeueReusableCell(SelectCellView::kReuseIdentifier, indexPath));
    if (!cell) return std::make_shared<ui::TableViewCell>();
    cell->imgIcon->setImage(icon);
    // Past the end of the list the text is cleared, so a reused cell does not show its former
    // row's text.
    cell->label->setText(indexPath.row < list.size() ? std::optional(list[indexPath.row]) : std::nullopt);
    // Compared as signed numbers: a negative `selectedItem_` matches no row and leaves the list
    // without a mark.
    cell->setIsSelected(static_cast<std::int64_t>(indexPath.row) == selectedItem_);
    return cell;
}

void SelectViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    // The delegate is told first, so `selectedItem_` still holds the former row during the call,
    // and the tapped row is stored whatever the delegate does. A row outside the list is not
    // reported.
    if (auto d = delegate(); d && indexPath.row < list.size()) {
        d->selectViewControllerDidSelectRowAtIndexPath(*this, indexPath, list[indexPath.row]);
    }
    selectedItem_ = static_cast<std::int64_t>(indexPath.row);
    table.deselectRow(indexPath, true);
    // The queued block must not keep the table alive: if the table is gone by the time it runs,
    // for instance because the delegate closed the screen, it does nothing.
    std::weak_ptr<ui::TableView> weak = table_;
    // The reload waits for a later turn of the main queue, after this tap has been handled, and
    // reads `selectedItem_` only then; two quick taps on rows 1 and 2 end with the mark on 2.
    ui::Application::shared().runtime().mainQueue.async([weak] {
        if (auto t = weak.lock()) t->reloadData();
    });
}

}  // namespace qv
