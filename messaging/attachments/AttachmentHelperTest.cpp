/*
 * Exercises AttachmentHelper and AttachmentItem through naming, saving, uploading and downloading
 * pictures, with the outside world replaced by parts the tests control. A shared fixture wires a
 * helper to a stream whose replies are scripted and records alerts, events and upload states;
 * tests that need HTTP build a second helper against a loopback server. An upload takes two steps:
 * a signature request on the stream, answered by the test, then a PUT to the server. Results that
 * arrive through the run loop are awaited with waitFor(), while a failure before the PUT reports
 * its last state only once the test calls dismiss().
 */
#include "messaging/attachments/AttachmentHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/Gif.h"
#include "platform/PhotoLibrary.h"
#include "platform/Progress.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/StoreTestSupport.h"
#include "session/ServerSettings.h"
#include "platform/testing/TestRuntime.h"
#include "session/ServiceNamespaces.h"
#include "session/XmppBlockSuppQueryHandler.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

// A 2 x 2 GIF written by hand: red and blue, each on one diagonal.
const Bytes kTinyGif = {'G', 'I', 'F', '8', '9', 'a', 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00,
                        0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,
                        0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00,
                        0x02, 0x03, 0x44, 0x02, 0x05, 0x00, 0x3B};

// Holds a helper without server settings and everything its callbacks read or write. The callbacks
// capture `this`, so a test can still change what the helper sees, such as `own`, after the
// constructor has run.
class AttachmentHelperTest : public ::testing::Test {
protected:
    AttachmentHelperTest() {
        supplemental.makeReady();
        signer = QVRNStanzaHandler::initWithStream<XmppBlockSuppQueryHandler>(supplemental.stream, ServiceNamespaces{});
        AttachmentHelper::Parts parts{rt.runtime, http, folder.path()};
        parts.signer = [this] { return signer; };
        parts.ownPhoneNumber = [this] { return own; };
        // The alert does not dismiss itself: its callback is stored so that a test can check the
        // states while the alert is up and then let the upload end with dismiss(). Only the newest
        // callback is kept.
        parts.showAlert = [this](const std::string& message, std::function<void()> dismissed) {
            alerts.push_back(message);
            dismiss = std::move(dismissed);
        };
        parts.trackAction = [this](const std::string& sub, const std::string& action) { events.push_back(sub + "/" + action); };
        helper = AttachmentHelper::create(parts);
    }

    // A helper whose pictures live on `server` (plain HTTP on loopback).
    std::shared_ptr<AttachmentHelper> helperOn(platform::testing::LoopbackHttpServer& server) {
        // The send function does nothing, so no settings are fetched; they come from the text
        // parsed below.
        settings = ServerSettings::create(ServerSettings::Parts{
            rt.runtime, defaults, [](const platform::HttpRequest&, CUtilHTTPRequest::SendCompletion) {}, "1.0", "iphone"});
        // The port is part of the host setting because the loopback server picks its own. Both
        // settings are needed to turn a bare path such as /p/f.gif into a URL on that server.
        settings->parse("scheme.secure=http\nhost.attachments.secure=127.0.0.1:" + std::to_string(server.port()) + "\n");
        // A subfolder of its own keeps these files apart from those of the fixture's first helper.
        AttachmentHelper::Parts parts{rt.runtime, http, folder.path() / "served"};
        // Only a raw pointer is handed over, and `settings` is what owns the object. A second call
        // in the same test would replace it while the first helper still points at the old one, so
        // call this once per test.
        parts.settings = settings.get();
        parts.signer = [this] { return signer; };
        parts.ownPhoneNumber = [this] { return own; };
        parts.userAgent = "Quenvora 7";
        return AttachmentHelper::create(parts);
    }
    // Runs the loop until the condition holds; callbacks arrive on this thread, so a plain sleep
    // would never see them. The result must be asserted before anything the callback fills in is
    // used.
    bool waitFor(const std::function<bool()>& done) { return platform::testing::runLoopUntil(rt.loop, done); }

