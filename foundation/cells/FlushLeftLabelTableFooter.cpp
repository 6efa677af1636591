/*
 * Registers a table footer's nib and, when the footer wakes, adjusts its side margins and text
 * style. The outlets must be connected before awakeFromNib, which skips those that are not set.
 */
#include "foundation/cells/FlushLeftLabelTableFooter.h"

#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"

namespace qv {

void FlushLeftLabelTableFooter::registerFor(ui::TableView* table) {
    if (!table) return;
    ensureFoundationResources();
    if (auto nib = ui::Bundle::main().nibNamed(identifier)) table->registerHeaderFooterNib(*nib, identifier);
}

void FlushLeftLabelTableFooter::awakeFromNib() {
    TableViewHeaderFooterView::awakeFromNib();
    // Below system version 16 both margins shrink from the nib's 20 to 8.
    if (ui::Application::shared().device().systemVersion < 16) {
        if (leftMargin) leftMargin->setConstant(8);
        if (rightMargin) rightMargin->setConstant(8);
    }
    if (auto l = label.lock()) UILabel::styleWith(*l, 34);
}

}  // namespace qv
