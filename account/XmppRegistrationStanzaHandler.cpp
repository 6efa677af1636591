/*
 * Builds the XML elements of the account registration requests and sends them as IQ "set" bodies.
 * A typical method creates its element with request, adds attributes or children, and passes it
 * with the completion to sendStanza, which routes both a result and an error to that completion.
 * The two registration forms share buildRegInfoStanzaFromEmail. Some requests also carry a
 * checksum over part of their values, so a change to how a value is written has to be made in the
 * element and in the checksum together.
 */
#include "account/XmppRegistrationStanzaHandler.h"

#include <cstdio>

#include "foundation/TextConversions.h"
#include "session/XmppStreamIqHandler.h"

namespace qv {

namespace {

// The enum's number goes into the request and into the checksum, so renumbering the providers
// changes both.
std::string decimal(ThirdPartyRegistrationProvider provider) { return std::to_string(static_cast<int>(provider)); }

// A gender other than male or female gives an empty text, and the "ge" child is still written with
// it.
std::string genderText(VCardGender gender) {
    switch (gender) {
        case VCardGender::male: return "Male";
        case VCardGender::female: return "Female";
        default: return "";
    }
}

void addTextChild(ZRStanza& parent, std::string name, std::string text) {
    parent.addChild(ZRStanza::initWithNameStringValue(std::move(name), std::move(text)));
}

}  // namespace

std::shared_ptr<ZRStanza> XmppRegistrationStanzaHandler::request(std::string name) const {
    return ZRStanza::initWithNameNamespaceUri(std::move(name), namespaceURI_);
}

std::string XmppRegistrationStanzaHandler::birthdayText(Date birthday) {
    // floor rounds towards the past, which matters before 1970: 18:00 on 31 December 1969 stays on
    // that day, while plain truncation would give 1 January 1970. A birthday of 23 May 1990 prints
    // as "05/23/1990".
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(birthday)};
    char text[32];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()), static_cast<int>(day.year()));
    return text;
}

std::string XmppRegistrationStanzaHandler::checksum(std::initializer_list<std::string_view> fields) {
    std::string joined;
    bool first = true;
    for (auto field : fields) {
        // The flag, and not a test for an empty `joined`, decides on the separator, so empty
        // fields keep their place: "a", "", "b" joins to "a||b", and "", "x" to "|x".
        if (!first) joined += '|';
        first = false;
        joined += field;
    }
    return sha256HexString(joined);
}

// Sends the element and passes on the first child of a result or the "error" child of an error. A
// null reply can mean either a result without a child or an error without details, so a caller
// that must tell them apart needs its own callbacks, as in sendRevokeNumber.
void XmppRegistrationStanzaHandler::sendStanza(const ZRStanza& element, Completion completion) {
    auto* iq = iqHandler();
    if (!iq) return;
    // Both callbacks share this one completion. They capture neither `this` nor the element, so a
    // late answer does not touch the handler, and the caller's element may be a temporary.
    auto shared = std::make_shared<Completion>(std::move(completion));
    iq->writeIqWithTypeBody(
        "set", element.description(),
        [shared](const std::shared_ptr<ZRStanza>& first) {
            if (*shared) (*shared)(first);
        },
        [shared](const std::shared_ptr<ZRStanza>& errorIq) {
            if (*shared) (*shared)(errorIq ? errorIq->childByName("error") : nullptr);
        });
}

void XmppRegistrationStanzaHandler::sendPregisterForEndpointString(const std::string& endpoint, const std::string& key,
                                                                   Completion completion) {
    auto element = request("preregister");
    element->addAttributeNamed(key, endpoint);
    sendStanza(*element, std::move(completion));
}

void XmppRegistrationStanzaHandler::sendAuthenticate(const std::string& endpoint, const std::string& key,
                                                     Completion completion) {
    // The key becomes an attribute name here as well, so an empty one could not form a valid
    // attribute.
    if (endpoint.empty() || key.empty()) return;
    auto element = request("authenticate");
    element->addAttributeNamed(key, endpoint);
    sendStanza(*element, std::move(completion));
}

void XmppRegistrationStanzaHandler::sendAuthenticateForThirdParty(ThirdPartyRegistrationProvider provider,
                                                                  const std::string& email, const std::string& userID,
                                                                  Completion completion) {
    // The hash goes out as "user-id" and the plain id as "orig-user-id"; the checksum is taken
    // over the hash.
    const std::string hashedUserID = sha256HexString(userID);
    auto element = request("authenticate");
    element->addAttributeNamed("provider-id", decimal(provider));
    element->addAttributeNamed("user-id", hashedUserID);
    element->addAttributeNamed("orig-user-id", userID);
    element->addAttributeNamed("email", email);
    // The text hashed is provider number, hashed id and email joined by "|"; another order gives
    // another checksum. The temporary string from decimal lives until the whole call ends, so the
    // view of it stays valid.
    element->addAttributeNamed("checksum", checksum({decimal(provider), hashedUserID, email}));
    sendStanza(*element, std::move(completion));
}

void XmppRegistrationStanzaHandler::sendResendValidationCode(Completion completion) {
    sendStanza(*request("resend-validation-code"), std::move(completion));
}

void XmppRegistrationStanzaHandler::sendValidateCode(const std::string& code, Completion completion) {
    auto element = request("validate-code");
    element->addAttributeNamed("code", code);
    sendStanza(*element, std::move(completion));
}

void XmppRegistrationStanzaHandler::verifyClientIntegrityWithToken(const std::string& token, const std::string& qvrnId,
                                                                   const std::string& os, const std::string& uuid,
                                                                   Completion completion) {
    auto element = request("verify-apple-integrity-request");
    element->addAttributeNamed("token", token);
    element->addAttributeNamed("unique-id", uuid);
    // The order here is id, os, uuid, token, which differs from the order of the attributes above.
    element->addAttributeNamed("checksum", checksum({qvrnId, os, uuid, token}));
    sendStanza(*element, std::move(completion));
}

