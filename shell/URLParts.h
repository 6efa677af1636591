#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The pieces of a URL the app's router reads: the lower-cased scheme, the host (after "//") and
// the query (after "?", before "#"). Plain functions over outside input; any thread.
struct URLParts {
    std::string scheme;  // lower-cased; empty when the URL has none
    std::optional<std::string> host;
    std::optional<std::string> query;

    static URLParts parse(std::string_view url);
    // For phone numbers: a URL with a scheme but no host ("sms:5551234") read as
    // scheme + "://" + the rest, when splitting it at ":" gives exactly two parts.
    static URLParts normalizedForPhone(std::string_view url);
    // The raw phone text of a text-message or telephone link (before the formatter sees it):
    // the host of the normalised URL, cut at the first ";" for telephone links. None for other
    // schemes or without a host.
    static std::optional<std::string> phoneHost(std::string_view url);
    // The body of a text-message link: a query that is exactly "body" (any case), "=" and a
    // percent-encoded text. None otherwise, or when the escapes are malformed.
    static std::optional<std::string> smsBody(std::string_view url);
    // Percent-decoding; none for a malformed escape.
    static std::optional<std::string> percentDecoded(std::string_view text);

    // The setting a developer link names, as shown before it is applied: a key and a value to
    // set, or a key alone to remove. None when the query is anything else.
    struct Secret {
        std::string key;
        std::optional<std::string> value;
    };
    static std::optional<Secret> secretForDisplay(std::string_view url);
};

}  // namespace qv
