/*
 * Builds the shared table cells and a footer in code and registers each with a bundle as a named
 * nib. What is registered is a factory, and a new view is made each time it is called. The
 * factories here keep one order: make the view, add its subviews, connect outlets and constraints,
 * then call awakeFromNib, which styles what the outlets point to. The cells share the `nib`
 * helper, while the footer has a factory of its own. The button and the segmented control report
 * back through weak references to their cells.
 */
#include "foundation/cells/FoundationNibs.h"

#include <initializer_list>

#include "foundation/cells/ButtonLabelCell.h"
#include "foundation/cells/ButtonLabelDisclosureCell.h"
#include "foundation/cells/CollectionViews.h"
#include "foundation/cells/FlushLeftLabelTableFooter.h"
#include "foundation/cells/RightLabelWithDisclosureTableCell.h"
#include "foundation/cells/SegmentedControlTableCell.h"
#include "foundation/cells/SingleLabelCell.h"
#include "foundation/cells/TwoLabelsWithDisclosureCell.h"

namespace qv {

namespace {

// Makes a cell of kind T named after its nib, lets `layout` build and connect its outlets,
// then wakes it.
template <typename T, typename Layout>
ui::NibFactory nib(const char* name, Layout layout) {
    // The factory outlives this call and holds `name` as a bare pointer, so pass a string literal
    // or other text that lasts as long as the registration.
    return [name, layout] {
        // Shared ownership has to exist before `layout` runs: some layouts call weak_from_this on
        // the cell, which gives an empty pointer for an object that no shared_ptr owns.
        auto view = std::make_shared<T>(ui::CellStyle::Default, name);
        layout(*view);
        // Must follow the layout: called earlier, ButtonLabelCell's awakeFromNib, for one, would
        // find no button and leave it unstyled.
        view->awakeFromNib();
        return std::static_pointer_cast<ui::View>(view);
    };
}

// The nib's constraints give way (at 999) where the row is made smaller than its content, as a
// row is before the table sizes it, and to a screen's own constraints for the same pieces.
std::vector<ui::ConstraintRef> yielding(std::vector<ui::ConstraintRef> constraints) {
    // The references point to the same constraints that are returned, so callers can activate the
    // result directly with the priority already lowered.
    for (const auto& c : constraints) c->setPriority(999);
    return constraints;
}

template <typename V>
std::shared_ptr<V> add(const std::shared_ptr<ui::View>& parent, const char* identifier) {
    auto view = std::make_shared<V>();
    view->setAccessibilityIdentifier(identifier);
    // From here the parent keeps the view alive, which lets a cell hold its outlet as a weak_ptr
    // once the layout function's own pointer is gone.
    parent->addSubview(view);
    return view;
}

// The row's content ends where its accessory begins: a value ends this far before the disclosure mark.
constexpr double kValueTrailing = 8;

// A title at the left of a row and a value at its right, both centred down the row, the value
// clear of the disclosure mark; the value keeps its width and the title gives way to it.
void valueRow(const std::shared_ptr<ui::View>& content, const std::shared_ptr<ui::Label>& title, const std::shared_ptr<ui::Label>& value) {
    // Otherwise the constraints made from the autoresizing masks would compete with the ones
    // below.
    title->setTranslatesAutoresizingMaskIntoConstraints(false);
    value->setTranslatesAutoresizingMaskIntoConstraints(false);
    // These two priorities settle which label yields. In content 320 wide with a value 100 wide,
    // the title can have at most 320 - 16 - 8 - 100 - 8 = 188, and a longer title is squeezed to
    // that.
    value->setContentCompressionResistancePriority(760, ui::View::Axis::Horizontal);
    value->setContentHuggingPriority(260, ui::View::Axis::Horizontal);
    // The 11-point limits set the row's least height, not its exact one: a title 20 high needs 42,
    // and a taller row centres it.
    ui::LayoutConstraint::activate(yielding({
        title->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
        title->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        title->topAnchor().constraintGreaterThanOrEqualTo(content->topAnchor(), 11),
        content->bottomAnchor().constraintGreaterThanOrEqualTo(title->bottomAnchor(), 11),
        value->leadingAnchor().constraintGreaterThanOrEqualTo(title->trailingAnchor(), 8),
        content->trailingAnchor().constraintEqualTo(value->trailingAnchor(), kValueTrailing),
        value->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
    }));
}

}  // namespace

void installFoundationNibs(ui::Bundle& bundle) {
    installCollectionNibs(bundle);
    bundle.registerNib("SingleLabelCell", nib<SingleLabelCell>("SingleLabelCell", [](SingleLabelCell& cell) {
        cell.stackView = add<ui::StackView>(cell.contentView(), "");
        cell.imageIcon = std::make_shared<ui::ImageView>();
        // A stack view leaves out hidden arranged subviews, so the name starts at 16 without the
        // icon and at 16 + 24 + 8 = 48 once the icon is shown.
        cell.imageIcon->setHidden(true);
        cell.labelName = std::make_shared<ui::Label>();
        cell.stackView->addArrangedSubview(cell.imageIcon);
        cell.stackView->addArrangedSubview(cell.labelName);
        cell.stackView->setSpacing(8);
        cell.stackView->setAlignment(ui::StackView::Alignment::Center);
        // The icon at its 24-point size, the stack across the row within its margins.
        const auto& content = cell.contentView();
        cell.stackView->setTranslatesAutoresizingMaskIntoConstraints(false);
        cell.imageIcon->setTranslatesAutoresizingMaskIntoConstraints(false);
        cell.labelName->setTranslatesAutoresizingMaskIntoConstraints(false);
        // With the icon shown and a name no taller than 24, the row's height comes to 10 + 24 + 10
        // = 44.
        ui::LayoutConstraint::activate(yielding({
            cell.imageIcon->widthAnchor().constraintEqualToConstant(24),
            cell.imageIcon->heightAnchor().constraintEqualToConstant(24),
            cell.stackView->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
            content->trailingAnchor().constraintEqualTo(cell.stackView->trailingAnchor(), 16),
            cell.stackView->topAnchor().constraintEqualTo(content->topAnchor(), 10),
            content->bottomAnchor().constraintEqualTo(cell.stackView->bottomAnchor(), 10),
        }));
    }));
    bundle.registerNib("ButtonLabelCell", nib<ButtonLabelCell>("ButtonLabelCell", [](ButtonLabelCell& cell) {
        const auto& content = cell.contentView();
        auto button = add<ui::Button>(content, "");
        cell.button = button;
        // The button spans the row.
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        // Top and bottom are equalities, so the button's height follows the row: a row 44 high
        // gives a button 32 high.
        ui::LayoutConstraint::activate(yielding({
            button->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
            content->trailingAnchor().constraintEqualTo(button->trailingAnchor(), 16),
            button->topAnchor().constraintEqualTo(content->topAnchor(), 6),
            content->bottomAnchor().constraintEqualTo(button->bottomAnchor(), 6),
        }));
        // The action holds the cell weakly because the cell keeps the button alive through its
        // content view; a strong capture would close a circle and neither would be freed.
        std::weak_ptr<ui::View> weak = cell.weak_from_this();
        button->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<ButtonLabelCell>(weak.lock())) self->onButtonTap();
        });
    }));
    bundle.registerNib("ButtonLabelDisclosureCell", nib<ButtonLabelDisclosureCell>("ButtonLabelDisclosureCell", [](ButtonLabelDisclosureCell& cell) {
        const auto& content = cell.contentView();
        auto icon = add<ui::ImageView>(content, "");
        auto left = add<ui::Label>(content, "");
        auto right = add<ui::Label>(content, "");
        cell.imgView = icon;
        cell.leftLabel = left;
        cell.rightLabel = right;
        // This is the mark outside editing; the cell's style methods set just the one shown while
        // editing.
        cell.setAccessoryType(ui::AccessoryType::DisclosureIndicator);
        // Icon, title and value across the row, centred down it; the value keeps its width and
        // the title gives way to it.
        for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{icon, left, right}) {
            v->setTranslatesAutoresizingMaskIntoConstraints(false);
        }
        right->setContentCompressionResistancePriority(760, ui::View::Axis::Horizontal);
        right->setContentHuggingPriority(260, ui::View::Axis::Horizontal);
        // The title starts at 16 + 30 + 12 = 58, and the icon's 7-point limits make the row at
        // least 7 + 30 + 7 = 44 high.
        ui::LayoutConstraint::activate(yielding({
            icon->widthAnchor().constraintEqualToConstant(30),
            icon->heightAnchor().constraintEqualToConstant(30),
            icon->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
            icon->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
            icon->topAnchor().constraintGreaterThanOrEqualTo(content->topAnchor(), 7),
            content->bottomAnchor().constraintGreaterThanOrEqualTo(icon->bottomAnchor(), 7),
            left->leadingAnchor().constraintEqualTo(icon->trailingAnchor(), 12),
            left->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
            left->topAnchor().constraintGreaterThanOrEqualTo(content->topAnchor(), 11),
            content->bottomAnchor().constraintGreaterThanOrEqualTo(left->bottomAnchor(), 11),
            right->leadingAnchor().constraintGreaterThanOrEqualTo(left->trailingAnchor(), 8),
            content->trailingAnchor().constraintEqualTo(right->trailingAnchor(), kValueTrailing),
            right->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        }));
    }));
    bundle.registerNib("RightLabelWithDisclosureTableCell",
                       nib<RightLabelWithDisclosureTableCell>("RightLabelWithDisclosureTableCell", [](RightLabelWithDisclosureTableCell& cell) {
                           const auto& content = cell.contentView();
                           // The title is the cell's built-in text label, so just the value is
                           // created here.
                           auto title = cell.textLabel();
                           auto value = add<ui::Label>(content, "");
                           cell.rightLabel = value;
                           cell.setAccessoryType(ui::AccessoryType::DisclosureIndicator);
                           // The title at the left and the value at the right, both centred down
                           // the row; the value keeps its width and the title gives way to it.
                           valueRow(content, title, value);
                       }));
    bundle.registerNib("SegmentedControlTableCell", nib<SegmentedControlTableCell>("SegmentedControlTableCell", [](SegmentedControlTableCell& cell) {
        const auto& content = cell.contentView();
        auto control = add<ui::SegmentedControl>(content, "");
        cell.setMainControl(control);
        // The control across the row within its margins, centred down it at its own height.
        control->setTranslatesAutoresizingMaskIntoConstraints(false);
        // The vertical limits are inequalities, unlike those of the button's row, so a taller row
        // leaves more space round the control instead of stretching it.
        ui::LayoutConstraint::activate(yielding({
            control->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
            content->trailingAnchor().constraintEqualTo(control->trailingAnchor(), 16),
            control->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
            control->topAnchor().constraintGreaterThanOrEqualTo(content->topAnchor(), 6),
            content->bottomAnchor().constraintGreaterThanOrEqualTo(control->bottomAnchor(), 6),
        }));
        // Weak for the same reason as in the button's row: the control belongs to the cell whose
        // method it calls.
        std::weak_ptr<ui::View> weak = cell.weak_from_this();
        control->addAction(ui::ControlEventValueChanged, [weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<SegmentedControlTableCell>(weak.lock())) self->mainControlValueChanged();
        });
    }));
    bundle.registerNib("TwoLabelsWithDisclosureCell", nib<TwoLabelsWithDisclosureCell>("TwoLabelsWithDisclosureCell", [](TwoLabelsWithDisclosureCell& cell) {
        const auto& content = cell.contentView();
        cell.leftLabel = add<ui::Label>(content, "");
        cell.rightLabel = add<ui::Label>(content, "");
        cell.setAccessoryType(ui::AccessoryType::DisclosureIndicator);
        valueRow(content, cell.leftLabel, cell.rightLabel);
    }));
    // Written out instead of going through `nib`, because the footer is constructed from its
    // identifier alone, without a cell style.
    bundle.registerNib(FlushLeftLabelTableFooter::identifier, [] {
        auto footer = std::make_shared<FlushLeftLabelTableFooter>(FlushLeftLabelTableFooter::identifier);
        auto label = std::make_shared<LinkableLabel>();
        // Zero means no limit, so the text wraps onto as many lines as it needs.
        label->setNumberOfLines(0);
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        const auto& content = footer->contentView();
        content->addSubview(label);
        footer->label = label;
        // Both margins are kept so that awakeFromNib can change them. The right one runs from the
        // label to the content's edge, so a positive constant is an inset on either side.
        footer->leftMargin = label->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 20);
        footer->rightMargin = content->trailingAnchor().constraintEqualTo(label->trailingAnchor(), 20);
        // These do not pass through `yielding` and keep the priority they were created with.
        ui::LayoutConstraint::activate({footer->leftMargin, footer->rightMargin,
                                        label->topAnchor().constraintEqualTo(content->topAnchor(), 6),
                                        content->bottomAnchor().constraintEqualTo(label->bottomAnchor(), 6)});
        // Follows the assignment of the label and margins, since it passes over any that are not
        // set.
        footer->awakeFromNib();
        return std::static_pointer_cast<ui::View>(footer);
    });
}

}  // namespace qv
