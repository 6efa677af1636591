#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "foundation/NotificationObserver.h"
#include "platform/Clock.h"
#include "platform/KeyValueObserving.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"

namespace qv::platform {
class Keychain;
}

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
        // Where the passcode is kept. Without one the passcode lives in memory only, and an old
        // passcode found in the suite is left where it is.
        platform::Keychain* keychain = nullptr;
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
    // Calls go through the system's call screen exactly while the paid plan is active.
    bool useCallKit() const { return paidSubActive_; }

    // The tones, as sound file names without extension. None stores the tone's default.
    enum class Tone {
        incomingTextSound,  // "snd.in.msg", "ding"
        outgoingTextSound,  // "snd.out.msg", "dong"
        ringtone,           // "snd.ring", "elation"
        callOverTone,       // "snd.ovr.call", "flicklighter"
    };
    const std::string& tone(Tone which) const { return tones_[static_cast<std::size_t>(which)]; }
    void setTone(Tone which, const std::optional<std::string>& sound);
    const std::string& ringtone() const { return tone(Tone::ringtone); }
    const std::string& incomingTextSound() const { return tone(Tone::incomingTextSound); }
    const std::string& outgoingTextSound() const { return tone(Tone::outgoingTextSound); }
    const std::string& callOverTone() const { return tone(Tone::callOverTone); }

    // The signature appended to messages ("tagline"); "" when none was set.
    const std::string& taglineSms() const { return taglineSms_; }
    void setTaglineSms(const std::string& tagline);

    // The passcode, kept in the keychain item "pn.pn.cd" and never in the suite. Setting an
    // equal value does nothing; none deletes the item.
    const std::optional<std::string>& pinCode() const { return pinCode_; }
    void setPinCode(const std::optional<std::string>& code);
    // Seconds after leaving the app before the passcode is asked ("pn.sk.pn.ntrvl").
    int64_t askPinInterval() const { return askPinInterval_; }
    void setAskPinInterval(int64_t seconds);
    // When the app last resigned active, seconds since 1970 ("app.resign.active.timestamp").
    double appResignActiveTimestamp() const { return appResignActiveTimestamp_; }
    void setAppResignActiveTimestamp(double seconds);

    // The normalised numbers of the block list ("blacklist", an array); none stores the empty set.
    const std::set<std::string>& blacklistedStrings() const { return blacklistedStrings_; }
    void setBlacklistedStrings(const std::optional<std::set<std::string>>& numbers);

    // The last call-forwarding number ("fwd_number"); a profile with a forwarding number
    // replaces it in memory only.
    const std::string& cachedCallForwardingNumber() const { return cachedCallForwardingNumber_; }
    void setCachedCallForwardingNumber(const std::string& number);
    // Unsent message drafts keyed by conversation ("cht_dt").
    const platform::Value::Map& cachedChatData() const { return cachedChatData_; }
    void setCachedChatData(platform::Value::Map drafts);

    // The first launch ("InstallDate", written then), and the review and invite prompts' dates.
    using Date = platform::Value::Date;
    Date firstInstallDate() const { return firstInstallDate_; }
    const std::optional<Date>& reviewDismissedDate() const { return reviewDismissedDate_; }
    // None removes the key.
    void setReviewDismissedDate(const std::optional<Date>& date);
    const std::optional<Date>& reviewDelayedDate() const { return reviewDelayedDate_; }
    void setReviewDelayedDate(const std::optional<Date>& date);
    const std::optional<Date>& inviteFriendsDialogLastShownDate() const { return inviteFriendsDialogLastShownDate_; }
    void setInviteFriendsDialogLastShownDate(const std::optional<Date>& date);

    // Calls made, for the review prompt after a call ("call_count").
    int64_t callCount() const { return callCount_; }
    void setCallCount(int64_t count);
    void incrementCallCount() { setCallCount(callCount_ + 1); }

    // The number left on the keypad: offered again for 300 seconds after it was set.
    static constexpr double kPreviouslyEnteredNumberLifetime = 300;
    const std::optional<std::string>& previouslyEnteredNumber() const { return previouslyEnteredNumber_; }
    void setPreviouslyEnteredNumber(const std::optional<std::string>& number);
    // True (and the number restored) while the kept number is younger than 300 seconds; an
    // older one is dropped.
    bool usePreviouslyEnteredNumber();
    // The last number dialled from the keypad; in memory only.
    const std::optional<std::string>& previouslyDialedNumber() const { return previouslyDialedNumber_; }
    void setPreviouslyDialedNumber(std::optional<std::string> number) { previouslyDialedNumber_ = std::move(number); }

    // The privacy mode's text: "All", "Contact Name Only", "Anonymous", else "Unknown".
    static std::string stringForNotificationContentMode(int64_t mode);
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

    // The switches of the preferences, each kept under its key in the suite; an absent key reads
    // as the switch's default (on for vibration, toasts and the voicemail e-mail shadow).
    enum class Flag {
        incomingMessageVibrateInFg,  // "ntf.vbr.dsbl", stored inverted
        disableAutocorrect,          // "aut.corr."
        mmsPickerAllowEdit,          // "mms.pk.ll.dt"
        mmsSaveToCameraRoll,         // "mms.at.to.cr"
        useCustomVMGreeting,         // "vm.uc"
        useMessageToasters,          // "msg.local.toasters"
        usePinLock,                  // "pn.s.pn.lck"
        usePinBiometrics,            // "pn.s.pn.bio"
        voicemailEmailSettingsShadow,  // "VoicemailEmailSettingsShadow"
        isSystemMessagesFixed,       // "msg.system.fixed"
        stopStickerButtonHighlighting,  // "stp.stckr.hlgt3"
        isPushAlertHidden,           // "push.alert.ui.disabled", read at each access
        ageConfirmationEventLogged,  // "AgeEventLogged", read at each access
    };
    bool flag(Flag which) const;
    void setFlag(Flag which, bool on);
    bool useMessageToasters() const { return flag(Flag::useMessageToasters); }
    void setUseMessageToasters(bool on) { setFlag(Flag::useMessageToasters, on); }
    bool incomingMessageVibrateInFg() const { return flag(Flag::incomingMessageVibrateInFg); }
    void setIncomingMessageVibrateInFg(bool on) { setFlag(Flag::incomingMessageVibrateInFg, on); }
    // The passcode lock's switch; observable ("usePinLock"), as is `askPinInterval`.
    bool usePinLock() const { return flag(Flag::usePinLock); }
    void setUsePinLock(bool on) { setFlag(Flag::usePinLock, on); }
    bool usePinBiometrics() const { return flag(Flag::usePinBiometrics); }
    void setUsePinBiometrics(bool on) { setFlag(Flag::usePinBiometrics, on); }
    bool isPushAlertHidden() const { return flag(Flag::isPushAlertHidden); }
    void setIsPushAlertHidden(bool on) { setFlag(Flag::isPushAlertHidden, on); }

    // The last registration status (for example "authenticated"), and whether the account's
    // number was given up; in memory only.
    const std::optional<std::string>& lastRegistrationStatus() const { return lastRegistrationStatus_; }
    void setLastRegistrationStatus(std::optional<std::string> status) { lastRegistrationStatus_ = std::move(status); }
    bool phoneNumberPreviouslyBurned() const { return phoneNumberPreviouslyBurned_; }
    void setPhoneNumberPreviouslyBurned(bool burned) { phoneNumberPreviouslyBurned_ = burned; }

    // The referral id sent with a registration, and when the purchases-disabled alert was last
    // shown; in memory only.
    const std::optional<std::string>& referralID() const { return referralID_; }
    void setReferralID(std::optional<std::string> referral) { referralID_ = std::move(referral); }
    const std::optional<Date>& dateCantMakePurchasesLastShown() const { return dateCantMakePurchasesLastShown_; }
    void setDateCantMakePurchasesLastShown(std::optional<Date> date) { dateCantMakePurchasesLastShown_ = date; }

    // The main screen's selected tab ("currentTab", 0 when absent).
    int64_t currentTab() const { return currentTab_; }
    void setCurrentTab(int64_t tab);

    int64_t notificationContentMode() const { return notificationContentMode_; }
    void setNotificationContentMode(int64_t mode);

    // The banner price floor the ad mediation publishes after each banner choice; in memory only.
    float bannerAdPriceFloor() const { return bannerAdPriceFloor_; }
    void setBannerAdPriceFloor(float floor) { bannerAdPriceFloor_ = floor; }

    // The ad partners switched off by testers (wire strings), stored under
    // "banner.ad.disabled.list"; none when the key is absent. Storing none removes the key.
    std::optional<std::set<std::string>> disabledAdPartners() const;
    void setDisabledAdPartners(const std::optional<std::set<std::string>>& partners);

    // Developer settings ("showDeck", "adLabels", "forceEEA"), kept under "scrt.sttngs".
    const std::map<std::string, std::string, std::less<>>& secretSettings() const { return secretSettings_; }
    void setSecretSetting(std::string key, std::string value);
    // Applies the one setting a URL's query carries: "key=value" sets it, "key" alone removes
    // it; anything else (no query, an empty part, a second "=") changes nothing and answers
    // false. The settings are stored and parsed again in every case.
    bool addSecretFromURL(std::string_view url);
    // The setting a developer URL carries: a key and its value, or a key alone (remove it).
    struct SecretChange {
        std::string key;
        std::optional<std::string> value;
    };
    static std::optional<SecretChange> secretFromURL(std::string_view url);
    void parseSecrets();
    // The onboarding deck forced by "showDeck"; observable.
    const std::optional<std::string>& onboardingOverrideID() const { return onboardingOverrideID_; }

    platform::Value valueForKey(std::string_view keyPath) const override;