    void upload(bool sticker) {
        // The three bytes are fixed because the signature test compares the digest and length made
        // from them. States are stored as numbers: 1 on starting, 2 while uploading, 3 when done
        // and 0 on failure.
        helper->putImageData(Bytes{1, 2, 3}, "image/gif", "TO-ID", sticker,
                             [this](AttachmentHelper::UploadState state, const std::optional<std::string>&, const auto&) {
                                 states.push_back(static_cast<int>(state));
                             });
    }

    // Members are built in this order and destroyed in reverse, so the runtime and the folder must
    // stay ahead of the session, defaults and stream that are made from them.
    platform::testing::TestRuntime rt;
    platform::testing::TemporaryFolder folder;
    platform::HttpSession http{rt.runtime.mainQueue};
    platform::UserDefaults defaults{folder.path(), "standard"};
    std::shared_ptr<ServerSettings> settings;
    testing::StreamUnderTest supplemental{rt.runtime, -6};
    std::shared_ptr<XmppBlockSuppQueryHandler> signer;
    std::shared_ptr<AttachmentHelper> helper;
    std::string own = "+15550001234";
    std::vector<std::string> alerts, events;
    std::vector<int> states;
    std::function<void()> dismiss;
};

TEST_F(AttachmentHelperTest, FileNamesFromOutsideNeverLeaveTheFolder) {
    const auto base = (folder.path() / AttachmentHelper::kFolderName).string() + "/";
    EXPECT_EQ(helper->localURLForFile("9C1D-ab_2.jpg"), base + "9C1D-ab_2.jpg");
    // Each name breaks the rule for plain file names in its own way: a path separator, the parent
    // folder, a line break, or length. The 129 letters are all allowed characters, so only their
    // number rules the last one out.
    for (const std::string& name : std::vector<std::string>{"../escape", "..", "a/b", "x\ny", std::string(129, 'a')}) {
        auto path = helper->localURLForFile(name);
        ASSERT_TRUE(path) << name;
        EXPECT_EQ(path->size(), base.size() + 64) << name;  // the SHA-256 in hex
        // rfind() with start position 0 can match only at the very beginning, which makes this a
        // test for the prefix.
        EXPECT_EQ(path->rfind(base, 0), 0u) << name;
    }
    EXPECT_FALSE(helper->localURLForFile(""));
}

TEST_F(AttachmentHelperTest, SavingWritesTheBytesAndMovingFollowsANewId) {
    // Seven bytes are no drawable GIF, but withGif() does not insist on one and data() returns the
    // bytes unchanged, which is enough for saving.
    auto gif = AttachmentItem::withGif(Bytes{'G', 'I', 'F', '8', '9', 'a', 1});
    std::vector<std::optional<std::string>> saved;
    ASSERT_TRUE(helper->saveAttachment(*gif, std::string("OLD"), [&](const auto& at) { saved.push_back(at); }));
    // Without an id there is no file name, so the save is refused at once. Its callback would add
    // to the same vector, and the comparison with a single entry below shows that it was not
    // called.
    EXPECT_FALSE(helper->saveAttachment(*gif, std::nullopt, [&](const auto& at) { saved.push_back(at); }));
    // The path is handed over only once the file is there.
    EXPECT_TRUE(saved.empty());
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    ASSERT_EQ(saved, std::vector<std::optional<std::string>>{helper->localURLForFile("OLD")});
    const std::string path = *saved[0];
    EXPECT_EQ(std::filesystem::file_size(path), gif->data()->size());
    // The file goes from the old id's path to the new one, as the next checks show: nothing is
    // left under OLD, and NEW holds the same bytes.
    EXPECT_TRUE(helper->moveAttachment("OLD", "NEW"));
    EXPECT_FALSE(std::filesystem::exists(path));
    std::ifstream moved(*helper->localURLForFile("NEW"), std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(moved)), std::istreambuf_iterator<char>()), *gif->data());
    // OLD was moved away above, so there is no longer a file to move and the call reports false.
    EXPECT_FALSE(helper->moveAttachment("OLD", "NEWER"));
}

