/*
 * Connects nib names, reuse identifiers and cell classes for the shared cells. A register call
 * loads a nib into the table, and a later dequeue asks for the same identifier and casts the
 * result to the expected class. Registration has to come first, and callers must be ready for a
 * null result.
 */
#include "foundation/cells/SharedCellRegistration.h"

#include "foundation/styles/AppAssetCatalog.h"
#include "platform/ui/Bundle.h"

namespace qv {

namespace UITableView {

namespace {

// The nib's name doubles as the reuse identifier, so the dequeue functions must use the same
// string. A nib that isn't found registers nothing.
void registerNamedNib(ui::TableView& table, const std::string& name) {
    ensureFoundationResources();
    if (auto nib = ui::Bundle::main().nibNamed(name)) table.registerNib(*nib, name);
}

}  // namespace

void registerSingleLabelCell(ui::TableView& table) { registerNamedNib(table, "SingleLabelCell"); }

void registerButtonLabelCell(ui::TableView& table) { registerNamedNib(table, "ButtonLabelCell"); }

std::shared_ptr<SingleLabelCell> dequeueSingleLabelCellFor(ui::TableView& table, ui::IndexPath indexPath) {
    return std::dynamic_pointer_cast<SingleLabelCell>(table.dequeueReusableCell("SingleLabelCell", indexPath));
}

std::shared_ptr<ButtonLabelCell> dequeueButtonLabelCellFor(ui::TableView& table, ui::IndexPath indexPath) {
    return std::dynamic_pointer_cast<ButtonLabelCell>(table.dequeueReusableCell("ButtonLabelCell", indexPath));
}

// No helper here registers this cell; callers do it through registerNibsForCellIds under this
// identifier.
std::shared_ptr<ButtonLabelDisclosureCell> dequeueButtonLabelDisclosureCellFor(ui::TableView& table, ui::IndexPath indexPath) {
    return std::dynamic_pointer_cast<ButtonLabelDisclosureCell>(table.dequeueReusableCell("ButtonLabelDisclosureCell", indexPath));
}

void registerNibsForCellIds(ui::TableView& table, const std::map<std::string, std::string>& nibsForIds) {
    ensureFoundationResources();
    // The map is keyed by nib name, so one call can give a nib only one identifier.
    for (const auto& [nibName, identifier] : nibsForIds) {
        if (auto nib = ui::Bundle::main().nibNamed(nibName)) table.registerNib(*nib, identifier);
    }
}

std::shared_ptr<FlushLeftLabelTableFooter> dequeuFlushLeftLabelFooter(ui::TableView& table) {
    return std::dynamic_pointer_cast<FlushLeftLabelTableFooter>(
        table.dequeueReusableHeaderFooterView(FlushLeftLabelTableFooter::identifier));
}

std::shared_ptr<FlushLeftLabelTableFooter> flushLeftFooterWithText(ui::TableView& table, const std::string& text) {
    auto footer = dequeuFlushLeftLabelFooter(table);
    if (footer) {
        // The footer holds its label weakly; if the label is gone, the footer is returned with its
        // text unset.
        if (auto label = footer->label.lock()) label->setText(text);
    }
    return footer;
}

}  // namespace UITableView

}  // namespace qv
