#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/StoredCounter.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"

namespace qv::platform::ui {
class Application;
}

namespace qv {

// Keeps the app icon's badge equal to new voicemails + unread missed calls + unread messages.
// Each count lives in the app-group suite, and the total under "currentBadgeCounter", which the
// notification extension raises while the app is not running; the app writes its own sum back
// on every change and when it resigns active. Counts posted from another thread are moved to the
// main queue before they are stored. Main queue only.
class AppBadgeHelper : public std::enable_shared_from_this<AppBadgeHelper> {
public:
    static constexpr const char* kNewVoicemailCountNotification = "New Voicemail Count";  // object: int64_t
    static constexpr const char* kMissedCallsCountNotification = "missedCallsCountUpdated";  // "missedUnreadCalls"
    static constexpr const char* kUnreadMessageCountNotification = "unred.msg.count.upd";  // object: int64_t
    static constexpr int64_t kCallsTab = 0;

    struct Parts {
        platform::Runtime& runtime;
        platform::UserDefaults& suite;
        platform::ui::Application& application;
        // The main screen's selected tab.
        std::function<int64_t()> currentTab;
    };

    // Registers its observers (each holding it weakly).
    static std::shared_ptr<AppBadgeHelper> create(Parts parts);
    explicit AppBadgeHelper(Parts parts);

    int64_t newVoicemails() const { return newVoicemails_.value(); }
    void setNewVoicemails(int64_t count);
    int64_t missedCalls() const { return missedCalls_.value(); }
    int64_t unreadMessages() const { return unreadMessages_.value(); }
    void setUnreadMessages(int64_t count);
    int64_t totalBadges() const { return totalBadges_.value(); }

    // Shows and stores the sum of the three counts.
    void updateBadge();

private:
    void observe();
    void missedCallsCountUpdated(const platform::Notification& note);

    Parts parts_;
    StoredCounter newVoicemails_;
    StoredCounter missedCalls_;
    StoredCounter unreadMessages_;
    StoredCounter totalBadges_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
