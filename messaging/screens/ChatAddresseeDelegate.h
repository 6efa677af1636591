#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

class ZRContactProtocol;
class ZREndpointProtocol;

// One recipient suggestion: picture with the service and blocked badges, the contact's name and
// the number with its label. Filled by `ChatAddresseeDelegate`; no behaviour of its own.
class ChatViewControllerCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "Cell";

    static std::shared_ptr<ChatViewControllerCell> make();
    ChatViewControllerCell();

    const std::shared_ptr<platform::ui::ImageView>& imageViewAvatar() const { return imageViewAvatar_; }
    const std::shared_ptr<platform::ui::ImageView>& imageViewQvrnBadge() const { return imageViewQvrnBadge_; }
    const std::shared_ptr<platform::ui::ImageView>& imageViewBlockedBadge() const { return imageViewBlockedBadge_; }
    const std::shared_ptr<platform::ui::Label>& topLabel() const { return topLabel_; }
    const std::shared_ptr<platform::ui::Label>& bottomLabel() const { return bottomLabel_; }
    void layoutSubviews() override;

private:
    void build();

    std::shared_ptr<platform::ui::ImageView> imageViewAvatar_ = std::make_shared<platform::ui::ImageView>();
    std::shared_ptr<platform::ui::ImageView> imageViewQvrnBadge_ = std::make_shared<platform::ui::ImageView>();
    std::shared_ptr<platform::ui::ImageView> imageViewBlockedBadge_ = std::make_shared<platform::ui::ImageView>();
    std::shared_ptr<platform::ui::Label> topLabel_ = std::make_shared<platform::ui::Label>();
    std::shared_ptr<platform::ui::Label> bottomLabel_ = std::make_shared<platform::ui::Label>();
};

// The recipient suggestions under the token field: the endpoints of the stored contacts whose
// name or number holds the typed text, leaving out those already chosen; tapping one hands it to
// the screen. Main queue only; the table holds it weakly as its data source and delegate.
class ChatAddresseeDelegate : public platform::ui::TableViewDataSource, public platform::ui::TableViewDelegate {
public:
    // A snapshot of the contacts of the address book.
    using AllContacts = std::function<std::vector<std::shared_ptr<ZRContactProtocol>>()>;

    static std::shared_ptr<ChatAddresseeDelegate> initWithTableView(const std::shared_ptr<platform::ui::TableView>& tableView,
                                                                    AllContacts allContacts,
                                                                    std::function<void(std::shared_ptr<ZREndpointProtocol>)> addEndpointBlock);

    void updateMatchText(const std::string& text, const std::vector<std::shared_ptr<ZREndpointProtocol>>& excludeEndpoints);
    const std::vector<std::shared_ptr<ZREndpointProtocol>>& matchedEndpoints() const { return matchedEndpoints_; }

    std::size_t numberOfRows(platform::ui::TableView& table, std::size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;

    ChatAddresseeDelegate(std::shared_ptr<platform::ui::TableView> tableView, AllContacts allContacts,
                          std::function<void(std::shared_ptr<ZREndpointProtocol>)> addEndpointBlock);

private:
    std::vector<std::shared_ptr<ZREndpointProtocol>> matchedEndpoints_;
    std::weak_ptr<platform::ui::TableView> tableView_;
    AllContacts allContacts_;
    std::function<void(std::shared_ptr<ZREndpointProtocol>)> addEndpointBlock_;
    std::string matchText_;
};

}  // namespace qv
