#pragma once

#include <memory>

#include "foundation/cells/LinkableLabel.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/TableView.h"

namespace qv {

// A footer whose text starts at the left margin.
class FlushLeftLabelTableFooter : public ui::TableViewHeaderFooterView {
public:
    using TableViewHeaderFooterView::TableViewHeaderFooterView;
    static constexpr const char* identifier = "FlushLeftLabelTableFooter";

    std::weak_ptr<LinkableLabel> label;
    ui::ConstraintRef leftMargin;
    ui::ConstraintRef rightMargin;

    // Registers the nib under its identifier; nothing without a table.
    static void registerFor(ui::TableView* table);
    void awakeFromNib() override;
};

}  // namespace qv
