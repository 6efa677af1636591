#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

class NMContact;

// A row of the contacts list: the contact's small round picture, its name (the last name set
// off in a bolder font when the name fields hold a name) and the service-user, blocked and
// favourite marks. Made by the nib "ContactsViewTableCell"; shows its contact as it was when
// `setContact` ran. Main queue only.
class ContactsViewTableCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "ContactsViewTableCell";

    using TableViewCell::TableViewCell;

    std::shared_ptr<ui::ImageView> photo;
    std::shared_ptr<ui::Label> nameLabel;
    std::shared_ptr<ui::ImageView> vormelianUserBadge;
    std::shared_ptr<ui::ImageView> blockedBadge;
    std::shared_ptr<ui::ImageView> favouriteBadge;

    const std::shared_ptr<NMContact>& contact() const { return contact_; }
    // Keeps the contact and fills the row from it; no contact changes nothing.
    void setContact(const std::shared_ptr<NMContact>& contact);

private:
    std::shared_ptr<NMContact> contact_;
};

// Registers the contacts screens' nibs in the main bundle (once) with the foundation's resources.
void ensureContactsScreensResources();

namespace UITableView {
// Registers the nib "ContactsViewTableCell" under its own name as reuse identifier.
void registerContactsViewCell(ui::TableView& table);
// A reusable contact row, or none when the identifier gives a cell of another class.
std::shared_ptr<ContactsViewTableCell> dequeueContactsViewCellFor(ui::TableView& table, ui::IndexPath indexPath);
}  // namespace UITableView

}  // namespace qv
