/*
 * Runs the top of a view tree: it swaps root screens, carries size and trait changes down to views
 * and screens, and directs focus and touches. Key status, traits and the keyboard are reached
 * through the shared Application. A resize sets the frame first, then tells the keyboard and the
 * root screen, then reports changed traits. A touch fixes its recognisers when it begins;
 * sendTouch and gestureDidRecognize share the state of that one sequence, and the second can run
 * while the first is still delivering.
 */
#include "platform/ui/Window.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

namespace qv::platform::ui {

void TransitionCoordinator::animateAlongsideTransition(std::function<void()> alongside, std::function<void()> completion) {
    if (alongside) alongside_.push_back(std::move(alongside));
    if (completion) completions_.push_back(std::move(completion));
}

// Alongside blocks run here, in the order they were added. The completions move into the lambda,
// which owns them, so the coordinator may be a local that dies before they run, as in resize.
void TransitionCoordinator::run() {
    for (auto& alongside : alongside_) alongside();
    auto completions = std::move(completions_);
    if (completions.empty()) return;
    Application::shared().afterTransition(duration_ > 0, [completions = std::move(completions)] {
        for (const auto& completion : completions) completion();
    });
}

Window::Window() : View(Application::shared().screenBounds()) {}

Window::Window(Rect frame) : View(frame) {}

Window::~Window() = default;

// Order matters: the old root hears that it is disappearing while its view is still in the window,
// and that it has disappeared only after that view is out and the new one is in. Appearance calls
// are skipped until the window is shown; makeKeyAndVisible then makes them for the root.
void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    auto old = root_;
    if (old == controller) return;
    if (old && shown_) old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    root_ = std::move(controller);
    if (root_) {
        auto rootView = root_->view();
        rootView->setFrame(bounds());
        // Index 0 puts the root's view beneath subviews already here, such as those of presented
        // screens.
        insertSubview(rootView, 0);
    }
    if (old && shown_) old->endAppearanceTransition();
    if (root_ && shown_) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible() {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    Application& app = Application::shared();
    app.addWindow(self);
    app.makeKey(self);
    // A second call still makes the window key, but the root must not be told twice that it
    // appeared.
    if (shown_) return;
    shown_ = true;
    if (root_) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

std::shared_ptr<WindowScene> Window::windowScene() const { return Application::shared().windowScene(); }

TraitCollection Window::windowTraits() const { return Application::shared().traitsForWindowSize(frame().size()); }

void Window::resize(Size size) {
    // windowTraits() depends on the current frame, so the old value has to be read before
    // setFrame.
    const TraitCollection previous = windowTraits();
    const Rect f = frame();
    setFrame({f.x, f.y, size.width, size.height});
    Application::shared().keyboard().windowDidResize(*this);
    TransitionCoordinator coordinator(Application::kTransitionDuration);
    if (root_) root_->viewWillTransitionToSize(size, coordinator);
    coordinator.run();
    if (windowTraits() != previous) traitsDidChange(previous);
}

void Window::boundsSizeDidChange() {
    const auto accessory = Application::shared().keyboard().accessoryView();
    std::vector<std::shared_ptr<ViewController>> presented;
    // Iterates over a copy, since a setFrame may lead code to change the subviews.
    for (const auto& child : std::vector(subviews())) {
        if (child == accessory) continue;
        // A presented screen's view goes where its presentation puts it at the new size (a card
        // on a narrow window, a sheet on a wide one); the rest fill the window.
        auto controller = child->owningViewController();
        if (controller && controller->presentingViewController() && controller->isViewLoaded() && controller->view() == child) {
            presented.push_back(controller);
        } else {
            child->setFrame(bounds());
        }
    }
    // Presented screens come last, so the fill above has reached the other subviews and cannot
    // overwrite the frames set here.
    for (const auto& controller : presented) controller->presentationController().layoutInWindow(*this);
}

void Window::traitsDidChange(const TraitCollection& previous) {
    propagateTraits(*this, previous);
    // Screens: the root and its children, and the screens presented on them.
    std::vector<std::shared_ptr<ViewController>> pending;
    if (root_) pending.push_back(root_);
    while (!pending.empty()) {
        auto c = pending.back();
        pending.pop_back();
        c->traitCollectionDidChange(previous);
        for (const auto& child : c->children()) pending.push_back(child);
        if (auto presented = c->presentedViewController()) pending.push_back(presented);
    }
}

void Window::propagateTraits(View& view, const TraitCollection& previous) {
    view.traitCollectionDidChange(previous);
    for (const auto& child : std::vector(view.subviews())) propagateTraits(*child, previous);
}

std::shared_ptr<View> Window::firstResponder() const { return std::dynamic_pointer_cast<View>(firstResponder_.lock()); }

// A refusal leaves the current focus as it was; null skips the checks and clears it. The old
// responder is told after the reference is dropped, so firstResponder() is already empty when its
// callback starts.
bool Window::makeFirstResponder(const std::shared_ptr<Responder>& responder) {
    auto current = firstResponder_.lock();
    if (current == responder) return true;
    if (responder && (!responder->canBecomeFirstResponder() || responder->responderWindow().get() != this)) return false;
    firstResponder_.reset();
    if (current) current->didResignFirstResponder();
    firstResponder_ = responder;
    if (responder) responder->didBecomeFirstResponder();
    // The keyboard follows the views that take text; a screen taking focus puts it away.
    Application::shared().keyboard().focusDidChange(*this, std::dynamic_pointer_cast<View>(responder));
    return true;
}

std::shared_ptr<ViewController> Window::topPresentedViewController() const {
    auto top = root_;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

void Window::sendTouch(const Touch& touch) {
    if (!touch.view) return;
    if (touch.phase == Touch::Phase::Began) {
        sequence_ = TouchSequence{touch.view, {}, false};
        // Recognisers of the view and its ancestors, nearest first. A control keeps its own taps:
        // tap recognisers of its ancestors do not take them.
        const bool onControl = dynamic_cast<const Control*>(touch.view.get()) != nullptr;
        // Recognisers are gathered once, at Began; later phases use this list even if the
        // hierarchy changes. A tap recogniser on a row is skipped when a button inside the row is
        // touched, while one on the button itself is kept.
        for (auto v = touch.view; v; v = v->superview()) {
            for (const auto& r : v->gestureRecognizers()) {
                if (!r->isEnabled()) continue;
                if (onControl && v != touch.view && dynamic_cast<const TapGestureRecognizer*>(r.get())) continue;
                r->beginSequence();
                sequence_.recognizers.push_back(r);
            }
        }
    }
    // Drops touches for a view other than the one the sequence began on, including any that arrive
    // after it ended.
    if (sequence_.view != touch.view) return;
    // The copy keeps the recognisers alive and the loops valid should a handler replace sequence_.
    auto keep = sequence_;
    for (const auto& r : keep.recognizers) {
        switch (touch.phase) {
            case Touch::Phase::Began: r->touchesBegan(touch); break;
            case Touch::Phase::Moved: r->touchesMoved(touch); break;
            case Touch::Phase::Ended: r->touchesEnded(touch); break;
            case Touch::Phase::Cancelled: r->touchesCancelled(touch); break;
        }
    }
    // Reads the live sequence_, not the copy, because a recogniser in the loop above may just have
    // set the flag through gestureDidRecognize.
    if (!sequence_.viewCancelled) {
        switch (touch.phase) {
            case Touch::Phase::Began: touch.view->touchesBegan(touch); break;
            case Touch::Phase::Moved: touch.view->touchesMoved(touch); break;
            case Touch::Phase::Ended: touch.view->touchesEnded(touch); break;
            case Touch::Phase::Cancelled: touch.view->touchesCancelled(touch); break;
        }
    }
    if (touch.phase == Touch::Phase::Ended || touch.phase == Touch::Phase::Cancelled) {
        // Recognisers still undecided when the finger lifts have failed.
        for (const auto& r : keep.recognizers) r->failIfUndecided();
        sequence_ = {};
    }
}

void Window::gestureDidRecognize(GestureRecognizer& recognizer) {
    if (!sequence_.view) return;
    const auto it = std::find_if(sequence_.recognizers.begin(), sequence_.recognizers.end(),
                                 [&](const auto& r) { return r.get() == &recognizer; });
    if (it == sequence_.recognizers.end()) return;
    // The first to recognise wins; the others fail.
    auto keep = sequence_;
    for (const auto& r : keep.recognizers) {
        if (r.get() != &recognizer) r->failIfUndecided();
    }
    if (recognizer.cancelsTouchesInView() && !sequence_.viewCancelled) {
        // Set before the call so that a further recognition cannot cancel the view twice, and so
        // that sendTouch stops forwarding to it.
        sequence_.viewCancelled = true;
        keep.view->touchesCancelled(Touch{keep.view, recognizer.locationIn(keep.view.get()), Touch::Phase::Cancelled});
    }
}

void Window::describe(ViewDescription& out) const {
    View::describe(out);
    if (isKeyWindow()) out.flag("key");
}

}  // namespace qv::platform::ui
