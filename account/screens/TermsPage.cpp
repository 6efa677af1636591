/*
 * Turns the configured terms text into an HTML page, and an HTML page into styled text.
 * replaceLinksFor fills the placeholders and adds head and tail; read parses such a page with
 * libxml2 and lets Reader walk the tree, which appends to text and notes bold runs and links as
 * ranges; attributed then lays fonts and colours over those ranges. Addresses are checked both
 * when a placeholder is filled and when an anchor is read, so an anchor written directly into the
 * terms text meets the same rule.
 */
#include "account/screens/TermsPage.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/ui/Text.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// These styles count only where the page is rendered as HTML. Reader skips style elements, and
// attributed() sets the fonts itself.
constexpr const char* kHead =
    "<html><header><style>body {font:16px sans-serif;color:white} b{font-size: 18px;} "
    "a{font-weight:bold;}</style><header><body>";
constexpr const char* kTail = "</body></html>";

// Works character by character, so the ampersand of an entity it has just written is not escaped
// again: a"b&c becomes a&quot;b&amp;c. The parser decodes the value, so read() gets the original
// address back.
std::string escapeAttribute(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// Compares without regard to case, as HTML element names may be written either way. A node without
// a name matches nothing.
bool named(const xmlNode* node, const char* name) {
    return node->name && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Walks the body as a browser lays out inline text: runs of white space become one blank, a
// paragraph starts after a blank line, `<br>` breaks the line.
class Reader {
public:
    explicit Reader(TermsPage& page) : page_(page) {}

    // Siblings are taken by the loop and children by recursion, so depth counts nesting and not
    // the length of the page. Content nested deeper than kMaxDepth is left out, which bounds the
    // stack used.
    void walk(const xmlNode* node, int depth) {
        if (depth > kMaxDepth) return;
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                appendText(reinterpret_cast<const char*>(node->content));
                continue;
            }
            if (node->type != XML_ELEMENT_NODE) continue;
            if (named(node, "style") || named(node, "script") || named(node, "head") || named(node, "title")) continue;
            if (named(node, "br")) {
                newline();
                continue;
            }
            const bool paragraph = named(node, "p") || named(node, "div");
            if (paragraph) paragraphBreak();
            const bool bold = named(node, "b") || named(node, "strong");
            std::string link;
            if (named(node, "a")) {
                if (xmlChar* href = xmlGetProp(node, reinterpret_cast<const xmlChar*>("href"))) {
                    std::string url(reinterpret_cast<const char*>(href));
                    // xmlGetProp hands over an allocated copy, so it is freed here once its text
                    // is in url.
                    xmlFree(href);
                    // A refused address leaves link empty. The anchor's text is still read, but
                    // gets neither a link nor the bold that comes with one.
                    if (TermsPage::isAllowedLink(url)) link = std::move(url);
                }
            }
            // The waiting blank has to be written before start is measured, or it would become
            // part of the run. In "See <a>the terms</a>" the link then starts at 4, after the
            // blank, and not at 3.
            flushBlank();
            // The text is UTF-8 but ranges count UTF-16 units, so byte sizes would not do: an "é"
            // is two bytes and one unit.
            const std::size_t start = ui::utf16Length(page_.text);
            walk(node->children, depth + 1);
            const std::size_t end = ui::utf16Length(page_.text);
            // An element is noted after its children, so an outer run is added later than the runs
            // inside it. finish() puts them in order of their start.
            if (end > start && (bold || !link.empty())) page_.bold.push_back({start, end - start});
            if (end > start && !link.empty()) page_.links.push_back({{start, end - start}, std::move(link)});
            if (paragraph) paragraphBreak();
        }
    }

    // Runs once, after the walk. It trims the breaks left by the last paragraph, then cuts back
    // the ranges that reached into the trimmed part.
    void finish() {
        while (!page_.text.empty() && (page_.text.back() == '\n' || page_.text.back() == ' ')) page_.text.pop_back();
        const std::size_t length = ui::utf16Length(page_.text);
        // The start is limited first, so that the subtraction cannot go below zero. With a length
        // of 4, {2, 4} becomes {2, 2}, while {5, 1} becomes {4, 0} and is erased below.
        auto clamp = [length](ui::TextRange& r) {
            if (r.location > length) r.location = length;
            r.length = std::min(r.length, length - r.location);
        };
        for (auto& r : page_.bold) clamp(r);
        for (auto& l : page_.links) clamp(l.range);
        std::erase_if(page_.bold, [](const ui::TextRange& r) { return r.length == 0; });
        std::erase_if(page_.links, [](const TermsPage::Link& l) { return l.range.length == 0; });
        std::sort(page_.bold.begin(), page_.bold.end(),
                  [](const ui::TextRange& a, const ui::TextRange& b) { return a.location < b.location; });
    }

private:
    static constexpr int kMaxDepth = 256;

    // A blank is only remembered here and is written when a visible character follows, even one
    // from a later text node. "First   line" therefore gets one blank, and white space at the
    // start of the text or of a line gets none.
    void appendText(const char* text) {
        if (!text) return;
        for (const char* c = text; *c; ++c) {
            const bool blank = *c == ' ' || *c == '\n' || *c == '\t' || *c == '\r' || *c == '\f';
            if (blank) {
                pendingBlank_ = true;
                continue;
            }
            if (pendingBlank_ && !page_.text.empty() && page_.text.back() != '\n') page_.text += ' ';
            pendingBlank_ = false;
            page_.text += *c;
        }
    }
    void flushBlank() {
        if (pendingBlank_ && !page_.text.empty() && page_.text.back() != '\n') page_.text += ' ';
        pendingBlank_ = false;
    }
    // Blanks before the break are dropped and one waiting is forgotten, so no line ends or starts
    // with one. Each call adds a break, so two <br> in a row leave an empty line.
    void newline() {
        while (!page_.text.empty() && page_.text.back() == ' ') page_.text.pop_back();
        page_.text += '\n';
        pendingBlank_ = false;
    }
    // Called before and after each paragraph, so it adds only what is lacking: "Terms" gets two
    // breaks, "Terms\n" gets one, and a text that already ends in two gets none. Neighbouring or
    // nested paragraphs are thus one blank line apart, and the text never starts with one.
    void paragraphBreak() {
        pendingBlank_ = false;
        if (page_.text.empty()) return;
        while (!page_.text.empty() && page_.text.back() == ' ') page_.text.pop_back();
        if (page_.text.size() >= 2 && page_.text.ends_with("\n\n")) return;
        page_.text += page_.text.back() == '\n' ? "\n" : "\n\n";
    }

    TermsPage& page_;
    bool pendingBlank_ = false;
};

}  // namespace

