#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/DetailViewController.h"
#include "foundation/views/SelectValueViewController.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TableView.h"

namespace qv {

class VormelianState;

// Plays a tone file once for a preview; the returned function stops it.
using TonePreview = std::function<std::function<void()>(const std::string& file)>;

// The chooser of a tone (incoming 0, outgoing 1, ring 3) or of the notification content (4):
// a tone is previewed as it is picked and stored at once. At most one preview plays; leaving the
// chooser stops it. Main queue only.
class SettingsToneViewController : public SelectValueViewController {
public:
    SettingsToneViewController(VormelianState& state, TonePreview preview);
    ~SettingsToneViewController() override;

    int64_t ringtoneType() const { return ringtoneType_; }
    void setRingtoneType(int64_t type);
    void didSelectValue(const std::shared_ptr<SelectableValue>& value) override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    bool isPreviewing() const { return static_cast<bool>(stopPreview_); }

private:
    void stopPreview();

    VormelianState& state_;
    TonePreview preview_;
    std::function<void()> stopPreview_;
    int64_t ringtoneType_ = 0;
};

// "Sounds & Notifications": foreground vibration, the message and ring tones, in-app notifications
// and how much notifications show. Re-reads every value each time it is shown. Main queue only.
class SettingsSoundNotifViewController : public DetailViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsSoundNotifViewController";

    SettingsSoundNotifViewController(VormelianState& state, TonePreview preview);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int64_t selectedRingtoneType() const { return selectedRingtoneType_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    static std::string descriptionForContentMode(int64_t mode);
    void onSwitch(int tag, bool on);

    std::size_t numberOfSections(ui::TableView&) override { return headerData_.size(); }
    std::size_t numberOfRows(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<std::string> titleForHeader(ui::TableView&, std::size_t section) override;
    std::optional<double> heightForHeader(ui::TableView&, std::size_t) override { return 44; }
    void willDisplayHeaderView(ui::TableView&, ui::View& view, std::size_t section) override;
    std::shared_ptr<ui::View> viewForFooter(ui::TableView& table, std::size_t section) override;
    std::optional<double> heightForFooter(ui::TableView&, std::size_t section) override;

private:
    void showToneView();

    VormelianState& state_;
    TonePreview preview_;
    std::vector<std::string> headerData_;
    std::vector<std::string> footerData_;
    int64_t selectedRingtoneType_ = 0;
    std::shared_ptr<ui::TableView> tableView_;
    std::map<std::string, std::vector<std::string>> sectionData_;
};

}  // namespace qv
