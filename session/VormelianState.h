#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "foundation/NotificationObserver.h"
#include "platform/KeyValueObserving.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"

namespace qv {

// The app's preferences store over the app-group suite "group.com.vormelian.main": the install
// identifier and client id, the keep-alive interval, the push tokens, the proxy label, the tones
// and flags the login reports, and the version recorded at the last launch. Everything is loaded
// at creation; every setter writes the suite and forces it to disk at once, so the notification
// extension reads the same values. `keepAliveInterval`, `pushToken` and `serverProxyString` are
// observable. It follows the profile ("vcard updated"): the paid plan flag is the profile's.
// Main queue only.
class VormelianState : public platform::KeyValueObservable {
public:
    // Posted (no object) when the onboarding deck changes. The name begins with U+0003.
    static constexpr const char* kOnboardingSpecialDeckChangedNotification = "\x03onboardingSpecialDeckChanged";

    struct Parts {
        platform::Runtime& runtime;
        platform::UserDefaults& appUserDefaults;       // the app-group suite
        platform::UserDefaults& standardUserDefaults;  // the app's own defaults (install id of old versions)
        std::optional<std::filesystem::path> appGroupURL;
        std::optional<std::string> identifierForVendor;  // the device's, as taken once per process
        std::string appVersion;
    };

    static constexpr double kMinimumKeepAlive = 60;
    static constexpr double kDefaultKeepAlive = 300;

    explicit VormelianState(Parts parts);

    // The process's store, created on first use from the app-group container and the device.
    static VormelianState& instance();

    const std::optional<std::filesystem::path>& appGroupURL() const { return appGroupURL_; }

    // The install identifier, an upper-case UUID text; never empty.
    const std::string& vormelianId() const { return vormelianId_; }
    // The vendor identifier, "|" and `vormelianId`.
    const std::string& fullClientID() const { return fullClientID_; }
    // Replaces the install identifier with a new one and remakes `fullClientID`.
    void resetVormelianId();

    double keepAliveInterval() const { return keepAliveInterval_; }
    // Raises values below 60 seconds to 60.
    void setKeepAliveInterval(double seconds);

    // The VoIP push token; kept only for the client id it was stored for.
    const std::optional<std::string>& pushToken() const { return pushToken_; }
    void setPushToken(std::optional<std::string> token);

    // The regular push token; read again from the suite while none (or an empty one) is held.
    const std::optional<std::string>& regularPushToken();
    void setRegularPushToken(std::optional<std::string> token);

    // The proxy label handed to the connection: cleared at loading and never set.
    const std::optional<std::string>& serverProxyString() const { return serverProxyString_; }

    bool paidSubActive() const { return paidSubActive_; }
    void setPaidSubActive(bool active);

    const std::string& ringtone() const { return ringtone_; }
    const std::string& incomingTextSound() const { return incomingTextSound_; }
    bool showOnlyNotificationMessageSummary() const { return showOnlyNotificationMessageSummary_; }

    // The app version recorded at the previous launch, as loaded; none on a fresh install.
    const std::optional<std::string>& previousVersion() const { return previousVersion_; }
    // Records the running version for the next launch; `previousVersion` keeps its value.
    void updatePreviousVersion();

    // The special onboarding deck: 0 none, 1 new user, 2 upgraded user.
    int64_t onboardingSpecialDeck() const { return onboardingSpecialDeck_; }
    // Stores a different value and posts the deck-changed notification; an equal one does nothing.
    void setOnboardingSpecialDeck(int64_t deck);
    // The closed onboarding decks, kept under "chd.decks"; adding one (a repeat too) saves.
    std::vector<std::string> cachedDismissedDeckIDs() const;
    void addDismissedDeck(const std::string& deckID);

    int64_t notificationContentMode() const { return notificationContentMode_; }
    void setNotificationContentMode(int64_t mode);

    // The banner price floor the ad mediation publishes after each banner choice; in memory only.
    float bannerAdPriceFloor() const { return bannerAdPriceFloor_; }
    void setBannerAdPriceFloor(float floor) { bannerAdPriceFloor_ = floor; }

    // The ad partners switched off by testers (wire strings), stored under
    // "banner.ad.disabled.list"; none when the key is absent. Storing none removes the key.
    std::optional<std::set<std::string>> disabledAdPartners() const;
    void setDisabledAdPartners(const std::optional<std::set<std::string>>& partners);

    // Developer settings ("adLabels", "forceEEA"...), in memory only.
    const std::map<std::string, std::string, std::less<>>& secretSettings() const { return secretSettings_; }
    void setSecretSetting(std::string key, std::string value) { secretSettings_[std::move(key)] = std::move(value); }

    platform::Value valueForKey(std::string_view keyPath) const override;

private:
    void load();
    void makeFullClientID();
    std::string newIdentifier();
    void store(std::string_view key, platform::Value value);

    platform::NotificationCenter& center_;
    platform::UserDefaults& suite_;
    platform::UserDefaults& standard_;
    std::optional<std::filesystem::path> appGroupURL_;
    std::optional<std::string> identifierForVendor_;
    std::string appVersion_;

    std::string vormelianId_;
    std::string fullClientID_;
    double keepAliveInterval_ = kDefaultKeepAlive;
    std::optional<std::string> pushToken_;
    std::optional<std::string> regularPushToken_;
    std::optional<std::string> serverProxyString_;
    bool paidSubActive_ = false;
    std::string ringtone_;
    std::string incomingTextSound_;
    bool showOnlyNotificationMessageSummary_ = false;
    std::optional<std::string> previousVersion_;
    int64_t notificationContentMode_ = 0;
    int64_t onboardingSpecialDeck_ = 0;
    float bannerAdPriceFloor_ = 0;
    std::map<std::string, std::string, std::less<>> secretSettings_;
    NotificationObserver observer_;
};

}  // namespace qv
