#pragma once

#include <map>
#include <memory>
#include <string>

#include "foundation/cells/ButtonLabelCell.h"
#include "foundation/cells/ButtonLabelDisclosureCell.h"
#include "foundation/cells/FlushLeftLabelTableFooter.h"
#include "foundation/cells/SingleLabelCell.h"
#include "platform/ui/TableView.h"

namespace qv {

// Registering and dequeuing the shared cells on a table. A dequeue gives nothing when the view
// registered under the identifier is of another class.
namespace UITableView {
void registerSingleLabelCell(ui::TableView& table);
void registerButtonLabelCell(ui::TableView& table);
std::shared_ptr<SingleLabelCell> dequeueSingleLabelCellFor(ui::TableView& table, ui::IndexPath indexPath);
std::shared_ptr<ButtonLabelCell> dequeueButtonLabelCellFor(ui::TableView& table, ui::IndexPath indexPath);
std::shared_ptr<ButtonLabelDisclosureCell> dequeueButtonLabelDisclosureCellFor(ui::TableView& table, ui::IndexPath indexPath);
// For each entry: the nib named by the key, registered as a cell under the value.
void registerNibsForCellIds(ui::TableView& table, const std::map<std::string, std::string>& nibsForIds);
std::shared_ptr<FlushLeftLabelTableFooter> dequeuFlushLeftLabelFooter(ui::TableView& table);
// The footer with its label showing `text`, or none when the footer was never registered.
std::shared_ptr<FlushLeftLabelTableFooter> flushLeftFooterWithText(ui::TableView& table, const std::string& text);
}  // namespace UITableView

}  // namespace qv
