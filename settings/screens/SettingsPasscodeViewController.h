#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/cells/LinkableTextView.h"
#include "foundation/views/DetailViewController.h"
#include "platform/KeyValueObserving.h"
#include "platform/Runtime.h"
#include "platform/ui/TableView.h"
#include "settings/screens/SettingsPasscodeChangeViewController.h"

namespace qv {

class VCPresentationManager;
class VormelianState;

// The "Privacy Mode" settings: the passcode lock on or off, biometric unlock, changing the
// passcode and the ask interval, and a link to the notification privacy choice. Rebuilt from the
// preferences at every reload; follows the lock's switch and the interval. Main queue only.
class SettingsPasscodeViewController : public DetailViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsPasscodeViewController";

    struct Links {
        std::weak_ptr<VCPresentationManager> presentation{};
        // The lock controller's process-wide values.
        bool canUseBiometrics = false;
        std::string biometryName = "Face ID";
        // Whether sheets can be shown (the presentation queue's answer).
        std::function<bool()> isSheetPresentationAvailable{};
        std::function<void()> changeDetailToSoundAndNotifications{};
    };

    SettingsPasscodeViewController(platform::Runtime& runtime, VormelianState& state, Links links);

    void viewDidLoad() override;

    ScreenMode changeVCMode() const { return changeVCMode_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<LinkableTextView>& privacyLink() const { return privacyLink_; }

    std::size_t numberOfSections(ui::TableView&) override;
    std::size_t numberOfRows(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<std::string> titleForHeader(ui::TableView&, std::size_t section) override;
    std::optional<double> heightForHeader(ui::TableView&, std::size_t section) override;
    void willDisplayHeaderView(ui::TableView&, ui::View& view, std::size_t section) override;
    std::shared_ptr<ui::View> viewForFooter(ui::TableView& table, std::size_t section) override;

private:
    enum class Section { passcode, biometrics, settings };
    Section sectionAt(std::size_t section) const;
    bool showsBiometrics() const;
    void showInputPassView();
    void showRequirePassView();

    platform::Runtime& runtime_;
    VormelianState& state_;
    Links links_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<LinkableTextView> privacyLink_;
    ScreenMode changeVCMode_ = ScreenMode::change;
    platform::PropertyObservationToken usePinLockKVOObserver_;
    platform::PropertyObservationToken askPinIntervalObserver_;
};

}  // namespace qv
