#pragma once

#include <memory>

#include "platform/NotificationCenter.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace qv {

// Moving content out of the keyboard's way. The scroll view operations register handlers for
// the keyboard's did-show and will-hide notifications that live as long as the scroll view and
// hold it weakly; calling one twice registers twice. Main queue only.
namespace UIScrollView {
// The insets set are the bottoms of the content and scroll indicator insets (the scroll bar
// ends above the keyboard too); their other edges are left as the scroll view has them.
// While the keyboard is shown, keeps `target` (a view inside the scroll view, at any depth) and
// `margin` points below it above the keyboard, by scrolling and by a bottom inset of the
// keyboard's height: a target the keyboard would reach ends exactly `margin` above it, wherever
// the scroll view sits in its superview; one already clear is left where it is. Hiding the
// keyboard scrolls back to the top and takes the bottom insets away.
void avoidKeyboardFor(const std::shared_ptr<ui::ScrollView>& scrollView, const std::shared_ptr<ui::View>& target, double margin);
// The same, but lifts no further than keeps the top of `keepInSight` (a view inside the scroll
// view, above the target) 8 points below the scroll view's top: where a short screen cannot show
// both above the keyboard, what is typed into stays in sight and the target is left for a finger
// to scroll to, the bottom inset making room for it.
void avoidKeyboardFor(const std::shared_ptr<ui::ScrollView>& scrollView, const std::shared_ptr<ui::View>& target, double margin,
                      const std::shared_ptr<ui::View>& keepInSight);
// While the keyboard is shown, keeps the scroll view's own bottom above it with a bottom inset.
void avoidKeyboard(const std::shared_ptr<ui::ScrollView>& scrollView);
}  // namespace UIScrollView

// Readers of a keyboard notification's user info.
namespace NSNotification {
// The animation's duration, never below 0.25 seconds; 0.25 when absent or not a number.
double keyboardAnimationDuration(const platform::Notification& notification);
// The keyboard's end frame in window coordinates; the zero rectangle when absent.
ui::Rect keyboardFrame(const platform::Notification& notification);
std::optional<ui::Rect> keyboardEndFrame(const platform::Notification& notification);
// How far the keyboard reaches into `view` above its bottom safe area: the view's height less
// the keyboard's top in the view's coordinates less its bottom safe-area inset; 0 without a view.
double keyboardHeightDeltaFor(const platform::Notification& notification, const ui::View* view);
}  // namespace NSNotification

}  // namespace qv
