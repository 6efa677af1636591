#pragma once

#include <memory>

#include "account/screens/RegistrationViewController.h"
#include "account/screens/TermsPage.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"

namespace qv {

// The inbound (any type but 1) or outbound (type 1) terms of use as styled text with links, and
// an agree button that closes the screen; once the user agreed to a kind of terms in this run,
// that kind shows without the button. Main queue only.
class RegistrationShowTOSViewController : public RegistrationViewController {
public:
    using RegistrationViewController::RegistrationViewController;

    // Whether the user agreed to each kind of terms in this process (never stored).
    static bool outboundTermsAgreed;
    static bool inboundTermsAgreed;

    int32_t type() const { return type_; }
    void setType(int32_t type) { type_ = type; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void onAgreeButtonClicked();
    // The full page for a terms text, with the configured addresses.
    std::string replaceLinksFor(const std::string& text) const;

    // The page as shown.
    const TermsPage& page() const { return page_; }

private:
    int32_t type_ = 0;
    TermsPage page_;
    std::shared_ptr<platform::ui::TextView> tosLabel_;
    std::shared_ptr<platform::ui::Button> buttonAgree_;
    std::shared_ptr<platform::ui::LayoutConstraint> bottomConstraint_;
};

// A static page about the service; its text comes from the layout. Main queue only.
class RegistrationLearnMoreViewController : public RegistrationViewController {
public:
    using RegistrationViewController::RegistrationViewController;
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    std::shared_ptr<platform::ui::Label> labelTop_;
};

}  // namespace qv
