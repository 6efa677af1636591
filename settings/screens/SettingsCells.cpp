/*
 * Builds the settings rows in code and registers each as a nib under its class name. A nib's
 * factory makes the cell, lets a layout function create the outlets and constraints, and then
 * calls `awakeFromNib`, which styles the labels just made. When the table reuses a cell,
 * `prepareForReuse` clears what the last row could leave behind, and the screen fills the rest.
 * Screens call `installSettingsNibs` before they register cells by nib name.
 */
#include "settings/screens/SettingsCells.h"

#include <set>

#include "foundation/styles/QVRNFontStyle.h"

namespace qv {

// The check lets a cell built without its nib, and so without outlets, wake up unharmed.
void SettingsCommonTableCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (text) UILabel::styleWith(*text, 14);
}

// Puts back the disclosure mark in case the last row changed it. The icon and title stay as they
// were, so a screen must set both for each row.
void SettingsCommonTableCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    TableViewCell::setAccessoryType(ui::AccessoryType::DisclosureIndicator);
}

void SettingsSubtitleTableCell::setAccessoryType(ui::AccessoryType type) {
    TableViewCell::setAccessoryType(type);
    // The constant is negative because it moves the value's trailing edge inwards from the
    // content's: -19 without an accessory, -8 with one. `rightMargin` is null until the layout has
    // made it, and then only the accessory changes.
    if (rightMargin) rightMargin->setConstant(type == ui::AccessoryType::None ? -kRightMarginWithoutAccessory : -kRightMarginWithAccessory);
}

void SettingsSubtitleTableCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (descriptionLabel) UILabel::styleWith(*descriptionLabel, 14);
    if (detailInfoLabel) UILabel::styleWith(*detailInfoLabel, 35);
    if (valueLabel) UILabel::styleWith(*valueLabel, 14);
}

void SettingsSubtitleTableCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    if (thumbnailView) thumbnailView->setImage(nullptr);
    for (const auto& label : {descriptionLabel, detailInfoLabel, valueLabel}) {
        if (label) label->setText(std::nullopt);
    }
    // The style is put back as well as the text, so a row that restyled its value doesn't pass
    // that look on.
    if (valueLabel) UILabel::styleWith(*valueLabel, 14);
    // Goes through this class's own setter, so the margin returns to -8 together with the mark.
    setAccessoryType(ui::AccessoryType::DisclosureIndicator);
}

void SettingsSwitchTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (labelTitle) UILabel::styleWith(*labelTitle, 14);
}

// Screens add an action each time they fill the row. Without the removal, a cell filled for a
// third time would run three handlers on one flip, two of them for earlier rows. The on state is
// not reset, so the screen must set it.
void SettingsSwitchTableViewCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    if (!switchRight) return;
    switchRight->setEnabled(true);
    switchRight->removeAllActions();
}

void LabelWithRightSwitchTableCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (titleLabel) UILabel::styleWith(*titleLabel, 14);
}

// Called from the switch's value-changed action, so `isOn()` is already the new state. Without a
// closure the change goes nowhere.
void LabelWithRightSwitchTableCell::onSwitchToggle() {
    if (switchToggleClosure && cellSwitch) switchToggleClosure(cellSwitch->isOn());
}

void SettingsLabelOnlyCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (titleLabel) UILabel::styleWith(*titleLabel, 14);
    TableViewCell::setAccessoryType(ui::AccessoryType::DisclosureIndicator);
}

