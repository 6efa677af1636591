#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/UserDefaults.h"

namespace qv {

// The keys of the app-group suite that the app and the notification extension both use; each
// case stands for its key text (`rawValue`). Both deliverables must agree on every text.
enum class StoredKey {
    totalBadges = 0,                 // "currentBadgeCounter": the number on the app icon's badge
    notificationPrivacyMode = 1,     // "notification.content.mode"
    newVoicemails = 2,               // "newVoicemails"
    missedCalls = 3,                 // "missedCalls"
    unreadMessages = 4,              // "unreadMessages"
    pinCodeWrongAttempts = 5,        // "pinCodeWrongAttempts"
    pinCodeWrongUnlockFireDate = 6,  // "pinCodeWrongUnlockFireDate" (a date)
};

// The largest badge either deliverable shows or keeps under `StoredKey::totalBadges`: a count or
// a push from outside never runs the shared total past what a badge can show.
inline constexpr int64_t kMaxBadgeTotal = 999'999;

std::string_view rawValue(StoredKey key);
// The key whose text is `text`; none for any other text.
std::optional<StoredKey> storedKeyWithRawValue(std::string_view text);

// The integer stored under the key in `suite` (the shared app-group suite when not given); 0 when
// nothing, or no number, is stored. Any thread.
int64_t integerValue(StoredKey key, platform::UserDefaults& suite);
int64_t integerValue(StoredKey key);
// Stores the integer and forces the suite to disk at once, so the other process sees it.
void setIntegerValue(StoredKey key, int64_t value, platform::UserDefaults& suite);
void setIntegerValue(StoredKey key, int64_t value);

}  // namespace qv
