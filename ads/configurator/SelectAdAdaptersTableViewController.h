#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ads/banner/AdPartnerID.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qv {

namespace platform::ui {
class StackView;
}

class ServerSettings;
class VormelianState;

// A test screen (sandbox installs only) that switches ad partners off for the next launch: one
// row per partner with a check box, greyed out with a red note where the service does not
// support it, a header button that switches all on or all off, a restart hint after the first
// change, and Done (stores the set under "banner.ad.disabled.list", or removes the key when
// nothing is off) and Cancel (keeps what was stored). Main queue only.
class SelectAdAdaptersTableViewController : public platform::ui::ViewController,
                                            public platform::ui::TableViewDataSource,
                                            public platform::ui::TableViewDelegate {
public:
    static constexpr const char* kTitle = "Ads partner Configurator";
    static constexpr const char* kHeaderTitle = "Available Partners";
    static constexpr const char* kRestartHint = "You should restart the app for configuration to take effect.";
    static constexpr const char* kUnsupported = "Backend's disabled/not available";

    // `dismiss` closes the screen's navigation controller (the presentation queue's dismissal).
    SelectAdAdaptersTableViewController(VormelianState& state, const ServerSettings& settings,
                                        std::function<void()> dismiss);

    void loadView() override;
    void viewDidLoad() override;

    // The rows' partners: every partner but "facebook", in case order.
    const std::vector<AdPartnerID>& partners() const { return partners_; }
    // The partners marked off on the screen.
    const std::set<AdPartnerID>& list() const { return list_; }
    bool isSupported(AdPartnerID partner) const;
    // "Banner", then "/Native" and "/Interstitial" where the app has such adapters.
    static std::string formats(AdPartnerID partner);

    void togglePartner(std::size_t row);
    void toggleAllPartners();
    void saveAndClose();
    void close();

    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::ui::StackView>& headerStackView();
    const std::shared_ptr<platform::ui::BarButtonItem>& doneButton() const { return doneButton_; }

    // Table.
    std::size_t numberOfRows(platform::ui::TableView&, std::size_t) override { return partners_.size(); }
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table,
                                                            platform::ui::IndexPath indexPath) override;
    std::shared_ptr<platform::ui::View> viewForHeader(platform::ui::TableView&, std::size_t) override;
    std::optional<double> heightForHeader(platform::ui::TableView&, std::size_t) override { return 32; }
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;

private:
    void showRestartHint();
    std::shared_ptr<platform::ui::View> makeInfoView();

    VormelianState& state_;
    const ServerSettings& settings_;
    std::function<void()> dismiss_;
    std::vector<AdPartnerID> partners_;
    std::set<AdPartnerID> list_;
    std::shared_ptr<platform::ui::View> infoView_;
    std::shared_ptr<platform::ui::StackView> headerStackView_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::BarButtonItem> doneButton_;
};

}  // namespace qv
