#include "foundation/views/KeyboardAvoidance.h"

#include <algorithm>
#include <cmath>

#include "foundation/Observers.h"
#include "platform/ui/Application.h"

namespace qv {

namespace {

constexpr double kMinimumDuration = 0.25;
// How far below the scroll view's top a view kept in sight rests at the least.
constexpr double kSightMargin = 8;

// The observations a scroll view's keyboard handlers are registered through, kept with the
// scroll view so that they end with it.
ObserverOwner& observersOf(ui::ScrollView& scrollView) {
    static const char kKey = 0;
    auto owner = std::static_pointer_cast<ObserverOwner>(scrollView.associatedObject(&kKey));
    if (!owner) {
        owner = std::make_shared<ObserverOwner>(ui::Application::shared().runtime());
        scrollView.setAssociatedObject(&kKey, owner);
    }
    return *owner;
}

// The bottom of the content and scroll indicator insets set to the keyboard's reach; the
// other edges are the scroll view's own and stay.
void setBottomInsets(ui::ScrollView& view, double bottom) {
    ui::EdgeInsets content = view.contentInset();
    content.bottom = bottom;
    view.setContentInset(content);
    ui::EdgeInsets indicators = view.scrollIndicatorInsets();
    indicators.bottom = bottom;
    view.setScrollIndicatorInsets(indicators);
}

// Scrolls back and takes the keyboard's insets away as the keyboard goes.
void observeHide(const std::shared_ptr<ui::ScrollView>& scrollView, bool resetOffset) {
    std::weak_ptr<ui::ScrollView> weak = scrollView;
    observersOf(*scrollView).observeNotification(ui::Application::keyboardWillHideNotification,
                                                 [weak, resetOffset](const platform::Notification& note) {
        auto view = weak.lock();
        if (!view) return;
        ui::View::animate(NSNotification::keyboardAnimationDuration(note), [&] {
            if (resetOffset) view->setContentOffset({0, 0});
            setBottomInsets(*view, 0);
        });
    });
}

}  // namespace

double NSNotification::keyboardAnimationDuration(const platform::Notification& notification) {
    const platform::Value* duration = notification.userInfo.find("duration");
    if (!duration || (!duration->asReal() && !duration->asInteger())) return kMinimumDuration;
    const double seconds = duration->realOr(kMinimumDuration);
    return std::isnan(seconds) ? kMinimumDuration : std::max(seconds, kMinimumDuration);
}

std::optional<ui::Rect> NSNotification::keyboardEndFrame(const platform::Notification& notification) {
    const platform::Value* frame = notification.userInfo.find("frameEnd");
    if (!frame || !frame->asMap()) return std::nullopt;
    auto field = [frame](const char* key) {
        const platform::Value* v = frame->find(key);
        return v ? v->realOr(0) : 0.0;
    };
    return ui::Rect{field("x"), field("y"), field("width"), field("height")};
}

ui::Rect NSNotification::keyboardFrame(const platform::Notification& notification) {
    return keyboardEndFrame(notification).value_or(ui::Rect{});
}

double NSNotification::keyboardHeightDeltaFor(const platform::Notification& notification, const ui::View* view) {
    if (!view) return 0;
    const ui::Point keyboardOrigin = view->convertPointFrom(keyboardFrame(notification).origin(), nullptr);
    return view->frame().height - keyboardOrigin.y - view->safeAreaInsets().bottom;
}

void UIScrollView::avoidKeyboardFor(const std::shared_ptr<ui::ScrollView>& scrollView, const std::shared_ptr<ui::View>& target,
                                    double margin) {
    avoidKeyboardFor(scrollView, target, margin, nullptr);
}

void UIScrollView::avoidKeyboardFor(const std::shared_ptr<ui::ScrollView>& scrollView, const std::shared_ptr<ui::View>& target,
                                    double margin, const std::shared_ptr<ui::View>& keepInSight) {
    if (!scrollView) return;
    std::weak_ptr<ui::ScrollView> weak = scrollView;
    std::weak_ptr<ui::View> weakTarget = target;
    std::weak_ptr<ui::View> weakKept = keepInSight;
    const bool keeps = keepInSight != nullptr;
    observersOf(*scrollView).observeNotification(ui::Application::keyboardDidShowNotification,
                                                 [weak, weakTarget, weakKept, keeps, margin](const platform::Notification& note) {
        auto view = weak.lock();
        auto targetView = weakTarget.lock();
        const auto frame = NSNotification::keyboardEndFrame(note);
        auto superview = view ? view->superview() : nullptr;
        if (!superview || !targetView || !frame) return;
        // Both edges are measured from the scroll view's own top: the target's bottom in its
        // content (where an offset of 0 shows it) and the keyboard's top in its frame. The
        // offset is then exactly what lifts the target and its margin onto the keyboard's top,
        // wherever the scroll view sits in its superview.
        const double keyboardTop = superview->convertPointFrom(frame->origin(), nullptr).y - view->frame().minY();
        const double targetBottom = targetView->convertPointTo({0, targetView->bounds().maxY()}, view.get()).y;
        const double overlap = targetBottom + margin - keyboardTop;
        if (overlap <= 0) return;
        double lift = overlap;
        if (keeps) {
            auto kept = weakKept.lock();
            if (!kept) return;
            const double keptTop = kept->convertPointTo({0, 0}, view.get()).y;
            lift = std::max(0.0, std::min(lift, keptTop - kSightMargin));
        }
        ui::View::animate(NSNotification::keyboardAnimationDuration(note), [&] {
            view->setContentOffset({0, lift});
            setBottomInsets(*view, frame->height);
        });
    });
    observeHide(scrollView, true);
}

void UIScrollView::avoidKeyboard(const std::shared_ptr<ui::ScrollView>& scrollView) {
    if (!scrollView) return;
    std::weak_ptr<ui::ScrollView> weak = scrollView;
    observersOf(*scrollView).observeNotification(ui::Application::keyboardDidShowNotification,
                                                 [weak](const platform::Notification& note) {
        auto view = weak.lock();
        const auto frame = NSNotification::keyboardEndFrame(note);
        auto superview = view ? view->superview() : nullptr;
        if (!superview || !frame) return;
        const double bottom = superview->convertPointTo({0, view->frame().maxY()}, nullptr).y;
        const double covered = bottom - frame->y;
        if (covered <= 0) return;
        ui::View::animate(NSNotification::keyboardAnimationDuration(note), [&] { setBottomInsets(*view, covered); });
    });
    observeHide(scrollView, false);
}

}  // namespace qv
