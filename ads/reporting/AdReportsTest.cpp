/*
 * Checks the text of ad reports and the route they take, stream or HTTP, against a scripted
 * context. Tests move time with advanceBy, which lets queued requests and timers run, so a request
 * is looked for after a step of 1 ms or of the batch delay. Stanzas are compared as whole strings,
 * so the order of attributes and children matters as much as their values.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "ads/reporting/AdReportAction.h"
#include "ads/reporting/NativeAdEventTracker.h"
#include "ads/testing/AdTestContext.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::AdTestContext;

// Given in lower case; the reports are expected to carry it in upper case.
const ZRUUID kRequest = ZRUUID::initWithString("0e5c2f1a-7b3d-4c8e-9f10-a1b2c3d4e5f6");

// Pins each wire name to its number, including the uneven spellings such as sdkAttempt and
// render-failed. The codes are cast from plain numbers, so no enumerator is named here.
TEST(AdReportAction, CodesAndWireNames) {
    struct Case {
        int code;
        const char* wire;
    };
    for (Case c : {Case{0, "system_start"}, Case{1, "adapter_start"}, Case{2, "sdk_bad_config"}, Case{3, "sdkAttempt"},
                   Case{4, "sdk_first_attempt"}, Case{5, "sdk_next_attempt"}, Case{6, "sdk_ignore"}, Case{7, "sdk_load"},
                   Case{8, "sdk_fail"}, Case{9, "sdk_expire"}, Case{10, "sdk_discard"}, Case{11, "sdk_missing_price"},
                   Case{12, "sdk_mismatch_response"}, Case{13, "use"}, Case{14, "render-failed"}, Case{15, "show"},
                   Case{16, "impression_complete"}, Case{17, "impression_mismatch"}, Case{18, "click"},
                   Case{19, "unreported_click"}, Case{20, "sdk_auto_open"}, Case{21, "system_stop"},
                   Case{22, "adapter_stop"}}) {
        EXPECT_EQ(name(static_cast<AdReportAction>(c.code)), c.wire) << c.code;
    }
}

TEST(AdReportText, NumbersPlacementsAndExpirations) {
    EXPECT_EQ(adReportNumberText(12.0), "12.0");
    EXPECT_EQ(adReportNumberText(0.5), "0.5");
    EXPECT_EQ(adReportNumberText(0.1F), "0.1");  // the float's own shortest text, not the double's
    // Both operands are floats, so the quotient is a float and eight digits identify it; a double
    // quotient would need more.
    EXPECT_EQ(adReportNumberText(0.0005F / 3.0F), "0.00016666668");
    EXPECT_EQ(adReportNumberText(1e-7), "1e-07");
    // The fraction is cut off towards zero: 1799.9 is not rounded up to 1800, and -3.7 gives -3
    // rather than -4.
    EXPECT_EQ(adReportIntegerText(1799.9), "1799");
    EXPECT_EQ(adReportIntegerText(-3.7), "-3");
    // C++ leaves the conversion of infinity, NaN or an out-of-range double to an integer
    // undefined, so these inputs need an answer of their own, and it is 0.
    EXPECT_EQ(adReportIntegerText(std::numeric_limits<double>::infinity()), "0");
    EXPECT_EQ(adReportIntegerText(std::nan("")), "0");
    EXPECT_EQ(adReportIntegerText(1e300), "0");
}

TEST(BannerAdStanzaHandler, WritesTheReportOnTheReadyStream) {
    AdTestContext ads;
    ads.installHandlers();
    ads.stream.makeReady();
    // Counted after the stream is ready, so that only the banner report can make the difference.
    const auto before = ads.stream.sentCount();
    // Placement 3 comes out as "bottom", the cycle time 12 as "12.0", and the expiration 1799.9
    // loses its fraction.
    ads.handlers->bannerHandler()->sendBannerReport("use", kRequest, "cm1_admob", 3, 12, 0.5F, 1799.9);
    ASSERT_EQ(ads.stream.sentCount(), before + 1);
    EXPECT_EQ(ads.stream.lastSent(),
              "<ad type=\"report2\" action_type=\"use\" vendor=\"cm1_admob\" "
              "request_uuid=\"0E5C2F1A-7B3D-4C8E-9F10-A1B2C3D4E5F6\" placement=\"bottom\" cycle_time=\"12.0\" "
              "normalized_ecpm=\"0.5\" expiration_time=\"1799\" device=\"iphone\"></ad>");
    EXPECT_EQ(ads.stream.host->invocations.back().operation(), 2);
    EXPECT_TRUE(ads.requests.empty());
}

TEST(BannerAdStanzaHandler, GoesOverHttpWhileTheStreamIsDown) {
    AdTestContext ads(AdTestContext::phone());
    ads.configure("adreport.batching.enabled=false\n");
    ads.installHandlers();
    // The stream was never made ready. Placement 16 has no name of its own and is written as
    // "unknown"; a zero expiration is still written, as "0".
    ads.handlers->bannerHandler()->sendBannerReport("show", kRequest, "v", 16, 3, 0, 0);
    ads.rt.advanceBy(1ms);
    EXPECT_EQ(ads.stream.sentCount(), 0U);
    ASSERT_EQ(ads.requests.size(), 1U);
    EXPECT_EQ(ads.requests[0].body(),
              "<ad type=\"report2\" action_type=\"show\" vendor=\"v\" "
              "request_uuid=\"0E5C2F1A-7B3D-4C8E-9F10-A1B2C3D4E5F6\" placement=\"unknown\" cycle_time=\"3.0\" "
              "normalized_ecpm=\"0.0\" expiration_time=\"0\" device=\"iphone\"></ad>");
}

TEST(BannerAdStanzaHandler, InterstitialReportsNeedAVendorAndAPlacement) {
    DeviceInfo pad = AdTestContext::phone();
    // Set before the handlers exist, because install passes isPad to the banner handler when it
    // makes it.
    pad.interfaceIdiom = DeviceInfo::InterfaceIdiom::Pad;
    AdTestContext ads(pad);
    ads.installHandlers();
    ads.stream.makeReady();
    const auto before = ads.stream.sentCount();
    const auto& handler = ads.handlers->bannerHandler();
    handler->sendInterstitialReport("sdk_load", std::nullopt, "chat_interstitial", 2.5);
    handler->sendInterstitialReport("sdk_load", "cm1_admob", std::nullopt, 2.5);
    // Each of the two calls lacks one of the required values, so neither may add a stanza.
    EXPECT_EQ(ads.stream.sentCount(), before);
    handler->sendInterstitialReport("sdk_load", "cm1_admob", "chat_interstitial", 2.5);
    EXPECT_EQ(ads.stream.lastSent(),
              "<ad type=\"report2\" action_type=\"sdk_load\" vendor=\"cm1_admob\" placement=\"chat_interstitial\" "
              "ecpm=\"2.5\" device=\"ipad\"></ad>");
}

TEST(NativeAdEventTracker, NumbersAttemptsAndEscapesItsTagOnce) {
    AdTestContext ads;
    NativeAdEventTracker tracker(ads.context, kRequest, "abc");
    // The attempt is counted when it is tracked, not when it is sent. That is why the next
    // sdkAttempt goes out as "sdk_next_attempt" although the stream never saw a first one.
    tracker.track(AdReportAction::sdkAttempt);  // no handler yet: dropped, but numbered
    EXPECT_FALSE(tracker.isFirstAttempt());
    ads.installHandlers();
    ads.stream.makeReady();
    tracker.track(AdReportAction::sdkAttempt);
    // The tag is JSON inside an attribute, so each quote appears as &quot; exactly once escaped; a
    // second pass would turn it into &amp;quot;.
    EXPECT_EQ(ads.stream.lastSent(),
              "<ad type=\"report\" id=\"0E5C2F1A-7B3D-4C8E-9F10-A1B2C3D4E5F6\" vendor=\"abc\" "
              "tag=\"{&quot;device&quot;:&quot;iphone&quot;, &quot;net&quot;:&quot;abc&quot;}\">"
              "<action name=\"sdk_next_attempt\"></action></ad>");
    // An action other than an attempt keeps its own wire name.
    tracker.track(AdReportAction::click);
    EXPECT_NE(ads.stream.lastSent().find("<action name=\"click\">"), std::string::npos);
}

// --- HTTP reports ---

class HttpAdReports : public ::testing::Test {
protected:
    // The stream is not made ready in this fixture, so the reports go by HTTP.
    void SetUp() override {
        // One request per report unless a test turns batching on.
        ads.configure("q15.http=https://ads.svc.test/\nadreport.batching.enabled=false\n");
        ads.installHandlers();
    }
    // Must pass the same values as xml() below, which builds the expected body without sending it.
    void report(std::string_view action) {
        ads.handlers->bannerHandler()->sendBannerReport(action, kRequest, "v", 3, 12, 0.5F, 60);
    }
    std::string xml(std::string_view action) const {
        return ads.handlers->bannerHandler()->bannerReport(action, kRequest, "v", 3, 12, 0.5F, 60)->description();
    }
    AdTestContext ads;
};

TEST_F(HttpAdReports, OneRequestPerReportWithoutBatching) {
    report("show");
    report("use");
    ads.rt.advanceBy(1ms);
    ASSERT_EQ(ads.requests.size(), 2U);
    EXPECT_EQ(ads.requests[0].body(), xml("show"));
    EXPECT_EQ(ads.requests[1].body(), xml("use"));
    const auto& request = ads.requests[0].request;
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://ads.svc.test/");
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers) names.push_back(name);
    // Compares the list in order, so a header that is added, lost or moved fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"platform", "device-id", "idfa", "idfa-enabled", "idfd", "model",
                                               "os-version", "qvrn-version", "tz", "locale", "carrier", "qvrn-id"}));
    EXPECT_EQ(ads.requests[0].header("platform"), "iOS");
    EXPECT_EQ(ads.requests[0].header("idfa"), "AD000000-0000-4000-8000-000000000001");
    EXPECT_EQ(ads.requests[0].header("device-id"), AdTestContext::kVendor);
    EXPECT_EQ(ads.requests[0].header("qvrn-id"), ads.state.vormelianId());
    EXPECT_EQ(ads.requests[0].header("carrier"), "Carrier");
}

// The first request leaves before the permission changes, so the two show both states. Without
// permission the idfa header is absent rather than empty, while idfa-enabled stays and turns to
// "0".
TEST_F(HttpAdReports, TheAdvertisingIdStopsWithTheUsersPermission) {
    report("show");
    ads.rt.advanceBy(1ms);
    ads.trackingAllowed = false;
    report("use");
    ads.rt.advanceBy(1ms);
    ASSERT_EQ(ads.requests.size(), 2U);
    EXPECT_EQ(ads.requests[0].header("idfa-enabled"), "1");
    EXPECT_FALSE(ads.requests[1].header("idfa"));
    EXPECT_EQ(ads.requests[1].header("idfa-enabled"), "0");
}

TEST_F(HttpAdReports, ABurstGoesOutAsOneBatchFourSecondsAfterItsLastReport) {
    ads.configure("adreport.batching.enabled=true\n");
    const auto start = ads.rt.clock.now();
    // The reports fall at 0, 1 and 2 s, and the loop ends at 3 s. The next steps reach 5 s and
    // then 5.999 s, still 1 ms short of four seconds after the last report. A delay counted from
    // the first report would already have ended at 4 s, so the empty list shows that each report
    // starts the wait again.
    for (const char* action : {"show", "use", "click"}) {
        report(action);
        ads.rt.advanceBy(1s);
    }
    ads.rt.advanceBy(2s);  // 3.999 s after the last
    ads.rt.advanceBy(999ms);
    EXPECT_TRUE(ads.requests.empty());
    ads.rt.advanceBy(1ms);
    ASSERT_EQ(ads.requests.size(), 1U);
    // 2 s for the last report plus the delay of 4 s.
    EXPECT_EQ(ads.requests[0].sentAt - start, 6s);
    EXPECT_EQ(ads.requests[0].body(), "<ads>" + xml("show") + xml("use") + xml("click") + "</ads>");
    EXPECT_TRUE(ads.handlers->http()->pendingBatch().empty());
}

TEST_F(HttpAdReports, TheBatchRefusesReportsOnceItHoldsItsCap) {
    ads.configure("adreport.batching.enabled=true\n");
    // The loop below adds a report only while two would fit, so when it stops there is still room
    // for one. That leaves enough space for the filler report to land exactly on the cap less one
    // byte. The clock stands still meanwhile, so the batch is not sent while it fills.
    const std::size_t size = xml("show").size();
    while (ads.handlers->http()->pendingBatch().size() + 2 * size <= HttpAdReporter::kMaxPendingBytes) report("show");
    // Fill up to one byte below the cap with a report whose vendor takes up the rest.
    const std::size_t missing = HttpAdReporter::kMaxPendingBytes - 1 - ads.handlers->http()->pendingBatch().size();
    const std::size_t base = ads.handlers->bannerHandler()->bannerReport("show", kRequest, "", 3, 12, 0.5F, 60)->description().size();
    ASSERT_GE(missing, base);
    ads.handlers->bannerHandler()->sendBannerReport("show", kRequest, std::string(missing - base, 'v'), 3, 12, 0.5F, 60);
    ASSERT_EQ(ads.handlers->http()->pendingBatch().size(), HttpAdReporter::kMaxPendingBytes - 1);
    report("use");  // 20479 bytes wait: still taken
    const auto full = ads.handlers->http()->pendingBatch().size();
    // The limit is tested against what already waits, not against the sum with the new report, so
    // the batch may end up larger than the cap by part of one report.
    EXPECT_GT(full, HttpAdReporter::kMaxPendingBytes - 1);
    report("click");  // 20480 or more: dropped
    EXPECT_EQ(ads.handlers->http()->pendingBatch().size(), full);
    ads.rt.advanceBy(4s);
    ASSERT_EQ(ads.requests.size(), 1U);
    // The refused report is gone for good; it is not held back for a later batch.
    EXPECT_EQ(ads.requests[0].body().find("action_type=\"click\""), std::string::npos);
}

TEST_F(HttpAdReports, DropsReportsWhileUnreachableAndSendsNothingInTheBackground) {
    ads.reachable = false;
    report("show");
    // Reachability returns before the clock moves, and still nothing is sent: the report was
    // dropped when it was made, not when its turn to be sent came.
    ads.reachable = true;
    ads.rt.advanceBy(1ms);
    EXPECT_TRUE(ads.requests.empty());

    ads.applicationState.setAppState(AppState::background);
    report("use");
    ads.rt.advanceBy(1ms);
    EXPECT_TRUE(ads.requests.empty());
    // Returning to the foreground does not bring back the "use" report; the single request below
    // carries only "click".
    ads.applicationState.setAppState(AppState::active);
    report("click");  // the queue was not held up by the dropped one
    ads.rt.advanceBy(1ms);
    ASSERT_EQ(ads.requests.size(), 1U);
    EXPECT_EQ(ads.requests[0].body(), xml("click"));
}

TEST_F(HttpAdReports, TheBodyFollowsTheBatchingSettingAtSendTime) {
    report("show");  // queued as a single report...
    ads.configure("adreport.batching.enabled=true\n");  // ...and sent after the switch
    // 1 ms is enough although batching is now on, because the report was queued before the switch
    // and does not wait for the batch delay. Only its body takes the batch form.
    ads.rt.advanceBy(1ms);
    ASSERT_EQ(ads.requests.size(), 1U);
    EXPECT_EQ(ads.requests[0].body(), "<ads>" + xml("show") + "</ads>");
}

TEST_F(HttpAdReports, AnEndpointThatIsNoWebAddressSendsNothing) {
    // Replaces the https endpoint from SetUp; the ftp scheme alone makes the difference.
    ads.configure("q15.http=ftp://ads.svc.test/\n");
    report("show");
    ads.rt.advanceBy(1ms);
    EXPECT_TRUE(ads.requests.empty());
}

// --- Location reports ---

// The location service: a fix kept, and a fresh one (or an error) a second after it is asked.
class ScriptedLocations : public AdLocationSource {
public:
    explicit ScriptedLocations(platform::Clock& clock) : clock(clock) {}
    std::optional<AdLocationFix> location() const override { return kept; }
    void currentLocation(Completion completion) override {
        ++asked;
        // The fix is copied when it is asked for, so a test that changes `fresh` afterwards
        // affects the next request, not one already under way. An empty `fresh` produces the error
        // text instead.
        clock.runAfter(1s, [completion, fix = fresh] {
            completion(fix, fix ? std::nullopt : std::optional<std::string>("Error getting location"));
        });
    }
    platform::Clock& clock;
    std::optional<AdLocationFix> kept;
    std::optional<AdLocationFix> fresh;
    int asked = 0;
};

class AdLocationReports : public ::testing::Test {
protected:
    void SetUp() override {
        // The two fixes differ in the sign of the vertical accuracy, the fifth value: -1 makes the
        // kept one report "network", and 3 makes the fresh one report "gps".
        locations->kept = AdLocationFix{40.5, -73.25, 10, 5, -1, 90, 1.5};
        locations->fresh = AdLocationFix{41, -74, 0, 5, 3, -1, -1};
    }
    std::vector<std::string> locs() const {
        std::vector<std::string> found;
        // Picks out the location stanzas, so anything else written to the stream does not disturb
        // the counts.
        for (const auto& text : ads.stream.sent()) {
            if (text.starts_with("<loc")) found.push_back(text);
        }
        return found;
    }
    AdTestContext ads;
    // Must stay declared after `ads`, because members are initialised in that order and this one
    // takes its clock.
    std::shared_ptr<ScriptedLocations> locations = std::make_shared<ScriptedLocations>(ads.rt.clock);
};

TEST_F(AdLocationReports, TheFirstReportWaitsForTheStreamAndThenFollowsTheInterval) {
    ads.installHandlers(locations);
    ads.rt.advanceBy(50min);  // the timer ticked at 30 minutes, with nothing sent yet
    EXPECT_TRUE(locs().empty());
    // Becoming ready sends the kept fix within the call, at 50 minutes, without asking for a fresh
    // one.
    ads.stream.makeReady();
    ASSERT_EQ(locs().size(), 1U);
    EXPECT_EQ(locs()[0],
              "<loc from-reconnect=\"true\"><lat>40.5</lat><lon>-73.25</lon><alt>10</alt><acc-h>5</acc-h>"
              "<acc-v>-1</acc-v><br>90</br><spd>1.5</spd><p>network</p></loc>");
    // At 60 minutes the report is 10 minutes old, under the interval of 30, so a fix is requested;
    // the extra second lets it arrive.
    ads.rt.advanceBy(10min + 1s);  // the tick at 60 minutes finds a recent report: a fresh fix goes out
    ASSERT_EQ(locs().size(), 2U);
    EXPECT_EQ(locs()[1],
              "<loc><lat>41</lat><lon>-74</lon><alt>0</alt><acc-h>5</acc-h><acc-v>3</acc-v><br>-1</br>"
              "<spd>-1</spd><p>gps</p></loc>");
    locations->fresh.reset();  // a failed fix sends nothing...
    // At 90 minutes the last report, sent at 60 min 1 s, is 29 min 59 s old, so a second fix is
    // asked for and fails. At 120 minutes the report is older than the interval and nothing is
    // asked, which keeps `asked` at 2.
    ads.rt.advanceBy(30min);
    ads.rt.advanceBy(30min);  // ...and the chain waits for the next stream-ready report
    EXPECT_EQ(locs().size(), 2U);
    EXPECT_EQ(locations->asked, 2);
}

TEST_F(AdLocationReports, NothingLeavesTheDeviceWithoutTheUsersPermission) {
    ads.trackingAllowed = false;
    ads.installHandlers(locations);
    ads.stream.makeReady();
    // The refused report at stream-ready left no send time, so the ticks in these two hours return
    // before asking for a fix.
    ads.rt.advanceBy(2h);
    EXPECT_TRUE(locs().empty());
}

}  // namespace
}  // namespace qv