TEST_F(AttachmentHelperTest, TheSizeGateRefusesAtTheLimitAndCountsStickers) {
    // The limit itself is already too large: 2,097,151 bytes pass and 2,097,152 do not.
    constexpr std::size_t kLimit = 2 * 1024 * 1024;
    struct Case { std::size_t size; unsigned meta; bool passes; std::size_t events; };
    // The last column is a running total, as `events` is not cleared between cases. The oversized
    // plain picture adds nothing, the oversized sticker adds one, and the item without data passes
    // and leaves the total at 1.
    const Case cases[] = {{kLimit - 1, 0, true, 0}, {kLimit, 0, false, 0}, {kLimit, 1, false, 1}, {0, 1, true, 1}};
    for (const Case& c : cases) {
        Bytes bytes(c.size, 0);
        // withGif() takes the zero bytes without checking them, so data() has exactly the wanted
        // size. itemWithData() would find no picture in them, and the item would have no bytes to
        // measure.
        auto item = c.size ? AttachmentItem::withGif(bytes) : AttachmentItem::itemWithData(std::nullopt, "none");
        item->setMetaType(c.meta);
        EXPECT_EQ(helper->canSendAttachment(*item), c.passes) << c.size;
        EXPECT_EQ(events.size(), c.events) << c.size;
    }
    // One alert for each of the two refusals and none for the cases that pass.
    EXPECT_EQ(alerts, (std::vector<std::string>(2, "The image file size is too large to send.")));
    EXPECT_EQ(events, std::vector<std::string>{"stickers/toobig"});
}

TEST_F(AttachmentHelperTest, ASignedPutGoesToTheConfiguredHostWithTheHeadersInOrder) {
    AttachmentSignatureResponse response;
    response.success = true;
    response.signature = "SIG";
    response.date = "Mon, 15 Dec 2025 10:00:00 GMT";
    // Scheme and host differ from the configured ones on purpose, so the expected URL shows which
    // parts are replaced and which survive.
    response.postURL = "http://elsewhere.test:8443/up/f.jpg?x=1&y=2";
    response.fileName = "f.jpg";
    response.extraHeaders = {{"x-amz-acl", "public-read"}, {"X-Other", "1"}};
    auto put = AttachmentHelper::signedPut(response, "https", "attachments.vormelian.com", Bytes{1, 2, 3}, "MD5==", "image/jpeg");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->method, "PUT");
    // Scheme and host come from the arguments, while port 8443, the path and the whole query are
    // kept from the post URL.
    EXPECT_EQ(put->url, "https://attachments.vormelian.com:8443/up/f.jpg?x=1&y=2");
    // The fixed headers come first, with the length counted from the three body bytes, and the
    // extra ones follow. X-Other stands before x-amz-acl, though the response names them the other
    // way round, because a capital X sorts before a small x in byte order.
    EXPECT_EQ(put->headers, (platform::HttpHeaders{{"Authorization", "SIG"},
                                                   {"Content-Md5", "MD5=="},
                                                   {"Content-Length", "3"},
                                                   {"Content-Type", "image/jpeg"},
                                                   {"Date", "Mon, 15 Dec 2025 10:00:00 GMT"},
                                                   {"X-Other", "1"},
                                                   {"x-amz-acl", "public-read"}}));
    EXPECT_EQ(put->body, (Bytes{1, 2, 3}));
}

