#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/ContactsHelper.h"
#include "contacts/screens/ContactsNavigation.h"
#include "foundation/views/ProgressHUD.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class Blacklist;
class ModalPresentationQueue;
class ContactModel;
class NMContact;

// The Contacts tab: the user's own number, then every stored contact under its initial, with a
// switch between all contacts and favourites, a search in the navigation bar, a section index
// when the list is clearly longer than the screen, swipe actions and a context menu per contact,
// an invitation footer, and a notice for users who keep their contacts in the app's private
// store. Choosing a contact opens its details through the navigation. Main queue only.
class ContactsViewController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::SearchBarDelegate {
public:
    static constexpr double kRowHeight = 55;

    struct Parts {
        std::shared_ptr<ContactsHelper> helper;
        // The model whose stored contacts the list shows.
        std::shared_ptr<ContactModel> model;
        std::weak_ptr<ContactsNavigation> navigation;
        // The block list that sends block and unblock requests; none: blocking fails.
        std::shared_ptr<Blacklist> blacklist;
        // The progress overlay shown while a block request runs.
        ProgressHUD* hud = nullptr;
        // The presentation queue its alerts and sheets go through; none: they are not shown.
        std::weak_ptr<ModalPresentationQueue> presentation;
        // Whether the service connection is logged in, and whether there is an account.
        std::function<bool()> isLogged;
        std::function<bool()> hasAccount;
        // Where a shared contact's vCard is written, and the queue that writes it.
        std::filesystem::path documentsFolder;
        platform::Queue* background = nullptr;
        // The onboarding pager at the top of the list, or none.
        std::function<std::shared_ptr<ui::View>()> onboardingView{};
    };
    static constexpr const char* kOnboardingChangedNotification = "Onboarding view content changed";

    explicit ContactsViewController(Parts parts);

    void loadView() override;
    void viewDidLoad() override;
    void viewIsAppearing(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The invitation footer follows the table's width, so its button stays centred.
    void viewDidLayoutSubviews() override;

    // What the main tab screen asks of its tab: its alert strip, a native ad and the navigation
    // bar may all show with this tab. The tab screen hands the screen whose navigation item shows
    // this tab's items (title view, left and right buttons); `updateUI` copies them there.
    bool showAlert() const { return true; }
    bool showNativeAd() const { return true; }
    bool showNavigationBar() const { return true; }
    void prepareForDisplayWithNavItem(std::weak_ptr<ui::ViewController> master);
    void updateUI();
    void updateOnboardingView();

    void reloadContactsData();
    void updateEmptyDisplay();
    void onSearchButtonClicked();
    void onSearchCancel();
    void onAddContact();
    void inviteFriends();
    void showMenu();
    void copy();
    void changeDetailToContact(const std::shared_ptr<NMContact>& contact);
    void toggleBlockingForContact(const std::shared_ptr<NMContact>& contact);
    void processBlockingToggleForContact(const std::shared_ptr<NMContact>& contact, bool isSucceeded);
    void reloadRowForContact(const std::shared_ptr<NMContact>& contact);
    bool showIndexTitles();

    // The section index rule: five rows of 55 points beyond what a table `height` high shows,
    // less the headers of the `visibleSections` sections shown now.
    static long indexLimit(double height, std::size_t visibleSections, double headerHeight);
    // Whether the running count of `rowsPerSection` (own-number row first) reaches `limit`.
    static bool reachesLimit(const std::vector<std::size_t>& rowsPerSection, long limit);

    std::shared_ptr<NMContact> contactAtIndexPath(ui::IndexPath indexPath) const;
    std::optional<std::string> initialForIndexPath(ui::IndexPath indexPath) const;

    // State, for tests and the tab container.
    const std::vector<std::string>& sortedInitials() const { return sortedInitials_; }
    const std::optional<std::string>& searchText() const { return searchText_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::SegmentedControl>& segmentedControl() const { return segmentedControl_; }
    const std::shared_ptr<ui::SearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<ui::View>& noContactsImage() const { return noContactsImage_; }
    const std::shared_ptr<ui::View>& permissionDeniedView() const { return permissionDeniedView_; }

    // Table data source and delegate.
    std::size_t numberOfSections(ui::TableView&) override;
    std::size_t numberOfRows(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<std::string> titleForHeader(ui::TableView&, std::size_t section) override;
    std::vector<std::string> sectionIndexTitles(ui::TableView&) override;
    std::size_t sectionForSectionIndexTitle(ui::TableView&, const std::string& title, std::size_t index) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
    void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<ui::SwipeActionsConfiguration> trailingSwipeActions(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<ui::ContextMenuConfiguration> contextMenuConfiguration(ui::TableView&, ui::IndexPath indexPath,
                                                                        ui::Point point) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    // Search field.
    void searchBarTextDidChange(ui::SearchBar&, const std::string& text) override;

private:
    void addObservers();
    void toggleFavourite(const std::shared_ptr<NMContact>& contact);
    void presentAlert(const std::string& title, const std::string& message);
    // The bar's items on this screen's navigation item and on the tab screen's.
    void setBarItems(const std::shared_ptr<ui::View>& titleView, const std::shared_ptr<ui::BarButtonItem>& left,
                     const std::shared_ptr<ui::BarButtonItem>& right);
    void showConnectingAlert();
    std::shared_ptr<ui::TableViewCell> visibleCellFor(const std::shared_ptr<NMContact>& contact);
    std::shared_ptr<ui::View> makeFooter();
    std::shared_ptr<ui::View> makePermissionNotice();
    std::weak_ptr<ContactsViewController> weakSelf();

    Parts parts_;
    std::weak_ptr<ui::ViewController> masterNavigationItemOwner_;
    std::map<std::string, std::vector<std::shared_ptr<NMContact>>> contactsByInitial_;
    std::vector<std::string> sortedInitials_;
    std::optional<std::string> searchText_;

    std::shared_ptr<ui::TableView> tableView_ = std::make_shared<ui::TableView>();
    // The table's top edge, below the navigation bar when one is shown.
    ui::ConstraintRef tableTop_;
    std::shared_ptr<ui::SegmentedControl> segmentedControl_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::BarButtonItem> searchButton_;
    std::shared_ptr<ui::BarButtonItem> addButton_;
    std::shared_ptr<ui::BarButtonItem> searchCancelButton_;
    std::shared_ptr<ui::View> noContactsImage_;
    std::shared_ptr<ui::View> permissionDeniedView_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
