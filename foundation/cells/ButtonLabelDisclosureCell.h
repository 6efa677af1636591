#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

// A row with a title, a value, an icon and a disclosure mark.
class ButtonLabelDisclosureCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::weak_ptr<ui::Label> leftLabel;
    std::weak_ptr<ui::Label> rightLabel;
    std::weak_ptr<ui::ImageView> imgView;

    void awakeFromNib() override;
    void styleWith(const std::string& title, const std::string& label, const std::string& iconName);
    void styleDestructiveWith(const std::string& title, const std::string& iconName);
};

}  // namespace qv
