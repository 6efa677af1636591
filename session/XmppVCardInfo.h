#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Value.h"
#include "session/ZRStanza.h"

namespace qv {

// The user's profile as the service sends it in the "sip-vCard" element, read from the
// element's attributes; the element itself is kept as `rawStanza` and is what gets archived.
// Immutable once made, so any thread may read it.
class XmppVCardInfo {
public:
    // Reads the members from the element's attributes. A null element reads as an empty one.
    static std::shared_ptr<const XmppVCardInfo> initWithStanza(std::shared_ptr<const ZRStanza> stanza);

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

    // Coded form: {"$class": "XmppVCardInfo", "stanza": the coded element}.
    platform::Value archive() const;
    // Rebuilds the profile from the coded element; when "stanza" holds no readable element,
    // from an empty element named "Bogus". None when the value is no coded XmppVCardInfo.
    static std::shared_ptr<const XmppVCardInfo> fromArchive(const platform::Value& coded);

private:
    std::shared_ptr<const ZRStanza> rawStanza_;
    std::string guidString_;
    std::string phoneNumber_;
    bool hasRegularAds_ = true;
    bool hasNativeAds_ = true;
    int64_t eeaStatus_ = 0;
    std::optional<std::string> gdprConsentString_;
    bool needToUpdate3dPartyUserId_ = false;
};

}  // namespace qv
