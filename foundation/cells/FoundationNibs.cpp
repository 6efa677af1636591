#include "foundation/cells/FoundationNibs.h"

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
    return [name, layout] {
        auto view = std::make_shared<T>(ui::CellStyle::Default, name);
        layout(*view);
        view->awakeFromNib();
        return std::static_pointer_cast<ui::View>(view);
    };
}

template <typename V>
std::shared_ptr<V> add(const std::shared_ptr<ui::View>& parent, const char* identifier) {
    auto view = std::make_shared<V>();
    view->setAccessibilityIdentifier(identifier);
    parent->addSubview(view);
    return view;
}

}  // namespace

void installFoundationNibs(ui::Bundle& bundle) {
    installCollectionNibs(bundle);
    bundle.registerNib("SingleLabelCell", nib<SingleLabelCell>("SingleLabelCell", [](SingleLabelCell& cell) {
        cell.stackView = add<ui::StackView>(cell.contentView(), "");
        cell.imageIcon = std::make_shared<ui::ImageView>();
        cell.imageIcon->setHidden(true);
        cell.labelName = std::make_shared<ui::Label>();
        cell.stackView->addArrangedSubview(cell.imageIcon);
        cell.stackView->addArrangedSubview(cell.labelName);
        cell.stackView->setSpacing(8);
    }));
    bundle.registerNib("ButtonLabelCell", nib<ButtonLabelCell>("ButtonLabelCell", [](ButtonLabelCell& cell) {
        auto button = add<ui::Button>(cell.contentView(), "");
        cell.button = button;
        std::weak_ptr<ui::View> weak = cell.weak_from_this();
        button->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<ButtonLabelCell>(weak.lock())) self->onButtonTap();
        });
    }));
    bundle.registerNib("ButtonLabelDisclosureCell", nib<ButtonLabelDisclosureCell>("ButtonLabelDisclosureCell", [](ButtonLabelDisclosureCell& cell) {
        cell.imgView = add<ui::ImageView>(cell.contentView(), "");
        cell.leftLabel = add<ui::Label>(cell.contentView(), "");
        cell.rightLabel = add<ui::Label>(cell.contentView(), "");
        cell.setAccessoryType(ui::AccessoryType::DisclosureIndicator);
    }));
    bundle.registerNib("RightLabelWithDisclosureTableCell",
                       nib<RightLabelWithDisclosureTableCell>("RightLabelWithDisclosureTableCell", [](RightLabelWithDisclosureTableCell& cell) {
                           cell.textLabel();
                           cell.rightLabel = add<ui::Label>(cell.contentView(), "");
                           cell.setAccessoryType(ui::AccessoryType::DisclosureIndicator);
                       }));
    bundle.registerNib("SegmentedControlTableCell", nib<SegmentedControlTableCell>("SegmentedControlTableCell", [](SegmentedControlTableCell& cell) {
        auto control = add<ui::SegmentedControl>(cell.contentView(), "");
        cell.setMainControl(control);
        std::weak_ptr<ui::View> weak = cell.weak_from_this();
        control->addAction(ui::ControlEventValueChanged, [weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<SegmentedControlTableCell>(weak.lock())) self->mainControlValueChanged();
        });
    }));
    bundle.registerNib("TwoLabelsWithDisclosureCell", nib<TwoLabelsWithDisclosureCell>("TwoLabelsWithDisclosureCell", [](TwoLabelsWithDisclosureCell& cell) {
        cell.leftLabel = add<ui::Label>(cell.contentView(), "");
        cell.rightLabel = add<ui::Label>(cell.contentView(), "");
        cell.setAccessoryType(ui::AccessoryType::DisclosureIndicator);
    }));
    bundle.registerNib(FlushLeftLabelTableFooter::identifier, [] {
        auto footer = std::make_shared<FlushLeftLabelTableFooter>(FlushLeftLabelTableFooter::identifier);
        auto label = std::make_shared<LinkableLabel>();
        label->setNumberOfLines(0);
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        const auto& content = footer->contentView();
        content->addSubview(label);
        footer->label = label;
        footer->leftMargin = label->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 20);
        footer->rightMargin = content->trailingAnchor().constraintEqualTo(label->trailingAnchor(), 20);
        ui::LayoutConstraint::activate({footer->leftMargin, footer->rightMargin,
                                        label->topAnchor().constraintEqualTo(content->topAnchor(), 6),
                                        content->bottomAnchor().constraintEqualTo(label->bottomAnchor(), 6)});
        footer->awakeFromNib();
        return std::static_pointer_cast<ui::View>(footer);
    });
}

}  // namespace qv
