#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace qv::platform::ui {

class GestureRecognizer;
class ViewController;
class WindowScene;

// Animations and completions that go with a change of a screen's size.
class TransitionCoordinator {
public:
    explicit TransitionCoordinator(double duration) : duration_(duration) {}
    double transitionDuration() const { return duration_; }
    // `alongside` runs with the change; `completion` when it has ended.
    void animateAlongsideTransition(std::function<void()> alongside, std::function<void()> completion);
    void run();

private:
    double duration_;
    std::vector<std::function<void()>> alongside_;
    std::vector<std::function<void()>> completions_;
};

// A window: the top of a view hierarchy, holding the root screen's view and, above it, the
// views of presented screens (each card or sheet right over its dimming view). It keeps the first responder and dispatches touches to gesture
// recognisers and views. Main queue only.
class Window : public View {
public:
    Window();
    explicit Window(Rect frame);
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // Installs the screen's view; when the window is visible the old root disappears and the
    // new one appears at once.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    // Shows the window and makes it the application's key window.
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    bool isShown() const { return shown_; }
    std::shared_ptr<WindowScene> windowScene() const;

    // The traits of this window: the application's device and appearance at this size.
    TraitCollection windowTraits() const;
    // Changes the window's size: screens are told of the new size and of changed traits.
    void resize(Size size);
    // Tells every view and screen under the window that the traits changed.
    void traitsDidChange(const TraitCollection& previous);

    // The view that has focus (null when none does, or a screen does).
    std::shared_ptr<View> firstResponder() const;
    // The view or screen that has focus.
    std::shared_ptr<Responder> firstResponderObject() const { return firstResponder_.lock(); }
    // Moves focus to a view or screen in this window (none with null): the old responder is
    // told it resigned, the new one that it became first.
    bool makeFirstResponder(const std::shared_ptr<Responder>& responder);

    // The topmost screen: the root, followed up through the screens presented on it.
    std::shared_ptr<ViewController> topPresentedViewController() const;

    // A touch on `touch.view`: gesture recognisers of the view and its ancestors see it first;
    // the view sees it unless a recogniser that cancels touches has recognised.
    void sendTouch(const Touch& touch);
    // A recogniser of the running touch recognised (also between touches, as a long press does
    // when its time has come): the others fail and the view's touch may be cancelled.
    void gestureDidRecognize(GestureRecognizer& recognizer);

    void describe(ViewDescription& out) const override;

protected:
    // Whatever changes the window's size (`resize`, a frame or bounds set), the screens it holds
    // fill it again and lay themselves out at the new size.
    void boundsSizeDidChange() override;

private:
    void propagateTraits(View& view, const TraitCollection& previous);

    std::shared_ptr<ViewController> root_;
    bool shown_ = false;
    std::weak_ptr<Responder> firstResponder_;
    struct TouchSequence {
        std::shared_ptr<View> view;
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        bool viewCancelled = false;
    } sequence_;
};

}  // namespace qv::platform::ui
