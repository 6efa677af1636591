#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

// A row with a value at its right. Laid out by the nib of its name; main queue only.
class RightLabelWithDisclosureTableCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::shared_ptr<ui::Label> rightLabel;

    void awakeFromNib() override;
};

}  // namespace qv
