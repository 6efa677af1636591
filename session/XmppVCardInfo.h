#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "session/XmppGeoInfo.h"
#include "session/ZRStanza.h"

namespace qv {

class ServerSettings;

// One subscription entry of the profile ("sub" in "subs"). A plain value.
struct XmppSubscriptionInfo {
    std::string subscriptionID;  // "id"
    std::string groupID;         // "g"
    bool isPurchasable = false;  // "sp" exactly "true"

    bool isEqualToSubscriptionInfo(const XmppSubscriptionInfo& other) const {
        return subscriptionID == other.subscriptionID && groupID == other.groupID && isPurchasable == other.isPurchasable;
    }
};

// The user's profile as the service sends it in the "sip-vCard" element, read from the
// element's attributes; the element itself is kept as `rawStanza` and is what gets archived.
// Immutable once made, so any thread may read it.
class XmppVCardInfo {
public:
    // Where calls to the user's number go.
    enum class ForwardingDestination { none = 0, voicemail = 1, number = 2 };
    using Date = std::chrono::system_clock::time_point;

    // Reads the members from the element's attributes. A null element reads as an empty one.
    // `now` (the system clock's when none) dates the birthday of a profile without a "dob".
    static std::shared_ptr<const XmppVCardInfo> initWithStanza(std::shared_ptr<const ZRStanza> stanza,
                                                               std::optional<Date> now = std::nullopt);

    const std::shared_ptr<const ZRStanza>& rawStanza() const { return rawStanza_; }

    // "qvrnguid": the user's own service user id; empty when missing.
    const std::string& guidString() const { return guidString_; }
    // "did": the user's own number; empty when missing.
    const std::string& phoneNumber() const { return phoneNumber_; }
    // "hr" and "hn": banner and interstitial ads, native ads; true unless "false".
    bool hasRegularAds() const { return hasRegularAds_; }
    bool hasNativeAds() const { return hasNativeAds_; }
    bool hasAnyAds() const { return hasNativeAds_ || hasRegularAds_; }
    // "eea": 0 not reported (missing or empty), 1 in the EEA ("true"), 2 outside it.
    int64_t eeaStatus() const { return eeaStatus_; }
    // "gdpr-string" when not empty.
    const std::optional<std::string>& gdprConsentString() const { return gdprConsentString_; }
    // "orig-user-id-absent": the service lacks the Apple user id the account was created with.
    bool needToUpdate3dPartyUserId() const { return needToUpdate3dPartyUserId_; }
    // "paid-sub-active": the paid plan is active.
    bool paidSubActive() const { return paidSubActive_; }
    const std::string& firstName() const { return firstName_; }    // "fn"
    const std::string& lastName() const { return lastName_; }      // "ln"
    const std::string& email() const { return email_; }            // "email-m"
    int64_t ageInt() const { return ageInt_; }                     // "age"
    int64_t gender() const { return gender_; }                     // "g": "m" 1, "f" 2, else 0
    // "dob", a "yyyy-MM-dd" Gregorian date, at the start of that day (UTC). Without a valid one,
    // or one the clock cannot hold (before 22 September 1677 or after 11 April 2262), the start
    // of today `ageInt` years back (29 February of a common year becomes 1 March); when that
    // year cannot be written or the clock cannot hold it, the current instant.
    Date birthday() const { return birthday_; }
    ForwardingDestination forwardingDestination() const { return forwardingDestination_; }  // "call-fwd"
    const std::string& forwardingNumber() const { return forwardingNumber_; }
    int64_t burnBalance() const { return burnBalance_; }      // "brn"
    bool isMainActive() const { return isMainActive_; }        // "main-validated"
    bool isOutboundSelected() const { return isOutboundSelected_; }  // "otb_selected"
    bool hasFreeBurns() const { return hasFreeBurns_; }        // "brn-free"
    const std::string& ageString() const { return ageString_; }                   // "age" as sent
    const std::string& offerWallURLString() const { return offerWallURLString_; }  // "frw-tml"
    // "geo-string" when not empty.
    const std::optional<XmppGeoInfo>& geoInfo() const { return geoInfo_; }
    // Whether the first subscription of the purchase group is not purchasable (bought).
    bool isSubsGroupIdActive(const std::optional<std::string>& groupID) const;
    // The paid plan and the unlimited-calls plan: the subscription groups the service's
    // settings name ("vormelianPlusGroupID", "unlimitedCallsGroupID"). A missing profile has
    // neither (`record && record->isVormelianPlusActive(settings)`).
    bool isVormelianPlusActive(const ServerSettings& settings) const;
    bool isUnlimitedCallsActive(const ServerSettings& settings) const;
    // The entries of the last "subs" child; none without one.
    const std::optional<std::vector<XmppSubscriptionInfo>>& subInfos() const { return subInfos_; }

    // Whether a pushed profile says nothing new: every field above agrees (texts exactly, a
    // missing consent string on both sides agrees, subscription lists entry by entry, a missing
    // list counting as empty). The raw element, the age text, the offer wall and the geography
    // take no part.
    bool isEqualToVCardInfo(const XmppVCardInfo& other) const;

    // The signed-in user's profile: the shared session hub's account's; none without either.
    static std::shared_ptr<const XmppVCardInfo> currentVCardInfo();

    // Coded form: {"$class": "XmppVCardInfo", "stanza": the coded element}.
    platform::Value archive() const;
    // Rebuilds the profile from the coded element; when "stanza" holds no readable element,
    // from an empty element named "Bogus". None when the value is no coded XmppVCardInfo.
    static std::shared_ptr<const XmppVCardInfo> fromArchive(const platform::Value& coded,
                                                            std::optional<Date> now = std::nullopt);

private:
    std::shared_ptr<const ZRStanza> rawStanza_;
    std::string guidString_;
    std::string phoneNumber_;
    bool hasRegularAds_ = true;
    bool hasNativeAds_ = true;
    int64_t eeaStatus_ = 0;
    std::optional<std::string> gdprConsentString_;
    bool needToUpdate3dPartyUserId_ = false;
    bool paidSubActive_ = false;
    std::string firstName_;
    std::string lastName_;
    std::string email_;
    int64_t ageInt_ = 0;
    int64_t gender_ = 0;
    Date birthday_{};
    ForwardingDestination forwardingDestination_ = ForwardingDestination::none;
    std::string forwardingNumber_;
    int64_t burnBalance_ = 0;
    bool isMainActive_ = true;
    bool isOutboundSelected_ = true;
    bool hasFreeBurns_ = false;
    std::optional<std::vector<XmppSubscriptionInfo>> subInfos_;
    std::string ageString_;
    std::string offerWallURLString_;
    std::optional<XmppGeoInfo> geoInfo_;
};

}  // namespace qv
