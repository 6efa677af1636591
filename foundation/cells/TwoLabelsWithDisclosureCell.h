#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

// A row with two labels and a disclosure mark.
class TwoLabelsWithDisclosureCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::shared_ptr<ui::Label> leftLabel;
    std::shared_ptr<ui::Label> rightLabel;

    // Both labels show again and the disclosure mark returns.
    void prepareForReuse() override;
};

}  // namespace qv
