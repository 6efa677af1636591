/*
 * Drives the sticker picture cache with a played HTTP session and a real temporary folder. A
 * request leaves its URL in `asked` and its completion in `pending`, and nothing is answered until
 * answerAll() passes on the result set up in `answers`. The folder belongs to the fixture, so a
 * second cache made in the same test finds the files the first one left. Comparing `asked` with
 * the files on disk tells a kept picture from one fetched again.
 */
#include "messaging/attachments/StickerImageCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/testing/StoreTestSupport.h"

namespace qv {
namespace {

constexpr const char* kUrl = "https://stickers.example.test/c1/nano.gif";

// A file that cannot be read gives empty bytes rather than an error, so a test that depends on the
// picture has to check that it is not empty.
Bytes animatedGif() {
    auto bytes = platform::AtomicFile::read(std::filesystem::path(QV_TESTDATA_DIR) / "animated.gif", 1 << 20);
    return bytes.value_or(Bytes{});
}

// The session played by the test: answers are given by URL and handed back when the test says.
class StickerImageCacheTest : public ::testing::Test {
protected:
    // The cache's http closure captures the fixture, and each call makes a new cache over the same
    // folder, with nothing shared in memory.
    std::shared_ptr<StickerImageCache> make(std::size_t maxBytes = StickerImageCache::kMaxBytes,
                                            std::size_t maxPicture = StickerImageCache::kMaxPictureBytes) {
        return StickerImageCache::create({[this](platform::HttpRequest request, platform::HttpCompletion done) {
                                              asked.push_back(request.url);
                                              pending.emplace_back(request.url, std::move(done));
                                          },
                                          folder.path() / "StickerPictures", maxBytes, maxPicture});
    }
    // The list is moved out before the completions run, because a completion may start another
    // load and append to `pending`, which would invalidate the loop. Such a new request waits for
    // the next call. A URL with no prepared answer gets a default HttpResult, since operator[]
    // inserts one.
    void answerAll() {
        auto now = std::move(pending);
        pending.clear();
        for (auto& [url, done] : now) done(answers[url]);
    }
    static platform::HttpResult ok(Bytes body, long status = 200) {
        platform::HttpResult result;
        result.response = platform::HttpResponse{status, {}, std::move(body)};
        return result;
    }

