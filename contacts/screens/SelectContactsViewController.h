#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "contacts/ContactSortResult.h"
#include "foundation/views/PresentationFlags.h"
#include "platform/ui/Controls.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class ContactModel;
class ModalPresentationQueue;
class NMContact;

enum class SelectionMode { knownContacts = 0, unknownContacts = 1 };

// The pickers' table: the stored contacts by initial, or the contacts known only from calls and
// messages ("Unknown"), filtered by the search field, with the ticked contacts kept across
// searches and mode switches. Main queue only.
class SelectContactsTableDelegate : public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public ui::SearchBarDelegate,
                                    public std::enable_shared_from_this<SelectContactsTableDelegate> {
public:
    explicit SelectContactsTableDelegate(std::shared_ptr<ContactModel> model) : model_(std::move(model)) {}

    // Set only by the single-contact picker; called after every row selection.
    std::function<void()> singleContactSelectionHandler;
    bool includeBlocked = true;
    SelectionMode mode = SelectionMode::knownContacts;
    std::optional<ContactSortResult> knownContacts;
    std::optional<std::vector<std::shared_ptr<NMContact>>> unknownContacts;
    std::set<std::shared_ptr<NMContact>> selected;
    std::weak_ptr<ui::TableView> tableView;
    std::shared_ptr<ui::BarButtonItem> doneButton;
    // Told after the ticks changed (the picker shows Done's new state).
    std::function<void()> onSelectionChange;
    // Shown behind the table when the current mode lists nothing.
    std::shared_ptr<ui::View> backgroundView;

    // Loads the current mode's contacts for `searchText` (none counts as empty) and reloads.
    void loadData(const std::optional<std::string>& searchText);
    std::shared_ptr<NMContact> contactAt(ui::IndexPath indexPath) const;

    std::size_t numberOfSections(ui::TableView&) override;
    std::size_t numberOfRows(ui::TableView&, std::size_t section) override;
    std::optional<std::string> titleForHeader(ui::TableView&, std::size_t section) override;
    std::vector<std::string> sectionIndexTitles(ui::TableView&) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;
    void searchBarTextDidChange(ui::SearchBar&, const std::string& text) override;
    void searchBarSearchButtonClicked(ui::SearchBar& bar) override;
    void searchBarTextDidBeginEditing(ui::SearchBar&) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;

private:
    std::shared_ptr<ContactModel> model_;
};

// The modal picker of several contacts (chat recipients, contacts to block), with "Contacts"
// and "Unknown" segments, a search field, Cancel and Done. Its closure hears once: the ticked
// contacts on Done, an empty set on Cancel or when the user swipes the picker down. Shown
// through the presentation queue it is made with, which also takes it down. Main queue only;
// holds its queue weakly.
class SelectContactsViewController : public ui::ViewController, public PresentationFlags {
public:
    using Completion = std::function<void(std::set<std::shared_ptr<NMContact>>)>;
    using Presentation = std::weak_ptr<ModalPresentationQueue>;

    SelectContactsViewController(Presentation presentation, std::shared_ptr<ContactModel> model, bool includeBlocked,
                                 Completion completion);

    // Present a picker through `presentation`.
    static std::shared_ptr<SelectContactsViewController> selectContactsWithCompletion(Presentation presentation,
                                                                                      std::shared_ptr<ContactModel> model,
                                                                                      Completion completion);
    static std::shared_ptr<SelectContactsViewController> selectUnblockedContactsWithCompletion(Presentation presentation,
                                                                                               std::shared_ptr<ContactModel> model,
                                                                                               Completion completion);

    void loadView() override;
    void viewDidLoad() override;

    void onCancelButtonPressed();
    void onDoneButtonPressed();
    void onSegmentControlToggled();

    bool isDeckPresentable() const override { return true; }
    bool isModalPresentable() const override { return true; }
    bool isSwipeDownDissmisible() const override { return true; }
    // Swiped down: the caller hears the Cancel result, so that it always hears back.
    void willDismissWithSwipeDown() override;

    bool includeBlocked() const { return includeBlocked_; }
    const std::shared_ptr<SelectContactsTableDelegate>& tableDelegate() const { return tableDelegate_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::BarButtonItem>& doneButton() const { return doneButton_; }
    const std::shared_ptr<ui::SearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<ui::SegmentedControl>& segments() const { return segments_; }

protected:
    // Ends the picker: dismissed through the queue, then the closure hears `result` (once).
    void finish(std::set<std::shared_ptr<NMContact>> result);
    void showTopItem();

    std::shared_ptr<ui::NavigationBar> navBar_ = std::make_shared<ui::NavigationBar>();
    std::shared_ptr<ui::SegmentedControl> segments_;

private:
    void deliver(std::set<std::shared_ptr<NMContact>> result);

    Presentation presentation_;
    bool includeBlocked_;
    Completion closure_;
    std::shared_ptr<ui::BarButtonItem> cancelButton_;
    std::shared_ptr<ui::BarButtonItem> doneButton_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::TableView> tableView_ = std::make_shared<ui::TableView>();
    std::shared_ptr<SelectContactsTableDelegate> tableDelegate_;
    std::shared_ptr<ui::View> tableBackgroundView_;
};

// The picker of one contact: no check boxes and no segments; the first tap ends it with that
// contact. Main queue only.
class SelectSingleContactViewController : public SelectContactsViewController {
public:
    using SingleCompletion = std::function<void(std::shared_ptr<NMContact>)>;

    using SelectContactsViewController::SelectContactsViewController;

    // Present a picker through `presentation`.
    static std::shared_ptr<SelectSingleContactViewController> selectContactWithTitle(Presentation presentation,
                                                                                     std::shared_ptr<ContactModel> model,
                                                                                     const std::string& title,
                                                                                     SingleCompletion completion);
    static std::shared_ptr<SelectSingleContactViewController> selectContactWith(Presentation presentation,
                                                                                std::shared_ptr<ContactModel> model,
                                                                                SingleCompletion completion);

    void viewDidLoad() override;
};

}  // namespace qv
