#include "platform/ui/Keyboard.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace qv::platform::ui {

Rect Keyboard::frame() const {
    if (!isShown()) return {};
    return {shownFrame_.x, shownFrame_.y + pulledBy_, shownFrame_.width, shownFrame_.height};
}

double Keyboard::keysHeight() const {
    return application_.device().idiom == InterfaceIdiom::Pad ? kPadHeight : kPhoneHeight;
}

void Keyboard::focusDidChange(Window& window, const std::shared_ptr<View>& responder) {
    if (responder && responder->takesTextInput()) {
        show(window, responder);
    } else if (shown_) {
        // Focus leaving another window's text does not take the keyboard from it.
        auto owner = owner_.lock();
        auto ownerWindow = owner ? owner->window() : nullptr;
        if (!ownerWindow || ownerWindow.get() == &window) hide();
    }
}

void Keyboard::windowDidResize(Window& window) {
    if (auto owner = owner_.lock(); owner && owner->window().get() == &window) show(window, owner);
}

void Keyboard::show(Window& window, const std::shared_ptr<View>& owner) {
    auto oldAccessory = accessory_.lock();
    auto accessory = owner->inputAccessoryView();
    if (oldAccessory && oldAccessory != accessory) oldAccessory->removeFromSuperview();
    shown_ = true;
    owner_ = owner;
    accessory_ = accessory;
    traits_ = owner->textInputTraits();
    pulledBy_ = 0;
    const Rect screen = window.frame();
    const double accessoryHeight = accessory ? accessory->frame().height : 0;
    const double height = keysHeight() + accessoryHeight;
    shownFrame_ = {screen.x, screen.maxY() - height, screen.width, height};
    if (accessory) {
        if (accessory->superview().get() != &window) window.addSubview(accessory);
        placeAccessory();
    }
    application_.showKeyboard(shownFrame_);
}

void Keyboard::hide() {
    if (auto accessory = accessory_.lock()) accessory->removeFromSuperview();
    shown_ = false;
    owner_.reset();
    accessory_.reset();
    traits_ = {};
    pulledBy_ = 0;
    application_.hideKeyboard();
}

void Keyboard::placeAccessory() {
    auto accessory = accessory_.lock();
    if (!accessory) return;
    const Rect f = frame();
    accessory->setFrame({f.x, f.y, f.width, accessory->frame().height});
}

void Keyboard::trackInteractiveDismissal(double y) {
    if (!isShown()) return;
    // Above the keyboard's top edge the finger moves the content, not the keyboard.
    pulledBy_ = std::clamp(y - shownFrame_.y, 0.0, shownFrame_.height);
    placeAccessory();
}

void Keyboard::endInteractiveDismissal() {
    if (!isShown() || pulledBy_ == 0) return;
    if (pulledBy_ > shownFrame_.height / 2) {
        // The owner gives up the focus, which takes the keyboard away.
        auto owner = owner_.lock();
        const bool resigned = owner && owner->resignFirstResponder();
        if (!resigned || isShown()) hide();
        return;
    }
    pulledBy_ = 0;
    placeAccessory();
}

}  // namespace qv::platform::ui