TEST_F(AttachmentHelperTest, DownloadURLsGetTheConfiguredSchemeAndHostOnlyWhenTheyLackThem) {
    // An empty target means that the URL is refused.
    struct Case { std::string url; std::optional<std::string> target; };
    // A bare path gets the scheme and host, and a slash if it lacks one; a full http or https URL
    // stays as it is. The file URL has no host, so it becomes a path on the configured server and
    // never reads a local file. Another scheme with a host, a user name, or a raw space is
    // refused.
    const Case cases[] = {
        {"/p/f.jpg", "https://h.test/p/f.jpg"},
        {"p/f.jpg", "https://h.test/p/f.jpg"},
        {"https://cdn.test/x.gif", "https://cdn.test/x.gif"},
        {"http://cdn.test:81/x", "http://cdn.test:81/x"},
        {"file:///etc/passwd", "https://h.test/etc/passwd"},
        {"ftp://cdn.test/x", std::nullopt},
        {"https://user@cdn.test/x", std::nullopt},
        {"https://cdn.test/a b", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(AttachmentHelper::downloadURL(c.url, "https", "h.test"), c.target) << c.url;
}

TEST_F(AttachmentHelperTest, TheSignatureRequestCarriesTheDigestAndARefusalEndsInFailureAfterTheAlert) {
    upload(true);
    // State 1 is reported during the call itself, before any reply to the signature request.
    EXPECT_EQ(states, std::vector<int>{1});
    // The digest and the length 3 belong to the bytes in upload(), and `stk` to the sticker flag,
    // so changing either there means changing this text too.
    EXPECT_NE(supplemental.lastSent().find("<m>Uonfc331cyb83SJZevsfrA==</m><l>3</l><mime>image/gif</mime>"
                                           "<from>+15550001234</from><to>TO-ID</to><meta>stk</meta></supplemental-query>"),
              std::string::npos)
        << supplemental.lastSent();
    // A status of OK is not enough: the answer has no signature and no post URL, so it counts as a
    // refusal. Its error text is empty, so the alert falls back to fixed words.
    supplemental.answer("result", "<supplemental-query><status>OK</status><error></error></supplemental-query>");
    EXPECT_EQ(alerts, std::vector<std::string>{"Failed to start sending picture"});
    // The failure is held back while the alert is up; state 0 follows only from dismiss().
    EXPECT_EQ(states, std::vector<int>{1});
    dismiss();
    EXPECT_EQ(states, (std::vector<int>{1, 0}));
    EXPECT_EQ(helper->pendingUploads(), 0u);
}

TEST_F(AttachmentHelperTest, AnAccountWithoutANumberFailsWithoutReachingTheNetwork) {
    own.clear();
    // Taken beforehand so that only what upload() sends is counted, whatever the stream sent while
    // it was made ready.
    const std::size_t before = supplemental.sentCount();
    upload(false);
    EXPECT_EQ(supplemental.sentCount(), before);
    // The alert is already there when upload() returns, so neither a reply nor the run loop is
    // needed.
    EXPECT_EQ(alerts, std::vector<std::string>{"Failed to send picture"});
    dismiss();
    EXPECT_EQ(states, (std::vector<int>{1, 0}));
}

TEST_F(AttachmentHelperTest, DownloadsAreCoalescedAndOnlyASuccessfulAnswerIsAPicture) {
    platform::testing::LoopbackHttpServer server;
    auto fetcher = helperOn(server);
    const Bytes gif = kTinyGif;
    // One answer is queued for three asks; if each ask made its own request, the later ones would
    // find none waiting.
    server.enqueue({200, {}, gif});
    std::vector<std::string> got;
    std::vector<std::optional<std::string>> paths;
    for (const std::string id : {"first", "second", "third"}) {
        // The id is captured by value because the callbacks run after the loop has ended, when the
        // loop variable is gone.
        fetcher->expandAttachmentFromURL("/p/f.gif", id, [&, id](std::shared_ptr<AttachmentItem> item,
                                                                 const std::optional<std::string>& path) {
            got.push_back(id + (item && item->type() == AttachmentItem::Type::animated ? " animated" : " none"));
            paths.push_back(path);
        });
    }
    ASSERT_TRUE(waitFor([&] { return got.size() == 3; }));
    EXPECT_EQ(got, (std::vector<std::string>{"first animated", "second animated", "third animated"}));
    // The picture is stored once, under the id of the first ask, and the later askers get that
    // same path rather than one made from their own ids.
    EXPECT_EQ(paths, std::vector<std::optional<std::string>>(3, fetcher->localURLForFile("first")));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/p/f.gif");
    EXPECT_EQ(requests[0].header("User-Agent"), "Quenvora 7");

    // An error page is no picture: the waiters get nothing and nothing is kept.
    server.enqueue({500, {}, Bytes{'o', 'o', 'p', 's'}});
    // Empty until the callback runs, so that waiting for the call and judging its outcome stay
    // separate.
    std::optional<bool> failed;
    fetcher->expandAttachmentFromURL("/p/e.jpg", "E", [&](auto item, const auto& path) { failed = !item && !path; });
    ASSERT_TRUE(waitFor([&] { return failed.has_value(); }));
    EXPECT_TRUE(*failed);
    // Waits for queued writes first; otherwise the file could be missing merely because it had not
    // been written yet.
    fetcher->flushWrites();
    EXPECT_FALSE(std::filesystem::exists(*fetcher->localURLForFile("E")));
    // The next ask fetches afresh.
    server.enqueue({200, {}, gif});
    std::shared_ptr<AttachmentItem> again;
    // Same URL and same id as the failed ask, so a remembered failure would show up here.
    fetcher->expandAttachmentFromURL("/p/e.jpg", "E", [&](auto item, const auto&) { again = item; });
    ASSERT_TRUE(waitFor([&] { return again != nullptr; }));
    fetcher->flushWrites();
    EXPECT_EQ(std::filesystem::file_size(*fetcher->localURLForFile("E")), gif.size());
}

// A picture whose file cannot be written (here its place is taken by a folder, as a full disk
// would refuse it) still reaches its waiters, but without a path to a file that is not there.
TEST_F(AttachmentHelperTest, AFailedWriteHandsThePictureWithoutAPath) {
    platform::testing::LoopbackHttpServer server;
    auto fetcher = helperOn(server);
    const auto blocked = std::filesystem::path(*fetcher->localURLForFile("BLOCKED"));
    // The folder stands exactly where the file should go and is not empty, so a file can neither
    // be renamed over it nor take its place after a plain remove.
    std::filesystem::create_directories(blocked / "inside");
    server.enqueue({200, {}, kTinyGif});
    bool done = false;
    std::shared_ptr<AttachmentItem> item;
    // Starts with a value, since an empty path is the expected result and would otherwise match
    // even if the callback never set it.
    std::optional<std::string> path = "unset";
    fetcher->expandAttachmentFromURL("/p/b.gif", "BLOCKED", [&](auto got, const auto& at) {
        done = true;
        item = got;
        path = at;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_TRUE(item);
    EXPECT_EQ(path, std::nullopt);
    // No temporary file stays behind either.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(blocked.parent_path())) {
        (void)entry;
        ++entries;
    }
    // The one entry is the blocking folder itself; a leftover temporary file would make it two.
    EXPECT_EQ(entries, 1u);
}

// A picture saved for sending whose file cannot be written (the folder gone, as a full disk
// refuses the write) is handed no path, and leaves no file.
TEST_F(AttachmentHelperTest, ASaveThatFailsHandsNoPath) {
    const auto attachments = std::filesystem::path(*helper->attachmentsFolder());
    std::filesystem::remove_all(attachments);
    // A regular file now has the folder's name, so the helper cannot simply create the folder
    // again before writing.
    std::ofstream(attachments) << "not a folder";
    auto gif = AttachmentItem::withGif(kTinyGif);
    // The outer optional tells whether the callback ran, the inner one whether it was given a
    // path.
    std::optional<std::optional<std::string>> saved;
    // True means only that the save was accepted; the failed write is reported later, through the
    // callback.
    ASSERT_TRUE(helper->saveAttachment(*gif, std::string("LOST"), [&](const auto& at) { saved = at; }));
    ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
    EXPECT_EQ(*saved, std::nullopt);
    EXPECT_TRUE(std::filesystem::is_regular_file(attachments));
}

// Writes cut short by a kill leave their temporary files (either naming); the folder's first use
// removes them, and no message id can name one.
TEST_F(AttachmentHelperTest, TemporaryFilesOfWritesCutShortAreRemovedAtStart) {
    const auto attachments = folder.path() / AttachmentHelper::kFolderName;
    std::filesystem::create_directories(attachments);
    // These files appear after the fixture built its helper, so a sweep done during construction
    // would miss them.
    for (const char* name : {"MSG-1.tmp4242", "MSG-2.jpg", "MSG-3.tmp", "MSG-4.tmp.a1B2c3", "MSG-5.tmp.abc"}) {
        std::ofstream(attachments / name) << "x";
    }
    // The first request for a path is what triggers the sweep, so it must come before the checks.
    ASSERT_TRUE(helper->localURLForFile("MSG-2.jpg"));
    struct Case { const char* name; bool kept; };
    // Removed are .tmp with digits straight after it and .tmp. with six letters or digits. A bare
    // .tmp and a tail of only three characters fit neither form, so those files are kept as
    // ordinary ones.
    for (Case c : {Case{"MSG-1.tmp4242", false}, Case{"MSG-2.jpg", true}, Case{"MSG-3.tmp", true},
                   Case{"MSG-4.tmp.a1B2c3", false}, Case{"MSG-5.tmp.abc", true}}) {
        EXPECT_EQ(std::filesystem::exists(attachments / c.name), c.kept) << c.name;
        if (!c.kept) {
            // An id that looks like a temporary name is given another path; otherwise its saved
            // picture would be swept away at the next start.
            EXPECT_NE(helper->localURLForFile(c.name), (attachments / c.name).string()) << c.name;
        }
    }
}

TEST_F(AttachmentHelperTest, UploadsEndOnceAndOnlyAFewAreKeptForTheSendersOwnDownload) {
    platform::testing::LoopbackHttpServer server;
    auto uploader = helperOn(server);
    constexpr int kUploads = 10;
    // One slot more than kUploads, because the loop runs to kUploads inclusive for the refused
    // PUT.
    std::vector<std::vector<int>> outcomes(kUploads + 1);
    for (int n = 0; n <= kUploads; ++n) {
        // The last PUT is refused.
        server.enqueue({n == kUploads ? 403 : 200, {}, {}});
        // Each upload has its own byte value, so no two pictures are alike.
        uploader->putImageData(Bytes(1000, static_cast<uint8_t>(n)), "image/jpeg", "TO", false,
                               [&outcomes, n](AttachmentHelper::UploadState state, const std::optional<std::string>& name,
                                              const auto&) {
                                   outcomes[n].push_back(static_cast<int>(state));
                                   if (state == AttachmentHelper::UploadState::done) {
                                       EXPECT_EQ(name, "f" + std::to_string(n));
                                   }
                               });
        // The reply is given right after the request it belongs to, and the wait below finishes
        // the upload before the next begins, so replies and queued HTTP answers cannot be mixed
        // up.
        supplemental.answer("result", "<supplemental-query><status>ok</status><signature>S</signature><post-url>/up/" +
                                          std::to_string(n) + "</post-url><date>D</date><file-name>f" + std::to_string(n) +
                                          "</file-name></supplemental-query>");
        // Three states are expected either way, as the last is 3 or 0. A repeated ending would
        // make the exact comparisons below fail.
        ASSERT_TRUE(waitFor([&] { return outcomes[n].size() == 3; })) << n;
    }
    for (int n = 0; n < kUploads; ++n) EXPECT_EQ(outcomes[n], (std::vector<int>{1, 2, 3})) << n;
    EXPECT_EQ(outcomes[kUploads], (std::vector<int>{1, 2, 0}));
    // Ten uploads succeed, yet only the fixed number is held, so memory does not grow with each
    // picture sent.
    EXPECT_EQ(uploader->keptUploads(), AttachmentHelper::kKeptUploads);
    EXPECT_EQ(uploader->pendingUploads(), 0u);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(kUploads + 1));
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].path, "/up/0");
    EXPECT_EQ(requests[0].header("Authorization"), "S");
    EXPECT_EQ(requests[0].body, Bytes(1000, 0));
    // The newest upload is served from memory, once; the oldest went to make room.
    std::shared_ptr<AttachmentItem> own;
    std::optional<std::string> ownPath;
    uploader->expandAttachmentFromURL("/up/9", "M9", [&](auto item, const auto& at) {
        own = item;
        ownPath = at;
    });
    // Handed over once its file is written, with the file's path.
    EXPECT_FALSE(own);
    ASSERT_TRUE(waitFor([&] { return own != nullptr; }));
    ASSERT_EQ(ownPath, uploader->localURLForFile("M9"));
    EXPECT_EQ(std::filesystem::file_size(*ownPath), 1000u);
    // The count is unchanged since before the ask, so the picture did not come from the server.
    EXPECT_EQ(server.requests().size(), requests.size());
}

