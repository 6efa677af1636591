#include "session/VormelianState.h"

#include "foundation/AppGroupContainer.h"
#include "foundation/CUtilAppInfo.h"
#include "foundation/StoredKey.h"
#include "session/CUtilDeviceProfile.h"
#include "session/VCardStanzaHandler.h"
#include "session/XmppVCardInfo.h"
#include "session/ZRUUID.h"

namespace qv {
namespace {

constexpr std::string_view kIdKey = "qvrn.id";
constexpr std::string_view kDisabledAdPartnersKey = "banner.ad.disabled.list";
constexpr std::string_view kImportedKey = "dta.impotr.ed";
constexpr std::string_view kKeepAliveKey = "keep.alive";
constexpr std::string_view kPushTokenKey = "push.token";
constexpr std::string_view kPushTokenForKey = "push.token.for";
constexpr std::string_view kRegularPushTokenKey = "push.token.regular";
constexpr std::string_view kPaidSubActiveKey = "paid.sub.active";
constexpr std::string_view kRingtoneKey = "snd.ring";
constexpr std::string_view kIncomingTextSoundKey = "snd.in.msg";
constexpr std::string_view kSummaryOnlyKey = "ntf.msg.txt";
constexpr std::string_view kPreviousVersionKey = "prv.vsr";
constexpr std::string_view kOnboardingSpecialDeckKey = "OnboardingSpecialDeck";
constexpr std::string_view kDismissedDecksKey = "chd.decks";

platform::Value textOrNull(const std::optional<std::string>& text) {
    return text ? platform::Value(*text) : platform::Value();
}

}  // namespace

VormelianState::VormelianState(Parts parts)
    : center_(parts.runtime.notificationCenter),
      suite_(parts.appUserDefaults),
      standard_(parts.standardUserDefaults),
      appGroupURL_(std::move(parts.appGroupURL)),
      identifierForVendor_(std::move(parts.identifierForVendor)),
      appVersion_(std::move(parts.appVersion)),
      observer_(parts.runtime) {
    observer_.addObservers({VCardStanzaHandler::kVCardUpdatedNotification}, [this](const platform::Notification& note) {
        const platform::Value* coded = note.userInfo.find(VCardStanzaHandler::kVCardInfoKey);
        if (auto info = coded ? XmppVCardInfo::fromArchive(*coded) : nullptr) setPaidSubActive(info->paidSubActive());
    });
    load();
}

VormelianState& VormelianState::instance() {
    static VormelianState state([] {
        auto& container = AppGroupContainer::shared();
        return Parts{platform::Runtime::shared(),
                     container.appUserDefaults(),
                     container.standardUserDefaults(),
                     container.containerURL(),
                     CUtilDeviceProfile::shared().cachedIdentifierForVendor(),
                     CUtilAppInfo::appVersion()};
    }());
    return state;
}

void VormelianState::load() {
    std::optional<std::string> id;
    if (!suite_.boolForKey(kImportedKey)) {
        auto old = standard_.stringForKey(kIdKey);
        if (old && !old->empty()) {
            id = std::move(old);
            store(kIdKey, platform::Value(*id));
        }
    }
    if (!id) id = suite_.stringForKey(kIdKey);
    if (!id || id->empty()) {
        id = newIdentifier();
        store(kIdKey, platform::Value(*id));
    }
    vormelianId_ = std::move(*id);
    makeFullClientID();

    // A stored value that is no number of seconds a connection can count in (not a number,
    // infinite, beyond 64 bits) is damaged and loads as none would.
    double keepAlive = suite_.doubleForKey(kKeepAliveKey);
    keepAliveInterval_ = keepAlive >= kMinimumKeepAlive && keepAlive < 0x1p63 ? keepAlive : kDefaultKeepAlive;

    if (suite_.stringForKey(kPushTokenForKey) == fullClientID_) pushToken_ = suite_.stringForKey(kPushTokenKey);
    regularPushToken_ = suite_.stringForKey(kRegularPushTokenKey);
    serverProxyString_.reset();
    paidSubActive_ = suite_.boolForKey(kPaidSubActiveKey);
    ringtone_ = suite_.stringForKey(kRingtoneKey).value_or("elation");
    incomingTextSound_ = suite_.stringForKey(kIncomingTextSoundKey).value_or("ding");
    showOnlyNotificationMessageSummary_ = suite_.boolForKey(kSummaryOnlyKey);
    previousVersion_ = suite_.stringForKey(kPreviousVersionKey);
    notificationContentMode_ = integerValue(StoredKey::notificationPrivacyMode, suite_);
    onboardingSpecialDeck_ = suite_.integerForKey(kOnboardingSpecialDeckKey);
}

std::string VormelianState::newIdentifier() {
    return ZRUUID::init().serialize().value_or(std::string());
}

void VormelianState::makeFullClientID() { fullClientID_ = identifierForVendor_.value_or("") + "|" + vormelianId_; }

void VormelianState::store(std::string_view key, platform::Value value) {
    suite_.setObject(std::move(value), key);
    suite_.synchronize();
}

void VormelianState::resetVormelianId() {
    vormelianId_ = newIdentifier();
    makeFullClientID();
    store(kIdKey, platform::Value(vormelianId_));
}

void VormelianState::setKeepAliveInterval(double seconds) {
    double value = seconds < kMinimumKeepAlive ? kMinimumKeepAlive : seconds;
    if (value == keepAliveInterval_) return;
    double old = keepAliveInterval_;
    keepAliveInterval_ = value;
    store(kKeepAliveKey, platform::Value(value));
    if (hasPropertyObservers()) didChange("keepAliveInterval", platform::Value(old), platform::Value(value));
}

void VormelianState::setPushToken(std::optional<std::string> token) {
    if (token == pushToken_) return;
    auto old = std::move(pushToken_);
    pushToken_ = std::move(token);
    suite_.setObject(textOrNull(pushToken_), kPushTokenKey);
    store(kPushTokenForKey, pushToken_ ? platform::Value(fullClientID_) : platform::Value());
    if (hasPropertyObservers()) didChange("pushToken", textOrNull(old), textOrNull(pushToken_));
}

const std::optional<std::string>& VormelianState::regularPushToken() {
    if (!regularPushToken_ || regularPushToken_->empty()) regularPushToken_ = suite_.stringForKey(kRegularPushTokenKey);
    return regularPushToken_;
}

void VormelianState::setRegularPushToken(std::optional<std::string> token) {
    if (token == regularPushToken_) return;
    regularPushToken_ = std::move(token);
    store(kRegularPushTokenKey, textOrNull(regularPushToken_));
}

void VormelianState::setPaidSubActive(bool active) {
    paidSubActive_ = active;
    store(kPaidSubActiveKey, platform::Value(active));
}

void VormelianState::updatePreviousVersion() { store(kPreviousVersionKey, platform::Value(appVersion_)); }

void VormelianState::setOnboardingSpecialDeck(int64_t deck) {
    if (deck == onboardingSpecialDeck_) return;
    onboardingSpecialDeck_ = deck;
    store(kOnboardingSpecialDeckKey, platform::Value(deck));
    center_.post(kOnboardingSpecialDeckChangedNotification);
}

std::vector<std::string> VormelianState::cachedDismissedDeckIDs() const {
    std::vector<std::string> decks;
    const auto stored = suite_.objectForKey(kDismissedDecksKey);
    const auto* entries = stored ? stored->asArray() : nullptr;
    if (!entries) return decks;
    for (const auto& entry : *entries)
        if (const auto* text = entry.asText()) decks.push_back(*text);
    return decks;
}

void VormelianState::addDismissedDeck(const std::string& deckID) {
    platform::Value::Array decks;
    for (auto& deck : cachedDismissedDeckIDs()) decks.emplace_back(std::move(deck));
    decks.emplace_back(deckID);
    store(kDismissedDecksKey, platform::Value(std::move(decks)));
}

void VormelianState::setNotificationContentMode(int64_t mode) {
    notificationContentMode_ = mode;
    setIntegerValue(StoredKey::notificationPrivacyMode, mode, suite_);
}

std::optional<std::set<std::string>> VormelianState::disabledAdPartners() const {
    const auto stored = suite_.objectForKey(kDisabledAdPartnersKey);
    const auto* array = stored ? stored->asArray() : nullptr;
    if (!array) return std::nullopt;
    std::set<std::string> partners;
    for (const auto& entry : *array) {
        if (const auto* text = entry.asText()) partners.insert(*text);
    }
    return partners;
}

void VormelianState::setDisabledAdPartners(const std::optional<std::set<std::string>>& partners) {
    if (!partners) {
        suite_.removeObjectForKey(kDisabledAdPartnersKey);
        suite_.synchronize();
        return;
    }
    platform::Value::Array array;
    for (const auto& partner : *partners) array.emplace_back(partner);
    store(kDisabledAdPartnersKey, platform::Value(std::move(array)));
}

platform::Value VormelianState::valueForKey(std::string_view keyPath) const {
    if (keyPath == "keepAliveInterval") return platform::Value(keepAliveInterval_);
    if (keyPath == "pushToken") return textOrNull(pushToken_);
    if (keyPath == "serverProxyString") return textOrNull(serverProxyString_);
    return {};
}

}  // namespace qv
