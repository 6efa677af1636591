/*
 * Answers registration requests from two stores: the script, which holds the accounts and the
 * numbers on offer, and one SignUp per login user name, which carries what earlier requests gave.
 * answerIq records each request, lets answerRequest do the work and then swaps in a scripted reply
 * if one is waiting. A sign-up runs from "preregister" or "authenticate", which set the pending
 * endpoint, through "validate-code" to "grab-number", which files the number under that endpoint.
 * From then on, validating the same endpoint signs in with that number.
 */
#include "tools/LocalRegistration.h"

#include <algorithm>

namespace qv {

namespace {

std::string attributeOf(const ZRStanza& element, std::string_view name) {
    const std::string* value = element.attributes().find(name);
    return value ? *value : std::string();
}

std::string childText(const ZRStanza& element, std::string_view name) {
    auto child = element.childByName(name);
    return child && child->text() ? *child->text() : std::string();
}

}  // namespace

// The reply is of Kind::result whatever the status, so a refusal such as "invalid_code" reaches
// the client as an attribute and not as an error.
LocalService::IqReply LocalRegistration::status(const std::string& status,
                                                const std::map<std::string, std::string>& extra) const {
    auto reply = ZRStanza::initWithNameNamespaceUri("reply", namespace_);
    reply->addAttributeNamed("status", status);
    for (const auto& [name, value] : extra) reply->addAttributeNamed(name, value);
    return {LocalService::IqReply::Kind::result, reply->description()};
}

// A signedIn callback takes the whole job; with neither callback nor profile feature nothing is
// sent. Otherwise the new attributes replace those in the profile feature's script, so its later
// login pushes carry them as well. Names and e-mail not yet given are left out.
void LocalRegistration::pushProfile(LocalService::Connection& connection, const SignUp& signUp, const std::string& number) {
    if (script.signedIn) return script.signedIn(connection, number);
    if (!profile_) return;
    ZRStanza::Attributes attributes{{"did", number}, {"qvrnguid", "6B1D7E2A-3C4F-4A5B-9C8D-7E6F5A4B3C2D"}};
    if (!signUp.firstName.empty()) attributes.set("fn", signUp.firstName);
    if (!signUp.lastName.empty()) attributes.set("ln", signUp.lastName);
    if (!signUp.email.empty()) attributes.set("email-m", signUp.email);
    profile_->script.attributes = attributes;
    profile_->push(connection);
}

// With A, B and C on offer, B set aside for this sign-up's endpoint and C for another's, the
// result is B, A.
std::vector<std::string> LocalRegistration::numbersFor(const SignUp& signUp) const {
    const auto all = script.offer ? script.offer() : script.numbers;
    std::optional<std::string> own;
    if (signUp.pendingEndpoint) {
        if (auto found = script.setAside.find(*signUp.pendingEndpoint); found != script.setAside.end()) own = found->second;
    }
    std::vector<std::string> numbers;
    // Its own number first, while it is among those offered (free).
    if (own && std::find(all.begin(), all.end(), *own) != all.end()) numbers.push_back(*own);
    for (const auto& number : all) {
        // An empty own compares unequal to every number, so without a number of its own the
        // sign-up loses none to the first test.
        if (number != own && !setAsideForAnother(signUp, number)) numbers.push_back(number);
    }
    return numbers;
}

// A sign-up that has no pending endpoint yet counts as "another" for every entry, so no number set
// aside is open to it.
bool LocalRegistration::setAsideForAnother(const SignUp& signUp, const std::string& number) const {
    return std::any_of(script.setAside.begin(), script.setAside.end(), [&](const auto& entry) {
        return entry.second == number && (!signUp.pendingEndpoint || entry.first != *signUp.pendingEndpoint);
    });
}

std::optional<LocalService::IqReply> LocalRegistration::answerIq(LocalService::Connection& connection, int8_t stream,
                                                                 const ZRStanza& request) {
    if (stream != 0 || request.namespaceUri() != namespace_) return std::nullopt;
    // The request is borrowed by reference, so a separate stanza is rebuilt from its archive to
    // outlast the call. This happens before the name is looked at, so requests that get no answer
    // are kept as well.
    requests.push_back(ZRStanza::fromArchive(request.archive()));
    // If failNext and replyNext both name this request, both entries are used up and the scripted
    // reply is what goes out. A request without an answer leaves its scripted reply waiting.
    auto answer = answerRequest(connection, request);
    // A scripted reply stands in for the answer, once the request has had its effect.
    if (auto scripted = script.replyNext.find(request.name()); answer && scripted != script.replyNext.end()) {
        auto reply = ZRStanza::initWithNameNamespaceUri("reply", namespace_);
        for (const auto& [attribute, value] : scripted->second) reply->addAttributeNamed(attribute, value);
        script.replyNext.erase(scripted);
        return LocalService::IqReply{LocalService::IqReply::Kind::result, reply->description()};
    }
    return answer;
}

std::optional<LocalService::IqReply> LocalRegistration::answerRequest(LocalService::Connection& connection,
                                                                      const ZRStanza& request) {
    const std::string& name = request.name();
    const auto& login = connection.login();
    // The entry is made on first use. Connections without a login share the one under the empty
    // name.
    SignUp& signUp = signUps[login ? login->username : std::string()];
    if (auto failing = script.failNext.find(name); failing != script.failNext.end()) {
        // The status is copied because erase destroys the entry it sits in. Returning here keeps
        // the failed request from changing the sign-up.
        const std::string failure = failing->second;
        script.failNext.erase(failing);
        auto error = ZRStanza::initWithName("error");
        error->addAttributeNamed("status", failure);
        return LocalService::IqReply{LocalService::IqReply::Kind::error, error->description()};
    }
    const std::string expires = std::to_string(script.codeLifetime);
    if (name == "preregister" || name == "authenticate") {
        // A provider sign-in needs no code: the e-mail must already be a key in accounts, and the
        // pending endpoint stays as it was.
        if (!attributeOf(request, "provider-id").empty()) {
            const std::string email = attributeOf(request, "email");
            const auto account = script.accounts.find(email);
            if (account == script.accounts.end()) return status("account_missing");
            pushProfile(connection, signUp, account->second);
            return status("authenticated");
        }
        const bool phone = request.attributes().find("phone") != nullptr;
        const std::string endpoint = attributeOf(request, phone ? "phone" : "email");
        if (endpoint.empty()) return status("invalid_endpoint");
        signUp.pendingEndpoint = endpoint;
        if (!phone) signUp.email = endpoint;
        const bool exists = script.accounts.contains(endpoint);
        std::map<std::string, std::string> extra{{"expires", expires}};
        // "new" is sent just for an endpoint that has an account; for a fresh one the attribute is
        // absent.
        if (exists) extra["new"] = "false";
        return status(phone ? "sms_sent" : "email_sent", extra);
    }
    if (name == "resend-validation-code") {
        if (!signUp.pendingEndpoint) return status("no_pending_validation");
        // The endpoint's kind is not stored, so an "@" decides: "+15125550100" gives "sms_sent".
        return status(signUp.pendingEndpoint->find('@') == std::string::npos ? "sms_sent" : "email_sent", {{"expires", expires}});
    }
    if (name == "validate-code") {
        if (!signUp.pendingEndpoint || attributeOf(request, "code") != script.code) return status("invalid_code");
        const auto account = script.accounts.find(*signUp.pendingEndpoint);
        if (account != script.accounts.end()) {
            pushProfile(connection, signUp, account->second);
            return status("authenticated");
        }
        // The pending endpoint stays set, because "grab-number" needs it to file the number.
        return status("validated");
    }
    if (name == "verify-apple-integrity-request") {
        // The token has to be present, while the other two are judged by length: 36 characters for
        // "unique-id" and 64 for "checksum".
        const bool complete = request.attributes().find("token") && attributeOf(request, "unique-id").size() == 36 &&
                              attributeOf(request, "checksum").size() == 64;
        return status(script.integrityPasses && complete ? "integrity_checked" : "integrity_failed");
    }
    if (name == "register-with-profile" || name == "register-with-thirdparty") {
        auto info = request.childByName("sip-reg-info");
        if (!info) return status("invalid_request");
        // A provider account the service knows already is signed in, not created.
        if (name == "register-with-thirdparty" && script.accounts.contains(childText(*info, "email"))) return status("account_exists");
        signUp.firstName = childText(*info, "first-name");
        signUp.lastName = childText(*info, "last-name");
        // An empty e-mail in the form keeps the one given when the code was asked for.
        if (const auto email = childText(*info, "email"); !email.empty()) signUp.email = email;
        return status("created");
    }
    if (name == "get-numbers") {
        auto reply = ZRStanza::initWithNameNamespaceUri("reply", namespace_);
        reply->addAttributeNamed("status", std::string("ok"));
        auto phones = ZRStanza::initWithName("phones");
        const auto numbers = numbersFor(signUp);
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            auto phone = ZRStanza::initWithNameStringValue("phone", numbers[i]);
            if (i == 0) phone->addAttributeNamed("suggested", std::string("true"));
            phones->addChild(std::move(phone));
        }
        reply->addChild(std::move(phones));
        return LocalService::IqReply{LocalService::IqReply::Kind::result, reply->description()};
    }
    if (name == "grab-number") {
        const std::string phone = attributeOf(request, "phone");
        // The refusals all come before the first change, so a refused grab leaves sign-up and
        // accounts as they were.
        if (phone.empty() || script.taken.contains(phone)) return status("number_taken");
        if (setAsideForAnother(signUp, phone)) return status("number_taken");
        if (script.offer) {
            // The offer is asked again, since a number listed by "get-numbers" may have gone in
            // the meantime.
            const auto free = script.offer();
            if (std::find(free.begin(), free.end(), phone) == free.end()) return status("number_taken");
        }
        signUp.grabbedNumber = phone;
        // This turns the endpoint into an account: its next "validate-code" answers
        // "authenticated" instead of "validated".
        if (signUp.pendingEndpoint) script.accounts[*signUp.pendingEndpoint] = phone;
        pushProfile(connection, signUp, phone);
        return status("ok");
    }
    if (name == "revoke-number") {
        signUp.grabbedNumber.reset();
        // The profile goes out with an empty "did", or signedIn is told an empty number.
        pushProfile(connection, signUp, "");
        return LocalService::IqReply{LocalService::IqReply::Kind::result, ""};
    }
    return std::nullopt;
}

}  // namespace qv
