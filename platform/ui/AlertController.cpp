#include "platform/ui/AlertController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace qv::platform::ui {

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message, Style style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {
    const bool pad = Application::shared().device().idiom == InterfaceIdiom::Pad;
    setModalPresentationStyle(style == Style::ActionSheet && pad ? ModalPresentationStyle::Popover
                                                                 : ModalPresentationStyle::OverFullScreen);
}

void AlertController::addTextField(const std::function<void(TextField&)>& configure) {
    auto field = TextField::create();
    if (configure) configure(*field);
    textFields_.push_back(field);
}

bool AlertController::userTapAction(const std::string& title) {
    for (const Action& action : actions_) {
        if (action.title != title) continue;
        if (!action.enabled) return false;
        auto handler = action.handler;
        auto keep = shared_from_this();
        dismiss(true, [handler] {
            if (handler) handler();
        });
        return true;
    }
    return false;
}

void AlertController::loadView() {
    auto container = std::make_shared<View>(Application::shared().screenBounds());
    setView(container);
    if (title_ && !title_->empty()) {
        auto label = std::make_shared<Label>();
        label->setAccessibilityIdentifier("alert.title");
        label->setText(*title_);
        container->addSubview(label);
    }
    if (message_ && !message_->empty()) {
        auto label = std::make_shared<Label>();
        label->setAccessibilityIdentifier("alert.message");
        label->setText(*message_);
        label->setNumberOfLines(0);
        container->addSubview(label);
    }
    for (const auto& field : textFields_) container->addSubview(field);
    std::weak_ptr<AlertController> weak = std::static_pointer_cast<AlertController>(shared_from_this());
    for (const Action& action : actions_) {
        auto button = std::make_shared<Button>();
        button->setTitle(action.title, ControlStateNormal);
        button->setEnabled(action.enabled);
        if (action.style == Action::Style::Destructive) button->setAccessibilityLabel("destructive");
        if (action.style == Action::Style::Cancel) button->setAccessibilityLabel("cancel");
        button->addAction(ControlEventTouchUpInside, [weak, title = action.title](Control&) {
            if (auto alert = weak.lock()) alert->userTapAction(title);
        });
        container->addSubview(button);
    }
}

ActivityViewController::ActivityViewController(std::vector<platform::Value> items) : items_(std::move(items)) {
    const bool pad = Application::shared().device().idiom == InterfaceIdiom::Pad;
    setModalPresentationStyle(pad ? ModalPresentationStyle::Popover : ModalPresentationStyle::PageSheet);
}

void ActivityViewController::userFinish(std::optional<std::string> activityType, bool completed) {
    auto completion = completion_;
    auto keep = shared_from_this();
    dismiss(true, [completion, activityType = std::move(activityType), completed] {
        if (completion) completion(activityType, completed);
    });
}

void ActivityViewController::loadView() {
    auto container = std::make_shared<View>(Application::shared().screenBounds());
    setView(container);
    auto label = std::make_shared<Label>();
    label->setAccessibilityIdentifier("share.items");
    label->setText(std::to_string(items_.size()) + " items");
    container->addSubview(label);
}

BrowserViewController::BrowserViewController(std::string url) : url_(std::move(url)) {
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
}

void BrowserViewController::userTapDone() {
    auto keep = std::static_pointer_cast<BrowserViewController>(shared_from_this());
    dismiss(true, [keep] {
        if (auto d = keep->delegate_.lock()) d->browserDidFinish(*keep);
    });
}

void BrowserViewController::loadView() {
    auto container = std::make_shared<View>(Application::shared().screenBounds());
    setView(container);
    auto address = std::make_shared<Label>();
    address->setAccessibilityIdentifier("browser.url");
    address->setText(url_);
    container->addSubview(address);
    auto done = std::make_shared<Button>();
    done->setAccessibilityIdentifier("browser.done");
    done->setTitle("Done", ControlStateNormal);
    if (controlTint_) done->setTintColor(controlTint_);
    std::weak_ptr<BrowserViewController> weak = std::static_pointer_cast<BrowserViewController>(shared_from_this());
    done->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto browser = weak.lock()) browser->userTapDone();
    });
    container->addSubview(done);
}

}  // namespace qv::platform::ui
