/*
 * Turns count notifications into stored counts and recomputes the icon badge from them. Each
 * handler stores its own count first and then calls `updateBadge`, which reads all three back from
 * their counters, so no running total is carried between changes. Resigning active runs the same
 * computation without a new count. The observers hold the helper weakly and do nothing once it is
 * gone.
 */
#include "shell/AppBadgeHelper.h"

#include <algorithm>
#include <limits>

#include "platform/ui/Application.h"

namespace qv {

// Observing waits until the shared pointer exists, because `weak_from_this` gives an empty pointer
// during construction. A helper built directly through the constructor listens to nothing.
std::shared_ptr<AppBadgeHelper> AppBadgeHelper::create(Parts parts) {
    auto helper = std::make_shared<AppBadgeHelper>(std::move(parts));
    helper->observe();
    return helper;
}

// The counters are built on `parts_.suite`, so `parts_` has to stay declared ahead of them in the
// class.
AppBadgeHelper::AppBadgeHelper(Parts parts)
    : parts_(std::move(parts)),
      newVoicemails_(StoredKey::newVoicemails, parts_.suite),
      missedCalls_(StoredKey::missedCalls, parts_.suite),
      unreadMessages_(StoredKey::unreadMessages, parts_.suite),
      totalBadges_(StoredKey::totalBadges, parts_.suite) {}

void AppBadgeHelper::observe() {
    std::weak_ptr<AppBadgeHelper> weak = weak_from_this();
    auto& center = parts_.runtime.notificationCenter;
    // Observers are told on the main queue whatever thread posts.
    auto count = [weak](void (AppBadgeHelper::*store)(int64_t)) {
        return [weak, store](const platform::Notification& note) {
            auto self = weak.lock();
            // An object of another type gives no number, and the stored count then stays as it
            // was.
            auto number = note.objectAs<int64_t>();
            if (self && number) ((*self).*store)(*number);
        };
    };
    observers_.push_back(center.addObserver(kNewVoicemailCountNotification, nullptr, &parts_.runtime.mainQueue,
                                            count(&AppBadgeHelper::setNewVoicemails)));
    observers_.push_back(center.addObserver(kUnreadMessageCountNotification, nullptr, &parts_.runtime.mainQueue,
                                            count(&AppBadgeHelper::setUnreadMessages)));
    observers_.push_back(center.addObserver(kMissedCallsCountNotification, nullptr, &parts_.runtime.mainQueue,
                                            [weak](const platform::Notification& note) {
                                                if (auto self = weak.lock()) self->missedCallsCountUpdated(note);
                                            }));
    observers_.push_back(center.addObserver(platform::ui::Application::willResignActiveNotification, nullptr, &parts_.runtime.mainQueue,
                                            [weak](const platform::Notification&) {
                                                if (auto self = weak.lock()) self->updateBadge();
                                            }));
}

void AppBadgeHelper::setNewVoicemails(int64_t count) {
    newVoicemails_.setValue(count);
    updateBadge();
}

void AppBadgeHelper::setUnreadMessages(int64_t count) {
    unreadMessages_.setValue(count);
    updateBadge();
}

void AppBadgeHelper::missedCallsCountUpdated(const platform::Notification& note) {
    // The calls list counts as seen only while the app is active; the same tab selected in the
    // background still lets missed calls add up.
    const bool onCallsList = parts_.application.applicationState() == platform::ui::Application::State::Active &&
                             parts_.currentTab && parts_.currentTab() == kCallsTab;
    if (onCallsList) {
        missedCalls_.setValue(0);
        updateBadge();
        return;
    }
    const platform::Value* missed = note.userInfo.find("missedUnreadCalls");
    // A missing or non-numeric count leaves both the stored value and the badge untouched, rather
    // than reading as zero.
    if (!missed || !(missed->asInteger() || missed->asReal())) return;
    missedCalls_.setValue(missed->integerOr(0));
    updateBadge();
}

void AppBadgeHelper::updateBadge() {
    // Stored counts are outside input (the extension writes the suite too): add without overflow.
    int64_t total = 0;
    for (int64_t part : {newVoicemails_.value(), missedCalls_.value(), unreadMessages_.value()}) {
        // An addition overflows only when both operands have the same sign, so the sign of `part`
        // tells which limit to stop at. With 5 voicemails and the largest int64_t unread, the
        // total stays at that largest value instead of wrapping to a negative one.
        if (__builtin_add_overflow(total, part, &total)) total = part > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    // The badge shown is the total kept: the extension adds a push's increment to it.
    const int64_t shown = std::clamp<int64_t>(total, 0, kMaxBadgeTotal);
    // The narrowing to int comes after the clamp, so a negative sum such as 5 + -9 = -4 shows as
    // 0.
    parts_.application.setApplicationIconBadgeNumber(static_cast<int>(shown));
    totalBadges_.setValue(shown);
}

}  // namespace qv
