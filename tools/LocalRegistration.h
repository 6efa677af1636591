#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "session/ServiceNamespaces.h"
#include "tools/LocalProfile.h"
#include "tools/LocalService.h"

namespace qv {

// Plays the service's registration namespace (web address + "/rvsc-p"): sign-up and sign-in by
// e-mail or phone with a verification code, attestation, the profile form, provider sign-in,
// number search and grab, and burning the number. When an account is created or signed in it
// pushes the account's profile ("sip-vCard") through the profile feature, as the service does (or
// tells `Script::signedIn`, which gives the profile). Each account's sign-up (the endpoint being
// verified, the names given, the number taken) is kept apart, by the account's login user name, so
// that apps signing up at once do not mix them. Every request it takes is kept in `requests`.
// Service loop only.
class LocalRegistration : public LocalService::Feature {
public:
    struct Script {
        // The endpoints (e-mail or phone) that have an account already; their numbers.
        std::map<std::string, std::string> accounts;
        // The code every verification accepts.
        std::string code = "123456";
        int64_t codeLifetime = 300;
        // The numbers offered for any area code; the first is the suggestion.
        std::vector<std::string> numbers{"+15125550100", "+15125550101", "+15125550102"};
        // Numbers someone else took meanwhile: grabbing one answers "number_taken".
        std::set<std::string> taken;
        // A status that replaces the next answer to a request of that name (once).
        std::map<std::string, std::string> failNext;
        // A reply that replaces the next answer to a request of that name (once, after the request
        // has had its effect): its attributes, "status" among them ("new", "expires" and the like).
        std::map<std::string, std::map<std::string, std::string>> replyNext;
        // The attestation answers "integrity_checked" unless this is false.
        bool integrityPasses = true;
        // When set, the numbers offered (the first the suggestion) in place of `numbers`.
        std::function<std::vector<std::string>()> offer{};
        // Numbers (among those offered) set aside for the sign-up of an endpoint: that sign-up is
        // offered its own number first, while it is free, and no other sign-up can have it.
        std::map<std::string, std::string> setAside;
        // When set, told of each account signed in or given its number (the connection it is on,
        // the number), in place of the profile feature's push.
        std::function<void(LocalService::Connection&, const std::string&)> signedIn{};
    };

    LocalRegistration(ServiceNamespaces namespaces, std::shared_ptr<LocalProfile> profile)
        : namespace_(namespaces.account()), profile_(std::move(profile)) {}
    LocalRegistration(ServiceNamespaces namespaces, std::shared_ptr<LocalProfile> profile, Script script)
        : script(std::move(script)), namespace_(namespaces.account()), profile_(std::move(profile)) {}

    std::optional<LocalService::IqReply> answerIq(LocalService::Connection& connection, int8_t stream,
                                                  const ZRStanza& request) override;

    // One account's sign-up: the endpoint being verified, and the profile being made.
    struct SignUp {
        std::optional<std::string> pendingEndpoint;
        std::optional<std::string> grabbedNumber;
        std::string firstName;
        std::string lastName;
        std::string email;
    };

    Script script;
    std::vector<std::shared_ptr<ZRStanza>> requests;
    // The sign-ups under way or done, by the login user name of their account.
    std::map<std::string, SignUp> signUps;

private:
    std::optional<LocalService::IqReply> answerRequest(LocalService::Connection& connection, const ZRStanza& request);
    LocalService::IqReply status(const std::string& status, const std::map<std::string, std::string>& extra = {}) const;
    void pushProfile(LocalService::Connection& connection, const SignUp& signUp, const std::string& number);
    // The numbers offered to `signUp`, the first the suggestion.
    std::vector<std::string> numbersFor(const SignUp& signUp) const;
    bool setAsideForAnother(const SignUp& signUp, const std::string& number) const;

    std::string namespace_;
    std::shared_ptr<LocalProfile> profile_;
};

}  // namespace qv
