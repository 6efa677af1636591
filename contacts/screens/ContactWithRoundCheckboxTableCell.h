#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

// A row with a contact's picture, service-user badge, name, optional subtitle and a round check
// box: the contact pickers' row, shared with other lists. Made by the nib of the same name.
// Main queue only.
class ContactWithRoundCheckboxTableCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "ContactWithRoundCheckboxTableCell";

    using TableViewCell::TableViewCell;

    std::shared_ptr<ui::ImageView> avatarImage;
    std::shared_ptr<ui::ImageView> qvrnUserBadge;
    std::shared_ptr<ui::Label> nameLabel;
    std::shared_ptr<ui::ImageView> checkboxImage;
    std::shared_ptr<ui::Label> subtitleLabel;

    bool isItemSelected = false;
    bool hasBadge = false;
    ui::PictureRef icon;
    std::optional<std::string> name;
    bool hideCheckBox = false;
    ui::ColorRef subtitleColor;

    bool enabled() const { return enabled_; }
    // The row takes touches, the name shows enabled and the check box is opaque exactly when enabled.
    void setEnabled(bool enabled);
    const std::optional<std::string>& subtitle() const { return subtitle_; }
    // Shows the subtitle; hides its label when there is none or it is empty.
    void setSubtitle(std::optional<std::string> subtitle);

    void awakeFromNib() override;

private:
    bool enabled_ = true;
    std::optional<std::string> subtitle_;
};

}  // namespace qv
