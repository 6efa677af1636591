/*
 * Pushes one configuration module at login or on demand and records the ad reports that come back.
 * The two halves work independently: push reads the script as it stands at that moment, while
 * received adds to the list that reportsOf counts.
 */
#include "tools/LocalNativeAds.h"

#include <algorithm>

namespace qv {

std::string LocalNativeAds::Report::attribute(std::string_view key) const {
    const std::string* value = attributes.find(key);
    return value ? *value : std::string();
}

void LocalNativeAds::loggedIn(LocalService::Connection& connection) {
    if (script.pushAtLogin) push(connection);
}

void LocalNativeAds::received(LocalService::Connection&, int8_t stream, const ZRStanza& stanza) {
    if (stream != kAdStream || stanza.name() != "ad") return;
    const std::string* type = stanza.attributes().find("type");
    if (!type || *type != "report") return;
    const auto action = stanza.childByName("action");
    const std::string* name = action ? action->attributes().find("name") : nullptr;
    // A report without an action is still kept, under an empty name.
    reports.push_back({stanza.attributes(), name ? *name : std::string()});
}

void LocalNativeAds::push(LocalService::Connection& connection) {
    // One configuration line: a line break inside the document is written as the two
    // characters "\n", as every setting's value is.
    std::string body;
    if (!script.document.empty()) {
        body = std::string(kDocumentSetting) + '=';
        // Carriage returns are dropped, so a CRLF becomes one written break.
        for (char c : script.document) {
            if (c == '\n') {
                body += "\\n";
            } else if (c != '\r') {
                body += c;
            }
        }
        body += '\n';
    }
    ++pushes;
    // The tag changes with every push, n1 and then n2, even when the document is the same.
    connection.pushConfiguration(kModule, "n" + std::to_string(pushes), body);
}

std::size_t LocalNativeAds::reportsOf(std::string_view action, std::string_view vendor) const {
    return static_cast<std::size_t>(std::count_if(reports.begin(), reports.end(), [&](const Report& report) {
        return report.action == action && (vendor.empty() || report.attribute("vendor") == vendor);
    }));
}

}  // namespace qv
