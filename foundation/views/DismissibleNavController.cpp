/*
 * Builds a closable navigation container around a root screen and reports its dismissal to a
 * listener. The close button goes through the presentation queue and notifies the listener in the
 * completion, while a swipe notifies it directly from the dismissal callback.
 */
#include "foundation/views/DismissibleNavController.h"

#include "foundation/views/ModalPresentationQueue.h"

namespace qv {

std::shared_ptr<DismissibleNavController> DismissibleNavController::presentWithRoot(
    const std::weak_ptr<ModalPresentationQueue>& presentation, const std::shared_ptr<ui::ViewController>& root,
    const std::shared_ptr<NavDismissible>& listener) {
    // The container must be in a shared pointer before `closeAction` is called, because that uses
    // `shared_from_this`. With an expired queue it is still returned, but not shown.
    auto container = std::make_shared<DismissibleNavController>(root);
    container->setRootVC(listener);
    container->setPresentation(presentation);
    root->navigationItem().setRightBarButtonItem(
        std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Close, container->closeAction()));
    if (auto queue = presentation.lock()) queue->showAgnosticModalViewController(container, 1);
    return container;
}

bool DismissibleNavController::isSwipeDownDissmisible() const {
    auto listener = rootVC_.lock();
    // The listener type is not a view controller, so this casts across to one; a listener that is
    // not also a screen disables the swipe.
    auto* root = dynamic_cast<ui::ViewController*>(listener.get());
    if (!root) return false;
    auto button = root->navigationItem().rightBarButtonItem();
    return button && button->isEnabled();
}

void DismissibleNavController::willDismissWithSwipeDown() {
    if (auto root = rootVC_.lock()) root->onDismiss();
}

void DismissibleNavController::onCloseButtonTapped() {
    auto queue = presentation_.lock();
    if (!queue) return;
    std::weak_ptr<NavDismissible> root = rootVC_;
    queue->dismissPresentedViewController(shared_from_this(), [root] {
        if (auto listener = root.lock()) listener->onDismiss();
    });
}

ui::BarButtonItem::Action DismissibleNavController::closeAction() {
    // Held weakly to avoid a cycle: the container owns the root, whose bar button owns this
    // action.
    std::weak_ptr<DismissibleNavController> weak = std::static_pointer_cast<DismissibleNavController>(shared_from_this());
    return [weak](ui::BarButtonItem&) {
        if (auto container = weak.lock()) container->onCloseButtonTapped();
    };
}

}  // namespace qv
