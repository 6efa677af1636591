/*
 * Tests the settings object from its built-in defaults through parsed text, pushed gzip modules
 * and the downloaded legacy file, and checks what it stores for the next launch. The fixture
 * replaces the network with two vectors: a request is only recorded, and nothing is answered until
 * a test calls the kept completion itself. Stored defaults live in a temporary folder shared by
 * the objects a test creates, so creating a second object on them plays the part of a relaunch.
 * Tests that are not about the legacy download first mark it as fresh, or creation would request
 * it. The last test swaps the recorded send for a real HTTP session against a loopback server.
 */
#include "session/ServerSettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Gzip.h"
#include "foundation/ReferenceDate.h"
#include "platform/Crypto.h"
#include "platform/HttpSession.h"
#include "platform/UserDefaults.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestRuntime.h"
#include "session/MediaEngineIntervals.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::Value;

// Builds the body form that handleConfigModule expects; the legacy file wraps the same form in
// encryption.
Bytes gzipped(std::string_view text) { return gzipDeflate(bytesOf(text)).value(); }

// A legacy configuration file as the service makes it: key material, the AES-256-ECB ciphertext
// of the gzip text under (material XOR mask), then 256 unused bytes.
Bytes legacyFile(std::string_view text, const Bytes& mask = ServerSettings::Deployment::defaultLegacyKeyMask()) {
    // The bytes differ from each other, so a reader that mixes up offsets gets a wrong key. The
    // cast wraps modulo 256: index 29 gives 251, index 30 gives 258, stored as 2.
    Bytes material(32);
    for (std::size_t i = 0; i < material.size(); ++i) material[i] = static_cast<uint8_t>(0x30 + 7 * i);
    Bytes key(32);
    // The file carries only the material, so a reader needs the same mask to rebuild the key. With
    // a mask byte of 0x01, the first material byte 0x30 gives the key byte 0x31.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = material[i] ^ mask[i];
    Bytes file = material;
    Bytes cipher = platform::Crypto::aes256EcbEncrypt(gzipped(text), key).value();
    file.insert(file.end(), cipher.begin(), cipher.end());
    // The total length is 32 + ciphertext + 256, so a reader has to cut off this tail before it
    // decrypts.
    file.insert(file.end(), 256, 0xEE);
    return file;
}

// googletest builds a new fixture for each test, so stored defaults, recorded requests and
// notifications never carry over from one test to another.
class ServerSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-settings-XXXXXX").string();
        // mkdtemp writes the real name over the X characters in place, so it needs the string's
        // own writable buffer, and folder_ may be set only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        defaults_ = std::make_unique<platform::UserDefaults>(folder_, "standard");
        updates_ = rt_.center.addObserver(std::string(ServerSettings::kUpdatedNotification), nullptr,
                                          [this](const platform::Notification& note) {
                                              // The notification's object is the module number. A
                                              // payload that is not an integer is recorded as -1,
                                              // which no test expects, so it shows up as a
                                              // mismatch.
                                              notified_.push_back(note.objectAs<Value>()->integerOr(-1));
                                          });
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The callbacks capture the fixture, so an object built from these parts must not be used
    // after the fixture is gone. The version and device strings reappear in the download URL that
    // LegacyFileIsFetchedAtMostOnceADayPerVersion checks.
    ServerSettings::Parts parts() {
        return ServerSettings::Parts{
            rt_.runtime,
            *defaults_,
            [this](const platform::HttpRequest& request, CUtilHTTPRequest::SendCompletion completion) {
                // Nothing is sent. Keeping the completion lets a test choose when the answer
                // arrives, for instance after a module has been pushed.
                requests_.push_back(request.url);
                completions_.push_back(std::move(completion));
            },
            "4.2.1",
            "iphone",
            ServerSettings::Deployment{},
            [this] { return engine_; },
        };
    }
    // Can be called repeatedly in one test: each object starts from whatever the earlier ones left
    // in defaults_.
    std::shared_ptr<ServerSettings> make() { return ServerSettings::create(parts()); }
    // Marks the legacy file as fetched just now by this version, so creation downloads nothing.
    void markLegacyFresh() {
        // Both entries are needed. The version must equal the one in parts() and the time must be
        // recent, since a mismatch in either makes creation fetch again.
        defaults_->setObject(Value("4.2.1"), ServerSettings::kLegacyVersionKey);
        defaults_->setDouble(absoluteTimeNow(rt_.clock), ServerSettings::kLegacyRefreshKey);
    }

    // Declared first and therefore destroyed last, so the notification center outlives the
    // observer token held in updates_.
    platform::testing::TestRuntime rt_;
    std::filesystem::path folder_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    // Stands in for the media engine and keeps the last value passed to each setter. The zeros
    // mean that nothing has been passed yet.
    struct RecordingEngine : MediaEngineIntervals {
        void setKeepAliveInterval(double seconds) override { keepAlive = seconds; }
        void setRetryInterval(double seconds) override { retry = seconds; }
        void setCancelInterval(double seconds) override { cancel = seconds; }
        double keepAlive = 0, retry = 0, cancel = 0;
    };
    // Null until a test assigns it. The callback in parts() reads this member at each call, so an
    // engine made after the settings object is still found.
    std::shared_ptr<RecordingEngine> engine_;
    // Each request adds one entry here and one to completions_, so equal indexes belong together
    // as long as a test clears neither.
    std::vector<std::string> requests_;
    std::vector<CUtilHTTPRequest::SendCompletion> completions_;
    platform::ObserverToken updates_;
    std::vector<int64_t> notified_;
};

