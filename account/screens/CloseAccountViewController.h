#pragma once

#include <functional>
#include <memory>

#include "account/screens/ConfirmCloseAccountViewController.h"
#include "foundation/cells/LinkableLabel.h"
#include "foundation/views/DetailViewController.h"
#include "platform/ui/Button.h"

namespace qv {

// The first of the two settings screens that close the account: what closing means, a pointer
// to the subscription settings (the link "Account Settings" opens the store's subscription
// management) and a button that leads to the confirmation screen. Main queue only.
class CloseAccountViewController : public DetailViewController {
public:
    struct Links {
        // The store's subscription management page.
        std::function<void()> manageSubscriptions{};
        // What the confirmation screen needs.
        ConfirmCloseAccountViewController::Links confirmation{};
    };

    explicit CloseAccountViewController(Links links) : links_(std::move(links)) {}

    const std::shared_ptr<ui::Button>& continueButton() const { return continueButton_; }
    const std::shared_ptr<LinkableLabel>& noticeLabel() const { return noticeLabel_; }

    void viewDidLoad() override;

private:
    void onContinueTap();

    Links links_;
    std::shared_ptr<ui::Button> continueButton_;
    std::shared_ptr<LinkableLabel> noticeLabel_;
};

}  // namespace qv
