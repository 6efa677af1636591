/*
 * Builds the web addresses behind the support form and the legal pages. The form's address takes
 * the base up to its path, then gathers the message and a line-by-line device description as plain
 * text, and encodes each value once, as it joins the query. Legal pages are found by comparing a
 * displayed title with the app's own title strings. Nothing is kept between calls, and a missing
 * address comes back as nullopt.
 */
#include "shell/SupportForm.h"

#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "session/ServerSettings.h"

namespace qv {

namespace {

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

// Unset and empty count alike, so neither leaves a label without a value.
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

const char* yesNo(bool value) { return value ? "Yes" : "No"; }

}  // namespace

std::string SupportForm::strictlyEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The longest result is three characters per byte, so the string does not grow again in the
    // loop.
    out.reserve(text.size() * 3);
    for (char c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and index outside kHex after
        // the shift.
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (keep) {
            out += c;
        } else {
            out += '%';
            // The high four bits come first: 0xC3 gives 12 and 3, hence "%C3".
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> SupportForm::url(std::string_view baseURL, const Request& request) {
    if (!server_settings_values::isHttpsURL(baseURL)) return std::nullopt;
    // The base's scheme, host and path; a query or fragment of its own gives way to the form's.
    std::string base(baseURL.substr(0, baseURL.find_first_of("?#")));

    std::string message = localized("Replace this text with the details of your issue.\n\n");
    if (hasText(request.error)) message += localized("------ Please don't edit below this line ------\n\nIssue:") + " " + *request.error;

    std::string description;
    if (hasText(request.statusCode)) description += "Status: " + *request.statusCode + "\n";
    if (hasText(request.extraString)) description += "Extra: " + *request.extraString + "\n";
    description += "Device: " + request.deviceId + "\n";
    description += "Client Version: " + request.appVersion + "\n";
    description += "OS Version: " + request.osVersion + "\n";
    description += "Device Info: " + request.deviceModel + "\n";
    description += "Platform: iOS\n";
    description += std::string("Contacts permission: ") + yesNo(request.contactsPermission) + "\n";
    description += std::string("Location permission: ") + yesNo(request.locationPermission) + "\n";
    description += std::string("Push notification permission: ") + yesNo(request.pushPermission) + "\n";
    description += std::string("Mic permission: ") + yesNo(request.micPermission) + "\n";
    description += std::string("Idfa permission: ") + yesNo(request.idfaPermission) + "\n";
    if (request.profile && hasText(request.profile->location)) description += "Location: " + *request.profile->location + "\n";
    // The last line has no newline, and it says true or false where the permissions say Yes or No.
    description += std::string("Connected: ") + (request.connected ? "true" : "false");

    std::string query = "message=" + strictlyEncoded(message);
    // The profile's presence decides, not its content: an empty e-mail still sends an empty email
    // field.
    if (request.profile) {
        query += "&email=" + strictlyEncoded(request.profile->email);
        query += "&name=" + strictlyEncoded(request.profile->firstName + " " + request.profile->lastName);
    }
    if (hasText(request.error)) query += "&issue=" + strictlyEncoded(*request.error);
    query += "&description=" + strictlyEncoded(description);
    return base + "?" + query;
}

std::optional<std::string> SupportForm::aboutItemURL(const LegalPages& pages, std::string_view name) {
    const auto& strings = QVRNStrings::shared();
    // Points into pages, which outlives the call; the address is copied on return. Titles must
    // match exactly.
    const std::string* address = nullptr;
    if (name == strings.nineOneOneDisclaimerString()) address = &pages.nineOneOneDisclaimerURL;
    if (name == strings.privacyPolicyString()) address = &pages.privacyPolicyURL;
    if (name == strings.termsOfUseString()) address = &pages.termsOfServiceURL;
    if (name == strings.legalString()) address = &pages.legalNoticesURL;
    if (!address || address->empty()) return std::nullopt;
    return *address;
}

}  // namespace qv