TEST_F(ServerSettingsTest, DefaultsBeforeAnyConfiguration) {
    markLegacyFresh();
    auto s = make();
    // Wrapping both sides in Value lets one table compare booleans, numbers and strings. The
    // braces in double{...} compile only when the getter's type widens without narrowing, and
    // expected values such as 0.5 are exact in binary, so plain equality works.
    struct Case {
        const char* name;
        Value actual;
        Value expected;
    };
    const Case cases[] = {
        {"adReportHttpBatchEnabled", Value(s->adReportHttpBatchEnabled()), Value(true)},
        {"bannerAdMaxExpiration", Value(s->bannerAdMaxExpiration()), Value(3600)},
        {"eventTrackingBatchSize", Value(s->eventTrackingBatchSize()), Value(12)},
        {"googlePeopleAPIKey", Value(s->googlePeopleAPIKey()), Value("")},
        {"noAdsGroupID", Value(s->noAdsGroupID()), Value("call-subs-r")},
        {"lowCreditsThreshold", Value(double{s->lowCreditsThreshold()}), Value(5.0)},
        {"maxAttachmentFilesize", Value(s->maxAttachmentFilesize()), Value(2'097'152.0)},
        {"groupChatUserLimit", Value(s->groupChatUserLimit()), Value(10)},
        {"callRatingInterval", Value(s->callRatingInterval()), Value(5)},
        {"registrationMinorErrorThreshold", Value(s->registrationMinorErrorThreshold()), Value(5)},
        {"rtpKeepAliveInterval", Value(s->rtpKeepAliveInterval()), Value(0.0)},
        {"s3StorageSchemeString", Value(s->s3StorageSchemeString()), Value("https")},
        {"activityTimeout", Value(s->activityTimeout()), Value(30.0)},
        {"showSRTPUI", Value(s->showSRTPUI()), Value(false)},
        {"userCallActionResendInterval", Value(double{s->userCallActionResendInterval()}), Value(0.5)},
        {"appEventTrackingURL", Value(s->appEventTrackingURL()),
         Value("https://tracker.vormelian.com:8443/app-event-tracker/log2/")},
        {"privacyPolicyURL", Value(s->privacyPolicyURL()), Value("https://www.vormelian.com/privacy/")},
        {"vormelianInviteTemplateEmailBody", Value(s->vormelianInviteTemplateEmailBody()),
         Value(s->vormelianInviteNewTemplateChat())},
        {"blacklistMaxCount", Value(s->blacklistMaxCount()), Value(100)},
        {"isLocationReportEnabled", Value(s->isLocationReportEnabled()), Value(true)},
        {"timeIntervalForAppReviewRequests", Value(s->timeIntervalForAppReviewRequests()), Value(0.0)},
        {"timeIntervalBeforeShowingInviteDialog", Value(s->timeIntervalBeforeShowingInviteDialog()), Value(86'400.0)},
    };
    // Two of the expected numbers are products: 2,097,152 is 2 × 1,048,576 bytes, and 86,400 is 24
    // × 3,600 seconds. The name is printed because the values alone would not tell which row
    // failed.
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
    EXPECT_EQ(s->adSupportedPartners(),
              (std::set<std::string>{"internal_vormelian_house_banners", "internal_vormelian_s2s"}));
    EXPECT_EQ(s->maxAttachmentPhotoSize().width, 640);
    EXPECT_EQ(s->maxAttachmentPhotoSize().height, 960);
    // Confirms that markLegacyFresh() does keep creation from asking for the legacy file, which
    // the other tests rely on.
    EXPECT_TRUE(requests_.empty());
}

TEST_F(ServerSettingsTest, EachTypeConvertsWithItsClampsAndUnits) {
    markLegacyFresh();
    using Read = std::function<Value(const ServerSettings&)>;
    // The getters return different types, so each reader turns its result into a Value and the
    // rows below can share one function type.
    Read filesize = [](const ServerSettings& s) { return Value(s.maxAttachmentFilesize()); };
    Read rating = [](const ServerSettings& s) { return Value(s.callRatingInterval()); };
    Read lowCredits = [](const ServerSettings& s) { return Value(double{s.lowCreditsThreshold()}); };
    Read resend = [](const ServerSettings& s) { return Value(double{s.userCallActionResendInterval()}); };
    Read batch = [](const ServerSettings& s) { return Value(s.eventTrackingBatchSize()); };
    Read expiration = [](const ServerSettings& s) { return Value(s.bannerAdMaxExpiration()); };
    Read stickers = [](const ServerSettings& s) { return Value(s.useStickers()); };
    Read review = [](const ServerSettings& s) { return Value(s.timeIntervalForAppReviewRequests()); };
    Read invite = [](const ServerSettings& s) { return Value(s.timeIntervalBeforeShowingInviteDialog()); };
    Read generic = [](const ServerSettings& s) { return Value(s.vormelianGenericInviteTemplate()); };
    Read terms = [](const ServerSettings& s) { return Value(s.termsOfServiceURL()); };
    Read timeout = [](const ServerSettings& s) { return Value(s.activityTimeout()); };
    Read copyrights = [](const ServerSettings& s) { return Value(s.copyrights()); };
    struct Case {
        const char* line;
        Read read;
        Value expected;
    };
    // Worked conversions: 0.5 megabytes is 0.5 × 1,048,576 = 524,288 bytes, 3 days is 3 × 86,400 =
    // 259,200 seconds, and 2 hours is 2 × 3,600 = 7,200 seconds. In the invite template row the
    // text holds a backslash followed by the letter n, two characters that the parser turns into
    // one line break.
    const Case cases[] = {
        {"max.attachment.filesize=5", filesize, Value(5'242'880.0)},  // megabytes to bytes
        {"max.attachment.filesize=0.5", filesize, Value(524'288.0)},
        {"pst.cll.scrn.freq=0", rating, Value(1)},  // below 2 becomes 1
        {"pst.cll.scrn.freq=-7", rating, Value(1)},
        {"pst.cll.scrn.freq=2", rating, Value(2)},
        {"low.crdt.thrld=-2", lowCredits, Value(-2.0)},  // FLOAT keeps a negative value
        {"user.call.action.resend.interval=-2", resend, Value(0.0)},  // UFLOAT does not
        {"user.call.action.resend.interval=1.25", resend, Value(1.25)},
        {"event.batch.size=-3", batch, Value(0)},  // UINT turns a negative value into 0
        {"event.batch.size=40", batch, Value(40)},
        {"banner.ad.max.expiration= -15s", expiration, Value(-15)},  // digits up to the first other character
        {"banner.ad.max.expiration=soon", expiration, Value(0)},
        {"can.has.stickers=no", stickers, Value(false)},
        {"can.has.stickers=YES", stickers, Value(true)},
        {"can.has.stickers= +007", stickers, Value(true)},
        {"can.has.stickers=000", stickers, Value(false)},
        {"can.has.stickers=true", stickers, Value(true)},
        {"app.review.prompt.display.frequency=3", review, Value(259'200.0)},  // days to seconds
        {"invite.predialog.hours=2", invite, Value(7'200.0)},                 // hours to seconds
        {"invite.template.generic=Hi\\nthere", generic, Value("Hi\nthere")},
        {"doc.terms=https://docs.example/t?x=1", terms, Value("https://docs.example/t?x=1")},
        {"doc.terms=not a url", terms, Value("https://content.vormelian.com/terms.html")},  // unchanged
        {"timeout.activity=2.5e1", timeout, Value(25.0)},
        {"copyrights=a=b", copyrights, Value("a=b")},  // the value is everything after the first "="
    };
    for (const Case& c : cases) {
        // A new object per row keeps rows independent. The row with "not a url" expects the
        // built-in address although the row before it set another one, so it also depends on
        // parse() leaving nothing in the stored defaults.
        auto s = make();
        s->parse(c.line);
        EXPECT_EQ(c.read(*s), c.expected) << c.line;
    }
}

// These are free functions that need neither stored defaults nor a runtime, hence no fixture.
TEST(ServerSettingsValues, NumbersSaturateAndUrlsAreChecked) {
    using namespace server_settings_values;
    EXPECT_EQ(integerValue("99999999999999999999"), INT64_MAX);
    // The lowest value must be read exactly: its magnitude is one more than INT64_MAX, so reading
    // the digits as a positive int64_t and then negating would overflow.
    EXPECT_EQ(integerValue("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(integerValue("-99999999999999999999"), INT64_MIN);
    // Too large a number becomes the largest finite double instead of infinity, so later
    // arithmetic starts from a finite value. Too small a number becomes zero.
    EXPECT_EQ(doubleValue("1e999"), DBL_MAX);
    EXPECT_EQ(doubleValue("1e-999"), 0.0);
    EXPECT_EQ(doubleValue("inf"), 0.0);  // only decimal numbers are read
    EXPECT_EQ(doubleValue(".5x"), 0.5);

    struct Case {
        const char* text;
        bool url;
        bool https;
    };
    // The scheme is matched without regard to case. The refused texts each break one rule: no
    // host, a space in the host, a percent sign without two hex digits, no scheme, a scheme that
    // starts with a digit, and a single slash before the host.
    for (Case c : {Case{"https://a.example/p?q=1#f", true, true}, Case{"HTTPS://a.example", true, true},
                   Case{"http://a.example/", true, false}, Case{"https://", false, false},
                   Case{"https://a b/", false, false}, Case{"https://a/%zz", false, false},
                   Case{"/relative/path", false, false}, Case{"1https://a", false, false},
                   Case{"https:/a.example", false, false}}) {
        EXPECT_EQ(isURL(c.text), c.url) << c.text;
        EXPECT_EQ(isHttpsURL(c.text), c.https) << c.text;
    }
}

TEST_F(ServerSettingsTest, SkipsCommentsUnknownKeysAndLinesWithoutEquals) {
    markLegacyFresh();
    auto s = make();
    // The last line has no line break and must still be read. The two lines that are applied come
    // after the unknown key and the line without an equals sign, so this also shows that neither
    // stops the parse.
    s->parse("# can.has.stickers=0\n\nunknown.key=1\ncan.has.stickers\nllw.extr.pict=0\nevent.batch.size=7");
    // Two lines name this key, one commented out and one without a value. If either were applied
    // as false, this would fail.
    EXPECT_TRUE(s->useStickers());
    EXPECT_FALSE(s->allowExternalPictures());
    EXPECT_EQ(s->eventTrackingBatchSize(), 7u);
}

TEST_F(ServerSettingsTest, SupportedAdaptersReplaceTheDefaultSet) {
    markLegacyFresh();
    auto s = make();
    s->parse("banner.ad.supported.adapters=a,b");
    // Neither of the two built-in partner names remains, so the pushed list is not merged with the
    // defaults.
    EXPECT_EQ(s->adSupportedPartners(), (std::set<std::string>{"a", "b"}));
}

TEST_F(ServerSettingsTest, RtpIntervalsReachTheMediaEngineOnlyWhenItExists) {
    markLegacyFresh();
    auto s = make();
    s->parse("rtp.KeepAliveInterval=15\nrtp.RetryInterval=0.5\nrtp.CancelInterval=40");
    EXPECT_EQ(s->rtpKeepAliveInterval(), 15.0);  // kept, though there is no engine yet

    engine_ = std::make_shared<RecordingEngine>();
    // The same settings object is used on purpose: it must look the engine up on each parse, not
    // once at creation. The numbers differ from the first round, so what the engine holds can only
    // come from this call.
    s->parse("rtp.KeepAliveInterval=20\nrtp.RetryInterval=1.5\nrtp.CancelInterval=45");
    EXPECT_EQ(engine_->keepAlive, 20.0);
    EXPECT_EQ(engine_->retry, 1.5);
    EXPECT_EQ(engine_->cancel, 45.0);
}

// A key is a credential: its default is the deployment's, and a pushed one replaces it.
TEST_F(ServerSettingsTest, ThePeopleApiKeyComesFromTheDeploymentUntilTheServicePushesOne) {
    markLegacyFresh();
    // make() uses a default deployment, so this test changes the parts before it creates the
    // object.
    ServerSettings::Parts withKey = parts();
    withKey.deployment.googlePeopleAPIKey = "deployment-key";
    auto s = ServerSettings::create(std::move(withKey));
    EXPECT_EQ(s->googlePeopleAPIKey(), "deployment-key");
    s->handleConfigModule("keys", "1", gzipped("google.api.key=pushed-key\n"));
    EXPECT_EQ(s->googlePeopleAPIKey(), "pushed-key");
}

TEST_F(ServerSettingsTest, PushedModuleIsAppliedKeptAndReported) {
    // Places an old legacy text in the defaults so that the removal checked at the end has
    // something to remove.
    defaults_->setObject(Value("old"), ServerSettings::kLegacyTextKey);
    markLegacyFresh();
    auto s = make();
    std::vector<std::string> tagLists;
    // The handler is called at once with the current list, which is why the first entry expected
    // below is the empty string, and then again after each module.
    s->setModuleTagsHandler([&](const std::string& list) { tagLists.push_back(list); });

    // The tag holds characters that are special in markup, to show that they are escaped in the
    // tag list but stored unchanged in the defaults. The module name is not a known one, yet its
    // settings still apply.
    s->handleConfigModule("foo", "v<2>&", gzipped("event.batch.size=30\n"));
    s->handleConfigModule("sip", "9", gzipped("can.has.stickers=0"));

    EXPECT_EQ(s->eventTrackingBatchSize(), 30u);
    EXPECT_FALSE(s->useStickers());
    EXPECT_EQ(notified_, (std::vector<int64_t>{0, 9}));  // an unknown module is reported as 0
    EXPECT_EQ(s->moduleTagList(), "<foo>v&lt;2&gt;&amp;</foo><sip>9</sip>");
    EXPECT_EQ(tagLists, (std::vector<std::string>{"", "<foo>v&lt;2&gt;&amp;</foo>", s->moduleTagList()}));
    EXPECT_EQ(defaults_->objectForKey(ServerSettings::kModuleTagsKey),
              Value(Value::Map{{"foo", Value("v<2>&")}, {"sip", Value("9")}}));
    EXPECT_EQ(defaults_->objectForKey(ServerSettings::kModuleContentsKey),
              Value(Value::Map{{"foo", Value("event.batch.size=30\n")}, {"sip", Value("can.has.stickers=0")}}));
    // A pushed module ends the legacy path, so the text, the time and the version stored for it
    // must all go.
    for (auto key : {ServerSettings::kLegacyTextKey, ServerSettings::kLegacyRefreshKey,
                     ServerSettings::kLegacyVersionKey}) {
        EXPECT_EQ(defaults_->objectForKey(key), std::nullopt) << key;
    }
}

TEST_F(ServerSettingsTest, ModuleNumbers) {
    struct Case {
        const char* module;
        int number;
    };
    // Number 10 is also what the legacy file reports when it is applied. Names that are not known
    // map to 0.
    for (Case c : {Case{"ads", 1}, Case{"banner_ads", 2}, Case{"docs", 3}, Case{"interstitial_ads", 4},
                   Case{"misc", 5}, Case{"native_main_ads", 6}, Case{"onboarding", 7},
                   Case{"registration-errors", 8}, Case{"sip", 9}, Case{"all", 10}, Case{"foo", 0}}) {
        EXPECT_EQ(ServerSettings::settingsModule(c.module), c.number) << c.module;
    }
}

TEST_F(ServerSettingsTest, FirstSortedModuleWinsAtRunTimeAndAfterRelaunch) {
    markLegacyFresh();
    // Both modules set the batch size, to 11 and 99, and each also sets one key of its own. The
    // shared key shows which module wins, and the others show that the losing module is still
    // applied.
    const Bytes ads = gzipped("event.batch.size=11\nllw.extr.pict=0");
    const Bytes sip = gzipped("event.batch.size=99\ncan.has.stickers=0");
    struct Order {
        std::vector<std::string> modules;
    };
    for (const Order& order : {Order{{"sip", "ads"}}, Order{{"ads", "sip"}}}) {
        // Without this the second round would start with the modules of the first. The legacy
        // marks are gone by then too, because a module removed them, so creation may request the
        // legacy file; that request is simply never answered.
        defaults_->removeObjectForKey(ServerSettings::kModuleTagsKey);
        defaults_->removeObjectForKey(ServerSettings::kModuleContentsKey);
        auto running = make();
        for (const auto& module : order.modules) running->handleConfigModule(module, "1", module == "ads" ? ads : sip);
        // This object gets no push and has only the stored modules to work from, so equal results
        // show that the order of arrival is not needed to restore the settings.
        auto relaunched = make();
        for (const auto* s : {running.get(), relaunched.get()}) {
            // "ads" sorts first
            EXPECT_EQ(s->eventTrackingBatchSize(), 11u) << order.modules.front() << (s == running.get() ? " running" : "");
            EXPECT_FALSE(s->allowExternalPictures());
            EXPECT_FALSE(s->useStickers());
        }
    }
}

TEST_F(ServerSettingsTest, UnreadableModulesAreDropped) {
    markLegacyFresh();
    auto s = make();
    struct Case {
        const char* module;
        Bytes body;
    };
    // Byte 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue one. The line before it
    // is readable, but the whole module is refused, not just the bad part. Module names become
    // element names in the tag list, which rules out an empty name or one with angle brackets.
    const Case cases[] = {
        {"misc", bytesOf("event.batch.size=5")},           // not gzip
        {"misc", gzipped("event.batch.size=5\n\xC3\x28")},  // not UTF-8
        {"", gzipped("event.batch.size=5")},
        {"a><b", gzipped("event.batch.size=5")},            // no element name for the login
    };
    // One object takes all the bodies in turn, since none of them may leave a trace. The batch
    // size must still be the default 12 afterwards.
    for (const Case& c : cases) s->handleConfigModule(c.module, "1", c.body);
    EXPECT_EQ(s->eventTrackingBatchSize(), 12u);
    EXPECT_TRUE(s->moduleTags().empty());
    EXPECT_TRUE(notified_.empty());
    EXPECT_EQ(defaults_->objectForKey(ServerSettings::kModuleContentsKey), std::nullopt);
}

TEST_F(ServerSettingsTest, LegacyFileIsFetchedAtMostOnceADayPerVersion) {
    const double now = absoluteTimeNow(rt_.clock);
    struct Case {
        const char* storedVersion;
        double fetchedAgo;
        bool fetches;
    };
    // The limit is inclusive: at 86,400 seconds the file still counts as fresh, one second later
    // it does not. The row without a stored version has to come first, because later rows leave
    // their entries in the defaults. Comparisons with NaN are false, so a plain "older than a day"
    // test would never fetch again for that row.
    for (Case c : {Case{nullptr, 0, true}, Case{"4.2.1", 3600, false}, Case{"4.2.1", 86'400, false},
                   Case{"4.2.1", 86'401, true}, Case{"4.2.0", 60, true},
                   // A damaged time: ahead of now, or no number.
                   Case{"4.2.1", -3600, true}, Case{"4.2.1", std::numeric_limits<double>::quiet_NaN(), true}}) {
        if (c.storedVersion) {
            defaults_->setObject(Value(c.storedVersion), ServerSettings::kLegacyVersionKey);
            // A negative age puts the stored time in the future: -3600 means one hour ahead of
            // now. The row at exactly one day relies on the clock standing still between reading
            // now and creating the object.
            defaults_->setDouble(now - c.fetchedAgo, ServerSettings::kLegacyRefreshKey);
        }
        // Each round counts only its own requests. The check after the loop reads the last one, so
        // the final row must be one that fetches.
        requests_.clear();
        auto s = make();
        EXPECT_EQ(requests_.size(), c.fetches ? 1u : 0u) << (c.storedVersion ? c.storedVersion : "none") << " "
                                                         << c.fetchedAgo;
    }
    // Twice the absolute time of 2026-01-01 (788918400 s), in hexadecimal.
    EXPECT_EQ(requests_.back(), "https://config.vormelian.com/vormelian-config_iphone_4.2.1.bin2?nc=5e0be100");
}

TEST_F(ServerSettingsTest, LegacyFileSetsOnlyHttpsUrlsAndNothingThatSaysWhereDataGoes) {
    auto s = make();
    // Stops the test here if nothing was requested, because the index below would otherwise be out
    // of range.
    ASSERT_EQ(completions_.size(), 1u);
    // One URL uses https and is taken; the http and ftp ones are refused and their defaults stay.
    // The host and scheme keys are ignored in this file whatever their value. The plain number at
    // the end shows that the refused lines do not stop the rest.
    Bytes file = legacyFile(
        "doc.terms=https://docs.example/terms\n"
        "doc.privacy=http://docs.example/privacy\n"
        "url.tracking.secure=ftp://tracker.example/\n"
        "host.attachments.secure=uploads.attacker.example\n"
        "scheme.secure=http\n"
        "event.batch.size=20\n");
    completions_[0](file, platform::HttpResponse{200, {}, file}, std::nullopt);
    rt_.runUntilIdle();  // the answer is used on the main queue

    // Shared by the running and the relaunched object, so that the stored text cannot gain more
    // effect on the next launch than it had on arrival.
    auto check = [](const ServerSettings& settings) {
        EXPECT_EQ(settings.termsOfServiceURL(), "https://docs.example/terms");
        EXPECT_EQ(settings.privacyPolicyURL(), "https://www.vormelian.com/privacy/");
        EXPECT_EQ(settings.appEventTrackingURL(), "https://tracker.vormelian.com:8443/app-event-tracker/log2/");
        EXPECT_EQ(settings.s3AttachmentHostString(), "attachments.vormelian.com");
        EXPECT_EQ(settings.s3StorageSchemeString(), "https");
        EXPECT_EQ(settings.eventTrackingBatchSize(), 20u);
    };
    check(*s);
    EXPECT_EQ(notified_, std::vector<int64_t>{10});
    EXPECT_EQ(s->lastRefresh(), absoluteTimeNow(rt_.clock));
    EXPECT_EQ(defaults_->stringForKey(ServerSettings::kLegacyVersionKey), "4.2.1");

    // The next launch applies the kept text under the same rules and does not fetch again.
    auto relaunched = make();
    check(*relaunched);
    EXPECT_EQ(completions_.size(), 1u);
}

TEST_F(ServerSettingsTest, UndecryptableLegacyAnswersChangeNothing) {
    auto s = make();
    Bytes wrongMask(32, 0x01);
    // 288 is 32 bytes of material plus the 256 unused bytes, which leaves no ciphertext at all.
    // This is the boundary case for the length check.
    Bytes minimal(288, 0x00);
    // The second body is well formed but encrypted under another mask, so the key the settings
    // object derives does not fit. The third has 16 bytes, fewer than the key material alone.
    for (const Bytes& body : {minimal, legacyFile("event.batch.size=20", wrongMask), bytesOf("<html>404</html>")}) {
        // Called directly, without the download, so the test needs no completion and no run of the
        // main queue.
        s->processResultData(body);
    }
    EXPECT_EQ(s->eventTrackingBatchSize(), 12u);
    EXPECT_TRUE(notified_.empty());
    EXPECT_EQ(defaults_->objectForKey(ServerSettings::kLegacyTextKey), std::nullopt);
}

TEST_F(ServerSettingsTest, LegacyPathEndsOnceAModuleArrived) {
    auto s = make();
    ASSERT_EQ(completions_.size(), 1u);
    // The order matters: the download is already under way when the module arrives, and its answer
    // comes afterwards. That late answer must not replace 30 with 20.
    s->handleConfigModule("misc", "1", gzipped("event.batch.size=30"));
    Bytes file = legacyFile("event.batch.size=20");
    completions_[0](file, platform::HttpResponse{200, {}, file}, std::nullopt);
    rt_.runUntilIdle();
    EXPECT_EQ(s->eventTrackingBatchSize(), 30u);

    // A relaunch a week later applies the module and fetches nothing.
    rt_.advanceBy(7 * 24h);
    auto relaunched = make();
    EXPECT_EQ(relaunched->eventTrackingBatchSize(), 30u);
    EXPECT_EQ(completions_.size(), 1u);
}

TEST(ServerSettingsLoopback, DownloadsTheLegacyFileOverHttp) {
    platform::testing::TestRuntime rt;
    platform::testing::LoopbackHttpServer server;
    Bytes file = legacyFile("can.has.stickers=0\n");
    // Queued before the settings object exists, because creating it already sends the request.
    server.enqueue({200, {{"Content-Type", "application/octet-stream"}}, file});

    std::string pattern = (std::filesystem::temp_directory_path() / "qv-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    std::filesystem::path folder = pattern;
    {
        platform::UserDefaults defaults(folder, "standard");
        // Declared before the settings object and so destroyed after it, which matters because the
        // send callback holds this session by reference. The inner block ends all of them before
        // the folder is removed.
        platform::HttpSession session(rt.loop);
        ServerSettings::Deployment deployment;
        deployment.configurationSite = server.url("/cfg");
        auto s = ServerSettings::create(ServerSettings::Parts{
            rt.runtime, defaults,
            [&](const platform::HttpRequest& request, CUtilHTTPRequest::SendCompletion completion) {
                CUtilHTTPRequest::sendRequest(session, request, std::move(completion));
            },
            "4.2.1", "ipad", deployment, {}});

        // The answer arrives through the run loop, so the loop has to turn until the setting
        // changes. Waiting on the setting itself covers the whole path: download, decryption,
        // unpacking and parsing.
        EXPECT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] { return !s->useStickers(); }));
        ASSERT_EQ(server.requests().size(), 1u);
        // rfind with position 0 tests for a prefix. The value after "nc=" depends on the clock and
        // is left out.
        EXPECT_EQ(server.requests()[0].path.rfind("/cfg/vormelian-config_ipad_4.2.1.bin2?nc=", 0), 0u);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qv
