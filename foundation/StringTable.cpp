/*
 * Looks up display texts by key and fills placeholders in a format. The two steps are independent,
 * so a caller passes the text it looked up on to the filling. Neither step reports an error: a
 * missing key comes back as the text, and a "%" sequence that is not a placeholder is copied.
 */
#include "foundation/StringTable.h"

#include <charconv>

namespace qv {

StringTable::StringTable(Entries entries) : entries_(std::move(entries)) {}

const StringTable& StringTable::main() {
    // Keys with a leading "!" are kept apart from the plain words of other screens; their English
    // display drops the mark.
    static const StringTable table({
        {"!Delete", "Delete"},
        {"!Clear", "Clear"},
        {"!Delete Contact", "Delete Contact"},
        // The in-call screen's button captions are short keys.
        {"speaker", "Speaker"},
        {"in-speaker", "Speaker"},
        {"bt-audio", "Bluetooth"},
        {"headset", "Headset"},
        {"airpods", "AirPods"},
        {"audio", "Audio"},
        {"mute", "Mute"},
        {"unmute", "Unmute"},
        {"hold", "Hold"},
        {"unhold", "Unhold"},
    });
    return table;
}

std::string StringTable::localizedString(std::string_view key, std::string_view /*comment*/) const {
    // The map's transparent comparison finds a string_view without building a std::string for it.
    const auto found = entries_.find(key);
    return found != entries_.end() ? found->second : std::string(key);
}

std::string fillStringFormat(std::string_view format, const std::vector<std::string_view>& arguments) {
    std::string out;
    out.reserve(format.size());
    // Advanced by "%@" alone, so numbered placeholders do not disturb the order: "%2$@ %@" with
    // "a" and "b" gives "b a".
    std::size_t nextArgument = 0;
    auto append = [&](std::size_t index) {
        if (index < arguments.size()) out += arguments[index];
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "%" at the very end is copied here, which also guarantees that `rest` below is not
        // empty.
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        const std::string_view rest = format.substr(i + 1);
        if (rest[0] == '%') {
            out += '%';
            i += 1;
        } else if (rest[0] == '@') {
            append(nextArgument++);
            i += 1;
        } else {
            // A numbered placeholder: "%N$@", N counted from 1.
            std::size_t number = 0;
            const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
            const auto digits = static_cast<std::size_t>(end - rest.data());
            // The test for zero keeps `number - 1` from wrapping, and the length test covers both
            // the "$" and the "@". For "%2$@" there is one digit, so `i` moves by 3 and the loop
            // adds the fourth.
            if (error == std::errc() && number > 0 && digits + 1 < rest.size() && rest[digits] == '$' &&
                rest[digits + 1] == '@') {
                append(number - 1);
                i += digits + 2;
            } else {
                // Only the "%" is written; the characters after it are copied by the next rounds,
                // so "%d" comes out whole.
                out += '%';
            }
        }
    }
    return out;
}

}  // namespace qv