// Email and gender are written even when empty, while names, age range, birthday and referral id
// are left out when there is nothing to say. The profile form passes no birthday and the provider
// form no age range, so a form carries "ar" or "dob" but not both.
std::shared_ptr<ZRStanza> XmppRegistrationStanzaHandler::buildRegInfoStanzaFromEmail(
    const std::optional<std::string>& email, const std::string& firstName, const std::string& lastName,
    const std::optional<Date>& birthday, const std::optional<std::string>& ageRange, VCardGender gender,
    const std::string& referralID) const {
    auto info = ZRStanza::initWithName("sip-reg-info");
    addTextChild(*info, "email", email.value_or(""));
    if (!firstName.empty()) addTextChild(*info, "first-name", firstName);
    if (!lastName.empty()) addTextChild(*info, "last-name", lastName);
    if (ageRange && !ageRange->empty()) addTextChild(*info, "ar", *ageRange);
    if (birthday) addTextChild(*info, "dob", birthdayText(*birthday));
    addTextChild(*info, "ge", genderText(gender));
    if (!referralID.empty()) addTextChild(*info, "referral-id", referralID);
    // One reading of the clock for both stamps.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(clock_.wallNow()).time_since_epoch().count();
    // The "true" here and the app type below are fixed, whatever the caller passes.
    addTextChild(*info, "otb-selected", "true");
    addTextChild(*info, "otb-check-ts", std::to_string(seconds));
    addTextChild(*info, "otb-accept-ts", std::to_string(seconds));
    addTextChild(*info, "app-type", "classic");
    return info;
}

void XmppRegistrationStanzaHandler::sendRegisterWithProfileForEmail(
    const std::optional<std::string>& email, const std::string& firstName, const std::string& lastName,
    const std::optional<std::string>& token, const std::optional<std::string>& ageRangeString, VCardGender gender,
    const std::string& referralID, Completion completion) {
    auto element = request("register-with-profile");
    element->addChild(buildRegInfoStanzaFromEmail(email, firstName, lastName, std::nullopt, ageRangeString, gender,
                                                  referralID));
    // In this form the token stands beside "sip-reg-info", directly under the request; the
    // provider form puts it inside that element. An empty token is left out.
    if (token && !token->empty()) addTextChild(*element, "token", *token);
    sendStanza(*element, std::move(completion));
}

void XmppRegistrationStanzaHandler::sendRegisterForThirdParty(
    ThirdPartyRegistrationProvider provider, const std::string& email, const std::string& userID,
    const std::optional<std::string>& token, const std::string& tokenType, const std::string& firstName,
    const std::string& lastName, Date birthday, VCardGender, const std::string& referralID, Completion completion) {
    const std::string hashedUserID = sha256HexString(userID);
    // The gender argument is not used: unknown is passed on, so "ge" goes out empty.
    auto info = buildRegInfoStanzaFromEmail(email, firstName, lastName, birthday, std::nullopt, VCardGender::unknown,
                                            referralID);
    addTextChild(*info, "orig-user-id", userID);
    addTextChild(*info, "provider-id", decimal(provider));
    addTextChild(*info, "user-id", hashedUserID);
    // Only an absent token is left out; a present but empty one still writes both children.
    if (token) {
        addTextChild(*info, "token-type", tokenType);
        addTextChild(*info, "token", *token);
    }
    // Uses birthdayText just as the "dob" child does, so the day in the checksum and the day in
    // the form are the same text, for example "05/23/1990" as the last of the four fields.
    addTextChild(*info, "checksum", checksum({decimal(provider), hashedUserID, email, birthdayText(birthday)}));
    auto element = request("register-with-thirdparty");
    // `info` is moved away here, so its children have to be added before this line.
    element->addChild(std::move(info));
    sendStanza(*element, std::move(completion));
}

void XmppRegistrationStanzaHandler::sendGetNumbersForAreaCode(const std::string& areaCode, Completion completion) {
    auto element = request("get-numbers");
    // An empty area code leaves the attribute out instead of sending it empty.
    if (!areaCode.empty()) element->addAttributeNamed("area-code", areaCode);
    sendStanza(*element, std::move(completion));
}

void XmppRegistrationStanzaHandler::sendGrabNumberForPhone(const std::string& phone, const Extras& extras,
                                                           Completion completion) {
    auto element = request("grab-number");
    // Skipping an extra called "phone" means that the attribute is set once, whatever
    // addAttributeNamed does with a repeated name. The map yields the others sorted by name.
    for (const auto& [name, value] : extras)
        if (name != "phone") element->addAttributeNamed(name, value);
    element->addAttributeNamed("phone", phone);
    sendStanza(*element, std::move(completion));
}

// Has its own callbacks because success is decided by which of them runs, not by the reply: a
// result without a child is still a success.
void XmppRegistrationStanzaHandler::sendRevokeNumber(RevokeCompletion completion) {
    auto* iq = iqHandler();
    // Without an IQ handler the failure is reported before this method returns, so a caller must
    // be ready for its completion to run inside the call.
    if (!iq) {
        if (completion) completion(false, kRevokeFailedMessage);
        return;
    }
    auto shared = std::make_shared<RevokeCompletion>(std::move(completion));
    iq->writeIqWithTypeBody(
        "set", request("revoke-number")->description(),
        [shared](const std::shared_ptr<ZRStanza>&) {
            if (*shared) (*shared)(true, "");
        },
        [shared](const std::shared_ptr<ZRStanza>&) {
            if (*shared) (*shared)(false, kRevokeFailedMessage);
        });
}

}  // namespace qv
