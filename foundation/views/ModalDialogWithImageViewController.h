#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class ModalPresentationQueue;

// The app's dialog card over the current screen (the review request after a call): a picture,
// a title, a body and a column of buttons separated by hairlines, the dismiss button ("Dismiss"
// unless the caller names it) at the bottom and each later button above the ones before. Every
// button first takes the dialog down through the presentation queue it is presented with, then
// runs its action. An established call takes it down without running any;
// "didDismissPostcallScreenNotification" is posted as it disappears. Main queue only.
class ModalDialogWithImageViewController : public ui::ViewController {
public:
    static constexpr const char* kCallEstablishedNotification = "rtp.call.established";
    static constexpr const char* kDidDismissNotification = "didDismissPostcallScreenNotification";

    struct ButtonData {
        std::shared_ptr<ui::Button> button;
        std::function<void()> action;
    };

    // A dialog with its dismiss button, shown over the current screen. The caller presents it
    // through `queue`, which also takes it down.
    explicit ModalDialogWithImageViewController(std::weak_ptr<ModalPresentationQueue> queue);
    ~ModalDialogWithImageViewController() override;

    const std::optional<std::string>& titleText() const { return titleText_; }
    void setTitleText(std::optional<std::string> text) { titleText_ = std::move(text); }
    const std::optional<std::string>& bodyText() const { return bodyText_; }
    void setBodyText(std::optional<std::string> text) { bodyText_ = std::move(text); }
    // The dismiss button's title and action: set before any other button is added.
    const std::optional<std::string>& dismissActionText() const { return dismissActionText_; }
    void setDismissActionText(std::optional<std::string> text);
    void setDismissAction(std::function<void()> action);

    // Adds a button above the others.
    void addButton(const std::string& title, std::function<void()> action);
    const std::vector<ButtonData>& buttonDatas() const { return buttonDatas_; }
    // Every button's action: dismisses the dialog, then runs the sender's action.
    void buttonTapped(const ui::Button& sender);

    const std::shared_ptr<ui::View>& contentView() const { return contentView_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& bodyLabel() const { return bodyLabel_; }
    const std::shared_ptr<ui::StackView>& buttonStack() const { return buttonStack_; }
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

private:
    void insertIntoStack(const std::shared_ptr<ui::Button>& button);

    std::shared_ptr<ui::View> contentView_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> bodyLabel_;
    std::shared_ptr<ui::StackView> buttonStack_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::weak_ptr<ModalPresentationQueue> queue_;
    platform::ObserverToken observer_;
    std::optional<std::string> titleText_;
    std::optional<std::string> bodyText_;
    std::optional<std::string> dismissActionText_;
    std::vector<ButtonData> buttonDatas_;
};

}  // namespace qv
