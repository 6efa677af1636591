// Every settings screen but the list is pushed or presented over another screen, so its root view
// paints an opaque background of its own; a see-through root lets the screen underneath show
// through (around the content: under the bars and in the empty alert and banner slots).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/VormelianState.h"
#include "settings/PinLockout.h"
#include "settings/screens/AudioRecorderViewController.h"
#include "settings/screens/EnterPinViewController.h"
#include "settings/screens/SettingsAboutViewController.h"
#include "settings/screens/SettingsBlacklistViewController.h"
#include "settings/screens/SettingsCallForwardingViewController.h"
#include "settings/screens/SettingsForwardToNumberViewController.h"
#include "settings/screens/SettingsForwardToViewController.h"
#include "settings/screens/SettingsHistoryViewController.h"
#include "settings/screens/SettingsPasscodeChangeTimeoutViewController.h"
#include "settings/screens/SettingsPasscodeChangeViewController.h"
#include "settings/screens/SettingsPasscodeViewController.h"
#include "settings/screens/SettingsSoundNotifViewController.h"
#include "settings/screens/SettingsTextingViewController.h"
#include "settings/screens/SettingsViewController.h"
#include "settings/screens/SettingsVoicemailViewController.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// Holds what one screen is built from. Members are initialized in the order they are declared, so
// the folder has to stand before the suites that live in it, and all of them before the state that
// is given them.
struct Rig {
    ui::testing::UITestHost host;
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults suite{folder.path(), "group.com.vormelian.main"};
    platform::UserDefaults standard{folder.path(), "standard"};
    VormelianState state{VormelianState::Parts{host.rt.runtime, suite, standard, folder.path(), std::string("vendor"), std::string("1.0")}};
};

TEST(SettingsScreens, EveryScreenPaintsAnOpaqueBackground) {
    // Gives back an empty std::function, which would throw if called; the screens here are built
    // and loaded, but no tone is chosen.
    const TonePreview noPreview = [](const std::string&) { return std::function<void()>{}; };
    struct Case {
        const char* name;
        // A factory and not a finished screen, because a screen may need the runtime, suites or
        // state of the rig that the loop creates for it.
        std::function<std::shared_ptr<ui::ViewController>(Rig&)> make;
    };
    // Links are left empty because the test loads the views and touches no button. A further
    // settings screen is covered once it gets a row here.
    const Case cases[] = {
        {"about", [](Rig& r) { return std::make_shared<SettingsAboutViewController>(r.host.rt.runtime, SettingsAboutViewController::Links{}); }},
        {"history", [](Rig& r) { return std::make_shared<SettingsHistoryViewController>(r.host.rt.runtime, SettingsHistoryViewController::Links{}); }},
        {"help", [](Rig&) { return std::make_shared<SettingsHelpViewController>(SettingsHelpViewController::Links{}); }},
        {"block list",
         [](Rig& r) { return std::make_shared<SettingsBlacklistViewController>(r.host.rt.runtime, SettingsBlacklistViewController::Links{}); }},
        {"call forwarding",
         [](Rig& r) {
             return std::make_shared<SettingsCallForwardingViewController>(r.host.rt.runtime, SettingsCallForwardingViewController::Links{});
         }},
        {"forward to",
         [](Rig& r) {
             return std::make_shared<SettingsForwardToViewController>(r.host.rt.runtime, CUtilPhoneNumberFormatter::sharedFormatter(),
                                                                      SettingsForwardToViewController::Links{});
         }},
        {"forward to number",
         [](Rig& r) {
             return std::make_shared<SettingsForwardToNumberViewController>(r.host.rt.runtime, SettingsForwardToNumberViewController::Links{});
         }},
        {"passcode entry",
         [](Rig& r) {
             return std::make_shared<EnterPinViewController>(r.host.rt.runtime, std::make_shared<PinLockout>(r.host.rt.clock, r.suite),
                                                             EnterPinViewController::Links{});
         }},
        {"passcode settings",
         [](Rig& r) {
             return std::make_shared<SettingsPasscodeViewController>(r.host.rt.runtime, r.state, SettingsPasscodeViewController::Links{});
         }},
        {"passcode change",
         [](Rig& r) {
             // An empty weak_ptr locks to null, so this screen has no presentation manager to turn
             // to.
             return std::make_shared<SettingsPasscodeChangeViewController>(r.host.rt.runtime, r.state, std::weak_ptr<VCPresentationManager>{});
         }},
        {"passcode interval", [](Rig& r) { return std::make_shared<SettingsPasscodeChangeTimeoutViewController>(r.state); }},
        {"sounds", [noPreview](Rig& r) { return std::make_shared<SettingsSoundNotifViewController>(r.state, noPreview); }},
        {"tone", [noPreview](Rig& r) { return std::make_shared<SettingsToneViewController>(r.state, noPreview); }},
        {"texting",
         [](Rig& r) {
             return std::make_shared<SettingsTextingViewController>(r.state, r.standard, SettingsTextingViewController::Links{});
         }},
        {"signature", [](Rig& r) { return std::make_shared<SettingsSignatureViewController>(r.state); }},
        {"voicemail",
         [](Rig& r) {
             return std::make_shared<SettingsVoicemailViewController>(r.host.rt.runtime, r.state, SettingsVoicemailViewController::Links{});
         }},
        {"greeting recorder",
         [](Rig& r) { return std::make_shared<AudioRecorderViewController>(r.host.rt.runtime, AudioRecorderViewController::Links{}); }},
    };
    // Failures are gathered and compared once at the end, so one run names all the screens at
    // fault, as in "about (none)", and not just the first.
    std::vector<std::string> seeThrough;
    for (const auto& c : cases) {
        // A new rig for each case keeps one screen's settings out of the next. It is declared
        // before the screen, so the local pointer to the screen is released before the runtime and
        // state it was built with are destroyed.
        Rig rig;
        auto screen = c.make(rig);
        // Asking for the view loads it, and viewDidLoad is where the about screen, for one, sets
        // its colour.
        const auto& background = screen->view()->backgroundColor();
        // There are three ways to fail: no colour at all, or an alpha below 1 for either value of
        // the flag. Both values are tried because a dynamic colour can be opaque in one appearance
        // and clear in the other.
        if (!background || background->resolved(false).alpha < 1 || background->resolved(true).alpha < 1) {
            seeThrough.push_back(std::string(c.name) + " (" + (background ? describe(background) : "none") + ")");
        }
    }
    EXPECT_EQ(seeThrough, std::vector<std::string>{});
}