// Each way the signing can end, on the virtual clock: the states and the alert's words.
TEST_F(AttachmentHelperTest, EverySigningFailureEndsOnceAfterItsAlert) {
    using namespace std::chrono_literals;
    // The alert shows the server's own error text when there is one and fixed words otherwise,
    // which differ between no usable reply and a refusal without words.
    struct Case {
        const char* name;
        std::function<void()> reply;
        std::string alert;
    } cases[] = {
        {"error reply", [&] { supplemental.answer("error", "<error type=\"cancel\"/>"); }, "Failed to send picture"},
        {"no reply in time", [&] { rt.advanceBy(160s); }, "Failed to send picture"},
        {"refused with words",
         [&] { supplemental.answer("result", "<supplemental-query><status>denied</status><error>Too many pictures</error></supplemental-query>"); },
         "Too many pictures"},
        {"refused without status", [&] { supplemental.answer("result", "<supplemental-query/>"); }, "Failed to start sending picture"},
    };
    for (const auto& c : cases) {
        // The cases share one helper and one fixture, so the records of the last case must go
        // before the next.
        alerts.clear();
        states.clear();
        upload(false);
        c.reply();
        // Must stop here on a mismatch: without a new alert, dismiss() would run the callback of
        // the case before, or an empty one.
        ASSERT_EQ(alerts, std::vector<std::string>{c.alert}) << c.name;
        EXPECT_EQ(states, std::vector<int>{1}) << c.name;
        dismiss();
        EXPECT_EQ(states, (std::vector<int>{1, 0})) << c.name;
        EXPECT_EQ(helper->pendingUploads(), 0u) << c.name;
    }
}

