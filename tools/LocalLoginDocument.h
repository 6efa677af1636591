#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/ZRStanza.h"

namespace qv {

struct LocalLoginCheck;

// What the service reads out of the login document an app sends, once the document has passed
// the service's checks: well-formed XML holding exactly one `login` element, the attributes
// every login carries with values of the right form, and the `elemental`, `accepts`,
// `client-config` and `push` children, plus a complete `config` when the main stream is asked
// for. A plain value; any thread.
struct LocalLoginDocument {
    // Attributes every login carries, whatever the app's state.
    static const std::vector<std::string_view>& requiredAttributes();

    ZRStanza::Attributes attributes;
    // From `config`: present when the app asks for its main stream.
    std::optional<int> mainStreamIndex;
    std::string username;
    bool initial = true;
    // The elemental streams asked for, in the order given.
    std::vector<int8_t> elementalStreams;
    std::string locale;
    // The configuration modules the app holds: name and tag.
    std::vector<std::pair<std::string, std::string>> moduleTags;

    const std::string* attribute(std::string_view name) const { return attributes.find(name); }
    uint64_t redirectsCount() const;
    std::optional<std::string> key() const;

    static LocalLoginCheck check(std::string_view text);
};

// The outcome of checking a login document.
struct LocalLoginCheck {
    std::optional<LocalLoginDocument> document;
    std::string error;  // why the document was refused; empty when it passed
};

}  // namespace qv
