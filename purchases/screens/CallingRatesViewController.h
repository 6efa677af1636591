#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/cells/NotFoundView.h"
#include "platform/Runtime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TraitCollection.h"
#include "platform/ui/ViewController.h"
#include "purchases/CallRate.h"

namespace qv {

class VCPresentationManager;

// One destination: its name, and its price in credits and in dollars.
class CallingRateTableViewCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::shared_ptr<ui::Label> labelCountry;
    std::shared_ptr<ui::Label> labelCredits;
    std::shared_ptr<ui::Label> labelDollars;

    const CallRate& rateItem() const { return rateItem_; }
    void setRateItem(CallRate rate);

private:
    CallRate rateItem_;
};

// The column titles over the rates.
class CallingRatesHeaderView : public ui::TableViewHeaderFooterView {
public:
    using TableViewHeaderFooterView::TableViewHeaderFooterView;
    static std::shared_ptr<CallingRatesHeaderView> make();
};

// Shown when the rates could not be loaded: its button opens the rates web page instead.
class CallingRatesFailureView : public ui::View {
public:
    std::shared_ptr<ui::Button> button;
    static std::shared_ptr<CallingRatesFailureView> make();
    // A thin grey border with rounded corners, again on each appearance change.
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;
};

// What an international call costs, per destination, searchable by name. The list is downloaded
// when the screen loads; releasing the screen cancels the download. When it cannot be read, a
// failure view offers the rates web page. Main queue only.
class CallingRatesViewController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "CallingRatesViewController";
    static constexpr const char* kCellIdentifier = "CallingRateTableViewCell";
    static constexpr platform::Clock::Duration kShowRateListDelay = std::chrono::milliseconds(300);

    struct Links {
        // Starts the download of the rates file; the result comes on the main queue. Dropping the
        // returned handle cancels it. Unset: the address is missing.
        std::function<std::shared_ptr<void>(std::function<void(CallingRatesLoader::Result)>)> loadRates{};
        // The flow manager's rates web page.
        std::function<void()> showRateList{};
        std::weak_ptr<VCPresentationManager> presentation{};
    };

    CallingRatesViewController(platform::Runtime& runtime, Links links);
    ~CallingRatesViewController() override;

    const std::shared_ptr<ui::SearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<CallingRatesFailureView>& failureView() const { return failureView_; }
    const std::shared_ptr<NotFoundView>& notFoundView();
    const std::shared_ptr<ui::ActivityIndicator>& activityIndicator();
    const std::vector<CallRate>& rates() const { return rates_; }
    const std::vector<CallRate>& filteredRates() const { return filteredRates_; }
    const std::optional<std::string>& searchTerm() const { return searchTerm_; }
    bool isLoading() const { return loadTask_ != nullptr; }

    void viewDidLoad() override;
    void onOpenWebView(ui::View* sender);
    void onTableViewTap();
    void searchBarTextDidChange(const std::string& text);

    std::size_t numberOfRows(ui::TableView&, std::size_t) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView& table, std::size_t section) override;
    // The column titles' line with 10 points above and below it.
    std::optional<double> heightForHeader(ui::TableView&, std::size_t) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override { onTableViewTap(); }

private:
    void loaded(CallingRatesLoader::Result result);
    void filter();
    // Puts `view` over the table, as the table's background, and takes the others away.
    void setBackground(const std::shared_ptr<ui::View>& view);

    platform::Runtime& runtime_;
    Links links_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<CallingRatesHeaderView> headerView_;
    std::shared_ptr<CallingRatesFailureView> failureView_;
    std::vector<CallRate> rates_;
    std::vector<CallRate> filteredRates_;
    std::optional<std::string> searchTerm_;
    std::shared_ptr<void> loadTask_;
    std::shared_ptr<ui::ActivityIndicator> activityIndicator_;
    std::shared_ptr<NotFoundView> notFoundView_;
};

// Registers "CallingRateTableViewCell" in `bundle`, once per bundle.
void installCallingRatesNibs(ui::Bundle& bundle);

}  // namespace qv
