#pragma once

#include <memory>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace qv {

// How a screen wants the presentation queue to show it. Every screen answers "no" unless it
// takes this mix-in and says otherwise: shown as a swipe-down card on compact windows (deck),
// as a sheet on regular windows (modal), and whether a swipe down may dismiss it.
class PresentationFlags {
public:
    virtual ~PresentationFlags() = default;
    virtual bool isDeckPresentable() const { return false; }
    virtual bool isModalPresentable() const { return false; }
    virtual bool isSwipeDownDissmisible() const { return false; }
    // Told after the user swiped the screen away.
    virtual void willDismissWithSwipeDown() {}
};

// The flags of any screen: its own when it takes the mix-in, "no" otherwise.
bool isDeckPresentable(const ui::ViewController& controller);
bool isModalPresentable(const ui::ViewController& controller);
bool isSwipeDownDissmisible(const ui::ViewController& controller);
void willDismissWithSwipeDown(ui::ViewController& controller);

// True when the application's main window (its first) exists and is regular in both size
// classes. The receiver is not consulted: any screen or view answers alike.
bool hasRegularSize();
inline bool hasRegularSize(const ui::ViewController&) { return hasRegularSize(); }
inline bool hasRegularSize(const ui::View&) { return hasRegularSize(); }

// How the presentation queue shows a screen it is asked to present: unless it asks for the
// over-current-context style, full screen; then on a regular window a modal-presentable screen
// becomes a page sheet, and on a compact window a deck-presentable one the automatic card; a
// swipe-down-dismissible screen may be swiped away and gets `swipeDelegate` as its
// presentation delegate, any other is made modal in presentation.
void applyAgnosticPresentationStyle(ui::ViewController& controller,
                                    const std::weak_ptr<ui::PresentationController::Delegate>& swipeDelegate);

}  // namespace qv
