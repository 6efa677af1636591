#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/cells/LinkableTextView.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"
#include "session/GDPRStanzaHandler.h"

namespace qv {

// The consent dialog the service asks for: a text linking to the terms of service and the
// privacy policy, a consent switch (off at first) and an accept button enabled by it. Accepting
// closes the dialog and sends the consent; the completion gets the outcome. The permission queue
// waits for that completion, so it always comes: at once with a failure when there is no main
// world to send the consent through. Main queue only.
class PYXGDPRConsentRequestViewController : public platform::ui::ViewController {
public:
    using Completion = GDPRStanzaHandler::Completion;

    static constexpr const char* kTermsLinkText = "Vormelian Terms of Service";
    static constexpr const char* kPrivacyLinkText = "Vormelian Privacy Policy";

    struct Parts {
        // Held weakly: the queue holds the screens it shows.
        std::weak_ptr<ModalPresentationQueue> presentation;
        // The main world's consent handler; none without a main world.
        std::function<std::shared_ptr<GDPRStanzaHandler>()> consentHandler;
        // The about section's terms-of-use page, and the in-app browser (no address: an empty one).
        std::function<void()> showTermsOfUse = [] {};
        std::function<std::optional<std::string>()> privacyPolicyURL = [] { return std::optional<std::string>(); };
        std::function<void(const std::optional<std::string>& url)> showModalBrowser = [](const std::optional<std::string>&) {};
    };

    explicit PYXGDPRConsentRequestViewController(Parts parts) : parts_(std::move(parts)) {}

    // Makes the dialog and queues it for presentation.
    static std::shared_ptr<PYXGDPRConsentRequestViewController> show(Parts parts, Completion completion);

    void loadView() override;
    void viewDidLoad() override;
    void consentSwitchChanged();
    void acceptTapped();

private:
    Parts parts_;
    Completion completion_;
    std::shared_ptr<LinkableTextView> mainTextField_;
    std::shared_ptr<platform::ui::Switch> consentSwitch_;
    std::shared_ptr<platform::ui::Button> acceptButton_;
    std::shared_ptr<platform::ui::View> dialogView_;
};

}  // namespace qv
