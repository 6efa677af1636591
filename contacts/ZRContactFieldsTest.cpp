/*
 * Checks the name fields through tables of cases and a few direct calls: display names and
 * initials, trimming and bounds, splitting of typed text, and the debugging output. Where the name
 * order matters it is passed explicitly, so the results don't depend on the process-wide device
 * order and no test has to set or restore it.
 */
#include "contacts/ZRContactFields.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Index = ZRContactFieldIndex;
constexpr auto kGiven = NameOrder::givenNameFirst;
constexpr auto kFamily = NameOrder::familyNameFirst;

// Builds fields from index and value pairs through setObject, so the values are trimmed as in real
// use and the last of two values for one index wins.
ZRContactFields make(std::initializer_list<std::pair<Index, const char*>> values) {
    ZRContactFields fields;
    for (const auto& [index, value] : values) fields.setObject(value, index);
    return fields;
}

// Runs each set of fields through both orders. The rows cover the fallbacks from name parts to
// nickname to company, and the cases where full name and initials differ in what they accept: "Jr"
// alone is a full name but gives no initials.
TEST(ZRContactFields, FullNameAndInitialsFollowTheNameOrder) {
    struct Case {
        const char* name;
        ZRContactFields fields;
        const char* givenFirst;
        const char* familyFirst;
        const char* initialsGiven;
        const char* initialsFamily;
    };
    // In the non-ASCII row "ß" upper-cases to "SS", so two initials come out as three letters. The
    // last row starts with a four-byte UTF-8 character, which must come through whole.
    const Case cases[] = {
        {"first and last", make({{Index::ZRContactFieldFirstName, "Ann"}, {Index::ZRContactFieldLastName, "Lee"}}),
         "Ann Lee", "Lee Ann", "AL", "LA"},
        {"every name part",
         make({{Index::ZRContactFieldPrefix, "Dr"},
               {Index::ZRContactFieldFirstName, "Ann"},
               {Index::ZRContactFieldMiddleName, "Kay"},
               {Index::ZRContactFieldLastName, "Lee"},
               {Index::ZRContactFieldSuffix, "Jr"}}),
         "Dr Ann Kay Lee Jr", "Dr Lee Ann Kay Jr", "AL", "LA"},
        {"nickname only", make({{Index::ZRContactFieldNickname, "Bob"}}), "\"Bob\"", "\"Bob\"", "B", "B"},
        {"company only", make({{Index::ZRContactFieldCompany, "acme"}}), "acme", "acme", "A", "A"},
        {"last name and company", make({{Index::ZRContactFieldLastName, "lee"}, {Index::ZRContactFieldCompany, "Acme"}}),
         "lee", "lee", "L", "L"},
        {"suffix only", make({{Index::ZRContactFieldSuffix, "Jr"}}), "Jr", "Jr", "", ""},
        {"nothing", ZRContactFields(), "", "", "", ""},
        {"letters outside ASCII", make({{Index::ZRContactFieldFirstName, "élise"}, {Index::ZRContactFieldLastName, "ßmith"}}),
         "élise ßmith", "ßmith élise", "ÉSS", "SSÉ"},
        {"a first character outside the basic plane", make({{Index::ZRContactFieldFirstName, "𝒜da"}}), "𝒜da", "𝒜da",
         "𝒜", "𝒜"},
    };
    for (const auto& c : cases) {
        // The case name is streamed into each check, so a failure tells which row it came from.
        EXPECT_EQ(c.fields.fullName(kGiven), c.givenFirst) << c.name;
        EXPECT_EQ(c.fields.fullName(kFamily), c.familyFirst) << c.name;
        EXPECT_EQ(c.fields.initials(kGiven), c.initialsGiven) << c.name;
        EXPECT_EQ(c.fields.initials(kFamily), c.initialsFamily) << c.name;
    }
}

