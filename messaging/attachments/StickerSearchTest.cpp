/*
 * Checks the sticker search from both ends: the exact XML that goes out on a test stream, and the
 * elements made from replies written as XML. The first test sends three searches in turn and
 * collects their results in one list, so the position in that list tells which search was
 * answered. The second calls the parser directly and needs no stream.
 */
#include "messaging/attachments/StickerSearch.h"

#include <gtest/gtest.h>

#include "messaging/testing/StanzaText.h"
#include "platform/testing/TestRuntime.h"
#include "session/FeatureStanzaHandlers.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using Sticker = StickerElement::Sticker;
using Tag = StickerElement::Tag;

// Covers the tag request, a search with characters that need escaping, and a reply that carries no
// child. The answer to each search is given before the next is sent.
TEST(StickerSearchTest, SendsOneGetWithTheEscapedSearchOrNoneForTags) {
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    under.makeReady();
    auto handler = QVRNStanzaHandler::initWithStream<StickerStanzaHandler>(under.stream);
    std::vector<std::optional<StickerFetchResult>> results;
    StickerSearch::fetchStickers(*handler, "https://w.test", "", [&](auto result) { results.push_back(result); });
    // An empty search must leave no `search` attribute at all. The namespace is the web address
    // followed by "/sticker".
    EXPECT_EQ(under.lastSent(), "<iq from=\"me@svc.test\" type=\"get\" id=\"0\"><get-stickers xmlns=\"https://w.test/sticker\"></get-stickers></iq>");
    under.answer("result", "<stickers><tag name=\"cat\" image=\"https://s.test/c.gif\"/></stickers>");
    // The text is passed in raw: "a&<b" has to appear on the wire as "a&amp;&lt;b", escaped
    // exactly once.
    StickerSearch::fetchStickers(*handler, "https://w.test", "a&<b", [&](auto result) { results.push_back(result); });
    EXPECT_EQ(under.lastSent(),
              "<iq from=\"me@svc.test\" type=\"get\" id=\"1\"><get-stickers xmlns=\"https://w.test/sticker\" search=\"a&amp;&lt;b\"></get-stickers></iq>");
    under.answer("error", "");
    StickerSearch::fetchStickers(*handler, "https://w.test", "x", [&](auto result) { results.push_back(result); });
    // The IQ itself succeeds here, so the success callback runs, but with no child to parse it
    // must still report a failure.
    under.answer("result", "");
    ASSERT_EQ(results.size(), 3u);
    ASSERT_TRUE(results[0]);
    EXPECT_TRUE(results[0]->showsTags());
    EXPECT_EQ(results[0]->query, "");
    EXPECT_FALSE(results[1]);
    EXPECT_FALSE(results[2]);  // a result without a child element
}

// Of the seven children three are complete. The tag without an image, the tag whose image has
// blanks and no scheme, the unknown element and the sticker without a nanogif are dropped, and the
// others keep their order.
TEST(StickerSearchTest, KeepsCompleteItemsInOrderAndDropsTheRest) {
    auto reply = testing::stanzaOf(
        "<r><tag name=\"cat\" image=\"https://s.test/cat.gif\"/><tag name=\"x\"/><tag name=\"y\" image=\"not a url\"/>"
        "<other/><sticker id=\"1\" tinygif=\"https://s.test/1t.gif\" nanogif=\"https://s.test/1n.gif\" title=\"T\"/>"
        "<sticker id=\"2\" tinygif=\"https://s.test/2t.gif\"/>"
        "<sticker id=\"3\" tinygif=\"https://s.test/3t.gif\" nanogif=\"https://s.test/3n.gif\"/></r>");
    auto items = StickerSearch::parseReply(reply);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[0].value, (std::variant<Tag, Sticker>{Tag{"cat", "https://s.test/cat.gif"}}));
    EXPECT_EQ((*items)[1].value,
              (std::variant<Tag, Sticker>{Sticker{"https://s.test/1t.gif", "https://s.test/1n.gif", "1", "T"}}));
    // Sticker 3 has no title and is kept with an empty one, unlike sticker 2, which lacks a
    // picture.
    EXPECT_EQ((*items)[2].value,
              (std::variant<Tag, Sticker>{Sticker{"https://s.test/3t.gif", "https://s.test/3n.gif", "3", ""}}));
    EXPECT_EQ((*items)[1].imageURLString(), "https://s.test/1t.gif");
    // An empty answer gives an empty list and a missing one gives none; callers show "nothing
    // found" and "failed" by that difference.
    EXPECT_TRUE(StickerSearch::parseReply(testing::stanzaOf("<r/>"))->empty());
    EXPECT_FALSE(StickerSearch::parseReply(nullptr));
}

}  // namespace
}  // namespace qv
