/*
 * Checks the voicemail file cache from the outside, through what its completions deliver, which
 * requests reach the server and what lies in the folder afterwards. The fixture gives each test
 * its own temporary container and a cache whose service domain is the server's own host. A test
 * queues the server's answers first, in the order its fetches will use them, then fetches and
 * compares. The request count tells a download from a read of the stored file, since both deliver
 * the same bytes.
 */
#include "history/VoicemailFileCache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using platform::testing::LoopbackHttpServer;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Real downloads from a loopback server into a real folder; the test's loop runs until each
// answer is back (bounded waits on real time).
class VoicemailFileCacheTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters inside the string it is given, so the pattern is a
    // writable local and the container takes its value only after the call. The cache is made last
    // because it needs that final name.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-vm-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        container = pattern;
        cache = make(container);
    }
    void TearDown() override { std::filesystem::remove_all(container); }

    // With the default domain the loopback server counts as the service's own host, so requests
    // carry the device header; another domain turns the same server into a foreign host. Passing
    // no folder gives a cache without a container.
    std::shared_ptr<VoicemailFileCache> make(std::optional<std::filesystem::path> folder,
                                             std::string domain = "127.0.0.1") {
        return VoicemailFileCache::make({rt.loop, http, std::move(folder), "VENDOR-1", std::move(domain)});
    }

    // Fetches and waits for the answer.
    std::optional<std::string> fetch(VoicemailFileCache& from, const std::string& url) {
        // An answer without data comes back as nullopt. A wait that runs out returns nullopt too,
        // but fails the test through the EXPECT, so a missing answer can't pass for an empty one.
        bool done = false;
        std::optional<std::string> got;
        from.fetchCachedRemoteFile(url, [&](std::optional<Bytes> data) {
            done = true;
            if (data) got = std::string(data->begin(), data->end());
        });
        EXPECT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] { return done; }));
        return got;
    }

    // Counts the entries directly inside "voicemails". The iterator throws when that folder does
    // not exist, so call this only after a fetch or localFileFor has had it made.
    std::size_t filesInFolder() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(container / "voicemails")) {
            (void)entry;
            ++count;
        }
        return count;
    }

    platform::testing::TestRuntime rt;
    platform::HttpSession http{rt.loop};
    LoopbackHttpServer server;
    std::filesystem::path container;
    std::shared_ptr<VoicemailFileCache> cache;
};

TEST_F(VoicemailFileCacheTest, AFileIsDownloadedOnceThenReadFromTheFolder) {
    // Only one answer is queued for two fetches, so the second "ID3 audio" has to come from the
    // folder; the single request confirms it.
    server.enqueue({200, {}, bytesOf("ID3 audio")});
    const std::string url = server.url("/vm/u1/m1.mp3?sig=a");
    EXPECT_EQ(fetch(*cache, url), "ID3 audio");
    EXPECT_EQ(fetch(*cache, url), "ID3 audio");
    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.header("Platform"), "iOS");
    EXPECT_EQ(request.header("qvrn-id"), "ios-VENDOR-1");
    const auto local = cache->localFileFor(url);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->parent_path(), container / "voicemails");
    // The address ends in "?sig=a", yet the extension is plain ".mp3": the query takes no part in
    // it.
    EXPECT_EQ(local->extension(), ".mp3");
}

// Three fetches of one address cause three requests. A failed one must leave neither a file, which
// would be served next time, nor a download marked as running, which would turn the next asker
// away.
TEST_F(VoicemailFileCacheTest, AnErrorAnswerIsNeverCached) {
    server.enqueue({404, {}, bytesOf("<html>not found</html>")});
    server.enqueue({503, {}, bytesOf("busy")});
    server.enqueue({200, {}, bytesOf("audio")});
    const std::string url = server.url("/vm/m2.mp3");
    EXPECT_EQ(fetch(*cache, url), std::nullopt);
    EXPECT_EQ(fetch(*cache, url), std::nullopt);
    EXPECT_EQ(filesInFolder(), 0u);
    EXPECT_EQ(fetch(*cache, url), "audio");
    EXPECT_EQ(server.requests().size(), 3u);
}

// A redirect elsewhere would take the device header along and have the other host's answer
// kept as the voicemail: it is not followed, and nothing is kept.
TEST_F(VoicemailFileCacheTest, RedirectsAreNotFollowed) {
    LoopbackHttpServer elsewhere;
    elsewhere.enqueue({200, {}, bytesOf("not the voicemail")});
    server.enqueue({302, {{"Location", elsewhere.url("/other.mp3")}}, {}});
    const std::string url = server.url("/vm/m3.mp3");
    EXPECT_EQ(fetch(*cache, url), std::nullopt);
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_EQ(filesInFolder(), 0u);
}

TEST_F(VoicemailFileCacheTest, AddressesSharingANameGetFilesOfTheirOwnInsideTheFolder) {
    server.enqueue({200, {}, bytesOf("first")});
    server.enqueue({200, {}, bytesOf("second")});
    server.enqueue({200, {}, bytesOf("third")});
    EXPECT_EQ(fetch(*cache, server.url("/a/msg.mp3")), "first");
    EXPECT_EQ(fetch(*cache, server.url("/b/msg.mp3")), "second");
    // Used directly as a file name, the last part ".." would lead out of the folder. The file
    // count below shows that this address gets an ordinary entry beside the other two.
    EXPECT_EQ(fetch(*cache, server.url("/c/..")), "third");
    // No fourth answer is queued, so this must be the file stored for "/a/msg.mp3", not
    // overwritten by the later download of "/b/msg.mp3".
    EXPECT_EQ(fetch(*cache, server.url("/a/msg.mp3")), "first");
    EXPECT_EQ(filesInFolder(), 3u);
    EXPECT_FALSE(std::filesystem::exists(container / "msg.mp3"));
}

