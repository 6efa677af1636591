/*
 * Cuts URLs into scheme, host and query, and reads phone numbers, message bodies and developer
 * settings from them. Each reader starts from parse, which returns all fields empty when the
 * scheme isn't well formed. Phone links pass through normalizedForPhone first, so that the number
 * lands in the host; the other readers use the query as it stands.
 */
#include "shell/URLParts.h"

#include <cctype>
#include <vector>

namespace qv {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isSchemeChar(char c, bool first) {
    // The cast matters: isalpha and isdigit are undefined for negative values, which a non-ASCII
    // byte in a plain char can be.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) return true;
    return !first && (std::isdigit(u) || c == '+' || c == '-' || c == '.');
}

// Returns views into text, which the caller must keep alive. At least one piece comes back: ""
// gives one empty piece, "body=" gives "body" and "", "a=b=c" gives three.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

URLParts URLParts::parse(std::string_view url) {
    URLParts parts;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return parts;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeChar(url[i], i == 0)) return parts;
    }
    parts.scheme = lowered(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    // The fragment goes first, so a "?" behind "#" starts no query. The query goes before the host
    // is read, so "//a?b/c" gives host "a".
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        parts.host = std::string(rest.substr(0, rest.find('/')));
        if (parts.host->empty()) parts.host.reset();
    }
    return parts;
}

URLParts URLParts::normalizedForPhone(std::string_view url) {
    URLParts parts = parse(url);
    if (parts.scheme.empty() || parts.host) return parts;
    const auto pieces = split(url, ':');
    if (pieces.size() != 2) return parts;
    const std::string rebuilt = lowered(pieces[0]) + "://" + std::string(pieces[1]);
    URLParts normalized = parse(rebuilt);
    return normalized.scheme.empty() ? parts : normalized;
}

std::optional<std::string> URLParts::phoneHost(std::string_view url) {
    const URLParts parts = normalizedForPhone(url);
    if (!parts.host) return std::nullopt;
    if (parts.scheme == "sms" || parts.scheme == "smsto") return parts.host;
    if (parts.scheme == "tel" || parts.scheme == "telpromt") return parts.host->substr(0, parts.host->find(';'));
    return std::nullopt;
}

std::optional<std::string> URLParts::percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" fails here, while "%41" gives 4 * 16 + 1 =
        // 65, "A".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::optional<std::string> URLParts::smsBody(std::string_view url) {
    const URLParts parts = parse(url);
    if (!parts.query) return std::nullopt;
    const auto pieces = split(*parts.query, '=');
    // A bare "=" inside the text makes a third piece and is refused; it has to arrive as "%3D".
    if (pieces.size() != 2 || lowered(pieces[0]) != "body") return std::nullopt;
    return percentDecoded(pieces[1]);
}

std::optional<URLParts::Secret> URLParts::secretForDisplay(std::string_view url) {
    const URLParts parts = parse(url);
    if (!parts.query) return std::nullopt;
    const auto pieces = split(*parts.query, '=');
    // "k=" and "=v" are refused, so an empty value is never read as a removal. Both texts stay
    // percent-encoded.
    if (pieces.size() == 2 && !pieces[0].empty() && !pieces[1].empty()) return Secret{std::string(pieces[0]), std::string(pieces[1])};
    if (pieces.size() == 1 && !pieces[0].empty()) return Secret{std::string(pieces[0]), std::nullopt};
    return std::nullopt;
}

}  // namespace qv