namespace {

constexpr double kMargin = 16;
constexpr double kIconSide = 30;

// Makes a factory that builds a fresh cell at every call. `layout` must run before `awakeFromNib`,
// which styles only the outlets it finds. The factory keeps the `name` pointer, not a copy of the
// text, so pass a string literal or something that lives as long.
template <typename T>
ui::NibFactory nib(const char* name, std::function<void(T&)> layout) {
    return [name, layout] {
        auto cell = std::make_shared<T>(ui::CellStyle::Default, name);
        layout(*cell);
        cell->awakeFromNib();
        return std::static_pointer_cast<ui::View>(cell);
    };
}

// Creates an outlet inside the cell's content view. The view must be in the tree before its
// constraints are activated, since they tie it to the content view or to its siblings.
// Autoresizing translation is off because the constraints it makes would clash with those of the
// layout.
template <typename V>
std::shared_ptr<V> add(ui::TableViewCell& cell, const std::string& identifier = {}) {
    auto view = std::make_shared<V>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (!identifier.empty()) view->setAccessibilityIdentifier(identifier);
    cell.contentView()->addSubview(view);
    return view;
}

void activate(std::vector<ui::ConstraintRef> constraints) { ui::LayoutConstraint::activate(constraints); }

// An icon at the leading edge, centred; a label after it.
void iconAndTitle(ui::TableViewCell& cell, const std::shared_ptr<ui::ImageView>& icon, const std::shared_ptr<ui::Label>& title) {
    const auto& content = cell.contentView();
    activate({icon->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
              icon->centerYAnchor().constraintEqualTo(content->centerYAnchor()), icon->widthAnchor().constraintEqualToConstant(kIconSide),
              icon->heightAnchor().constraintEqualToConstant(kIconSide),
              title->leadingAnchor().constraintEqualTo(icon->trailingAnchor(), 12),
              title->trailingAnchor().constraintLessThanOrEqualTo(content->trailingAnchor(), -kMargin),
              title->centerYAnchor().constraintEqualTo(content->centerYAnchor())});
}

// A label filling the row between the margins, with the row's height from its text.
void fill(ui::TableViewCell& cell, const std::shared_ptr<ui::View>& view, double inset = 11) {
    const auto& content = cell.contentView();
    activate({view->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
              view->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
              view->topAnchor().constraintEqualTo(content->topAnchor(), inset),
              view->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -inset)});
}

// A title at the leading margin and a control at the trailing one.
void titleAndTrailing(ui::TableViewCell& cell, const std::shared_ptr<ui::Label>& title, const std::shared_ptr<ui::View>& trailing) {
    const auto& content = cell.contentView();
    activate({title->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
              title->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
              title->trailingAnchor().constraintLessThanOrEqualTo(trailing->leadingAnchor(), -8),
              trailing->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
              trailing->centerYAnchor().constraintEqualTo(content->centerYAnchor())});
}

}  // namespace