TEST_F(VoicemailFileCacheTest, TheDeviceHeaderGoesOnlyToTheServicesHosts) {
    auto elsewhere = make(container, "vormelian.com");
    server.enqueue({200, {}, bytesOf("x")});
    EXPECT_EQ(fetch(*elsewhere, server.url("/m3.mp3")), "x");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("qvrn-id"), std::nullopt);
    EXPECT_EQ(server.requests()[0].header("Platform"), "iOS");

    struct Case {
        const char* url;
        bool service;
    };
    // The host alone decides, compared without regard to case and without its port or any user
    // part. A subdomain must be set off by a dot, so a longer name that merely ends in the domain
    // fails. The domain also doesn't count at the front of another host, in the path, or before an
    // "@".
    const Case cases[] = {
        {"https://vormelian.com/a.mp3", true},
        {"https://media.VORMELIAN.com:8443/a.mp3", true},
        {"https://user@vm.vormelian.com/a.mp3", true},
        {"https://evilvormelian.com/a.mp3", false},
        {"https://vormelian.com.evil.net/a.mp3", false},
        {"https://evil.net/vormelian.com/a.mp3", false},
        {"https://vormelian.com@evil.net/a.mp3", false},
    };
    for (const Case& c : cases) EXPECT_EQ(elsewhere->isServiceHost(c.url), c.service) << c.url;
}

TEST_F(VoicemailFileCacheTest, ASecondAskerDuringADownloadGetsNothing) {
    server.enqueue({200, {}, bytesOf("slow")});
    const std::string url = server.url("/m4.mp3");
    int answers = 0;
    std::optional<Bytes> first;
    cache->fetchCachedRemoteFile(url, [&](std::optional<Bytes> data) {
        ++answers;
        first = std::move(data);
    });
    // Starts with a value so that nullopt afterwards proves the second completion ran and cleared
    // it.
    std::optional<Bytes> second = bytesOf("stale");
    cache->fetchCachedRemoteFile(url, [&](std::optional<Bytes> data) {
        ++answers;
        second = std::move(data);
    });
    // The loop has not run since the two calls, so this one answer was given inside the second
    // call. The first asker is answered later, once the wait below lets the download finish.
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(second, std::nullopt);
    ASSERT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] { return answers == 2; }));
    EXPECT_EQ(first, bytesOf("slow"));
}

TEST_F(VoicemailFileCacheTest, AnUnreadableFileIsRemovedAndFetchedAgain) {
    const std::string url = server.url("/m5.mp3");
    const auto local = cache->localFileFor(url);
    ASSERT_TRUE(local);
    // A directory at the file's path exists but can't be read as a file, which forces the cache's
    // recovery path. Creating it works because localFileFor has already made the parent folder.
    std::filesystem::create_directory(*local);  // in the way, and no file to read
    server.enqueue({200, {}, bytesOf("fresh")});
    EXPECT_EQ(fetch(*cache, url), "fresh");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(*local));
}

// Covers the two immediate failures: a cache without a container, and a missing address on a
// working cache. Both completions must run before the calls return, as the loop is never run here.
TEST_F(VoicemailFileCacheTest, WithoutAContainerNothingIsFetched) {
    auto none = make(std::nullopt);
    int answers = 0;
    none->fetchCachedRemoteFile(server.url("/m6.mp3"), [&](std::optional<Bytes> data) {
        ++answers;
        EXPECT_EQ(data, std::nullopt);
    });
    cache->fetchCachedRemoteFile(std::nullopt, [&](std::optional<Bytes> data) {
        ++answers;
        EXPECT_EQ(data, std::nullopt);
    });
    EXPECT_EQ(answers, 2);
    EXPECT_TRUE(server.requests().empty());
}

// The transcript address is the audio's with the ending changed, here "/v/m7.mp3" to "/v/m7.txt",
// so the two are cached as separate files. The folder is counted right after removeCachedFiles
// without running the loop, so both files must be gone when that call returns.
TEST_F(VoicemailFileCacheTest, RemovingAVoicemailRemovesItsAudioAndTranscript) {
    server.enqueue({200, {}, bytesOf("audio")});
    server.enqueue({200, {}, bytesOf("words")});
    Voicemail voicemail;
    voicemail.audioRemoteURL = server.url("/v/m7.mp3");
    voicemail.transcription.state = VMTranscription::State::full;
    voicemail.transcription.textRemoteURL = Voicemail::transcriptURLFor(voicemail.audioRemoteURL);
    EXPECT_EQ(fetch(*cache, voicemail.audioRemoteURL), "audio");
    EXPECT_EQ(fetch(*cache, *voicemail.transcription.textRemoteURL), "words");
    EXPECT_EQ(filesInFolder(), 2u);
    cache->removeCachedFiles(voicemail);
    EXPECT_EQ(filesInFolder(), 0u);
}

}  // namespace
}  // namespace qv
