#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "session/QVRNStanzaHandler.h"
#include "session/ServiceNamespaces.h"
#include "session/ThirdPartyRegInfo.h"

namespace qv {

// The user's gender as the profile and the registration forms carry it.
enum class VCardGender : uint64_t { unknown = 0, male = 1, female = 2 };

// The main world's writer of the registration requests: sign-up and sign-in by e-mail, phone
// or provider account, verification codes, the device attestation, the profile, number search,
// taking and burning a number. Each request is one element in the account namespace
// (web address + "/rvsc-p"), sent as an IQ "set"; its completion gets the answer's first child
// (a result), the answer's "error" child (an error) or nothing (no child, or the IQ layer's
// time-out), once, on the main queue. The handler keeps nothing between requests and takes no
// stanzas of its own. Main queue only.
class XmppRegistrationStanzaHandler : public QVRNStanzaHandler {
public:
    using Completion = std::function<void(const std::shared_ptr<ZRStanza>& reply)>;
    using RevokeCompletion = std::function<void(bool success, const std::string& message)>;
    using Extras = std::map<std::string, std::string>;
    using Date = platform::Clock::WallTime;

    static constexpr const char* kRevokeFailedMessage =
        "Failed to burn the number, please try again later or contact support.";

    XmppRegistrationStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, const ServiceNamespaces& namespaces,
                                  const platform::Clock& clock)
        : QVRNStanzaHandler(std::move(stream)), namespaceURI_(namespaces.account()), clock_(clock) {}

    // `key` is "email" or "phone".
    void sendPregisterForEndpointString(const std::string& endpoint, const std::string& key, Completion completion);
    // Sends nothing (and never completes) when the endpoint or the key is empty.
    void sendAuthenticate(const std::string& endpoint, const std::string& key, Completion completion);
    void sendAuthenticateForThirdParty(ThirdPartyRegistrationProvider provider, const std::string& email,
                                       const std::string& userID, Completion completion);
    void sendResendValidationCode(Completion completion);
    void sendValidateCode(const std::string& code, Completion completion);
    // `qvrnId` and `os` enter only the checksum.
    void verifyClientIntegrityWithToken(const std::string& token, const std::string& qvrnId, const std::string& os,
                                        const std::string& uuid, Completion completion);
    void sendRegisterWithProfileForEmail(const std::optional<std::string>& email, const std::string& firstName,
                                         const std::string& lastName, const std::optional<std::string>& token,
                                         const std::optional<std::string>& ageRangeString, VCardGender gender,
                                         const std::string& referralID, Completion completion);
    void sendRegisterForThirdParty(ThirdPartyRegistrationProvider provider, const std::string& email,
                                   const std::string& userID, const std::optional<std::string>& token,
                                   const std::string& tokenType, const std::string& firstName,
                                   const std::string& lastName, Date birthday, VCardGender gender,
                                   const std::string& referralID, Completion completion);
    void sendGetNumbersForAreaCode(const std::string& areaCode, Completion completion);
    // "phone" is set after the extras and wins over an extra of that name.
    void sendGrabNumberForPhone(const std::string& phone, const Extras& extras, Completion completion);
    // Success with an empty message, or failure with `kRevokeFailedMessage` (also at once when
    // the stream is gone).
    void sendRevokeNumber(RevokeCompletion completion);
    // The common step: an IQ "set" with the element as body.
    void sendStanza(const ZRStanza& element, Completion completion);

    // The "sip-reg-info" element of both registration forms.
    std::shared_ptr<ZRStanza> buildRegInfoStanzaFromEmail(const std::optional<std::string>& email,
                                                          const std::string& firstName, const std::string& lastName,
                                                          const std::optional<Date>& birthday,
                                                          const std::optional<std::string>& ageRange, VCardGender gender,
                                                          const std::string& referralID) const;

    // "MM/dd/yyyy" of the date's day in the Gregorian calendar in UTC, the zone the provider's
    // birthday is read in, so the day sent is the day given whatever the device's zone.
    static std::string birthdayText(Date birthday);
    // SHA-256 hex of the fields joined by "|".
    static std::string checksum(std::initializer_list<std::string_view> fields);

    const std::string& namespaceURI() const { return namespaceURI_; }

private:
    std::shared_ptr<ZRStanza> request(std::string name) const;

    std::string namespaceURI_;
    const platform::Clock& clock_;
};

}  // namespace qv
