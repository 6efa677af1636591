/*
 * Checks the sender index against real card files in a temporary folder. The fixture writes a
 * small book, and the tests build an index from it, load it back and look numbers up, or change
 * the book or the index text and expect a refusal. Most damage cases go straight to parse, while
 * staleness needs load, since that is where the index is compared with the files on disk.
 */
#include "contacts/SenderIndex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "contacts/VCard.h"
#include "platform/testing/TemporaryFolder.h"

namespace qv {
namespace {

// Keeps only the digits (and a leading "+"): enough of a normalisation for the index's own tests.
std::string digits(const std::string& number) {
    std::string out;
    for (char c : number) {
        // "(212) 555 0102" gives 2125550102 and "+1 212 555 0101" gives +12125550101; a plus after
        // the first kept character is dropped.
        if ((c >= '0' && c <= '9') || (c == '+' && out.empty())) out += c;
    }
    return out;
}

std::string cardText(const std::string& name, const std::vector<std::string>& numbers) {
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;" + name + ";;;\r\n";
    for (const auto& number : numbers) text += "TEL:" + number + "\r\n";
    return text + "END:VCARD\r\n";
}

class SenderIndexTest : public ::testing::Test {
protected:
    // Normalised, Amy and Ben share one number, and Ben and Cy another, so the five entries give
    // three distinct numbers. Tests also call this again to restore a.vcf and b.vcf, which opening
    // for writing truncates; other files in the book stay.
    void SetUp() override {
        std::filesystem::create_directories(book);
        write("a.vcf", cardText("Amy", {"+1 212 555 0101"}) + cardText("Ben", {"212-555-0102", "+1 212 555 0101"}));
        write("b.vcf", cardText("Cy", {"(212) 555 0102", "212 555 0103"}));
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(book / name, std::ios::binary) << text;
    }
    std::string indexText() {
        std::ifstream in(indexFile, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::optional<SenderIndex> loaded() { return SenderIndex::load(indexFile, book, normalize); }

    platform::testing::TemporaryFolder folder;
    std::filesystem::path book = folder / "AddressBook";
    std::filesystem::path indexFile = folder / SenderIndex::kFileName;
    SenderIndex::Normalize normalize = digits;
};

// Each number leads to the first card holding it in file-name and card order, as a search of
// the folder would find it; the card's text is where the index says.
TEST_F(SenderIndexTest, EachNumberLeadsToTheFirstCardHoldingIt) {
    ASSERT_TRUE(SenderIndex::write(book, indexFile, normalize));
    auto index = loaded();
    ASSERT_TRUE(index);
    struct Case { std::string number; std::string file; std::size_t card; std::string name; };
    // +12125550101 stands in both cards of a.vcf and must lead to Amy's, card 0. 2125550102 stands
    // in Ben's and Cy's and must lead to Ben's, because a.vcf comes before b.vcf.
    for (const Case& c : {Case{"+12125550101", "a.vcf", 0, "Amy"}, Case{"2125550102", "a.vcf", 1, "Ben"},
                          Case{"2125550103", "b.vcf", 0, "Cy"}}) {
        auto hit = index->find(c.number);
        ASSERT_TRUE(hit) << c.number;
        EXPECT_EQ(hit->file, book / c.file) << c.number;
        EXPECT_EQ(hit->card, c.card) << c.number;
        std::ifstream in(hit->file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Reading exactly one card from the cut-out text shows that begin and end enclose a whole
        // card.
        auto cards = VCard::read(std::string_view(text).substr(hit->begin, hit->end - hit->begin));
        ASSERT_EQ(cards.size(), 1u) << c.number;
        EXPECT_EQ(cards[0].fields[VCardContact::firstName], c.name) << c.number;
    }
    EXPECT_EQ(index->find("+12125550101")->cards, 2u);
    EXPECT_FALSE(index->find("2125550199"));
    EXPECT_FALSE(index->truncated());
    // Its text reads back as itself.
    auto again = SenderIndex::parse(indexText());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->serialize(), indexText());
}

// Whatever changed since the index was written makes it stale: the extension reads the folder.
TEST_F(SenderIndexTest, AnIndexIsUsedOnlyWhileItsBookIsAsItWasWritten) {
    struct Case {
        const char* change;
        std::function<void()> apply;
    };
    // The last case turns 0103 into 0104, so the size stays the same. The new file is written
    // beside the old one and renamed over it, so it has an inode of its own.
    const Case cases[] = {
        {"a card appended", [&] { std::ofstream(book / "b.vcf", std::ios::app) << cardText("Dee", {"2125550104"}); }},
        {"a file's time", [&] {
             std::filesystem::last_write_time(book / "a.vcf",
                                              std::filesystem::last_write_time(book / "a.vcf") - std::chrono::hours(1));
         }},
        {"a card file added", [&] { write("c.vcf", cardText("Dee", {"2125550104"})); }},
        {"a card file removed", [&] { std::filesystem::remove(book / "b.vcf"); }},
        {"a file replaced by another of the same size", [&] {
             const auto text = cardText("Cy", {"(212) 555 0102", "212 555 0104"});
             std::ofstream(book / "b.new", std::ios::binary) << text;
             std::filesystem::rename(book / "b.new", book / "b.vcf");
         }},
    };
    for (const Case& c : cases) {
        SetUp();  // the book as it was
        // SetUp does not touch c.vcf, so the file added by an earlier case has to go here.
        std::filesystem::remove(book / "c.vcf");
        ASSERT_TRUE(SenderIndex::write(book, indexFile, normalize)) << c.change;
        // Shows that the fresh index loads, so the refusal below comes from the change.
        ASSERT_TRUE(loaded()) << c.change;
        c.apply();
        EXPECT_FALSE(loaded()) << c.change;
    }
    // Not the book it was written for, nor the same normalisation.
    SetUp();
    ASSERT_TRUE(SenderIndex::write(book, indexFile, normalize));
    EXPECT_FALSE(SenderIndex::load(indexFile, folder / "Elsewhere", normalize));
    // The leading 1 alters the probes, 2125550122 becoming 12125550122, although the files are
    // unchanged.
    EXPECT_FALSE(SenderIndex::load(indexFile, book, [](const std::string& number) { return "1" + digits(number); }));
    // load refuses without deleting, so the same index file still serves the right folder and
    // normalisation.
    EXPECT_TRUE(loaded());
}

// A damaged index is no index: every cut and change below is refused whole.
TEST_F(SenderIndexTest, ADamagedIndexIsRefused) {
    ASSERT_TRUE(SenderIndex::write(book, indexFile, normalize));
    const std::string good = indexText();
    ASSERT_TRUE(SenderIndex::parse(good));
    // Swaps the first occurrence only. The expectation matters because a text not found would
    // yield an empty string, which parse refuses too, and the case would pass without testing its
    // own damage.
    auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
    };
    // The + 1 steps over the line break before the first number line. numberLine keeps its own
    // closing break, so appending it adds a complete line.
    const auto firstNumber = good.find("\nnumber ") + 1;
    const std::string numberLine = good.substr(firstNumber, good.find('\n', firstNumber) - firstNumber + 1);
    // Lines appended to the good text meet the limits of its two files. Position 9 names no file;
    // a.vcf, at position 0, has cards 0 and 1, so card 2 is out of range; and a file line is
    // refused once numbers have begun.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"another header", replaced("quenvora-sender-index 1", "quenvora-sender-index 2")},
        {"cut short", good.substr(0, good.size() - 1)},
        {"cut mid-line", good.substr(0, good.size() - 5)},
        {"a probe missing", replaced("probe ", "")},
        {"an unknown line", good + "colour blue\n"},
        {"a file after the numbers", good + "file 1 1 1 1 1 z.vcf\n"},
        {"a file of no card's name", replaced(" a.vcf\n", " a.txt\n")},
        {"a file name with a folder", replaced(" a.vcf\n", " x/a.vcf\n")},
        {"a number in no file", good + "number 9 0 0 10 +15550000\n"},
        {"a card past its file's cards", good + "number 0 2 0 10 +15550000\n"},
        {"an empty span", good + "number 0 0 10 10 +15550000\n"},
        {"a span past its file", good + "number 0 0 0 999999 +15550000\n"},
        {"a number twice", good + numberLine},
        {"a number without digits", good + "number 0 0 0 10 \n"},
        {"a negative position", good + "number 0 0 -1 10 +15550000\n"},
        {"a huge position", good + "number 0 0 0 99999999999999999999999 +15550000\n"},
        {"over the size bound", good + std::string(SenderIndex::kMaxBytes, '#')},
    };
    for (const auto& [what, text] : cases) EXPECT_FALSE(SenderIndex::parse(text)) << what;
    // Nor is one on disk.
    std::ofstream(indexFile, std::ios::binary | std::ios::trunc) << good.substr(0, good.size() / 2);
    EXPECT_FALSE(loaded());
}

// A book whose index would pass its bounds gets none, and an earlier index goes: it would name
// cards of a book that is no longer there.
TEST_F(SenderIndexTest, ABookPastTheBoundsLeavesNoIndex) {
    ASSERT_TRUE(SenderIndex::write(book, indexFile, normalize));
    // Makes sure there is an earlier index for the failing write to remove.
    ASSERT_TRUE(std::filesystem::exists(indexFile));
    std::string many;
    std::size_t numbers = 0;
    // Adds whole cards until the count passes kMaxNumbers. The numbers run 10000000, 10000001 and
    // so on without repeats, so none of them merge in the index.
    for (std::size_t card = 0; numbers <= SenderIndex::kMaxNumbers; ++card) {
        std::vector<std::string> phones;
        for (std::size_t i = 0; i < VCard::kMaxPhonesPerCard; ++i, ++numbers) {
            phones.push_back(std::to_string(10'000'000 + numbers));
        }
        many += cardText("Many" + std::to_string(card), phones);
    }
    // Keeps the text below the reader's own size limit, so that the number bound is what the write
    // runs into.
    ASSERT_LT(many.size(), VCard::kMaxTextBytes);
    write("many.vcf", many);
    EXPECT_FALSE(SenderIndex::write(book, indexFile, normalize));
    EXPECT_FALSE(std::filesystem::exists(indexFile));
    EXPECT_FALSE(loaded());
}

}  // namespace
}  // namespace qv
