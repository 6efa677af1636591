#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

class ContactsNavigation;
class ZREndpointProtocol;

// One number of a contact: its label and display form, the service-user and blocked marks, and
// a call and a text button (shown for a callable number). Made by the nib
// "CallablePhoneNumberCell"; setting the endpoint reconfigures the row. The buttons go through
// the navigation the table's screen hands in, and only for a phone number. Main queue only.
class CallablePhoneNumberCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "CallablePhoneNumberCell";

    using TableViewCell::TableViewCell;

    std::shared_ptr<ui::Label> typeLabel;
    std::shared_ptr<ui::Label> numberLabel;
    std::shared_ptr<ui::Button> callButton;
    std::shared_ptr<ui::Button> textButton;
    std::shared_ptr<ui::View> blockedLabel;
    std::shared_ptr<ui::View> qvrnLabel;
    std::weak_ptr<ContactsNavigation> navigation;

    void awakeFromNib() override;
    void prepareForReuse() override;

    const std::shared_ptr<ZREndpointProtocol>& endpoint() const { return endpoint_; }
    void setEndpoint(std::shared_ptr<ZREndpointProtocol> endpoint);

    void callTapped();
    void textTapped();

private:
    std::shared_ptr<ZREndpointProtocol> endpoint_;
};

namespace UITableView {
// Registers the nib "CallablePhoneNumberCell" under its own name as reuse identifier.
void registerCallablePhoneNumberCell(ui::TableView& table);
// A reusable number row, or none when the identifier gives a cell of another class.
std::shared_ptr<CallablePhoneNumberCell> dequeueCallablePhoneNumberCellFor(ui::TableView& table, ui::IndexPath indexPath);
}  // namespace UITableView

}  // namespace qv
