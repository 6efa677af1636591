#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/views/MasterViewContentProtocol.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/ViewController.h"

namespace qv {

// A tab's content that stands where a screen not yet in the app will be: its title and one
// line. It allows the status banner (unless told otherwise), the native ad and the bar.
class PlaceholderTabContent : public platform::ui::ViewController, public MasterViewContentProtocol {
public:
    PlaceholderTabContent(std::string title, std::string text, bool showAlert = true);

    void loadView() override;
    bool showAlert() const override { return showAlert_; }
    bool showNativeAd() const override { return true; }
    bool showNavigationBar() const override { return true; }
    void prepareForDisplayWithNavItem(std::weak_ptr<platform::ui::ViewController>) override {}

private:
    std::string text_;
    bool showAlert_;
};

// Registers `make` as the interface file `file` (a storyboard whose one screen it makes), replacing
// an earlier registration.
void registerMainTab(platform::ui::Bundle& bundle, const std::string& file, std::function<std::shared_ptr<platform::ui::ViewController>()> make);

using ScreenFactory = std::function<std::shared_ptr<platform::ui::ViewController>()>;
// The settings screens the app builds, by storyboard identifier.
using SettingsScreenMakers = std::map<std::string, ScreenFactory>;

// The "Settings" storyboard: its empty detail, the screens of `screens`, and a placeholder for each
// settings screen that is not in the app yet.
void registerSettingsStoryboard(platform::ui::Bundle& bundle, const SettingsScreenMakers& screens = {});

// Registers the interface files of the main screen's five tabs ("CallsView", "MessagesView",
// "ContactsView", "KeypadView", "SettingsView") in `bundle`; each makes its content anew.
void registerMainTabScreens(platform::ui::Bundle& bundle);

}  // namespace qv
