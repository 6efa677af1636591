#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/cells/LinkableLabel.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

// The rows the settings, purchase and paid-plan screens share. Each is laid out by the nib of its
// name (`installSettingsNibs`), holds its outlets and at most a title, a switch state and one
// action; the screens fill them and react to them. Main queue only.

// An icon and a title, with a disclosure mark ("SettingsCommonTableCell", "SettingsCommonLargeTableCell").
class SettingsCommonTableCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::shared_ptr<ui::ImageView> img;
    std::shared_ptr<ui::Label> text;

    void awakeFromNib() override;
    void prepareForReuse() override;
};

// An icon, a description over a detail line, and a value (or a spinner) at the right.
class SettingsSubtitleTableCell : public ui::TableViewCell {
public:
    static constexpr double kRightMarginWithoutAccessory = 19;
    // The row's content ends where its accessory begins: with one, the value ends 8 points
    // before the disclosure mark.
    static constexpr double kRightMarginWithAccessory = 8;

    using TableViewCell::TableViewCell;
    std::shared_ptr<ui::ImageView> thumbnailView;
    std::shared_ptr<ui::Label> descriptionLabel;
    std::shared_ptr<ui::Label> detailInfoLabel;
    std::shared_ptr<ui::Label> valueLabel;
    std::shared_ptr<ui::ActivityIndicator> activityIndicatorView;
    ui::ConstraintRef rightMargin;

    // Also moves the value 19 points in from the edge when there is no accessory, and clear of
    // the accessory otherwise.
    void setAccessoryType(ui::AccessoryType type);
    void awakeFromNib() override;
    void prepareForReuse() override;
};

// A sentence with a link in it (the notifications-off notice).
class SettingsPushAlertTableCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::shared_ptr<LinkableLabel> labelDescription;
};

// A title and a switch; a reused one is enabled and has lost every action of its last row.
class SettingsSwitchTableViewCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::shared_ptr<ui::Label> labelTitle;
    std::shared_ptr<ui::Switch> switchRight;

    void awakeFromNib() override;
    void prepareForReuse() override;
};

// A title and a switch whose changes go to `switchToggleClosure`.
class LabelWithRightSwitchTableCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::optional<std::string> titleText;
    bool switchActive = false;
    std::function<void(bool)> switchToggleClosure;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Switch> cellSwitch;

    void awakeFromNib() override;
    void onSwitchToggle();
};

// A title with a disclosure mark.
class SettingsLabelOnlyCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::shared_ptr<ui::Label> titleLabel;
    std::optional<std::string> titleText;

    void awakeFromNib() override;
};

class SettingsSimpleTextTableViewCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::shared_ptr<ui::Label> content;
};

class SettingsButtonAndLabelTableViewCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::Label> label;
};

class SettingsUserInfoTableViewCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::shared_ptr<ui::ImageView> img;
    std::shared_ptr<ui::Label> labelTitle;
    std::shared_ptr<ui::Label> labelMiddle;
    std::shared_ptr<ui::Label> labelBottom;
};

class SettingsButtonTableViewCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::shared_ptr<ui::Button> button;
};

// Registers the nibs of the cells above (and their pictures) in `bundle`, once per bundle.
void installSettingsNibs(ui::Bundle& bundle);

}  // namespace qv
