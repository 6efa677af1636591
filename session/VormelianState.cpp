/*
 * Keeps the app's settings in memory and backs them with a defaults suite, and with a keychain for
 * the passcode. The constructor subscribes to vCard updates and then runs load(), which fills the
 * members; later a setter typically changes its member and writes it through store(). Live flags,
 * dismissed decks and ad partners are read from the suite at each access instead. Some setters
 * also tell property observers the old and new value. Secret settings go through a chain: the map
 * changes, storeSecrets() saves it, and parseSecrets() derives the onboarding override from it.
 */
#include "session/VormelianState.h"

#include <chrono>
#include <utility>

#include "foundation/AppGroupContainer.h"
#include "foundation/CUtilAppInfo.h"
#include "foundation/StoredKey.h"
#include "foundation/StringTable.h"
#include "platform/Keychain.h"
#include "session/CUtilDeviceProfile.h"
#include "session/VCardStanzaHandler.h"
#include "session/XmppVCardInfo.h"
#include "session/ZRUUID.h"

namespace qv {
namespace {

// These strings are the names under which values outlive a launch. Changing one makes the value
// already stored under it look absent, so load() falls back to the default.
constexpr std::string_view kIdKey = "qvrn.id";
constexpr std::string_view kDisabledAdPartnersKey = "banner.ad.disabled.list";
constexpr std::string_view kImportedKey = "dta.impotr.ed";
constexpr std::string_view kKeepAliveKey = "keep.alive";
constexpr std::string_view kPushTokenKey = "push.token";
// Holds the full client ID for which the push token was stored; load() takes the token only when
// this still matches.
constexpr std::string_view kPushTokenForKey = "push.token.for";
constexpr std::string_view kRegularPushTokenKey = "push.token.regular";
constexpr std::string_view kPaidSubActiveKey = "paid.sub.active";
constexpr std::string_view kTaglineKey = "tagline";
constexpr std::string_view kPinCodeKey = "pn.pn.cd";  // the keychain item's account; once a suite key
constexpr std::string_view kAskPinIntervalKey = "pn.sk.pn.ntrvl";
constexpr std::string_view kResignActiveKey = "app.resign.active.timestamp";
constexpr std::string_view kBlacklistKey = "blacklist";
constexpr std::string_view kForwardingNumberKey = "fwd_number";
constexpr std::string_view kChatDataKey = "cht_dt";
constexpr std::string_view kInstallDateKey = "InstallDate";
constexpr std::string_view kReviewDismissedKey = "ReviewDismissedDate";
constexpr std::string_view kReviewDelayedKey = "ReviewDelayedDate";
constexpr std::string_view kInviteShownKey = "InviteFriendsDialogShownDate";
constexpr std::string_view kCallCountKey = "call_count";
constexpr std::string_view kSecretsKey = "scrt.sttngs";
constexpr std::string_view kShowDeckSecret = "showDeck";

// One row per tone: the suite key and the sound used when nothing is stored or when setTone is
// given none.
struct ToneEntry {
    VormelianState::Tone tone;
    std::string_view key;
    std::string_view whenAbsent;
};

constexpr ToneEntry kTones[] = {
    {VormelianState::Tone::incomingTextSound, "snd.in.msg", "ding"},
    {VormelianState::Tone::outgoingTextSound, "snd.out.msg", "dong"},
    {VormelianState::Tone::ringtone, "snd.ring", "elation"},
    {VormelianState::Tone::callOverTone, "snd.ovr.call", "flicklighter"},
};

// setTone uses the enum value as an index into kTones, so row i must describe tone i. The check on
// the count catches a row left out at the end, which the loop cannot see.
constexpr bool tonesInOrder() {
    for (std::size_t i = 0; i < std::size(kTones); ++i) {
        if (static_cast<std::size_t>(kTones[i].tone) != i) return false;
    }
    return std::size(kTones) == 4;
}
static_assert(tonesInOrder(), "kTones lists the tones in the order of VormelianState::Tone");

// A stored value of another type counts as no date, just like a missing one.
std::optional<platform::Value::Date> dateOf(const std::optional<platform::Value>& stored) {
    const auto* date = stored ? stored->asDate() : nullptr;
    return date ? std::optional(*date) : std::nullopt;
}

double secondsSince1970(platform::Value::Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}
constexpr std::string_view kSummaryOnlyKey = "ntf.msg.txt";
constexpr std::string_view kPreviousVersionKey = "prv.vsr";
constexpr std::string_view kOnboardingSpecialDeckKey = "OnboardingSpecialDeck";
constexpr std::string_view kDismissedDecksKey = "chd.decks";

struct FlagEntry {
    VormelianState::Flag flag;
    std::string_view key;
    // The switch's own value when the key is missing, not the stored one: `inverted` is not
    // applied to it.
    bool whenAbsent;
    bool inverted;  // the key holds the negation
    bool live;      // read from the suite at each access
};

// In the first row the key means "disabled": a missing key gives on, a stored true gives off and a
// stored false gives on.
constexpr FlagEntry kFlags[] = {
    {VormelianState::Flag::incomingMessageVibrateInFg, "ntf.vbr.dsbl", true, true, false},
    {VormelianState::Flag::disableAutocorrect, "aut.corr.", false, false, false},
    {VormelianState::Flag::mmsPickerAllowEdit, "mms.pk.ll.dt", false, false, false},
    {VormelianState::Flag::mmsSaveToCameraRoll, "mms.at.to.cr", false, false, false},
    {VormelianState::Flag::useCustomVMGreeting, "vm.uc", false, false, false},
    {VormelianState::Flag::useMessageToasters, "msg.local.toasters", true, false, false},
    {VormelianState::Flag::usePinLock, "pn.s.pn.lck", false, false, false},
    {VormelianState::Flag::usePinBiometrics, "pn.s.pn.bio", false, false, false},
    {VormelianState::Flag::voicemailEmailSettingsShadow, "VoicemailEmailSettingsShadow", true, false, false},
    {VormelianState::Flag::isSystemMessagesFixed, "msg.system.fixed", false, false, false},
    {VormelianState::Flag::stopStickerButtonHighlighting, "stp.stckr.hlgt3", false, false, false},
    {VormelianState::Flag::isPushAlertHidden, "push.alert.ui.disabled", false, false, true},
    {VormelianState::Flag::ageConfirmationEventLogged, "AgeEventLogged", false, false, true},
};

// entryOf indexes kFlags by the enum value without a bounds check, so a new flag needs its row at
// the same position. This check makes a wrong order fail to compile.
constexpr bool flagsInOrder() {
    for (std::size_t i = 0; i < std::size(kFlags); ++i) {
        if (static_cast<std::size_t>(kFlags[i].flag) != i) return false;
    }
    return true;
}
static_assert(flagsInOrder(), "kFlags lists the switches in the order of VormelianState::Flag");

const FlagEntry& entryOf(VormelianState::Flag flag) { return kFlags[static_cast<std::size_t>(flag)]; }

constexpr std::string_view kCurrentTabKey = "currentTab";

// Gives an empty Value for none, the form in which a missing text is both stored and reported to
// observers.
platform::Value textOrNull(const std::optional<std::string>& text) {
    return text ? platform::Value(*text) : platform::Value();
}

}  // namespace

VormelianState::VormelianState(Parts parts)
    : center_(parts.runtime.notificationCenter),
      clock_(parts.runtime.clock),
      keychain_(parts.keychain),
      suite_(parts.appUserDefaults),
      standard_(parts.standardUserDefaults),
      appGroupURL_(std::move(parts.appGroupURL)),
      identifierForVendor_(std::move(parts.identifierForVendor)),
      appVersion_(std::move(parts.appVersion)),
      observer_(parts.runtime) {
    // A card update refreshes two settings. If the notification holds no card, or none can be made
    // from it, both stay as they are.
    observer_.addObservers({VCardStanzaHandler::kVCardUpdatedNotification}, [this](const platform::Notification& note) {
        const platform::Value* coded = note.userInfo.find(VCardStanzaHandler::kVCardInfoKey);
        auto info = coded ? XmppVCardInfo::fromArchive(*coded) : nullptr;
        if (!info) return;
        // An empty number leaves the cached one in place. Only the member changes here;
        // setCachedCallForwardingNumber is what also writes the suite.
        if (!info->forwardingNumber().empty()) cachedCallForwardingNumber_ = info->forwardingNumber();
        setPaidSubActive(info->paidSubActive());
    });
    load();
}

VormelianState& VormelianState::instance() {
    // Built on the first call by a lambda that runs once; C++ makes this initialisation of a local
    // static safe against concurrent first calls.
    static VormelianState state([] {
        auto& container = AppGroupContainer::shared();
        // The keychain sits beside the container, in a folder of the app's own.
        const auto folder = container.containerURL().value_or(AppGroupContainer::defaultFolder());
        // For a container folder named "group" this is "group-private/Keychain" next to it. The
        // keychain is static because the state keeps a pointer to it; finished before the state,
        // it is also destroyed after it.
        static platform::Keychain keychain(folder.parent_path() / (folder.filename().string() + "-private") / "Keychain");
        return Parts{platform::Runtime::shared(),
                     container.appUserDefaults(),
                     container.standardUserDefaults(),
                     container.containerURL(),
                     CUtilDeviceProfile::shared().cachedIdentifierForVendor(),
                     CUtilAppInfo::appVersion(),
                     &keychain};
    }());
    return state;
}

// Fills the members from the suite, and on the way writes what must exist from now on: the ID and
// the install date. The order matters at the start, since the push token is checked against the
// client ID built from the ID.
void VormelianState::load() {
    std::optional<std::string> id;
    // Until the suite carries this mark, a non-empty ID in the standard defaults wins over the
    // suite's own and is copied there.
    if (!suite_.boolForKey(kImportedKey)) {
        auto old = standard_.stringForKey(kIdKey);
        if (old && !old->empty()) {
            id = std::move(old);
            store(kIdKey, platform::Value(*id));
        }
    }
    if (!id) id = suite_.stringForKey(kIdKey);
    // An empty stored ID is treated as a missing one: a new ID is made and stored, so the next
    // launch finds the same one.
    if (!id || id->empty()) {
        id = newIdentifier();
        store(kIdKey, platform::Value(*id));
    }
    vormelianId_ = std::move(*id);
    makeFullClientID();

    // A stored value that is no number of seconds a connection can count in (not a number,
    // infinite, beyond 64 bits) is damaged and loads as none would.
    double keepAlive = suite_.doubleForKey(kKeepAliveKey);
    // NaN fails the first comparison and infinity the second, so both give the default. A number
    // below the minimum also becomes the default here, whereas setKeepAliveInterval raises it to
    // the minimum.
    keepAliveInterval_ = keepAlive >= kMinimumKeepAlive && keepAlive < 0x1p63 ? keepAlive : kDefaultKeepAlive;

    // A token belongs to the client it was stored for. If the vendor identifier or the ID has
    // changed since, the comparison fails and the token stays unset.
    if (suite_.stringForKey(kPushTokenForKey) == fullClientID_) pushToken_ = suite_.stringForKey(kPushTokenKey);
    regularPushToken_ = suite_.stringForKey(kRegularPushTokenKey);
    serverProxyString_.reset();
    paidSubActive_ = suite_.boolForKey(kPaidSubActiveKey);
    for (const ToneEntry& entry : kTones) {
        tones_[static_cast<std::size_t>(entry.tone)] = suite_.stringForKey(entry.key).value_or(std::string(entry.whenAbsent));
    }
    taglineSms_ = suite_.stringForKey(kTaglineKey).value_or("");
    loadPinCode();
    askPinInterval_ = suite_.integerForKey(kAskPinIntervalKey);
    appResignActiveTimestamp_ = suite_.doubleForKey(kResignActiveKey);
    // Entries that are not text are passed over; the rest of the list still loads.
    if (const auto stored = suite_.objectForKey(kBlacklistKey); stored && stored->asArray()) {
        for (const auto& entry : *stored->asArray())
            if (const auto* number = entry.asText()) blacklistedStrings_.insert(*number);
    }
    cachedCallForwardingNumber_ = suite_.stringForKey(kForwardingNumberKey).value_or("");
    if (const auto stored = suite_.objectForKey(kChatDataKey); stored && stored->asMap()) cachedChatData_ = *stored->asMap();
    // The date is written at the first launch that finds none and read back afterwards, so later
    // launches do not move it.
    if (auto installed = dateOf(suite_.objectForKey(kInstallDateKey))) {
        firstInstallDate_ = *installed;
    } else {
        firstInstallDate_ = clock_.wallNow();
        store(kInstallDateKey, platform::Value(firstInstallDate_));
    }
    reviewDismissedDate_ = dateOf(suite_.objectForKey(kReviewDismissedKey));
    reviewDelayedDate_ = dateOf(suite_.objectForKey(kReviewDelayedKey));
    inviteFriendsDialogLastShownDate_ = dateOf(suite_.objectForKey(kInviteShownKey));
    callCount_ = suite_.integerForKey(kCallCountKey);
    // Only the settings: the forced deck is set when a setting is applied, not at launch.
    if (const auto stored = suite_.objectForKey(kSecretsKey); stored && stored->asMap()) {
        // A setting whose value is not text is left out and does not spoil the others.
        for (const auto& [key, value] : *stored->asMap())
            if (const auto* text = value.asText()) secretSettings_[key] = *text;
    }
    showOnlyNotificationMessageSummary_ = suite_.boolForKey(kSummaryOnlyKey);
    previousVersion_ = suite_.stringForKey(kPreviousVersionKey);
    notificationContentMode_ = integerValue(StoredKey::notificationPrivacyMode, suite_);
    onboardingSpecialDeck_ = suite_.integerForKey(kOnboardingSpecialDeckKey);
    currentTab_ = suite_.integerForKey(kCurrentTabKey);
    for (const FlagEntry& entry : kFlags) {
        // Live flags get no cached copy, so flag() sees what the suite holds at that moment even
        // if something else wrote it.
        if (entry.live) continue;
        const auto stored = suite_.objectForKey(entry.key);
        // Comparing with `inverted` undoes the negation: for "ntf.vbr.dsbl" a stored true gives
        // true != true, so vibration is off.
        flags_[entry.flag] = stored ? stored->boolOr(false) != entry.inverted : entry.whenAbsent;
    }
}

// Moves a passcode left in the suite into the keychain and then reads it from there. Once the
// suite key is gone, later loads skip the move.
void VormelianState::loadPinCode() {
    const auto old = suite_.stringForKey(kPinCodeKey);
    if (!keychain_) {
        // Nowhere safe to move an old passcode to: it stays where it is rather than be lost.
        pinCode_ = old && !old->empty() ? old : std::nullopt;
        return;
    }
    // Tests for any object rather than for text, so that an empty or non-text value is removed
    // from the suite as well.
    if (suite_.objectForKey(kPinCodeKey)) {
        // Written to the keychain before it leaves the suite: if the app stops between the two
        // steps, the code is still in the suite and the next load repeats the move. A code found
        // in the suite replaces the one in the keychain.
        if (old && !old->empty()) keychain_->setString(*old, kPinCodeKey);
        suite_.removeObjectForKey(kPinCodeKey);
        suite_.synchronize();
    }
    pinCode_ = keychain_->stringForAccount(kPinCodeKey);
}

void VormelianState::setPinCode(const std::optional<std::string>& code) {
    if (code == pinCode_) return;
    pinCode_ = code;
    // With no keychain the new code lives only in memory; it is not written to the suite instead.
    if (!keychain_) return;
    if (code) {
        keychain_->setString(code, kPinCodeKey);
    } else {
        keychain_->removeAccount(kPinCodeKey);
    }
}

void VormelianState::setTone(Tone which, const std::optional<std::string>& sound) {
    const ToneEntry& entry = kTones[static_cast<std::size_t>(which)];
    // None selects the default sound, which is then stored by name, so the key is present
    // afterwards. For the ringtone that is "elation".
    tones_[static_cast<std::size_t>(which)] = sound.value_or(std::string(entry.whenAbsent));
    store(entry.key, platform::Value(tones_[static_cast<std::size_t>(which)]));
}

void VormelianState::setTaglineSms(const std::string& tagline) {
    taglineSms_ = tagline;
    store(kTaglineKey, platform::Value(tagline));
}

// Stores and reports even when the value is unchanged, so observers may be told of equal old and
// new values.
void VormelianState::setAskPinInterval(int64_t seconds) {
    const int64_t old = askPinInterval_;
    askPinInterval_ = seconds;
    store(kAskPinIntervalKey, platform::Value(seconds));
    if (hasPropertyObservers()) didChange("askPinInterval", platform::Value(old), platform::Value(seconds));
}

void VormelianState::setAppResignActiveTimestamp(double seconds) {
    appResignActiveTimestamp_ = seconds;
    store(kResignActiveKey, platform::Value(seconds));
}

// None and an empty set have the same effect: an empty array is stored and the key is not removed.
void VormelianState::setBlacklistedStrings(const std::optional<std::set<std::string>>& numbers) {
    blacklistedStrings_ = numbers.value_or(std::set<std::string>());
    platform::Value::Array array(blacklistedStrings_.begin(), blacklistedStrings_.end());
    store(kBlacklistKey, platform::Value(std::move(array)));
}

void VormelianState::setCachedCallForwardingNumber(const std::string& number) {
    cachedCallForwardingNumber_ = number;
    store(kForwardingNumberKey, platform::Value(number));
}

void VormelianState::setCachedChatData(platform::Value::Map drafts) {
    cachedChatData_ = std::move(drafts);
    // Stores a copy of the member, because `drafts` has already been moved from.
    store(kChatDataKey, platform::Value(cachedChatData_));
}

// The shared setter of the optional dates; `field` is the member to change. None removes the key,
// so that the next load finds no date.
void VormelianState::storeDate(std::string_view key, std::optional<Date>& field, const std::optional<Date>& date) {
    field = date;
    if (date) {
        store(key, platform::Value(*date));
    } else {
        suite_.removeObjectForKey(key);
        suite_.synchronize();
    }
}

void VormelianState::setReviewDismissedDate(const std::optional<Date>& date) {
    storeDate(kReviewDismissedKey, reviewDismissedDate_, date);
}

void VormelianState::setReviewDelayedDate(const std::optional<Date>& date) { storeDate(kReviewDelayedKey, reviewDelayedDate_, date); }

void VormelianState::setInviteFriendsDialogLastShownDate(const std::optional<Date>& date) {
    storeDate(kInviteShownKey, inviteFriendsDialogLastShownDate_, date);
}

void VormelianState::setCallCount(int64_t count) {
    callCount_ = count;
    store(kCallCountKey, platform::Value(count));
}

void VormelianState::setPreviouslyEnteredNumber(const std::optional<std::string>& number) {
    previouslyEnteredNumber_ = number;
    // The number is also kept with the time of entry, in memory only. Setting none clears the
    // current number but leaves this pair, from which usePreviouslyEnteredNumber can restore it.
    if (number) previouslyEnteredNumberEntry_.emplace(secondsSince1970(clock_.wallNow()), *number);
}

bool VormelianState::usePreviouslyEnteredNumber() {
    if (!previouslyEnteredNumberEntry_) return false;
    const double age = secondsSince1970(clock_.wallNow()) - previouslyEnteredNumberEntry_->first;
    // The age must be strictly below the lifetime; at exactly that age the pair is dropped, and
    // later calls return false until a number is entered again.
    if (age < kPreviouslyEnteredNumberLifetime) {
        previouslyEnteredNumber_ = previouslyEnteredNumberEntry_->second;
        return true;
    }
    previouslyEnteredNumberEntry_.reset();
    return false;
}

// The English text doubles as the key into the string table. A mode other than 0, 1 or 2 is looked
// up as "Unknown".
std::string VormelianState::stringForNotificationContentMode(int64_t mode) {
    const char* text = "Unknown";
    switch (mode) {
    case 0: text = "All"; break;
    case 1: text = "Contact Name Only"; break;
    case 2: text = "Anonymous"; break;
    default: break;
    }
    return StringTable::main().localizedString(text);
}

void VormelianState::setSecretSetting(std::string key, std::string value) {
    secretSettings_[std::move(key)] = std::move(value);
    storeSecrets();
    // Runs after the map has changed, since the onboarding override is derived from it.
    parseSecrets();
}

// Reads one change from a URL's query: "?showDeck=7" sets the value and "?showDeck" asks for its
// removal. "?showDeck=", "?=7" and "?a=b=c" give none. The query is not split at "&" and nothing
// is unescaped, so "?a=1&b" sets a to "1&b".
std::optional<VormelianState::SecretChange> VormelianState::secretFromURL(std::string_view url) {
    const auto mark = url.find('?');
    if (mark == std::string_view::npos) return std::nullopt;
    std::string_view query = url.substr(mark + 1);
    // Cuts off the fragment. Without a "#" find returns npos, and substr then keeps the whole
    // query.
    query = query.substr(0, query.find('#'));
    const auto equals = query.find('=');
    if (equals == std::string_view::npos) {
        if (query.empty()) return std::nullopt;
        return SecretChange{std::string(query), std::nullopt};
    }
    const auto key = query.substr(0, equals);
    const auto value = query.substr(equals + 1);
    if (key.empty() || value.empty() || value.find('=') != std::string_view::npos) return std::nullopt;
    return SecretChange{std::string(key), std::string(value)};
}

bool VormelianState::addSecretFromURL(std::string_view url) {
    auto change = secretFromURL(url);
    if (change) {
        if (change->value) {
            secretSettings_[change->key] = *change->value;
        } else {
            secretSettings_.erase(change->key);
        }
        // Sent while the map is already new but before it is stored and before the override
        // follows; the empty values mean that an observer learns only that something changed.
        if (hasPropertyObservers()) didChange("secretSettings", {}, {});
    }
    // Storing and parsing also run for a URL that holds no change; the return value alone tells
    // the two cases apart.
    storeSecrets();
    parseSecrets();
    return change.has_value();
}

void VormelianState::storeSecrets() {
    platform::Value::Map map;
    // The whole map is written anew each time, which is how an erased setting disappears from the
    // suite.
    for (const auto& [key, value] : secretSettings_) map.emplace(key, platform::Value(value));
    store(kSecretsKey, platform::Value(std::move(map)));
}

void VormelianState::parseSecrets() {
    // The proxy label is never taken from the settings: each parse leaves it none.
    if (serverProxyString_) {
        // Cleared before observers are told, so one that reads the property back through
        // valueForKey gets the new state.
        auto old = std::exchange(serverProxyString_, std::nullopt);
        if (hasPropertyObservers()) didChange("serverProxyString", textOrNull(old), {});
    }
    parseOnBoardingDeckSecret();
}

void VormelianState::parseOnBoardingDeckSecret() {
    const auto it = secretSettings_.find(kShowDeckSecret);
    std::optional<std::string> deck = it == secretSettings_.end() ? std::nullopt : std::optional(it->second);
    // The parse runs after each change to any secret, so an unchanged deck must end here or
    // observers would hear of changes that did not happen.
    if (deck == onboardingOverrideID_) return;
    auto old = std::exchange(onboardingOverrideID_, std::move(deck));
    if (hasPropertyObservers()) didChange("onboardingOverrideID", textOrNull(old), textOrNull(onboardingOverrideID_));
}

bool VormelianState::flag(Flag which) const {
    const FlagEntry& entry = entryOf(which);
    if (entry.live) {
        const auto stored = suite_.objectForKey(entry.key);
        return stored ? stored->boolOr(false) != entry.inverted : entry.whenAbsent;
    }
    auto it = flags_.find(which);
    // A flag with no cached value yet answers with its default.
    return it == flags_.end() ? entry.whenAbsent : it->second;
}

void VormelianState::setFlag(Flag which, bool on) {
    const FlagEntry& entry = entryOf(which);
    // Read before anything is written: for a live flag the suite holds the old value, and store()
    // below replaces it.
    const bool old = flag(which);
    if (!entry.live) flags_[which] = on;
    // The same comparison as when reading, so the two cancel out: vibration turned on is stored as
    // false under "ntf.vbr.dsbl" and reads back as on.
    store(entry.key, platform::Value(on != entry.inverted));
    // The passcode settings screen follows the lock's switch.
    if (which == Flag::usePinLock && hasPropertyObservers()) didChange("usePinLock", platform::Value(old), platform::Value(on));
}

void VormelianState::setCurrentTab(int64_t tab) {
    currentTab_ = tab;
    store(kCurrentTabKey, platform::Value(tab));
}

std::string VormelianState::newIdentifier() {
    // If the UUID yields no text the result is empty, which load() treats as missing when it meets
    // it in the suite.
    return ZRUUID::init().serialize().value_or(std::string());
}

// Joins vendor identifier and ID with a bar; without a vendor identifier the result starts with
// the bar. It must run again whenever vormelianId_ changes, as load() and resetVormelianId() do.
void VormelianState::makeFullClientID() { fullClientID_ = identifierForVendor_.value_or("") + "|" + vormelianId_; }

// The common write path: synchronize follows each write, so callers need not do it themselves.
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
    // Compared after raising to the minimum, so a second request below the minimum changes nothing
    // and tells no one.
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
    // Written without its own synchronize, because the store() right after it flushes both keys.
    // Token and owner change together; clearing the token also empties the owner.
    suite_.setObject(textOrNull(pushToken_), kPushTokenKey);
    store(kPushTokenForKey, pushToken_ ? platform::Value(fullClientID_) : platform::Value());
    if (hasPropertyObservers()) didChange("pushToken", textOrNull(old), textOrNull(pushToken_));
}

