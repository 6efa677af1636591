#pragma once

#include <functional>
#include <memory>
#include <string>

#include "account/AccountClosing.h"
#include "foundation/AlertPresenting.h"
#include "foundation/views/DetailViewController.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "foundation/views/ModalSpinnerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"

namespace qv {

// The settings screen that closes the account once the user has typed the confirmation word
// "CLOSE" (exactly) and confirmed once more: the closing itself is `AccountClosing`, under a modal
// spinner. A wrong word of the right length gives a heavy haptic and shakes the field. Main queue
// only.
class ConfirmCloseAccountViewController : public DetailViewController {
public:
    static constexpr const char* kConfirmationWord = "CLOSE";

    struct Links {
        std::function<bool()> isLogged{};
        std::function<void()> showConnectingAlert{};
        // The last confirmation (the presentation queue's).
        std::shared_ptr<AlertPresenter> alerts{};
        // An alert with a title and "OK"; `dismissed` runs once it is gone (the presentation
        // queue's when not set).
        std::function<void(const std::string& title, const std::string& message, std::function<void()> dismissed)> showAlert{};
        // "close_account" to the analytics SDK.
        std::function<void(const std::string& event)> analyticsEvent{};
        // The closing's parts (the handler, the Apple authorization, the stores, the connection);
        // the screen puts its own spinner and alerts in.
        std::function<std::shared_ptr<AccountClosing::Parts>()> closing{};
        // The presentation queue the spinner (and, without `showAlert`, the alerts) go through;
        // none given: the one the app installed.
        std::shared_ptr<ModalPresentationQueue> presentation{};
    };

    explicit ConfirmCloseAccountViewController(Links links) : links_(std::move(links)) {}

    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<ui::TextField>& textField() const { return textField_; }
    // The spinner while the service is asked; none otherwise.
    const std::shared_ptr<ModalSpinnerViewController>& spinner() const { return spinner_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void onTextChange();
    void onViewTap();
    void onCloseButtonTap();

private:
    void close();
    std::shared_ptr<ModalPresentationQueue> presentation() const;

    Links links_;
    std::shared_ptr<ui::Button> closeButton_;
    std::shared_ptr<ui::TextField> textField_;
    std::shared_ptr<ModalSpinnerViewController> spinner_;
};

}  // namespace qv