    platform::testing::TemporaryFolder folder;
    Bytes gif = animatedGif();
    std::map<std::string, platform::HttpResult> answers;
    // Grows over the whole test unless cleared; answerAll() empties `pending` but leaves this
    // alone, so its size is the total number of requests made.
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, platform::HttpCompletion>> pending;
};

// Every case runs the same steps: two loads before any answer, then one load from a second cache.
// `gets` says whether a picture is delivered and kept, `asks` whether a request may go out at all.
TEST_F(StickerImageCacheTest, KeepsOnlyWholePicturesAndFetchesThemOnce) {
    ASSERT_FALSE(gif.empty());
    platform::HttpResult transport;
    transport.error = platform::HttpError{platform::HttpError::Kind::TooLarge, "cut off"};
    struct Case {
        const char* name;
        std::string url;
        platform::HttpResult answer;
        std::size_t maxPicture;
        bool gets, asks;
    };
    // All but the last case use the same URL, so the outcome depends on the answer and the bound.
    // In "over the bound" the limit is one byte less than the GIF, the smallest excess that must
    // be refused.
    const Case cases[] = {
        {"a GIF", kUrl, ok(gif), StickerImageCache::kMaxPictureBytes, true, true},
        {"not found", kUrl, ok(gif, 404), StickerImageCache::kMaxPictureBytes, false, true},
        {"no picture", kUrl, ok(Bytes{'<', 'h', 't', 'm', 'l', '>'}), StickerImageCache::kMaxPictureBytes, false, true},
        {"over the bound", kUrl, ok(gif), gif.size() - 1, false, true},
        {"no response", kUrl, transport, StickerImageCache::kMaxPictureBytes, false, true},
        {"not a web address", "file:///etc/passwd", ok(gif), StickerImageCache::kMaxPictureBytes, false, false},
    };
    for (const Case& c : cases) {
        // The folder is emptied for each case; otherwise the GIF kept by the first case would be
        // served to the later ones with the same URL, and their refusals would never be tried.
        std::filesystem::remove_all(folder.path() / "StickerPictures");
        asked.clear();
        answers[c.url] = c.answer;
        auto cache = make(StickerImageCache::kMaxBytes, c.maxPicture);
        std::vector<std::optional<Bytes>> got;
        cache->load(c.url, [&](std::optional<Bytes> bytes) { got.push_back(std::move(bytes)); });
        // Made while the first request is still unanswered, so it has to join that one; both
        // completions must then get the same result.
        cache->load(c.url, [&](std::optional<Bytes> bytes) { got.push_back(std::move(bytes)); });
        answerAll();
        ASSERT_EQ(got.size(), 2u) << c.name;
        EXPECT_EQ(got[0].has_value(), c.gets) << c.name;
        EXPECT_EQ(got[1], got[0]) << c.name;
        EXPECT_EQ(asked.size(), c.asks ? 1u : 0u) << c.name << ": one request for both";
        EXPECT_EQ(std::filesystem::exists(cache->fileFor(c.url)), c.gets) << c.name;

        // Kept: a later load, by a new cache too, reads the file and asks nothing.
        auto again = make(StickerImageCache::kMaxBytes, c.maxPicture);
        std::optional<Bytes> later;
        again->load(c.url, [&](std::optional<Bytes> bytes) { later = std::move(bytes); });
        answerAll();
        // `asked` still counts the first round. A kept picture stays at 1, a refused one is
        // requested again and reaches 2, and the file URL stays at 0 because it never gets to the
        // session.
        EXPECT_EQ(asked.size(), c.asks ? (c.gets ? 1u : 2u) : 0u) << c.name;
        if (c.gets) {
            EXPECT_EQ(later, gif) << c.name;
        }
    }
}

TEST_F(StickerImageCacheTest, FilesAreNamedByAHashOfTheUrlNeverByTheUrl) {
    auto cache = make();
    const std::string hostile = "https://x.test/../../escape?name=a/b";
    // The slashes and dots of the URL must not add or climb folders: the parent stays the cache
    // folder itself.
    EXPECT_EQ(cache->fileFor(hostile).parent_path(), folder.path() / "StickerPictures");
    // A SHA-256 is 32 bytes, so its hex form has 64 characters whatever the length of the URL.
    EXPECT_EQ(cache->fileFor(hostile).filename().string().size(), 64u);
    EXPECT_NE(StickerImageCache::keyFor(hostile), StickerImageCache::keyFor(kUrl));
}

TEST_F(StickerImageCacheTest, TheFolderStaysUnderItsBoundDroppingTheLeastRecentlyUsed) {
    // Room for two pictures.
    auto cache = make(gif.size() * 2 + gif.size() / 2);
    // The bound is two and a half pictures: two files fit, a third brings the total to three, and
    // removing one gets it back under.
    const std::vector<std::string> urls = {"https://s.test/1.gif", "https://s.test/2.gif", "https://s.test/3.gif"};
    for (const auto& url : urls) answers[url] = ok(gif);
    auto load = [&](const std::string& url) {
        cache->load(url, [](std::optional<Bytes>) {});
        answerAll();
    };
    load(urls[0]);
    load(urls[1]);
    // Both written a while ago, the first longest; the first is then used again, so the second
    // is the least recently used when the third comes.
    const auto now = std::filesystem::file_time_type::clock::now();
    // The times are set by hand because files written moments apart may not differ enough in their
    // timestamps to give a reliable order.
    std::filesystem::last_write_time(cache->fileFor(urls[0]), now - std::chrono::hours(2));
    std::filesystem::last_write_time(cache->fileFor(urls[1]), now - std::chrono::hours(1));
    // Served from the file, this load must still mark it as used. The first file then goes from
    // two hours old to the newest, leaving the second, one hour old, as the one to drop.
    load(urls[0]);
    load(urls[2]);
    EXPECT_TRUE(std::filesystem::exists(cache->fileFor(urls[0])));
    EXPECT_FALSE(std::filesystem::exists(cache->fileFor(urls[1])));
    EXPECT_TRUE(std::filesystem::exists(cache->fileFor(urls[2])));
}

TEST_F(StickerImageCacheTest, AnAnswerAfterTheCacheIsGoneCallsNothing) {
    answers[kUrl] = ok(gif);
    bool called = false;
    {
        // The inner scope holds the sole owning pointer of the test. The completion waiting in
        // `pending` outlives it and must not keep the cache alive, or the late answer would still
        // reach the caller.
        auto cache = make();
        cache->load(kUrl, [&](std::optional<Bytes>) { called = true; });
    }
    answerAll();
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace qv
