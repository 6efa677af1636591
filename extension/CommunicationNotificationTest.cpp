// The extension's picture downloader against an HTTPS server on loopback with a test authority.
#include "extension/CommunicationNotification.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/testing/TestCertificates.h"

namespace qv::extension {
namespace {

using namespace std::chrono_literals;
using platform::testing::LoopbackHttpServer;
using platform::testing::TestCertificates;

// Only the first three bytes matter to `isPicture`. The zero bytes further on would expose a step
// that treated the body as a C string.
const Bytes kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0xFF, 0xD9};
const Bytes kGif = {'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3B};

// The certificates are made once and shared by the suite, while each test gets its own container
// folder and downloader, so files left by one test cannot be counted in another.
class HttpPictureDownloaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certificates = TestCertificates::generate(); }
    static void TearDownTestSuite() { certificates.reset(); }

    // Stops a test before its body dereferences certificates that could not be generated.
    void SetUp() override { ASSERT_TRUE(certificates); }

    std::optional<std::filesystem::path> download(const std::string& url, const std::string& extension,
                                                  std::chrono::milliseconds timeout = 5s) {
        // The URL is put together by hand, so these tests bypass `pictureURL` and its parsing; the
        // extension given here is what the saved file should carry.
        return downloader.downloadPicture(PictureURL{.text = url, .scheme = "https", .pathExtension = extension},
                                          timeout);
    }
    // The files the downloads left in the shared picture folder.
    std::vector<std::filesystem::path> pictures() const {
        std::vector<std::filesystem::path> files;
        // With an error code, a folder that does not exist gives an empty list instead of an
        // exception.
        std::error_code error;
        for (std::filesystem::directory_iterator it(pictureFolder.folder(), error), end; !error && it != end;
             it.increment(error)) {
            files.push_back(it->path());
        }
        return files;
    }

    static inline std::unique_ptr<TestCertificates> certificates;
    platform::testing::TemporaryFolder container;
    // Declared after the container and before the downloader, because members are initialised in
    // that order and each uses the one before.
    SharedPictureFolder pictureFolder{container.path()};
    // Member initialisers run before SetUp can fail the test, so missing certificates have to be
    // tolerated here.
    HttpPictureDownloader downloader{pictureFolder, certificates ? std::optional(certificates->caFile()) : std::nullopt};
};

// A picture lands in the container's "NotificationAttachments" under a new unguessable name each
// time, with its bytes, where the app finds it after the extension is gone.
TEST_F(HttpPictureDownloaderTest, APictureLandsInTheSharedFolderUnderARandomName) {
    LoopbackHttpServer server({certificates->certFile(), certificates->keyFile()});
    server.enqueue({200, {{"Content-Type", "image/jpeg"}}, kJpeg});
    server.enqueue({200, {{"Content-Type", "image/gif"}}, kGif});
    auto first = download(server.url("/p/one.jpg"), "jpg");
    auto second = download(server.url("/p/two.gif"), "gif");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    struct Case { std::filesystem::path file; const char* extension; Bytes bytes; };
    for (const Case& c : {Case{*first, ".jpg", kJpeg}, Case{*second, ".gif", kGif}}) {
        EXPECT_EQ(c.file.parent_path(), container.path() / "NotificationAttachments");
        EXPECT_EQ(c.file.extension(), c.extension);
        const std::string stem = c.file.stem().string();
        // 32 characters from a 16-letter alphabet, which is 128 bits, and nothing of the names
        // "one" and "two" in the URLs.
        EXPECT_EQ(stem.size(), 32u);
        EXPECT_EQ(stem.find_first_not_of("0123456789abcdef"), std::string::npos) << stem;
        std::ifstream in(c.file, std::ios::binary);
        EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), c.bytes);
    }
    EXPECT_NE(first->stem(), second->stem());
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].path, "/p/one.jpg");
}

// A server whose certificate names another host is not trusted: it never sees the request.
TEST_F(HttpPictureDownloaderTest, ACertificateForAnotherHostIsRefused) {
    // Issued by the same authority the downloader accepts, so the host name is the only thing
    // wrong. The picture queued below would be saved if the request got through.
    auto other = certificates->issue({"pictures.elsewhere.test"});
    ASSERT_TRUE(other);
    LoopbackHttpServer server({other->certFile, other->keyFile});
    server.enqueue({200, {}, kJpeg});
    EXPECT_FALSE(download(server.url("/p/one.jpg"), "jpg"));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(pictures().empty());
}

// Every answer that is not a picture of ours leaves no file behind.
TEST_F(HttpPictureDownloaderTest, WhatIsNoPictureLeavesNoFile) {
    LoopbackHttpServer server({certificates->certFile(), certificates->keyFile()});
    LoopbackHttpServer elsewhere({certificates->certFile(), certificates->keyFile()});
    elsewhere.enqueue({200, {}, kJpeg});
    // One byte over the limit but with a JPEG beginning, so the size alone can be the reason for
    // refusal.
    Bytes tooLarge(HttpPictureDownloader::kMaxPictureBytes + 1, 0x20);
    std::copy(kJpeg.begin(), kJpeg.end(), tooLarge.begin());
    struct Case {
        const char* what;
        LoopbackHttpServer::Reply reply;
        std::chrono::milliseconds timeout;
    };
    // The redirect and the 500 also carry real picture bytes, so the status must refuse them; the
    // HTML page claims to be a JPEG, so its bytes must. The hanging reply gets a short timeout to
    // keep the test quick.
    const Case cases[] = {
        {"a redirect", {302, {{"Location", elsewhere.url("/p/one.jpg")}}, kJpeg}, 5s},
        {"a body over the limit", {200, {}, tooLarge}, 5s},
        {"no answer in time", {.hang = true}, 300ms},
        {"a page instead of a picture", {200, {{"Content-Type", "image/jpeg"}}, bytesOf("<html>nope</html>")}, 5s},
        {"an empty body", {200, {}, {}}, 5s},
        {"an error with picture bytes", {500, {}, kJpeg}, 5s},
    };
    for (const Case& c : cases) {
        server.enqueue(c.reply);
        EXPECT_FALSE(download(server.url("/p/one.jpg"), "jpg", c.timeout)) << c.what;
        EXPECT_TRUE(pictures().empty()) << c.what;
    }
    EXPECT_TRUE(elsewhere.requests().empty());  // the redirect was not followed
    // One request per case shows that each refusal came after the server was reached, not from a
    // failed connection, and that nothing was retried.
    EXPECT_EQ(server.requests().size(), std::size(cases));
}

}  // namespace
}  // namespace qv::extension
