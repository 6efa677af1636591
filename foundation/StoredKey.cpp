/*
 * Translates between keys and their texts through one table, and reads or writes integers under
 * those texts. The overloads without a suite pass the shared one on.
 */
#include "foundation/StoredKey.h"

#include <array>
#include <utility>

#include "foundation/AppGroupContainer.h"

namespace qv {
namespace {

// A new case needs a row here and a larger size. A size beyond the rows would add an entry pairing
// the zero case, totalBadges, with an empty text.
constexpr std::array<std::pair<StoredKey, std::string_view>, 7> kKeys = {{
    {StoredKey::totalBadges, "currentBadgeCounter"},
    {StoredKey::notificationPrivacyMode, "notification.content.mode"},
    {StoredKey::newVoicemails, "newVoicemails"},
    {StoredKey::missedCalls, "missedCalls"},
    {StoredKey::unreadMessages, "unreadMessages"},
    {StoredKey::pinCodeWrongAttempts, "pinCodeWrongAttempts"},
    {StoredKey::pinCodeWrongUnlockFireDate, "pinCodeWrongUnlockFireDate"},
}};

}  // namespace

std::string_view rawValue(StoredKey key) {
    for (const auto& [candidate, text] : kKeys) {
        if (candidate == key) return text;
    }
    // Reached only by a key with no row.
    return {};
}

std::optional<StoredKey> storedKeyWithRawValue(std::string_view text) {
    for (const auto& [key, candidate] : kKeys) {
        if (candidate == text) return key;
    }
    return std::nullopt;
}

int64_t integerValue(StoredKey key, platform::UserDefaults& suite) { return suite.integerForKey(rawValue(key)); }

int64_t integerValue(StoredKey key) { return integerValue(key, AppGroupContainer::shared().appUserDefaults()); }

void setIntegerValue(StoredKey key, int64_t value, platform::UserDefaults& suite) {
    suite.setInteger(value, rawValue(key));
    // Must follow the write, or the new value would not be part of what is forced out.
    suite.synchronize();
}

void setIntegerValue(StoredKey key, int64_t value) {
    setIntegerValue(key, value, AppGroupContainer::shared().appUserDefaults());
}

}  // namespace qv
