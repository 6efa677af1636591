/*
 * Checks the filling of placeholders over a table of formats, and that a look-up falls back to the
 * key.
 */
#include "foundation/StringTable.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(StringTable, FillStringFormat) {
    struct Case {
        std::string_view format;
        std::vector<std::string_view> arguments;
        std::string_view expected;
    };
    // In "%3$@|%0$@" the first part is a proper placeholder whose argument is absent, so it
    // vanishes. Arguments count from 1, so "%0$@" is no placeholder and stays as text.
    const Case cases[] = {
        {"", {}, ""},
        {"no placeholders", {"x"}, "no placeholders"},
        {"%@ and %@", {"a", "b"}, "a and b"},
        {"%2$@ before %1$@", {"a", "b"}, "b before a"},
        {"100%% of %@", {"it"}, "100% of it"},
        {"%@ %@ %@", {"only"}, "only  "},  // a placeholder without an argument writes nothing
        {"%3$@|%0$@", {"a"}, "|%0$@"},
        {"%d stays, so does a trailing %", {"a"}, "%d stays, so does a trailing %"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fillStringFormat(c.format, c.arguments), c.expected) << c.format;
    }
}

TEST(StringTable, MissingKeysShowAsThemselves) {
    const StringTable table(StringTable::Entries{{"Today", "Aujourd’hui"}});
    EXPECT_EQ(table.localizedString("Today", "Section header"), "Aujourd’hui");
    EXPECT_EQ(table.localizedString("Yesterday"), "Yesterday");
    // The mark stays because a default-built table is empty; dropping it takes an entry such as
    // those in the app's own table.
    EXPECT_EQ(StringTable().localizedString("!Delete"), "!Delete");
}

}  // namespace
}  // namespace qv
