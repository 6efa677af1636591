/*
 * Asks a view controller how it wants to be presented and applies the answer to its modal style.
 * The queries go through one run-time cast, and a controller without the mix-in gives a null
 * pointer, which reads as false. applyAgnosticPresentationStyle joins those answers with the size
 * of the first window, then settles separately whether a swipe may dismiss the screen.
 */
#include "foundation/views/PresentationFlags.h"

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

const PresentationFlags* flagsOf(const ui::ViewController& controller) {
    return dynamic_cast<const PresentationFlags*>(&controller);
}

}  // namespace

bool isDeckPresentable(const ui::ViewController& controller) {
    const auto* flags = flagsOf(controller);
    return flags && flags->isDeckPresentable();
}

bool isModalPresentable(const ui::ViewController& controller) {
    const auto* flags = flagsOf(controller);
    return flags && flags->isModalPresentable();
}

bool isSwipeDownDissmisible(const ui::ViewController& controller) {
    const auto* flags = flagsOf(controller);
    return flags && flags->isSwipeDownDissmisible();
}

void willDismissWithSwipeDown(ui::ViewController& controller) {
    if (auto* flags = dynamic_cast<PresentationFlags*>(&controller)) flags->willDismissWithSwipeDown();
}

bool hasRegularSize() {
    const auto& windows = ui::Application::shared().windows();
    return !windows.empty() && windows.front()->windowTraits().isRegularByRegular();
}

void applyAgnosticPresentationStyle(ui::ViewController& controller,
                                    const std::weak_ptr<ui::PresentationController::Delegate>& swipeDelegate) {
    if (controller.modalPresentationStyle() != ui::ModalPresentationStyle::OverCurrentContext) {
        // Full screen is the fallback, kept when the flag for the current size is false: a
        // deck-presentable screen without the modal flag stays full screen on a regular window.
        controller.setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        const bool regular = hasRegularSize();
        if (regular && isModalPresentable(controller)) {
            controller.setModalPresentationStyle(ui::ModalPresentationStyle::PageSheet);
        } else if (!regular && isDeckPresentable(controller)) {
            controller.setModalPresentationStyle(ui::ModalPresentationStyle::Automatic);
        }
    }
    // Runs for the over-current-context style too, which skips the block above.
    if (isSwipeDownDissmisible(controller)) {
        controller.setModalInPresentation(false);
        controller.presentationController().setDelegate(swipeDelegate);
    } else {
        controller.setModalInPresentation(true);
    }
}

}  // namespace qv
