/*
 * Drives the handler with XML fed into a stream under test, then checks both the stanzas sent back
 * and the files on disk. The fixture's `set` and `get` wrap the two requests, and `get` returns
 * the answer text, so most cases compare whole elements or look for the `found` attribute. Some
 * tests write files past the handler to see how it reads contents it didn't store. The last test
 * builds its own stream, because it needs a handler without a folder.
 */
#include "session/TagStanzaHandler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/AtomicFile.h"
#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

// Real files in a folder of the test's own.
class TagStanzaHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs apart. The two nested levels don't
        // exist beforehand, so the handler has to create the parent folders too.
        folder = std::filesystem::temp_directory_path() /
                 ("tags-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
                 "container" / "Tags";
        // Two levels up is the test's own "tags-..." folder, so leftovers of an earlier run with
        // the same process id go as well.
        std::filesystem::remove_all(folder.parent_path().parent_path());
        under.makeReady("svc.test");
        handler = QVRNStanzaHandler::initWithStream<TagStanzaHandler>(under.stream, folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder.parent_path().parent_path()); }

    // The value goes into the XML as it is, so the caller must escape it.
    void set(const std::string& name, const std::string& escapedValue) {
        under.feed("<tag-set name=\"" + name + "\">" + escapedValue + "</tag-set>");
    }
    std::string get(const std::string& name, const std::string& rqid = "r1") {
        // The count tells a new answer from an old one: `lastSent` alone could return the reply to
        // an earlier request.
        const std::size_t before = under.sentCount();
        under.feed("<tag-get name=\"" + name + "\" rqid=\"" + rqid + "\"/>");
        return under.sentCount() > before ? under.lastSent() : std::string("(no answer)");
    }

    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime, -4};
    std::filesystem::path folder;
    std::shared_ptr<TagStanzaHandler> handler;
};

TEST_F(TagStanzaHandlerTest, MakesItsFolderReadableByTheUserOnly) {
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    // The mask leaves just the read, write and execute bits for the comparison.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST_F(TagStanzaHandlerTest, StoresValuesAndAnswersForThemEscapedOnce) {
    set("greeting", "a &lt; b &amp; c");
    set("empty", "");
    set("twice", "first");
    set("twice", "second");
    struct Case { const char* name; std::string answer; };
    const Case cases[] = {
        {"greeting", "<tag-result name=\"greeting\" rqid=\"r1\" found=\"true\">a &lt; b &amp; c</tag-result>"},
        {"empty", "<tag-result name=\"empty\" rqid=\"r1\" found=\"true\"></tag-result>"},
        {"twice", "<tag-result name=\"twice\" rqid=\"r1\" found=\"true\">second</tag-result>"},
        {"never", "<tag-result name=\"never\" rqid=\"r1\" found=\"false\"></tag-result>"},
    };
    for (const Case& c : cases) EXPECT_EQ(get(c.name), c.answer) << c.name;
    // The file holds the parsed text: `&lt;` arrives as "<", is stored that way, and is escaped
    // again when the answer is written.
    EXPECT_EQ(textOf(*platform::AtomicFile::read(folder / "greeting", 100)), "a < b & c");
    EXPECT_EQ(under.host->invocations.back().operation(), 2);
    // The request id goes back as it came, escaped once.
    EXPECT_EQ(get("never", "a&amp;b"), "<tag-result name=\"never\" rqid=\"a&amp;b\" found=\"false\"></tag-result>");
}

TEST_F(TagStanzaHandlerTest, UnanswerableRequestsGetNoAnswer) {
    // In order: no request id, no name to look up, no name to store under, and an element name the
    // handler doesn't register for. The last has both attributes, so its element name alone keeps
    // it unanswered.
    for (const char* request : {"<tag-get name=\"x\"/>", "<tag-get rqid=\"1\"/>", "<tag-set>v</tag-set>", "<tag-other name=\"x\" rqid=\"1\"/>"}) {
        under.feed(request);
    }
    EXPECT_EQ(under.sentCount(), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(TagStanzaHandlerTest, NamesOutsideTheStrictSetAreNeitherStoredNorRead) {
    struct Case { std::string name; bool acceptable; };
    // 128 letters is the longest accepted name and 129 the first refused. The two bytes after
    // "caf" are one UTF-8 letter outside ASCII.
    const Case cases[] = {
        {"run.greeting_2-b", true},   {std::string(128, 'a'), true}, {std::string(129, 'a'), false},
        {"../escape", false},         {"a/b", false},                {".", false},
        {"..", false},                {".hidden", false},            {"with space", false},
        {"caf\xc3\xa9", false},      {"", false},                   {"back\\slash", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TagStanzaHandler::isAcceptableName(c.name), c.acceptable) << c.name;
        set(c.name, "v");
        // Storing and reading are checked together: a refused name must come back as not found
        // even though a `set` came just before.
        const bool found = get(c.name).find("found=\"true\"") != std::string::npos;
        EXPECT_EQ(found, c.acceptable) << c.name;
    }
    // Joined to the tags folder, "../escape" would have landed here, beside it.
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escape"));
    // A file put there by someone else under a refused name is not read either.
    platform::AtomicFile::write(folder / ".hidden", bytesOf("secret"));
    EXPECT_NE(get(".hidden").find("found=\"false\""), std::string::npos);
}

TEST_F(TagStanzaHandlerTest, ValueSizeAndTagCountAreCapped) {
    set("big", std::string(TagStanzaHandler::kMaxValueSize, 'x'));
    set("bigger", std::string(TagStanzaHandler::kMaxValueSize + 1, 'x'));
    // 65536 bytes is still accepted, while one byte more stores nothing.
    EXPECT_NE(get("big").find("found=\"true\""), std::string::npos);
    EXPECT_NE(get("bigger").find("found=\"false\""), std::string::npos);

    // Starts at 1 because "big" already takes a place: 1 + 255 makes 256, so the next new name is
    // refused. "bigger" left no file and doesn't count.
    for (std::size_t i = 1; i < TagStanzaHandler::kMaxTags; ++i) set("t" + std::to_string(i), "v");
    set("one-too-many", "v");
    set("big", "replaced");  // an existing tag may still change
    EXPECT_NE(get("one-too-many").find("found=\"false\""), std::string::npos);
    EXPECT_NE(get("big").find(">replaced<"), std::string::npos);
}

TEST_F(TagStanzaHandlerTest, AStoredValueThatIsNotUtf8IsNotFound) {
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the text is
    // invalid.
    platform::AtomicFile::write(folder / "broken", Bytes{'a', 0xC3, 0x28});
    EXPECT_NE(get("broken").find("found=\"false\""), std::string::npos);
}

TEST(TagStanzaHandler, WithoutAContainerNothingIsStoredAndNothingFound) {
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime, -4};
    under.makeReady("svc.test");
    auto handler = QVRNStanzaHandler::initWithStream<TagStanzaHandler>(under.stream, std::nullopt);
    // Both stanzas come in one feed: the first is dropped without a reply, so the last thing sent
    // is the answer to the second.
    under.feed("<tag-set name=\"a\">v</tag-set><tag-get name=\"a\" rqid=\"7\"/>");
    EXPECT_EQ(under.lastSent(), "<tag-result name=\"a\" rqid=\"7\" found=\"false\"></tag-result>");
}

}  // namespace
}  // namespace qv
