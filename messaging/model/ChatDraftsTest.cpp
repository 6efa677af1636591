/*
 * Runs the drafts store over a map held by the fixture and a temporary folder, so both places a
 * draft lives in can be looked at directly. Calling drafts() again stands for reopening the app,
 * since the map and the files outlast the store. The `writes` counter shows when the preferences
 * were rewritten, which the map's contents alone cannot tell.
 */
#include "messaging/model/ChatDrafts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testing/StoreTestSupport.h"

namespace qv {
namespace {

using platform::Value;

// The drafts over an in-memory map standing for the preferences, counting its writes.
class ChatDraftsTest : public ::testing::Test {
protected:
    // The closures capture the fixture, so all stores made in one test work on the same map and
    // folder. Constructing a store also runs the move of old pictures, so the map must be filled
    // before this is called.
    ChatDrafts drafts() {
        return ChatDrafts({[this] { return map; },
                           [this](Value::Map next) {
                               map = std::move(next);
                               ++writes;
                           }},
                          folder.path() / "Drafts");
    }

    // Looks through the values whatever their keys, so a picture stored under an unexpected name
    // is found too.
    bool mapHoldsBytes() const {
        for (const auto& [key, value] : map) {
            if (value.asBytes()) return true;
        }
        return false;
    }

    platform::testing::TemporaryFolder folder;
    Value::Map map;
    int writes = 0;
};

// Follows one draft through saving, reopening and clearing, then checks the cases in which the map
// must not be written.
TEST_F(ChatDraftsTest, TextGoesToThePreferencesAndThePictureToAFile) {
    auto store = drafts();
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0, 1, 2};
    store.save("+15550001", "half a thought", gif);
    EXPECT_EQ(map, (Value::Map{{"+15550001", Value("half a thought")}}));
    EXPECT_FALSE(mapHoldsBytes());
    EXPECT_TRUE(std::filesystem::exists(store.pictureFile("+15550001")));
    EXPECT_EQ(store.text("+15550001"), "half a thought");
    EXPECT_EQ(store.picture("+15550001"), gif);

    // Reopened, the draft is still there; once sent (empty composer, no picture) both parts go.
    auto again = drafts();
    EXPECT_EQ(again.picture("+15550001"), gif);
    // Leaving out both parts is how a sent draft is cleared: the map entry and the file must both
    // go.
    again.save("+15550001", std::nullopt, std::nullopt);
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(std::filesystem::exists(store.pictureFile("+15550001")));
    EXPECT_FALSE(again.text("+15550001"));
    EXPECT_FALSE(again.picture("+15550001"));

    // Saving the same text again writes nothing; no key, nothing at all.
    again.save("+15550001", "x", std::nullopt);
    // Taken after the first save of "x", so the comparison covers just the repeated save and the
    // one without a key.
    const int before = writes;
    again.save("+15550001", "x", std::nullopt);
    again.save(std::nullopt, "y", gif);
    EXPECT_EQ(writes, before);
}

// Uses keys with parent steps, an absolute path and a separator, next to an ordinary identifier.
// Appending an absolute path to a std::filesystem::path replaces the folder, so an unhashed
// "/etc/passwd" would leave it entirely.
TEST_F(ChatDraftsTest, KeysNeverNameFilesOutsideTheFolder) {
    auto store = drafts();
    for (const std::string key : {"../../escape", "/etc/passwd", "a/b", "0a1b2c3d-0000-4000-8000-00000000000a"}) {
        const auto file = store.pictureFile(key);
        EXPECT_EQ(file.parent_path(), folder.path() / "Drafts") << key;
        EXPECT_EQ(file.filename().string().find(key), std::string::npos) << key;
        store.save(key, std::nullopt, Bytes{1, 2, 3});
        // Reading back under the same key shows that the hashed name is stable between saving and
        // loading.
        EXPECT_EQ(store.picture(key), (Bytes{1, 2, 3})) << key;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "escape"));
}

TEST_F(ChatDraftsTest, PicturesLeftInThePreferencesMoveIntoFilesOnce) {
    const Bytes old = {9, 8, 7};
    // The first conversation has text and a picture, the second only a picture, so the move must
    // not depend on a text entry being there.
    map = {{"+15550001", Value("hello")}, {"+15550001_attachment", Value(old)}, {"+15550002_attachment", Value(Bytes{1})}};
    auto store = drafts();
    EXPECT_EQ(map, (Value::Map{{"+15550001", Value("hello")}}));
    // Two pictures are moved with a single write of the map.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(store.picture("+15550001"), old);
    EXPECT_EQ(store.picture("+15550002"), Bytes{1});
    // The second opening finds no suffixed entries, so it must leave the map unwritten and the
    // text untouched.
    auto again = drafts();
    EXPECT_EQ(writes, 1);  // nothing left to move
    EXPECT_EQ(again.text("+15550001"), "hello");
}

}  // namespace
}  // namespace qv
