/*
 * Checks the vCard writer, reader and rewriter through their public functions, mostly by comparing
 * whole texts or whole contacts. Several tests write a contact and read it back, so a change to
 * one direction without the other shows up. Others feed hand-made text with the variations a
 * reader has to accept, such as bare LF, folded lines and lower-case names. The rewrite test runs
 * a table of edits against one card and compares the full result, which also catches changes to
 * lines that should have stayed.
 */
#include "contacts/VCard.h"

#include <gtest/gtest.h>

#include <functional>

namespace qv {
namespace {

// Has no nickname, UID or picture, so the optional lines are missing from what is written; tests
// that need them add them to this contact.
VCardContact annLee() {
    VCardContact contact;
    contact.fields[VCardContact::firstName] = "Ann";
    contact.fields[VCardContact::lastName] = "Lee";
    contact.fields[VCardContact::company] = "Acme";
    contact.phones = {{"mobile", "(212) 555-0111"}};
    return contact;
}

// Compares the complete text, which fixes the order of the lines and their ends as well as their
// content. The three ";" after "Ann" stand for the empty middle name, prefix and suffix.
TEST(VCard, WritesVersionThreeLinesEndedByCrLf) {
    EXPECT_EQ(VCard::write(annLee()),
              "BEGIN:VCARD\r\n"
              "VERSION:3.0\r\n"
              "N:Lee;Ann;;;\r\n"
              "FN:Ann Lee\r\n"
              "ORG:Acme;\r\n"
              "TEL;TYPE=mobile;VOICE:(212) 555-0111\r\n"
              "END:VCARD\r\n");
    // An empty contact keeps its N, FN and ORG lines.
    EXPECT_EQ(VCard::write({}), "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN: \r\nORG:;\r\nEND:VCARD\r\n");
}

TEST(VCard, EscapesWhatWouldChangeTheCardsShape) {
    struct Case { std::string value, escaped; };
    // A raw CRLF must give one escape, not two. "END:VCARD" passes unchanged because a colon needs
    // no escape in a value, and the UTF-8 bytes of "Zoë" are copied as they are.
    for (const Case& c : {Case{"Lee; Jr", "Lee\\; Jr"}, Case{"a,b", "a\\,b"}, Case{"back\\slash", "back\\\\slash"},
                          Case{"two\nlines", "two\\nlines"}, Case{"two\r\nlines", "two\\nlines"},
                          Case{"END:VCARD", "END:VCARD"}, Case{"Zoë", "Zoë"}}) {
        EXPECT_EQ(VCard::escape(c.value), c.escaped) << c.value;
    }
    // A name that tries to end the card and start another stays one value of one card.
    VCardContact sneaky = annLee();
    sneaky.fields[VCardContact::lastName] = "Lee\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Mallory";
    // The line break and quotes are dropped from the label, while its ":" and ";" make the writer
    // quote what is left.
    sneaky.phones[0].label = "work\r\nTEL:+1900;\"x\"";
    const auto text = VCard::write(sneaky);
    EXPECT_NE(text.find("N:Lee\\nEND:VCARD\\nBEGIN:VCARD\\nFN:Mallory;Ann;;;\r\n"), std::string::npos);
    EXPECT_NE(text.find("TEL;TYPE=\"workTEL:+1900;x\";VOICE:(212) 555-0111\r\n"), std::string::npos);
    auto back = VCard::read(text);
    ASSERT_EQ(back.size(), 1u);
    // The CRLF pairs come back as single LFs, since the escape does not record which kind of line
    // break it replaced.
    EXPECT_EQ(back[0].fields[VCardContact::lastName], "Lee\nEND:VCARD\nBEGIN:VCARD\nFN:Mallory");
    EXPECT_EQ(back[0].phones[0].label, "workTEL:+1900;x");
}

TEST(VCard, WhatIsWrittenReadsBack) {
    VCardContact full;
    // Listed in `Field` order: prefix, first, middle, last, suffix, nickname, company. The comma
    // in the last name and the ";" in the company must survive escaping in both a structured and a
    // plain position.
    full.fields = {"Dr.", "Émile", "J", "O'Neil, Jr", "PhD", "Em", "Acme; Inc"};
    // Covers a plain label, an empty one and one whose comma forces quotes.
    full.phones = {{"home", "+44 20 7946 0000"}, {"", "+12125550111"}, {"my, own", "1"}};
    full.uid = "ab-1";
    for (const VCardContact& contact : {annLee(), VCardContact{}, full}) {
        // Two cards in a row show that nothing of the first is carried into the second.
        auto back = VCard::read(VCard::write(contact) + VCard::write(contact));
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[0], contact);
        EXPECT_EQ(back[1], contact);
    }
}

TEST(VCard, ReadsCardsOtherProgramsWrite) {
    // Mixes a group prefix, a folded number, VOICE given both in a list and as a repeated
    // parameter, a lower-case END, and a line without a colon between the cards.
    const std::string text =
        "BEGIN:VCARD\n"
        "VERSION:3.0\n"
        "N:Archer;Alice;;;\n"
        "FN:Alice Archer\n"
        "item1.TEL;TYPE=CELL,VOICE:+1 212 555\n"
        " 0111\n"
        "TEL;type=WORK;type=VOICE:+12125550122\n"
        "NICKNAME:Al\\\rthe\rfirst\n"
        "EMAIL:alice@example.com\n"
        "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\n"
        "end:vcard\n"
        "garbage outside a card\n"
        "BEGIN:VCARD\r\n"
        "N:Never;Ended\r\n";
    auto cards = VCard::read(text);
    ASSERT_EQ(cards.size(), 1u);  // the second card has no END
    EXPECT_EQ(cards[0].fields[VCardContact::firstName], "Alice");
    EXPECT_EQ(cards[0].fields[VCardContact::lastName], "Archer");
    // A carriage return, escaped or not, reads as the line break it is written back as.
    EXPECT_EQ(cards[0].fields[VCardContact::nickname], "Al\nthe\nfirst");
    EXPECT_EQ(VCard::read(VCard::write(cards[0]))[0], cards[0]);
    // The fold's line break and its one leading blank vanish, so "555" and "0111" meet without a
    // space.
    EXPECT_EQ(cards[0].phones, (std::vector<VCardContact::Phone>{{"CELL", "+1 212 5550111"}, {"WORK", "+12125550122"}}));

    EXPECT_TRUE(VCard::read(std::string(VCard::kMaxTextBytes + 1, 'x')).empty());
    std::string many;
    // Makes 522 TEL lines, ten more than the limit of 512; the surplus is left out and the card
    // itself is still returned.
    for (std::size_t n = 0; n < VCard::kMaxPhonesPerCard + 10; ++n) many += "TEL:" + std::to_string(n) + "\n";
    auto bounded = VCard::read("BEGIN:VCARD\n" + many + "END:VCARD\n");
    ASSERT_EQ(bounded.size(), 1u);
    EXPECT_EQ(bounded[0].phones.size(), VCard::kMaxPhonesPerCard);
}

TEST(VCard, APhoneLabelIsJudgedAsItWillBeWritten) {
    // Quotes and carriage returns never stay in a written label, so a value that is VOICE once they
    // are gone is no label, and every label read writes out and reads back the same.
    const struct {
        // The raw text placed between "TEL" and the colon. In the first case the value starts with
        // a quote but does not end with one, so it takes the path that splits at commas and is
        // cleaned there.
        const char* params;
        const char* label;
    } cases[] = {
        {";TYPE=\"\"VOICE", ""},
        {";TYPE=VO\"IC\"E,HOME", "HOME"},
        {";TYPE=\"VOICE\";TYPE=WORK", "WORK"},
        {";TYPE=\"\"", ""},
        {";TYPE=CE\"\"LL", "CELL"},
        {";TYPE=\"my, own\"", "my, own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        const auto cards = VCard::read(std::string("BEGIN:VCARD\r\nTEL") + c.params + ":1\r\nEND:VCARD\r\n");
        ASSERT_EQ(cards.size(), 1u);
        ASSERT_EQ(cards[0].phones.size(), 1u);
        EXPECT_EQ(cards[0].phones[0].label, c.label);
        EXPECT_EQ(VCard::read(VCard::write(cards[0])), cards);
    }
}

TEST(VCard, APictureTravelsInBase64FoldedAtSeventyFiveOctets) {
    VCardContact contact = annLee();
    contact.photo = {0x89, 'P', 'N', 'G'};
    // Steps of 7 wrapped to a byte go through all 256 values within 300 bytes, and 304 bytes in
    // total are enough to need several folded lines.
    for (int i = 0; i < 300; ++i) contact.photo.push_back(static_cast<uint8_t>(i * 7));
    const std::string text = VCard::write(contact);
    EXPECT_NE(text.find("\r\nPHOTO;ENCODING=b;TYPE=PNG:iVBORw"), std::string::npos);
    // Measures each line without its CRLF; stepping by 2 moves past that line end.
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        EXPECT_LE(end - at, 75u) << text.substr(at, end - at);
    }
    auto cards = VCard::read(text);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0], contact);
    // Written by another program: lower-case parameters, a JPEG, folded with tabs.
    cards = VCard::read("BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann\nphoto;encoding=B;type=jpeg:/9j/\n\t4A==\nEND:VCARD\n");
    ASSERT_EQ(cards.size(), 1u);
    // The two pieces join to "/9j/4A==", which decodes to these four bytes; the tab that led the
    // continuation must be gone by then.
    EXPECT_EQ(cards[0].photo, (Bytes{0xFF, 0xD8, 0xFF, 0xE0}));
    // A picture that is not Base64 is left out; the card stays.
    cards = VCard::read("BEGIN:VCARD\r\nN:Lee;Ann\r\nPHOTO;ENCODING=b:**\r\nEND:VCARD\r\n");
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_TRUE(cards[0].photo.empty());
}