void installSettingsNibs(ui::Bundle& bundle) {
    // The first nib stands for all of them: if it is there, the rest were registered in the same
    // call. That lets every screen call this on loading. Keep it among the nibs registered here,
    // or the check no longer holds.
    if (bundle.nibNamed("SettingsCommonTableCell")) return;
    for (const char* name : {"SettingsCommonTableCell", "SettingsCommonLargeTableCell"}) {
        // The title's margins give the row its height: about 48 points, 64 for the large row.
        const double inset = std::string_view(name) == "SettingsCommonLargeTableCell" ? 21 : 13;
        // `inset` is captured by value, since the factory runs long after this turn of the loop
        // has ended.
        bundle.registerNib(name, nib<SettingsCommonTableCell>(name, [inset](SettingsCommonTableCell& cell) {
                               cell.img = add<ui::ImageView>(cell);
                               cell.text = add<ui::Label>(cell);
                               iconAndTitle(cell, cell.img, cell.text);
                               activate({cell.text->topAnchor().constraintEqualTo(cell.contentView()->topAnchor(), inset),
                                         cell.text->bottomAnchor().constraintEqualTo(cell.contentView()->bottomAnchor(), -inset)});
                               cell.TableViewCell::setAccessoryType(ui::AccessoryType::DisclosureIndicator);
                           }));
    }
    bundle.registerNib("SettingsSubtitleTableCell", nib<SettingsSubtitleTableCell>("SettingsSubtitleTableCell", [](SettingsSubtitleTableCell& cell) {
                           cell.thumbnailView = add<ui::ImageView>(cell);
                           cell.descriptionLabel = add<ui::Label>(cell);
                           cell.detailInfoLabel = add<ui::Label>(cell);
                           cell.valueLabel = add<ui::Label>(cell);
                           cell.activityIndicatorView = add<ui::ActivityIndicator>(cell);
                           const auto& content = cell.contentView();
                           // Kept in the cell because `setAccessoryType` changes its constant
                           // later. The 0 is only a start; the call at the end of this layout
                           // makes it -8.
                           cell.rightMargin = cell.valueLabel->trailingAnchor().constraintEqualTo(content->trailingAnchor(), 0);
                           // The row's height comes from the two stacked labels: 10 above, 2
                           // between and 10 below, so 22 points plus their heights. Both end at
                           // least 8 points before the value. The spinner shares the value's
                           // trailing edge, so it moves with `rightMargin` too.
                           activate({cell.thumbnailView->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
                                     cell.thumbnailView->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
                                     cell.thumbnailView->widthAnchor().constraintEqualToConstant(kIconSide),
                                     cell.thumbnailView->heightAnchor().constraintEqualToConstant(kIconSide),
                                     cell.descriptionLabel->leadingAnchor().constraintEqualTo(cell.thumbnailView->trailingAnchor(), 12),
                                     cell.descriptionLabel->topAnchor().constraintEqualTo(content->topAnchor(), 10),
                                     cell.detailInfoLabel->leadingAnchor().constraintEqualTo(cell.descriptionLabel->leadingAnchor()),
                                     cell.detailInfoLabel->topAnchor().constraintEqualTo(cell.descriptionLabel->bottomAnchor(), 2),
                                     cell.detailInfoLabel->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -10),
                                     cell.detailInfoLabel->trailingAnchor().constraintLessThanOrEqualTo(cell.valueLabel->leadingAnchor(), -8),
                                     cell.descriptionLabel->trailingAnchor().constraintLessThanOrEqualTo(cell.valueLabel->leadingAnchor(), -8),
                                     cell.rightMargin, cell.valueLabel->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
                                     cell.activityIndicatorView->trailingAnchor().constraintEqualTo(cell.valueLabel->trailingAnchor()),
                                     cell.activityIndicatorView->centerYAnchor().constraintEqualTo(content->centerYAnchor())});
                           // Has to come after `rightMargin` is made, or the setter would find it
                           // null and leave the margin at 0.
                           cell.setAccessoryType(ui::AccessoryType::DisclosureIndicator);
                       }));
    bundle.registerNib("SettingsPushAlertTableCell", nib<SettingsPushAlertTableCell>("SettingsPushAlertTableCell", [](SettingsPushAlertTableCell& cell) {
                           cell.labelDescription = add<LinkableLabel>(cell, "settings.pushalert");
                           // Zero lines means no limit, so the sentence wraps and the row grows
                           // with it.
                           cell.labelDescription->setNumberOfLines(0);
                           fill(cell, cell.labelDescription);
                       }));
    // No action is attached here: the screen adds its own each time it fills the row, and
    // `prepareForReuse` takes it off again.
    bundle.registerNib("SettingsSwitchTableViewCell", nib<SettingsSwitchTableViewCell>("SettingsSwitchTableViewCell", [](SettingsSwitchTableViewCell& cell) {
                           cell.labelTitle = add<ui::Label>(cell);
                           cell.switchRight = add<ui::Switch>(cell);
                           titleAndTrailing(cell, cell.labelTitle, cell.switchRight);
                       }));
    bundle.registerNib("LabelWithRightSwitchTableCell",
                       nib<LabelWithRightSwitchTableCell>("LabelWithRightSwitchTableCell", [](LabelWithRightSwitchTableCell& cell) {
                           cell.titleLabel = add<ui::Label>(cell);
                           cell.cellSwitch = add<ui::Switch>(cell);
                           titleAndTrailing(cell, cell.titleLabel, cell.cellSwitch);
                           // The cell owns the switch and the switch owns this action, so a strong
                           // pointer here would close a circle and the cell would never be freed.
                           std::weak_ptr<ui::View> weak = cell.weak_from_this();
                           // Attached once, when the cell is built, and kept through reuse, since
                           // this class removes no actions. A screen changes `switchToggleClosure`
                           // for each row instead of adding actions.
                           cell.cellSwitch->addAction(ui::ControlEventValueChanged, [weak](ui::Control&) {
                               if (auto self = std::static_pointer_cast<LabelWithRightSwitchTableCell>(weak.lock())) self->onSwitchToggle();
                           });
                       }));
    bundle.registerNib("SettingsLabelOnlyCell", nib<SettingsLabelOnlyCell>("SettingsLabelOnlyCell", [](SettingsLabelOnlyCell& cell) {
                           cell.titleLabel = add<ui::Label>(cell);
                           fill(cell, cell.titleLabel);
                       }));
    bundle.registerNib("SettingsSimpleTextTableViewCell",
                       nib<SettingsSimpleTextTableViewCell>("SettingsSimpleTextTableViewCell", [](SettingsSimpleTextTableViewCell& cell) {
                           cell.content = add<ui::Label>(cell);
                           cell.content->setNumberOfLines(0);
                           fill(cell, cell.content);
                       }));
    bundle.registerNib("SettingsButtonAndLabelTableViewCell",
                       nib<SettingsButtonAndLabelTableViewCell>("SettingsButtonAndLabelTableViewCell", [](SettingsButtonAndLabelTableViewCell& cell) {
                           cell.label = add<ui::Label>(cell);
                           cell.button = add<ui::Button>(cell);
                           titleAndTrailing(cell, cell.label, cell.button);
                       }));
    bundle.registerNib("SettingsUserInfoTableViewCell",
                       nib<SettingsUserInfoTableViewCell>("SettingsUserInfoTableViewCell", [](SettingsUserInfoTableViewCell& cell) {
                           cell.img = add<ui::ImageView>(cell);
                           cell.labelTitle = add<ui::Label>(cell);
                           cell.labelMiddle = add<ui::Label>(cell);
                           cell.labelBottom = add<ui::Label>(cell);
                           const auto& content = cell.contentView();
                           // The three labels form a chain from top to bottom that sets the row's
                           // height: 12 + 2 + 2 + 12, so 28 points plus their own heights. They
                           // start 88 points in, after the margin of 16, the picture of 60 and a
                           // gap of 12. The picture is only centred and adds nothing to the
                           // height.
                           activate({cell.img->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
                                     cell.img->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
                                     cell.img->widthAnchor().constraintEqualToConstant(60), cell.img->heightAnchor().constraintEqualToConstant(60),
                                     cell.labelTitle->leadingAnchor().constraintEqualTo(cell.img->trailingAnchor(), 12),
                                     cell.labelTitle->topAnchor().constraintEqualTo(content->topAnchor(), 12),
                                     cell.labelMiddle->leadingAnchor().constraintEqualTo(cell.labelTitle->leadingAnchor()),
                                     cell.labelMiddle->topAnchor().constraintEqualTo(cell.labelTitle->bottomAnchor(), 2),
                                     cell.labelBottom->leadingAnchor().constraintEqualTo(cell.labelTitle->leadingAnchor()),
                                     cell.labelBottom->topAnchor().constraintEqualTo(cell.labelMiddle->bottomAnchor(), 2),
                                     cell.labelBottom->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -12)});
                       }));
    bundle.registerNib("SettingsButtonTableViewCell", nib<SettingsButtonTableViewCell>("SettingsButtonTableViewCell", [](SettingsButtonTableViewCell& cell) {
                           cell.button = add<ui::Button>(cell);
                           // A smaller inset than the default 11, so the row is 16 points higher
                           // than its button.
                           fill(cell, cell.button, 8);
                       }));
}

}  // namespace qv