// A picture of several megabytes PUT on loopback: the progress handed over with state 2 counts
// the bytes sent, passes through the middle and is complete before the upload is done.
TEST_F(AttachmentHelperTest, UploadProgressRisesToTheEndBeforeTheUploadIsDone) {
    platform::testing::LoopbackHttpServer server;
    auto uploader = helperOn(server);
    // Large enough not to leave in a single write, so that a fraction between 0 and 1 can be seen.
    constexpr std::size_t kSize = 6 * 1024 * 1024;
    Bytes picture(kSize);
    // The low byte of the index alone would repeat every 256 bytes; the shifted part makes the
    // blocks differ, so index 0 gives 0 and index 512 gives 1.
    for (std::size_t i = 0; i < kSize; ++i) picture[i] = static_cast<uint8_t>(i ^ (i >> 9));
    server.enqueue({200, {}, {}});
    std::vector<int> seen;
    std::vector<double> fractions;
    std::shared_ptr<platform::Progress> progress;
    // Declared after the vector and the progress it works with, so it is destroyed before them.
    platform::PropertyObservationToken observation;
    std::optional<double> fractionWhenDone;
    uploader->putImageData(picture, "image/jpeg", "TO", false,
                           [&](AttachmentHelper::UploadState state, const std::optional<std::string>&, const auto& p) {
                               seen.push_back(static_cast<int>(state));
                               if (state == AttachmentHelper::UploadState::uploading) {
                                   progress = p;
                                   // Inside the callback this returns only from the callback,
                                   // which is why the test asserts it again after the wait.
                                   ASSERT_TRUE(progress);
                                   observation = progress->addPropertyObserver(
                                       platform::Progress::kFractionCompletedKey, false,
                                       [&](const platform::PropertyChange& change) { fractions.push_back(change.newValue.realOr(-1)); });
                               }
                               // Read at the moment of the done state; after the wait it would not
                               // show that the progress was complete by then.
                               if (state == AttachmentHelper::UploadState::done) fractionWhenDone = progress->fractionCompleted();
                           });
    supplemental.answer("result", "<supplemental-query><status>ok</status><signature>S</signature><post-url>/up/big</post-url>"
                                  "<date>D</date><file-name>big</file-name></supplemental-query>");
    ASSERT_TRUE(waitFor([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    ASSERT_TRUE(progress);
    // The units are the bytes of the body, so the total is 6,291,456.
    EXPECT_EQ(progress->totalUnitCount(), static_cast<int64_t>(kSize));
    EXPECT_EQ(fractionWhenDone, 1.0);
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [](double f) { return f > 0 && f < 1; }));
    EXPECT_EQ(server.requests().at(0).body.size(), kSize);
}

// With the preference on, a downloaded picture's still image (a GIF's first frame) goes to the
// photo library too; with it off, or for an error page, nothing does.
TEST_F(AttachmentHelperTest, DownloadsGoToThePhotoLibraryOnlyWhenTheUserAskedForIt) {
    platform::testing::LoopbackHttpServer server;
    platform::PhotoLibrary library(folder.path() / "Photos", platform::PhotoLibrary::Authorization::authorized);
    bool keep = false;
    // Built by hand rather than with helperOn(), which sets neither the photo library nor the
    // preference.
    settings = ServerSettings::create(ServerSettings::Parts{
        rt.runtime, defaults, [](const platform::HttpRequest&, CUtilHTTPRequest::SendCompletion) {}, "1.0", "iphone"});
    settings->parse("scheme.secure=http\nhost.attachments.secure=127.0.0.1:" + std::to_string(server.port()) + "\n");
    AttachmentHelper::Parts parts{rt.runtime, http, folder.path() / "served"};
    parts.settings = settings.get();
    parts.photoLibrary = &library;
    // Asked through a callback, so changing `keep` between cases takes effect on the same helper.
    parts.mmsSaveToCameraRoll = [&] { return keep; };
    auto fetcher = AttachmentHelper::create(parts);

    struct Case {
        const char* name;
        bool preference;
        int status;
        std::size_t saved;
    } cases[] = {{"preference off", false, 200, 0}, {"error page", true, 404, 0}, {"preference on", true, 200, 1}};
    int n = 0;
    for (const auto& c : cases) {
        keep = c.preference;
        server.enqueue({c.status, {}, kTinyGif});
        bool done = false;
        // A new path each round, so that no case asks again for the picture of another.
        fetcher->expandAttachmentFromURL("/p/" + std::to_string(++n), "M", [&](auto, const auto&) { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; })) << c.name;
        // The library saves on its own time, so without this the count could be read too early.
        library.flush();
        EXPECT_EQ(library.savedItems().size(), c.saved) << c.name;
    }
    ASSERT_EQ(library.savedItems().size(), 1u);
    std::ifstream in(library.savedItems()[0], std::ios::binary);
    auto saved = platform::Image::decodePng(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // PNG loses nothing, so the saved image can be compared exactly with the first frame.
    EXPECT_EQ(saved, platform::Gif::firstFrame(kTinyGif));
}

TEST(AttachmentItemTest, TheBytesDecideTheKindWhateverTheLabelSays) {
    const Bytes gif = kTinyGif;
    auto animated = AttachmentItem::itemWithData(gif, "picture.jpg");
    EXPECT_EQ(animated->type(), AttachmentItem::Type::animated);
    EXPECT_EQ(animated->data(), gif);
    EXPECT_EQ(animated->mimeType(), "image/gif");
    // Its still image is the first frame.
    auto poster = animated->stillImage();
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->width(), 2u);
    EXPECT_EQ(poster->pixelAt(1, 0)[2], 0xFF);  // blue
    // A GIF that cannot be drawn is no picture.
    Bytes broken(gif.begin(), gif.begin() + 20);
    // The first 20 bytes still carry the GIF signature, so isGif() accepts them, but no frame can
    // be drawn and itemWithData() falls back to a blank item.
    EXPECT_FALSE(AttachmentItem::itemWithData(broken, "x.gif")->haveSome());
    // Four bytes for each of the 2 x 2 pixels make 16. The label below is wrong in the other
    // direction: a GIF name on JPEG bytes.
    auto jpeg = platform::Image::make(2, 2, Bytes(16, 0x80))->jpegData(0.9);
    auto still = AttachmentItem::itemWithData(*jpeg, "sticker.gif");
    EXPECT_EQ(still->type(), AttachmentItem::Type::still);
    EXPECT_EQ(still->mimeType(), "image/jpeg");
    auto junk = AttachmentItem::itemWithData(Bytes{1, 2, 3}, "x");
    EXPECT_FALSE(junk->haveSome());
    auto empty = AttachmentItem::itemWithData(std::nullopt, "x");
    // No data at all is not the same as unreadable data: it counts as having something, yet there
    // are no bytes to return.
    EXPECT_TRUE(empty->haveSome());
    EXPECT_FALSE(empty->data());
}

}  // namespace
}  // namespace qv
