/*
 * Reads a profile element's attributes and "subs" children into one immutable record, and archives
 * and rebuilds that record. initWithStanza does the reading: it fills a fresh object through the
 * small text parsers above it, then stores the element itself. The archive holds just that
 * element, so fromArchive goes through the same reading again and derived values, such as a
 * birthday counted back from an age, are computed anew. The plan queries look up a group id from
 * the server settings in the subscription list gathered here.
 */
#include "session/XmppVCardInfo.h"

#include <string_view>

#include "platform/KeyedArchive.h"
#include "session/ChatUniverse.h"
#include "session/ServerSettings.h"

namespace qv {
namespace {

// "true" and "false" set the flag; anything else, or no attribute, keeps the default.
bool flagAttribute(const ZRStanza& stanza, std::string_view name, bool fallback) {
    // The match is exact, case included: "TRUE", "1" or "yes" leaves the caller's default
    // standing.
    const std::string* value = stanza.attributes().find(name);
    if (value && *value == "true") return true;
    if (value && *value == "false") return false;
    return fallback;
}

// The platform's Boolean reading of a text: leading blanks, a sign and zeros skipped, then
// true for Y, y, T, t or a digit 1 to 9.
bool textBoolValue(std::string_view text) {
    // The three skips run in this order and once each: " 007" passes the blank and both zeros and
    // stops at '7', so it is true, while "+ 1" stops at the blank after the sign and is false.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    // Empty text, "0" and "-" all end here; without this return the next line would read past the
    // end.
    if (i == text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// The first and last days whose start the clock can hold: it counts nanoseconds, so it reaches
// only from 21 September 1677 to 11 April 2262.
constexpr std::chrono::days kFirstDay = std::chrono::ceil<std::chrono::days>(XmppVCardInfo::Date::duration::min());
// Both bounds round inwards, up for the first day and down for the last, so the midnight of either
// one still fits the clock.
constexpr std::chrono::days kLastDay = std::chrono::floor<std::chrono::days>(XmppVCardInfo::Date::duration::max());

// The start of `day` as a date of the clock; none when the clock cannot hold it.
std::optional<XmppVCardInfo::Date> onTheClock(std::chrono::sys_days day) {
    // The range is compared in whole days because converting a day such as 1 January 9999 to
    // nanoseconds would already overflow.
    if (day.time_since_epoch() < kFirstDay || day.time_since_epoch() > kLastDay) return std::nullopt;
    return XmppVCardInfo::Date(day);
}

// The start (UTC) of a Gregorian date written "yyyy-MM-dd"; none for any other text or a day
// the month does not have.
std::optional<XmppVCardInfo::Date> calendarDate(std::string_view text) {
    // The length is tested first, which makes every fixed index below valid. "1990-5-23" has nine
    // characters and is refused here.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // Digits only, so a sign or blank inside a field cannot reach the conversion below.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    auto number = [&](std::size_t from, std::size_t length) {
        int value = 0;
        for (std::size_t i = from; i < from + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const std::chrono::year_month_day day{std::chrono::year(number(0, 4)),
                                          std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                          std::chrono::day(static_cast<unsigned>(number(8, 2)))};
    // Building the date checks nothing, and converting 1990-02-30 would quietly give 2 March. This
    // test is what refuses it.
    if (!day.ok()) return std::nullopt;
    return onTheClock(std::chrono::sys_days(day));
}

// The start of today (UTC) `age` years back; `now` itself when that year cannot be written or
// its day is beyond the clock.
XmppVCardInfo::Date birthdayFromAge(int64_t age, XmppVCardInfo::Date now) {
    const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(now)};
    const int64_t thisYear = static_cast<int>(today.year());
    // Checked before subtracting, so that no age overflows the difference.
    if (age > thisYear - static_cast<int>(std::chrono::year::min()) ||
        age < thisYear - static_cast<int>(std::chrono::year::max()))
        return now;
    // The check above keeps the result within the calendar's years, so narrowing it to int below
    // loses nothing. A negative age counts forward: 2024 with age -3 gives 2027.
    const int64_t year = thisYear - age;
    // A day the month lacks that year (29 February) rolls on into the next month.
    return onTheClock(std::chrono::sys_days(std::chrono::year(static_cast<int>(year)) / today.month() / today.day()))
        .value_or(now);
}

// Entries keep the element's order, which matters twice: the first entry of a group decides
// whether it is active, and equality compares the lists position by position.
std::vector<XmppSubscriptionInfo> readSubscriptions(const ZRStanza& subs) {
    std::vector<XmppSubscriptionInfo> entries;
    for (const auto& sub : subs.children()) {
        if (sub->name() != "sub") continue;
        const std::string* id = sub->attributes().find("id");
        const std::string* group = sub->attributes().find("g");
        // An entry lacking an id or a group is dropped whole, so no stored entry has an empty
        // group.
        if (!id || id->empty() || !group || group->empty()) continue;
        const std::string* purchasable = sub->attributes().find("sp");
        entries.push_back({*id, *group, purchasable && *purchasable == "true"});
    }
    return entries;
}

}  // namespace

std::shared_ptr<const XmppVCardInfo> XmppVCardInfo::currentVCardInfo() {
    auto account = ChatUniverse::sharedInstance()->account();
    return account ? account->vCardInfo() : nullptr;
}

// The search stops at the first match. With "world" purchasable first and bought second, the
// answer is false.
bool XmppVCardInfo::isSubsGroupIdActive(const std::optional<std::string>& groupID) const {
    if (!groupID || !subInfos_) return false;
    for (const auto& entry : *subInfos_)
        if (entry.groupID == *groupID) return !entry.isPurchasable;
    return false;
}

bool XmppVCardInfo::isEqualToVCardInfo(const XmppVCardInfo& other) const {
    auto sameSubscriptions = [&] {
        // A shared empty list stands in for a missing one, so both sides can be bound by reference
        // without copying.
        static const std::vector<XmppSubscriptionInfo> none;
        const auto& mine = subInfos_ ? *subInfos_ : none;
        const auto& theirs = other.subInfos_ ? *other.subInfos_ : none;
        if (mine.size() != theirs.size()) return false;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            if (!mine[i].isEqualToSubscriptionInfo(theirs[i])) return false;
        }
        return true;
    };
    // The birthday takes part, so two records read from the same element on different days can
    // differ when the date came from the age. The subscription lists are walked last, once all
    // else agrees.
    return hasRegularAds_ == other.hasRegularAds_ && hasNativeAds_ == other.hasNativeAds_ &&
           paidSubActive_ == other.paidSubActive_ && eeaStatus_ == other.eeaStatus_ &&
           hasFreeBurns_ == other.hasFreeBurns_ && isOutboundSelected_ == other.isOutboundSelected_ &&
           isMainActive_ == other.isMainActive_ && gender_ == other.gender_ && burnBalance_ == other.burnBalance_ &&
           ageInt_ == other.ageInt_ && forwardingDestination_ == other.forwardingDestination_ &&
           needToUpdate3dPartyUserId_ == other.needToUpdate3dPartyUserId_ && guidString_ == other.guidString_ &&
           phoneNumber_ == other.phoneNumber_ && firstName_ == other.firstName_ && lastName_ == other.lastName_ &&
           email_ == other.email_ && forwardingNumber_ == other.forwardingNumber_ && birthday_ == other.birthday_ &&
           gdprConsentString_ == other.gdprConsentString_ && sameSubscriptions();
}

bool XmppVCardInfo::isVormelianPlusActive(const ServerSettings& settings) const {
    return isSubsGroupIdActive(settings.vormelianPlusGroupID());
}

bool XmppVCardInfo::isUnlimitedCallsActive(const ServerSettings& settings) const {
    return isSubsGroupIdActive(settings.unlimitedCallsGroupID());
}

std::shared_ptr<const XmppVCardInfo> XmppVCardInfo::initWithStanza(std::shared_ptr<const ZRStanza> stanza,
                                                                   std::optional<Date> now) {
    if (!stanza) stanza = ZRStanza::initWithName("sip-vCard");
    auto info = std::make_shared<XmppVCardInfo>();
    // This reference points into the element, so the element must stay in place until all reading
    // is done.
    const ZRStanza::Attributes& attributes = stanza->attributes();
    auto text = [&](std::string_view name) {
        const std::string* value = attributes.find(name);
        return value ? *value : std::string();
    };
    info->guidString_ = text("qvrnguid");
    info->phoneNumber_ = text("did");
    info->hasNativeAds_ = flagAttribute(*stanza, "hn", true);
    info->hasRegularAds_ = flagAttribute(*stanza, "hr", true);
    if (std::string consent = text("gdpr-string"); !consent.empty()) info->gdprConsentString_ = consent;
    // Any non-empty text but "true" counts as 2, even "x" or "TRUE".
    if (std::string eea = text("eea"); !eea.empty()) info->eeaStatus_ = eea == "true" ? 1 : 2;
    info->needToUpdate3dPartyUserId_ = textBoolValue(text("orig-user-id-absent"));
    if (std::string paid = text("paid-sub-active"); !paid.empty()) info->paidSubActive_ = textBoolValue(paid);
    info->firstName_ = text("fn");
    info->lastName_ = text("ln");
    info->email_ = text("email-m");
    info->ageString_ = text("age");
    // Must be set before the birthday below, which counts back from it.
    info->ageInt_ = server_settings_values::integerValue(info->ageString_);
    info->offerWallURLString_ = text("frw-tml");
    if (std::string geo = text("geo-string"); !geo.empty()) info->geoInfo_ = XmppGeoInfo::initWithRawGeoInfo(geo);
    const std::string gender = text("g");
    info->gender_ = gender == "m" ? 1 : gender == "f" ? 2 : 0;
    // An impossible date is treated like a missing one: "1990-02-30" falls back to the age.
    const std::optional<Date> dateOfBirth = calendarDate(text("dob"));
    info->birthday_ = dateOfBirth ? *dateOfBirth
                                  : birthdayFromAge(info->ageInt_, now.value_or(std::chrono::system_clock::now()));
    const std::string forwarding = text("call-fwd");
    // Any other non-empty text is kept as the number as it stands; for "vm" or no text the number
    // stays empty.
    if (forwarding == "vm") {
        info->forwardingDestination_ = ForwardingDestination::voicemail;
    } else if (!forwarding.empty()) {
        info->forwardingDestination_ = ForwardingDestination::number;
        info->forwardingNumber_ = forwarding;
    }
    info->burnBalance_ = server_settings_values::integerValue(text("brn"));
    info->isMainActive_ = flagAttribute(*stanza, "main-validated", true);
    info->isOutboundSelected_ = flagAttribute(*stanza, "otb_selected", true);
    info->hasFreeBurns_ = flagAttribute(*stanza, "brn-free", false);
    for (const auto& child : stanza->children()) {
        // A later "subs" replaces an earlier one. One without usable entries leaves a present but
        // empty list.
        if (child->name() == "subs") info->subInfos_ = readSubscriptions(*child);
    }
    // Moved last, since this empties the local pointer the lines above read through.
    info->rawStanza_ = std::move(stanza);
    return info;
}

platform::Value XmppVCardInfo::archive() const {
    // Relies on the element being set, which initWithStanza ensures even when given none.
    return platform::KeyedArchive::object("XmppVCardInfo", {{"stanza", rawStanza_->archive()}});
}

std::shared_ptr<const XmppVCardInfo> XmppVCardInfo::fromArchive(const platform::Value& coded, std::optional<Date> now) {
    const std::string* className = platform::KeyedArchive::classOf(coded);
    if (!className || *className != "XmppVCardInfo") return nullptr;
    std::shared_ptr<ZRStanza> stanza;
    if (const platform::Value* stored = coded.find("stanza")) stanza = ZRStanza::fromArchive(*stored);
    // Substituted here because initWithStanza would name a missing element "sip-vCard" instead.
    if (!stanza) stanza = ZRStanza::initWithName("Bogus");
    return initWithStanza(std::move(stanza), now);
}

}  // namespace qv