const std::optional<std::string>& VormelianState::regularPushToken() {
    // While the member is none or empty the suite is asked again at each call, so a token that
    // arrives there after load() is still picked up.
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

// Only the suite changes. previousVersion_ keeps what load() read, so the rest of this run can
// still compare with the earlier version; the next load sees this one.
void VormelianState::updatePreviousVersion() { store(kPreviousVersionKey, platform::Value(appVersion_)); }

void VormelianState::setOnboardingSpecialDeck(int64_t deck) {
    // An unchanged deck posts nothing. On a change the member and the suite are already new when
    // the notification goes out, so observers can read either.
    if (deck == onboardingSpecialDeck_) return;
    onboardingSpecialDeck_ = deck;
    store(kOnboardingSpecialDeckKey, platform::Value(deck));
    center_.post(kOnboardingSpecialDeckChangedNotification);
}

// Reads the suite at each call, with no copy in a member. A missing list gives an empty result,
// and entries that are not text are skipped.
std::vector<std::string> VormelianState::cachedDismissedDeckIDs() const {
    std::vector<std::string> decks;
    const auto stored = suite_.objectForKey(kDismissedDecksKey);
    const auto* entries = stored ? stored->asArray() : nullptr;
    if (!entries) return decks;
    for (const auto& entry : *entries)
        if (const auto* text = entry.asText()) decks.push_back(*text);
    return decks;
}

// Reads the list, appends and writes it back whole. Order is kept, an ID added twice appears
// twice, and entries that are not text are lost in the rewrite.
void VormelianState::addDismissedDeck(const std::string& deckID) {
    platform::Value::Array decks;
    for (auto& deck : cachedDismissedDeckIDs()) decks.emplace_back(std::move(deck));
    decks.emplace_back(deckID);
    store(kDismissedDecksKey, platform::Value(std::move(decks)));
}

void VormelianState::setNotificationContentMode(int64_t mode) {
    notificationContentMode_ = mode;
    // Goes through the same StoredKey entry that load() reads, rather than through a key of this
    // file.
    setIntegerValue(StoredKey::notificationPrivacyMode, mode, suite_);
}

std::optional<std::set<std::string>> VormelianState::disabledAdPartners() const {
    const auto stored = suite_.objectForKey(kDisabledAdPartnersKey);
    const auto* array = stored ? stored->asArray() : nullptr;
    // None means that no list was ever stored or that it was removed; a stored empty list gives an
    // empty set. Callers can tell the two apart.
    if (!array) return std::nullopt;
    std::set<std::string> partners;
    for (const auto& entry : *array) {
        if (const auto* text = entry.asText()) partners.insert(*text);
    }
    return partners;
}

void VormelianState::setDisabledAdPartners(const std::optional<std::set<std::string>>& partners) {
    // None removes the key instead of storing an empty array, which keeps the distinction that
    // disabledAdPartners() makes.
    if (!partners) {
        suite_.removeObjectForKey(kDisabledAdPartnersKey);
        suite_.synchronize();
        return;
    }
    platform::Value::Array array;
    for (const auto& partner : *partners) array.emplace_back(partner);
    store(kDisabledAdPartnersKey, platform::Value(std::move(array)));
}

// Serves property observers by name: the strings must match those passed to didChange. A name not
// listed here gives an empty Value.
platform::Value VormelianState::valueForKey(std::string_view keyPath) const {
    if (keyPath == "keepAliveInterval") return platform::Value(keepAliveInterval_);
    if (keyPath == "pushToken") return textOrNull(pushToken_);
    if (keyPath == "serverProxyString") return textOrNull(serverProxyString_);
    if (keyPath == "onboardingOverrideID") return textOrNull(onboardingOverrideID_);
    return {};
}

}  // namespace qv