private:
    void load();
    void loadPinCode();
    void parseOnBoardingDeckSecret();
    void storeSecrets();
    void storeDate(std::string_view key, std::optional<Date>& field, const std::optional<Date>& date);
    void makeFullClientID();
    std::string newIdentifier();
    void store(std::string_view key, platform::Value value);

    platform::NotificationCenter& center_;
    platform::Clock& clock_;
    platform::Keychain* keychain_;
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
    std::array<std::string, 4> tones_;
    std::string taglineSms_;
    std::optional<std::string> pinCode_;
    int64_t askPinInterval_ = 0;
    double appResignActiveTimestamp_ = 0;
    std::set<std::string> blacklistedStrings_;
    std::string cachedCallForwardingNumber_;
    platform::Value::Map cachedChatData_;
    Date firstInstallDate_;
    std::optional<Date> reviewDismissedDate_;
    std::optional<Date> reviewDelayedDate_;
    std::optional<Date> inviteFriendsDialogLastShownDate_;
    int64_t callCount_ = 0;
    std::optional<std::string> previouslyEnteredNumber_;
    std::optional<std::pair<double, std::string>> previouslyEnteredNumberEntry_;  // seconds since 1970, number
    std::optional<std::string> previouslyDialedNumber_;
    std::optional<std::string> onboardingOverrideID_;
    std::optional<std::string> referralID_;
    std::optional<Date> dateCantMakePurchasesLastShown_;
    bool showOnlyNotificationMessageSummary_ = false;
    std::optional<std::string> previousVersion_;
    int64_t notificationContentMode_ = 0;
    int64_t currentTab_ = 0;
    std::optional<std::string> lastRegistrationStatus_;
    bool phoneNumberPreviouslyBurned_ = false;
    std::map<Flag, bool> flags_;
    int64_t onboardingSpecialDeck_ = 0;
    float bannerAdPriceFloor_ = 0;
    std::map<std::string, std::string, std::less<>> secretSettings_;
    NotificationObserver observer_;
};

}  // namespace qv