// Each change touches its own lines only; everything else of the card stays where it was.
TEST(VCard, ARewriteChangesOnlyTheLinesOfWhatChanged) {
    // Has LF line ends, two organisation units, a grouped phone with a label line tied to it, and
    // no UID or PHOTO, so the cases below can show both replaced and inserted lines.
    const std::string card =
        "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nORG:Acme;Sales;East\nNICKNAME:Annie\n"
        "EMAIL:ann@example.com\nitem2.TEL;TYPE=CELL:(212) 555-0100\nitem2.X-ABLabel:mine\n"
        "TEL:2125550101\nX-SOCIAL:@ann\nEND:VCARD\n";
    // Read from the same text that is rewritten, as `rewrite` requires for phone i to belong to
    // the i-th TEL line.
    const VCardContact before = VCard::read(card).front();
    struct Case {
        const char* what;
        std::function<void(VCardContact&)> edit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"nothing", [](VCardContact&) {}, card},
        {"company", [](VCardContact& c) { c.fields[VCardContact::company] = "Beta; Co"; },
         "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nORG:Beta\\; Co;Sales;East\nNICKNAME:Annie\n"
         "EMAIL:ann@example.com\nitem2.TEL;TYPE=CELL:(212) 555-0100\nitem2.X-ABLabel:mine\n"
         "TEL:2125550101\nX-SOCIAL:@ann\nEND:VCARD\n"},
        {"nickname removed", [](VCardContact& c) { c.fields[VCardContact::nickname].clear(); },
         "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nORG:Acme;Sales;East\n"
         "EMAIL:ann@example.com\nitem2.TEL;TYPE=CELL:(212) 555-0100\nitem2.X-ABLabel:mine\n"
         "TEL:2125550101\nX-SOCIAL:@ann\nEND:VCARD\n"},
        {"first phone changed, one added",
         [](VCardContact& c) {
             // The changed line keeps "item2." and gains VOICE, which the writer puts on phone
             // lines. The added phone goes after the last TEL line, ahead of X-SOCIAL.
             c.phones[0].number = "+12125550199";
             c.phones.push_back({"HOME", "3"});
         },
         "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nORG:Acme;Sales;East\nNICKNAME:Annie\n"
         "EMAIL:ann@example.com\nitem2.TEL;TYPE=CELL;VOICE:+12125550199\nitem2.X-ABLabel:mine\n"
         "TEL:2125550101\nTEL;TYPE=HOME;VOICE:3\nX-SOCIAL:@ann\nEND:VCARD\n"},
        {"second phone removed, a picture and a UID added",
         [](VCardContact& c) {
             c.phones.pop_back();
             // The first two bytes make the writer choose JPEG, and the three bytes encode to
             // "/9j/". As the card has neither a UID nor a PHOTO line, both go in before END, UID
             // first.
             c.photo = {0xFF, 0xD8, 0xFF};
             c.uid = "u-1";
         },
         "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nORG:Acme;Sales;East\nNICKNAME:Annie\n"
         "EMAIL:ann@example.com\nitem2.TEL;TYPE=CELL:(212) 555-0100\nitem2.X-ABLabel:mine\n"
         "X-SOCIAL:@ann\nUID:u-1\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/\nEND:VCARD\n"},
    };
    for (const Case& c : cases) {
        VCardContact after = before;
        c.edit(after);
        const std::string rewritten = VCard::rewrite(card, before, after);
        EXPECT_EQ(rewritten, c.expected) << c.what;
        // Stops the test here if the card count is wrong, so front() below is not called on an
        // empty list.
        ASSERT_EQ(VCard::read(rewritten).size(), 1u) << c.what;
        EXPECT_EQ(VCard::read(rewritten).front(), after) << c.what;
    }
    // Where a card lies in its text, so the cards around it can be kept as they are.
    const std::string text = "intro\r\n" + card + "between\n" + card;
    // The first span begins at 7, just after "intro" and its CRLF. The text between the cards
    // belongs to neither span.
    const auto spans = VCard::readCards(text);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(text.substr(spans[0].begin, spans[0].end - spans[0].begin), card);
    EXPECT_EQ(text.substr(spans[1].begin, spans[1].end - spans[1].begin), card);
    // Pictures need not be decoded.
    VCardContact pictured = before;
    // The picture has to be there in the written text, or an empty result would say nothing about
    // skipping.
    pictured.photo = {1, 2, 3};
    EXPECT_TRUE(VCard::readCards(VCard::write(pictured), VCard::Pictures::skip).front().contact.photo.empty());
}

}  // namespace
}  // namespace qv