std::string TermsPage::replaceLinksFor(const std::string& terms, const std::string& termsOfServiceURL,
                                       const std::string& privacyPolicyURL) {
    // The quotes come with the value, so the terms text writes href={TOS_LINK} without any of its
    // own.
    auto quoted = [](const std::string& url) { return "\"" + (isAllowedLink(url) ? escapeAttribute(url) : "") + "\""; };
    // One pass over the configured text: what a placeholder brings in (an address may itself
    // contain "{TOS_TEXT}") is never read as a placeholder again.
    const std::pair<std::string, std::string> placeholders[] = {{"{TOS_LINK}", quoted(termsOfServiceURL)},
                                                                {"{TOS_TEXT}", "Terms of Use"},
                                                                {"{PRIVACY_LINK}", quoted(privacyPolicyURL)},
                                                                {"{PRIVACY_TEXT}", "Privacy Policy"}};
    std::string body;
    body.reserve(terms.size());
    for (std::size_t at = 0; at < terms.size();) {
        bool replaced = false;
        for (const auto& [name, value] : placeholders) {
            // Near the end compare() looks at the shorter rest, which then does not match. No
            // placeholder is the beginning of another, so their order in the table does not
            // matter.
            if (terms.compare(at, name.size(), name) == 0) {
                body += value;
                at += name.size();
                replaced = true;
                break;
            }
        }
        // Anything else is copied byte by byte, so an unknown name in braces stays in the page as
        // written.
        if (!replaced) body += terms[at++];
    }
    return kHead + body + kTail;
}

bool TermsPage::isAllowedLink(const std::string& url) {
    std::string scheme;
    for (char c : url) {
        if (c == ':') break;
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Six is the length of "mailto", the longest scheme accepted, so the loop can stop early
        // on a long text.
        if (scheme.size() > 6) return false;
    }
    // Without a colon the loop has copied the whole address, so the sizes are equal. This also
    // refuses an empty address.
    if (scheme.size() == url.size()) return false;  // no scheme at all
    if (scheme == "mailto") return url.size() > 7;
    if (scheme == "http" || scheme == "https") return url.compare(scheme.size(), 3, "://") == 0 && url.size() > scheme.size() + 3;
    return false;
}

TermsPage TermsPage::read(const std::string& html) {
    TermsPage page;
    // The size limit also keeps the cast to int below within range.
    if (html.empty() || html.size() > kMaxPageSize) return page;
    // Recovery makes a tree out of broken markup, no network access is allowed, and the parser
    // adds no html or body element of its own.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_NOIMPLIED | HTML_PARSE_COMPACT;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options), &xmlFreeDoc);
    if (!doc) return page;
    Reader reader(page);
    // A document without a root element gives a null node, for which the walk does nothing and the
    // page stays empty.
    reader.walk(xmlDocGetRootElement(doc.get()), 0);
    reader.finish();
    return page;
}

ui::AttributedString TermsPage::attributed() const {
    ui::AttributedString out(text, ui::TextAttributes{ui::Font::system(16), ui::Color::white(), std::nullopt});
    for (const auto& range : bold) out.addAttributes({ui::Font::system(18, ui::FontWeight::Bold), nullptr, std::nullopt}, range);
    // Links come after the bold runs because each link is also in bold: the later attributes win,
    // so a link shows at 16 points and not at 18.
    for (const auto& link : links)
        out.addAttributes({ui::Font::system(16, ui::FontWeight::Bold), ui::Color::white(), std::nullopt, link.url}, link.range);
    return out;
}

}  // namespace qv
