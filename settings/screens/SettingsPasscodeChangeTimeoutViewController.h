#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/views/DetailViewController.h"
#include "platform/ui/TableView.h"

namespace qv {

class VormelianState;

namespace NSString {
// The display text of a passcode ask interval in seconds: "Immediately", "After 5 minutes",
// "After 1 hour 1 minutes", ...
std::string stringFromPassCodeInterval(int64_t seconds);
}  // namespace NSString

// Chooses how long the app may stay in the background before the passcode is asked: one row per
// offered interval, a checkmark on the stored one. Shown as a half-screen sheet (closes on a
// choice) or pushed (stays until the user goes back). Main queue only.
class SettingsPasscodeChangeTimeoutViewController : public HalfScreenPresentableViewController,
                                                    public ui::TableViewDataSource,
                                                    public ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsPasswordRequireViewController";

    explicit SettingsPasscodeChangeTimeoutViewController(VormelianState& state);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void saveValue(int64_t seconds);

    const std::vector<int64_t>& valuesList() const { return valuesList_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }

    std::size_t numberOfSections(ui::TableView&) override { return 1; }
    std::size_t numberOfRows(ui::TableView&, std::size_t) override { return valuesList_.size(); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

private:
    VormelianState& state_;
    std::shared_ptr<ui::TableView> tableView_;
    std::vector<int64_t> valuesList_;
};

}  // namespace qv
