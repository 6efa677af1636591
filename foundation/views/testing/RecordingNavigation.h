/*
 * Takes the place of the app's navigation in tests: it opens no screen and appends one line of
 * text to `steps` for each request. Lines stay in call order, so a test can compare the whole list
 * and check both what was asked and in which sequence. Some lines gain a suffix when optional
 * arguments are given, so a plain line also shows that none were.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/Navigation.h"
#include "foundation/views/TitleView.h"
#include "session/ZREndpointProtocol.h"

namespace qv::testing {

// Records each navigation request as a short line: "detail <title>", "call <number>",
// "chat <number>", "voicemails", "details <name>", "sounds", "messages", "calls",
// "hide <seconds>". A detail screen is kept as `lastDetail`.
class RecordingNavigation : public Navigation {
public:
    void showDetail(const std::shared_ptr<platform::ui::ViewController>& screen, platform::ui::ViewController&) override {
        steps.push_back("detail " + screen->title());
        // Shared ownership keeps the screen alive until the next detail replaces it or the
        // recorder goes.
        lastDetail = screen;
    }
    void showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) override {
        steps.push_back("call " + endpoint->normalizedString());
    }
    void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::optional<std::string>& body,
                                       bool replaceNavStack, bool attachImage, bool sendImmidiate) override {
        std::string step = "chat " + endpoint->normalizedString();
        // One suffix stands for any of the four options; the line does not tell which was set.
        if (body || replaceNavStack || attachImage || sendImmidiate) step += " (with options)";
        steps.push_back(step);
    }
    // Both arguments may be absent: no contact with id "7" gives "voicemails #7", and neither
    // gives plain "voicemails".
    void changeDetailToVoicemailsFor(const std::shared_ptr<ZREndpointProtocol>& contact,
                                     const std::optional<std::string>& voicemailId) override {
        steps.push_back("voicemails" + (contact ? " " + contact->normalizedString() : std::string()) +
                        (voicemailId ? " #" + *voicemailId : std::string()));
    }
    void changeDetailToContactDetailsForContact(const std::shared_ptr<TitleContact>& contact, bool replaceNavStack) override {
        steps.push_back("details " + contact->name() + (replaceNavStack ? " (replacing)" : ""));
    }
    void changeDetailToSoundAndNotifications() override { steps.push_back("sounds"); }
    void changeMasterToMessages() override { steps.push_back("messages"); }
    void changeMasterToCalls() override { steps.push_back("calls"); }
    // The cast drops the fraction, so 2.0 reads "hide 2" and 0.5 reads "hide 0".
    void hideMasterViewControllerAfter(double seconds) override { steps.push_back("hide " + std::to_string(static_cast<int>(seconds))); }

    std::vector<std::string> steps;
    std::shared_ptr<platform::ui::ViewController> lastDetail;
};

}  // namespace qv::testing
