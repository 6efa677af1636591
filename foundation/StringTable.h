#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The app's table of display texts, keyed by each text's English wording: a key the table lacks
// shows as itself, so the English table needs entries only where the shown text differs from
// its key. Immutable once built; safe to read from any thread.
class StringTable {
public:
    using Entries = std::map<std::string, std::string, std::less<>>;

    // An empty table: every key shows as itself.
    StringTable() = default;
    explicit StringTable(Entries entries);

    // The app's own table, made on first use and kept for the process.
    static const StringTable& main();

    // The text for `key`, or `key` itself when the table has none. `comment` tells translators
    // what the text is for; it plays no part in the look-up.
    std::string localizedString(std::string_view key, std::string_view comment = {}) const;

private:
    Entries entries_;
};

// Fills a looked-up format: each "%@" takes the next argument in order, "%N$@" takes argument N
// (so a translation may reorder them) and "%%" writes "%". A placeholder without an argument
// writes nothing; anything else is copied as it stands.
std::string fillStringFormat(std::string_view format, const std::vector<std::string_view>& arguments);

}  // namespace qv