// Covers the storage rules that the other methods build on, including both edges of the index
// range: 6 is the last field and 7 the first index to be ignored.
TEST(ZRContactFields, StoresTrimmedValuesAndIgnoresIndexesPastTheLast) {
    ZRContactFields fields;
    fields.setObject(" \tAnn\n", 1);
    // A line separator and a no-break space must be trimmed too, not just ASCII white space.
    fields.setObject("\u2028Lee\u00a0", 3);
    fields.setObject("ignored", 7);
    fields.setObject(std::nullopt, 6);
    EXPECT_EQ(fields[Index::ZRContactFieldFirstName], "Ann");
    EXPECT_EQ(fields.objectAtIndexedSubscript(3), "Lee");
    EXPECT_EQ(fields.objectAtIndexedSubscript(7), "");
    EXPECT_EQ(fields.objectAtIndexedSubscript(6), "");

    ZRContactFields copy = fields;
    // Changes the copy after the assignment; the two checks below then show that the original
    // still holds just "Ann" and "Lee".
    copy.setObject("Kay", 2);
    EXPECT_TRUE(fields.isEqualTo(make({{Index::ZRContactFieldFirstName, "Ann"}, {Index::ZRContactFieldLastName, "Lee"}})));
    EXPECT_FALSE(copy.isEqualTo(fields));  // copies are independent

    EXPECT_FALSE(ZRContactFields().containsValidName());
    EXPECT_TRUE(make({{Index::ZRContactFieldCompany, "Acme"}}).containsValidName());
    // A prefix by itself is enough for a valid name.
    EXPECT_TRUE(make({{Index::ZRContactFieldPrefix, "Dr"}}).containsValidName());
    EXPECT_EQ(ZRContactFields::initWithFirstName("  Ann ")[Index::ZRContactFieldFirstName], "Ann");
    EXPECT_EQ(ZRContactFields::initWithFirstName(std::nullopt), ZRContactFields());
}

// Follows typed text through the split in both name orders.
TEST(ZRContactFields, SplitsATypedNameIntoFirstAndLast) {
    struct Case {
        const char* text;
        NameOrder order;
        const char* first;
        const char* last;
    };
    // With four words the halves are two and two. "Ann Kay Lee" has three pieces, so half is 1 and
    // "Kay Lee" stays together as the last name. "Ann  Lee" also has three, and the empty middle
    // piece disappears when the second half is trimmed.
    const Case cases[] = {
        {"Mary Ann Smith Jones", kGiven, "Mary Ann", "Smith Jones"},
        {"Mary Ann Smith Jones", kFamily, "Smith Jones", "Mary Ann"},
        {"Ann", kGiven, "Ann", ""},
        {"Ann", kFamily, "", "Ann"},
        {"Ann Lee", kGiven, "Ann", "Lee"},
        {"Ann Lee", kFamily, "Lee", "Ann"},
        {"Ann Kay Lee", kGiven, "Ann", "Kay Lee"},
        {" Lee", kGiven, "", "Lee"},  // the empty piece before the blank is the first part
        {" Lee", kFamily, "Lee", ""},
        {"Ann  Lee", kGiven, "Ann", "Lee"},  // three pieces, the middle one empty
        {"Ann\nLee", kGiven, "Ann", "Lee"},
        {"", kGiven, "", ""},
    };
    for (const auto& c : cases) {
        const auto fields = ZRContactFields::initWithString(c.text, c.order);
        EXPECT_EQ(fields[Index::ZRContactFieldFirstName], c.first) << c.text;
        EXPECT_EQ(fields[Index::ZRContactFieldLastName], c.last) << c.text;
        // The split fills first and last name only; extra words must not end up in the middle
        // name.
        EXPECT_EQ(fields[Index::ZRContactFieldMiddleName], "") << c.text;
    }
}

TEST(ZRContactFields, LabelsAndDescription) {
    EXPECT_EQ(ZRContactFields::labelForIndex(0), "Prefix");
    EXPECT_EQ(ZRContactFields::labelForIndex(5), "Nickname");
    EXPECT_EQ(ZRContactFields::labelForIndex(6), "Company");
    EXPECT_EQ(ZRContactFields::labelForIndex(7), "");
    EXPECT_EQ(ZRContactFields::upperCaseFirstCharacterInString(""), std::nullopt);
    // Only the first character comes back, not the rest of the word.
    EXPECT_EQ(ZRContactFields::upperCaseFirstCharacterInString("ann"), "A");

    const auto fields = make({{Index::ZRContactFieldFirstName, "Ann"}, {Index::ZRContactFieldCompany, "Acme"}});
    const std::string text = fields.description();
    // The address differs from run to run, so only the start of the text is compared; rfind with
    // position 0 can match nowhere but there.
    EXPECT_EQ(text.rfind("fields 0x", 0), 0u) << text;
    // Set fields follow in index order with the empty ones between them left out, here straight
    // from index 1 to index 6.
    EXPECT_NE(text.find(", First Name=Ann Company=Acme"), std::string::npos) << text;
}

}  // namespace
}  // namespace qv
