#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/Voicemail.h"
#include "history/screens/VoicemailScreenLinks.h"
#include "platform/Runtime.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class ZREndpointProtocol;

// The data source and delegate of the voicemail list: one section of rows in the given order,
// at most one of them expanded (with the player and the transcript). It expands and collapses
// rows on tap (stopping the playback of a row that closes), deletes voicemails (swipe, edit
// mode, menu, all of one caller) and marks them played (one, one caller's, all), telling the
// service at once ("vm-delete", "vm-mark-read", then "vm-sync" after a bulk marking) and
// changing the list without waiting. Bulk actions run one main-operation-queue step per
// voicemail behind a progress overlay. Main queue only.
class VoicemailsTableDelegate : public platform::ui::TableViewDataSource,
                                public platform::ui::TableViewDelegate,
                                public std::enable_shared_from_this<VoicemailsTableDelegate> {
public:
    // What the table needs of the app beyond the rows' links.
    struct Links {
        VoicemailScreenLinks rows;
        // Runs a step on the app's one-at-a-time operation queue.
        std::function<void(std::function<void()>)> addOperation{};
        std::function<void()> showProgress{};
        std::function<void()> hideProgress{};
        std::function<bool()> contactsReady{};
        // Whether the endpoint's contact is a stored address-book contact.
        std::function<bool(const ZREndpointProtocol&)> isInContactBook{};
        // Navigation through the flow manager.
        std::function<void(std::shared_ptr<ZREndpointProtocol>)> showContactDetails{};
        std::function<void(std::shared_ptr<ZREndpointProtocol>)> call{};
        std::function<void(std::shared_ptr<ZREndpointProtocol>)> sendMessage{};
        std::function<void(std::shared_ptr<ZREndpointProtocol>)> addToExistingContact{};
        std::function<void(const std::string& phone)> newContact{};
        std::function<std::shared_ptr<platform::ui::ViewController>(std::shared_ptr<ZREndpointProtocol>)> endpointPreview{};
    };

    VoicemailsTableDelegate(platform::Runtime& runtime, Links links);

    std::vector<Voicemail> voicemails;
    std::shared_ptr<platform::ui::BarButtonItem> editButton;
    std::optional<platform::ui::IndexPath> expandedCellPath;
    bool expandedCellChanged = false;
    std::weak_ptr<platform::ui::TableView> tableView;
    // The screen's placeholder behind the table (loading, empty, error), hidden while there are rows.
    std::weak_ptr<platform::ui::View> backgroundView;

    // Table.
    std::size_t numberOfSections(platform::ui::TableView&) override { return 1; }
    std::size_t numberOfRows(platform::ui::TableView& table, std::size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    bool canEditRow(platform::ui::TableView&, platform::ui::IndexPath indexPath) override { return indexPath.row < voicemails.size(); }
    platform::ui::EditingStyle editingStyleForRow(platform::ui::TableView&, platform::ui::IndexPath indexPath) override;
    void commitEditingStyle(platform::ui::TableView& table, platform::ui::EditingStyle style, platform::ui::IndexPath indexPath) override;
    std::optional<platform::ui::SwipeActionsConfiguration> trailingSwipeActions(platform::ui::TableView& table,
                                                                               platform::ui::IndexPath indexPath) override;
    std::optional<platform::ui::IndexPath> willSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    void accessoryButtonTapped(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    std::optional<platform::ui::ContextMenuConfiguration> contextMenuConfiguration(platform::ui::TableView& table,
                                                                                   platform::ui::IndexPath indexPath,
                                                                                   platform::ui::Point point) override;

    void replaceVoicemail(const Voicemail& voicemail, bool reload);
    void deleteVoicemail(platform::ui::IndexPath indexPath);
    void deleteVoicemailWithID(const std::string& messageID);
    void deleteAllVoicemails(const Voicemail& from);
    void markPlayed(const Voicemail& voicemail);
    void markAllPlayed();
    void markAllPlayed(std::function<bool(const Voicemail&)> where);
    void toggleExpansion(platform::ui::IndexPath indexPath);
    bool showContactDetails(const Voicemail& voicemail);
    platform::ui::Menu contextMenu(const Voicemail& voicemail);
    std::shared_ptr<platform::ui::ViewController> contextMenuPreview(const Voicemail& voicemail);

    const Links& links() const { return links_; }

private:
    void collapseExpandedRow();
    std::shared_ptr<ZREndpointProtocol> endpointFor(const Voicemail& voicemail) const;
    void send(const std::function<void(VoicemailStanzaHandler&)>& write) const;

    platform::Runtime& runtime_;
    Links links_;
};

}  // namespace qv
