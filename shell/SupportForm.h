#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The addresses of the app's web pages: the contact-support form with the user's issue and the
// device's state filled in, and the legal pages by their titles. Plain functions; any thread.
struct SupportForm {
    struct Profile {
        std::string email;
        std::string firstName;
        std::string lastName;
        std::optional<std::string> location;  // the description of the profile's place
    };
    struct Request {
        std::optional<std::string> error;
        std::optional<std::string> statusCode;
        std::optional<std::string> extraString;
        std::optional<Profile> profile;
        std::string deviceId;
        std::string appVersion;
        std::string osVersion;
        std::string deviceModel;
        bool contactsPermission = false;
        bool locationPermission = false;
        bool pushPermission = false;
        bool micPermission = false;
        bool idfaPermission = false;
        bool connected = false;
    };

    // The form's address, or none when the base address is not an https URL: the form carries
    // the user's e-mail, name, device id and place. Every value is percent-encoded keeping only
    // the unreserved characters, so no text (an error from the service) can add or override a
    // field.
    static std::optional<std::string> url(std::string_view baseURL, const Request& request);
    // Percent-encodes every byte other than "A"-"Z", "a"-"z", "0"-"9", "-", ".", "_", "~".
    static std::string strictlyEncoded(std::string_view text);
    // The legal pages' addresses, as the service configures them.
    struct LegalPages {
        std::string nineOneOneDisclaimerURL;
        std::string privacyPolicyURL;
        std::string termsOfServiceURL;
        std::string legalNoticesURL;
    };
    // The page of a legal title ("911 Disclaimer", "Privacy Policy", "Terms of Use", "Legal
    // Notices"); none for any other title or an unset address.
    static std::optional<std::string> aboutItemURL(const LegalPages& pages, std::string_view name);
};

}  // namespace qv