// The about screen pushed over the settings list: below its last row the screen shows its own
// grouped background, not the list underneath.
TEST(SettingsScreens, AboutPushedOverTheSettingsListHidesTheList) {
    Rig rig;
    // The list is the root of the stack, so it lies under the about screen in the same window.
    auto list = std::make_shared<SettingsViewController>(rig.host.rt.runtime, SettingsViewController::Links{});
    auto navigation = std::make_shared<ui::NavigationController>(list);
    auto window = rig.host.show(navigation);
    // Pushed without animation, so the picture is not taken halfway through a slide.
    navigation->pushViewController(std::make_shared<SettingsAboutViewController>(rig.host.rt.runtime, SettingsAboutViewController::Links{}), false);
    rig.host.settle();
    const auto picture = qv::testing::screenPicture(*window, "settings-about-over-list");
    // Two pixels a point; a point well below the about rows, over the list's rows.
    const uint8_t* pixel = picture.pixelAt(195 * 2, 700 * 2);
    // The expected colour is resolved with false, so the picture has to be drawn in that same
    // appearance.
    const auto expected = UIColor::qvrnSecondaryBackground()->resolved(false);
    // Colour parts run from 0 to 1 and pixel values from 0 to 255. Adding 0.5 before the cast
    // rounds to the nearest value: 0.5 * 255 = 127.5 becomes 128, where the cast alone would give
    // 127.
    EXPECT_EQ(pixel[0], static_cast<uint8_t>(expected.red * 255 + 0.5));
    EXPECT_EQ(pixel[1], static_cast<uint8_t>(expected.green * 255 + 0.5));
    EXPECT_EQ(pixel[2], static_cast<uint8_t>(expected.blue * 255 + 0.5));
}

}  // namespace
}  // namespace qv
