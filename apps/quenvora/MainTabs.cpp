/*
 * Fills a bundle with storyboards, named sets of screen factories, for the main screen's tabs and
 * the settings. Both registration paths build a description, fill its scenes by identifier and
 * hand it to the bundle, so no screen exists until a factory runs. Where no real screen is
 * supplied, the factory makes a placeholder controller, which builds its view in loadView from the
 * text given at construction.
 */
#include "apps/quenvora/MainTabs.h"

#include <functional>

#include "platform/ui/Label.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Storyboard.h"

namespace qv {

namespace ui = platform::ui;

// The title goes to the base controller, while the text waits in `text_` until loadView needs it.
PlaceholderTabContent::PlaceholderTabContent(std::string title, std::string text, bool showAlert)
    : text_(std::move(text)), showAlert_(showAlert) {
    setTitle(std::move(title));
}

void PlaceholderTabContent::loadView() {
    auto root = std::make_shared<ui::View>();
    auto label = std::make_shared<ui::Label>();
    label->setText(text_);
    // Zero lifts the line limit, so a long text wraps instead of being cut.
    label->setNumberOfLines(0);
    label->setTextAlignment(ui::TextAlignment::Center);
    // In the middle of the safe area, clear of the bars whatever the column's width.
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(label);
    const auto safe = root->safeAreaLayoutGuide();
    // The trailing constant is negative because it counts inwards from the right edge: a safe area
    // 320 points wide leaves the label 288, from 16 to 304. No height is set here, so it is left
    // to the text.
    ui::LayoutConstraint::activate({label->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), 16),
                                    label->trailingAnchor().constraintEqualTo(safe.trailingAnchor(), -16),
                                    label->centerYAnchor().constraintEqualTo(safe.centerYAnchor())});
    setView(root);
}

// `file` serves as storyboard name, initial identifier and scene key alike; the last two must
// match for the initial screen to be found.
void registerMainTab(ui::Bundle& bundle, const std::string& file, std::function<std::shared_ptr<ui::ViewController>()> make) {
    auto storyboard = std::make_shared<ui::StoryboardDescription>();
    storyboard->name = file;
    storyboard->initialIdentifier = file;
    storyboard->scenes[file] = std::move(make);
    bundle.registerStoryboard(std::move(storyboard));
}

void registerSettingsStoryboard(ui::Bundle& bundle, const SettingsScreenMakers& screens) {
    auto storyboard = std::make_shared<ui::StoryboardDescription>();
    storyboard->name = "Settings";
    storyboard->initialIdentifier = "SettingsEmptyDetail";
    storyboard->scenes["SettingsEmptyDetail"] = [] { return std::make_shared<PlaceholderTabContent>("Settings", "Pick a setting"); };
    for (const char* identifier : {"SettingsBurnNumberViewController", "SettingsCreditsViewController", "SettingsVormelianPlusViewController",
                                   "SettingsNoAdsViewController", "SettingsUnlimitedCallsViewController",
                                   "SettingsCallForwardingViewController", "VoicemailOptions", "SettingsSoundNotifViewController",
                                   "SettingsTextingViewController", "SettingsHistoryViewController", "SettingsPasscodeViewController",
                                   "SettingsBlacklistViewController", "SettingsAboutViewController", "SettingsCloseAccountViewController",
                                   "SettingsHelpViewController"}) {
        // Capturing the bare pointer is sound because it points to a string literal, which
        // outlives the loop and the stored factory.
        storyboard->scenes[identifier] = [identifier] {
            return std::make_shared<PlaceholderTabContent>(identifier, std::string("Opened as ") + identifier);
        };
    }
    // Must follow the placeholders: assigning by key replaces an entry of the same identifier, and
    // an identifier not listed above adds a new scene.
    for (const auto& [identifier, make] : screens) storyboard->scenes[identifier] = make;
    // The paid plan's learn-more page and its way to call forwarding.
    using Segue = ui::StoryboardDescription::Segue;
    storyboard->segues.push_back({"seg_LearnMore", "SettingsVormelianPlusViewController", "SettingsVormelianPlusLearnMoreViewController",
                                  Segue::Kind::Show, std::nullopt, true});
    storyboard->segues.push_back({"seg_CallForwarding", "SettingsVormelianPlusViewController", "SettingsCallForwardingViewController",
                                  Segue::Kind::Show, std::nullopt, true});
    // The forward-to screen has no placeholder above, so its scene comes from `screens`.
    storyboard->segues.push_back({"seg_forwardToNumber", "SettingsCallForwardingViewController", "SettingsForwardToViewController",
                                  Segue::Kind::Show, std::nullopt, true});
    storyboard->segues.push_back({"seg_ForwardTo", "SettingsForwardToNumberViewController", "SettingsForwardToViewController",
                                  Segue::Kind::Show, std::nullopt, true});
    bundle.registerStoryboard(std::move(storyboard));
}

// Registering a name again replaces its storyboard, so real tab screens have to be registered
// after this call.
void registerMainTabScreens(ui::Bundle& bundle) {
    registerMainTab(bundle, "CallsView", [] { return std::make_shared<PlaceholderTabContent>("Calls", "Your calls"); });
    registerMainTab(bundle, "MessagesView", [] { return std::make_shared<PlaceholderTabContent>("Messages", "Your conversations"); });
    registerMainTab(bundle, "ContactsView", [] { return std::make_shared<PlaceholderTabContent>("Contacts", "Your contacts"); });
    // The `false` makes this the one placeholder of the five that refuses the status banner.
    registerMainTab(bundle, "KeypadView", [] { return std::make_shared<PlaceholderTabContent>("Keypad", "Dial a number", false); });
    registerMainTab(bundle, "SettingsView", [] { return std::make_shared<PlaceholderTabContent>("Settings", "Your settings"); });
}

}  // namespace qv
