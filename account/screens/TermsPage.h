#pragma once

#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"

namespace qv {

// The terms of use as the registration screens show them: the configured terms text, with its
// placeholders for the two document addresses filled in, becomes an HTML page, and the page is read
// into styled text (bold, paragraphs, line breaks and links). Reading fetches nothing: no DTD, no
// entity, no picture. Any thread.
struct TermsPage {
    struct Link {
        platform::ui::TextRange range;  // UTF-16 units of `text`
        std::string url;
    };
    // The text in reading order; paragraphs are separated by a blank line.
    std::string text;
    // Runs in bold (`<b>`, `<strong>` and links), in order.
    std::vector<platform::ui::TextRange> bold;
    // Links whose address is http, https or mailto; other anchors read as plain text.
    std::vector<Link> links;

    // The full page for a terms text: "{TOS_LINK}" and "{PRIVACY_LINK}" become the two addresses
    // in double quotes, "{TOS_TEXT}" and "{PRIVACY_TEXT}" their titles, and the result is wrapped
    // in the page's head and tail. An address is escaped as an attribute value; one that is not
    // http(s) or mailto becomes the empty address, which reads as no link.
    static std::string replaceLinksFor(const std::string& terms, const std::string& termsOfServiceURL,
                                       const std::string& privacyPolicyURL);
    // Reads an HTML page (bounded to `kMaxPageSize` bytes; more reads as an empty page).
    static TermsPage read(const std::string& html);
    // Whether an address may become a link: http, https or mailto (any case).
    static bool isAllowedLink(const std::string& url);

    // Body text 16 points white, bold runs 18 points, links bold in white and carrying their address
    // (a tap on one in a text view opens it).
    platform::ui::AttributedString attributed() const;

    static constexpr std::size_t kMaxPageSize = 1024 * 1024;
};

}  // namespace qv
