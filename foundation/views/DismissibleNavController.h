#pragma once

#include <memory>

#include "foundation/views/PresentationFlags.h"
#include "platform/ui/NavigationController.h"

namespace qv {

class ModalPresentationQueue;

// A root screen that wants to hear when its container is dismissed, by its close button or by
// a swipe down: once per dismissal.
class NavDismissible {
public:
    virtual ~NavDismissible() = default;
    virtual void onDismiss() = 0;
};

// A navigation container shown as a card or sheet, closed by the close button on its root
// screen or, when that button is enabled, by a swipe down. Main queue only; holds its root's
// dismissal listener and the presentation queue it was shown through weakly (the stack holds the
// root itself).
class DismissibleNavController : public ui::NavigationController, public PresentationFlags {
public:
    DismissibleNavController() = default;
    explicit DismissibleNavController(std::shared_ptr<ui::ViewController> root) : NavigationController(std::move(root)) {}

    // Makes a container with `root` at the bottom, puts the system close button on the root's
    // right and queues the container on `presentation` at priority 1; the close button takes it
    // down through the same queue.
    template <typename Root>
    static std::shared_ptr<DismissibleNavController> presentWithRoot(const std::weak_ptr<ModalPresentationQueue>& presentation,
                                                                     const std::shared_ptr<Root>& root) {
        return presentWithRoot(presentation, std::static_pointer_cast<ui::ViewController>(root),
                               std::static_pointer_cast<NavDismissible>(root));
    }
    static std::shared_ptr<DismissibleNavController> presentWithRoot(const std::weak_ptr<ModalPresentationQueue>& presentation,
                                                                     const std::shared_ptr<ui::ViewController>& root,
                                                                     const std::shared_ptr<NavDismissible>& listener);

    std::shared_ptr<NavDismissible> rootVC() const { return rootVC_.lock(); }
    void setRootVC(std::weak_ptr<NavDismissible> root) { rootVC_ = std::move(root); }
    // The queue the close button asks to take the container down; none: the button does nothing.
    void setPresentation(std::weak_ptr<ModalPresentationQueue> presentation) { presentation_ = std::move(presentation); }

    bool isDeckPresentable() const override { return true; }
    bool isModalPresentable() const override { return true; }
    // True while the root screen's right bar button is there and enabled.
    bool isSwipeDownDissmisible() const override;
    void willDismissWithSwipeDown() override;

    // Asks the presentation queue to dismiss the container, then tells the root.
    void onCloseButtonTapped();
    // The close button's action: does what `onCloseButtonTapped` does while the container lives.
    ui::BarButtonItem::Action closeAction();

private:
    std::weak_ptr<NavDismissible> rootVC_;
    std::weak_ptr<ModalPresentationQueue> presentation_;
};

// A navigation container shown as a swipe-down card (or sheet) in every case.
class DeckDismissNavController : public ui::NavigationController, public PresentationFlags {
public:
    using NavigationController::NavigationController;

    bool isDeckPresentable() const override { return true; }
    bool isModalPresentable() const override { return true; }
    bool isSwipeDownDissmisible() const override { return true; }
};

}  // namespace qv
