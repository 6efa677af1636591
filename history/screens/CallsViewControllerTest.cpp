/*
 * Drives the recents screen end to end: a played service feeds "call-logs" stanzas to the real
 * call-log handler, the calls land in a temporary store, and the tests read back what the table
 * shows. SetUp() builds the handlers and the history helper, screenLinks() ties the screen to them
 * and to the fixture's own sets of numbers, and show() puts the screen in a window. What the app
 * does in answer is read from the stanzas in sent(), the recorded navigation steps, and the
 * questions and requests lists. Tests settle the host after feeding or tapping, before they check.
 * The closing test exercises ThreeColumnCell alone, without the fixture.
 */
#include "history/screens/CallsViewController.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/CoreDataHelper.h"
#include "foundation/NamedTimers.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/testing/RecordingNavigation.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "history/VoicemailStanzaHandler.h"
#include "history/XmppCallLogBlock.h"
#include "history/screens/testing/InfoButtonCheck.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// An endpoint as the contact model gives it, with the facts the recents screen reads.
class Endpoint : public ZREndpointProtocol {
public:
    // The name, the label and the blockable flag are fixed when the endpoint is made, while the
    // service status is kept as a function and asked again at each isVormelian() call. A test can
    // therefore change a number's status after a cell has taken its endpoint, as the badge test
    // does.
    Endpoint(std::string number, std::string name, std::string label, bool blockable, std::function<bool()> vormelian)
        : number_(std::move(number)), name_(std::move(name)), label_(std::move(label)), blockable_(blockable), vormelian_(vormelian) {}
    const std::string& normalizedString() const override { return number_; }
    std::string displayString() const override { return number_; }
    std::string labeledDisplayString() const override { return number_; }
    // Falls back to the number, so a caller without an entry in names reads as "+15550003" in its
    // row.
    std::string contactDisplayName() const override { return name_.empty() ? number_ : name_; }
    std::string label() const override { return label_; }
    bool isBlocked() const override { return false; }
    // Without a contact the cell takes its name from contactDisplayName(), unless the service sent
    // one, and shows the grey placeholder picture.
    std::shared_ptr<ZRContactProtocol> contact() const override { return nullptr; }
    bool blockable() const override { return blockable_; }
    bool callable() const override { return true; }
    bool isVormelian() const override { return vormelian_(); }
    bool isEmergencyService() const override { return false; }

private:
    std::string number_, name_, label_;
    bool blockable_;
    std::function<bool()> vormelian_;
};

// The call info screen as it records the row it was given.
class CallInfoStandIn : public ui::ViewController, public CallInfoDisplaying {
public:
    // Reads the phone from row_, since the parameter row has already been moved from. The title
    // ends up in the recorded step, for example "detail Call Info +15550001", which tells a test
    // which row was opened.
    explicit CallInfoStandIn(std::shared_ptr<const MergedHistoryEventCall> row) : row_(std::move(row)) {
        setTitle("Call Info " + row_->phone());
    }
    // Hands back the very row it was made with, which lets the recents screen tell whether a
    // deleted row is the one on display.
    std::shared_ptr<const MergedHistoryEventCall> historyEventCall() const override { return row_; }

private:
    std::shared_ptr<const MergedHistoryEventCall> row_;
};

// Pushes a detail on the sender's stack, as the flow manager does without a split view.
class StackNavigation : public testing::RecordingNavigation {
public:
    // The step is recorded in any case, but the push needs a sender that sits in a navigation
    // stack. The delete test depends on the push: it has to find the call info screen on top of
    // the list to see it go.
    void showDetail(const std::shared_ptr<ui::ViewController>& screen, ui::ViewController& sender) override {
        RecordingNavigation::showDetail(screen, sender);
        if (auto stack = sender.navigationController()) stack->pushViewController(screen, true);
    }
};

// Milliseconds since 1970 of a local time of the device's zone.
int64_t localStamp(int day, int hour, int minute) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 2 is March and localStamp(14, 9, 0) shows in
    // a row as "14/03 09:00".
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    // With -1, mktime works out by itself whether daylight saving applies. A fixed 0 or 1 could
    // shift the stamp by an hour in some zones, and the expected row texts with it.
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local)) * 1000;
}

// The recents screen on the real call history store, with the real call-log and voicemail
// handlers on a stream whose other side the test plays, on virtual time.
class CallsViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        under.makeReady();
        callLog = QVRNStanzaHandler::initWithStream<XmppCallLogBlock>(under.stream, rt.runtime, XmppCallLogBlock::Links{});
        VoicemailStanzaHandler::Links vmLinks;
        vmLinks.isLogged = [this] { return logged; };
        voicemail = QVRNStanzaHandler::initWithStream<VoicemailStanzaHandler>(under.stream, rt.runtime, timers, vmLinks);

        // The links capture the fixture and read store, callLog and logged at the moment they are
        // called, so a test can still change logged after SetUp() has run.
        HistoryEventHelper::Links links;
        links.context = [this] { return store->managedObjectContext(); };
        links.requestSave = [this] { store->requestSave(); };
        links.deleteCallOnService = [this](const std::string& uid) { callLog->deleteCall(uid); };
        links.isAppActive = [] { return true; };
        links.notificationsAuthorized = [] { return false; };
        links.isLogged = [this] { return logged; };
        // A number counts as a contact unless it is in unknown, the same set isUnknownCaller reads
        // in screenLinks(), so the helper and the screen agree about each number.
        links.isContact = [this](const std::string& phone) { return !unknown.count(phone); };
        // Keeps the question and says yes at once, so a test can check both that it was asked and
        // what a yes leads to.
        links.askToDelete = [this](const std::string& question, std::function<void(bool)> answer) {
            questions.push_back(question);
            answer(true);
        };
        history = HistoryEventHelper::make(rt.runtime, links);
        history->start();
        // Runs whatever start() queued, so that a test does not mix it up with its own work.
        rt.runUntilIdle();
    }

    CallsViewController::Links screenLinks() {
        CallsViewController::Links links;
        links.history = history;
        // Builds a new endpoint per call from the sets as they stand then. Only +15550001 gets a
        // label, and a number missing from names gets an empty name. The inner lambda copies phone
        // because it lives on inside the endpoint after the reference parameter is gone.
        links.cell.findOrCreateEndpoint = [this](const std::string& phone) -> std::shared_ptr<ZREndpointProtocol> {
            auto known = names.find(phone);
            return std::make_shared<Endpoint>(phone, known == names.end() ? std::string() : known->second,
                                              phone == "+15550001" ? "mobile" : "", !notBlockable.count(phone),
                                              [this, phone] { return serviceUsers.count(phone) > 0; });
        };
        links.cell.lastFetchedVoicemails = [this] { return voicemail->lastFetchedVoicemails(); };
        // Converts with the device's zone, the same one localStamp() builds its stamps in, so
        // "14/03 09:00" comes out wherever the test runs.
        links.cell.formatDate = [](platform::Value::Date date) {
            const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
            std::tm local{};
            localtime_r(&seconds, &local);
            char text[16];
            std::strftime(text, sizeof text, "%d/%m %H:%M", &local);
            return std::string(text);
        };
        links.callLogHandler = [this] { return callLog; };
        links.voicemailHandler = [this] { return voicemail; };
        links.isLogged = [this] { return logged; };
        // Reports true at each post of "test.logged" without looking at the logged field. A test
        // that plays a login has to set logged first, because the isLogged link answers from that
        // field.
        links.observeLogged = [this](std::function<void(bool)> handler) {
            return rt.center.addObserver("test.logged", nullptr, [handler](const platform::Notification&) { handler(true); });
        };
        links.newVoicemails = [this] { return newVoicemails; };
        links.contactsReady = [] { return true; };
        // Reads the set at call time, so a number added to unknown in a test is treated as an
        // unknown caller from then on.
        links.isUnknownCaller = [this](const ZREndpointProtocol& endpoint) { return unknown.count(endpoint.normalizedString()) > 0; };
        links.makeCallInfo = [](std::shared_ptr<const MergedHistoryEventCall> row) { return std::make_shared<CallInfoStandIn>(row); };
        links.addToExistingContact = [this](std::shared_ptr<ZREndpointProtocol> endpoint) {
            requests.push_back("add to contact " + endpoint->normalizedString());
        };
        links.newContact = [this](const std::string& phone) { requests.push_back("new contact " + phone); };
        links.displayEmptyScreen = [this] { requests.push_back("placeholder"); };
        return links;
    }

    // Shows the screen in a navigation stack and settles.
    std::shared_ptr<CallsViewController> show() {
        // The screen, its stack and the window stay in fields because they are needed after the
        // return: rows() reads screen, tests look at root's controllers, and pictures are taken of
        // window.
        screen = std::make_shared<CallsViewController>(rt.runtime, navigation, screenLinks());
        root = std::make_shared<ui::NavigationController>(screen);
        window = host.show(root);
        host.settle();
        return screen;
    }

    // What the service sends: one "call-logs" answer.
    void serviceSends(const std::string& entries) {
        // The answer itself is stamped 23:00 on the 14th, later than the calls the tests put in
        // it.
        under.feed("<call-logs timestamp=\"" + std::to_string(localStamp(14, 23, 0)) + "\">" + entries + "</call-logs>");
        host.settle();
    }

    // The caller's number goes into both from and to, with a duration of 30. The extra text is
    // inserted as raw attributes, for example missed="true" unread="1".
    static std::string call(const std::string& id, const std::string& from, int day, int hour, const std::string& extra = {}) {
        return "<call id=\"" + id + "\" from=\"" + from + "\" to=\"" + from + "\" timestamp=\"" +
               std::to_string(localStamp(day, hour, 0)) + "\" duration=\"30\" " + extra + "/>";
    }

    // The elements the app sent with this name.
    std::vector<std::string> sent(const std::string& name) const {
        // Compares only the start of each stanza, so a name that begins another element's name
        // would pick up both. The result covers the test so far, which is why a later check
        // expects 2 where an earlier one expected 1.
        std::vector<std::string> found;
        for (const auto& text : under.sent())
            if (text.rfind("<" + name, 0) == 0) found.push_back(text);
        return found;
    }

    // One line per row shown: name, label, date, voicemail count, red or not.
    std::vector<std::string> rows() {
        std::vector<std::string> lines;
        auto& table = *screen->tableView();
        for (std::size_t r = 0; r < table.numberOfRows(0); ++r) {
            auto cell = std::dynamic_pointer_cast<CallsViewTableCell>(table.cellForRow({0, r}));
            // A row whose cell is missing or of another type still gives a line, so the other
            // lines keep their row numbers.
            if (!cell) {
                lines.push_back("(none)");
                continue;
            }
            const auto& name = cell->labelTop()->attributedText();
            std::string line = name ? name->string() : "?";
            line += " | " + cell->labelBottom()->text().value_or("");
            line += " | " + cell->labelRight()->text().value_or("");
            // The optional parts appear only while their view is not hidden, in the order count,
            // user, red. A plain row therefore has just three fields, as in "Ann Lee | mobile |
            // 14/03 09:00".
            if (!cell->voicemailImage()->isHidden()) line += " | vm " + cell->labelVoicemail()->text().value_or("");
            if (!cell->vormelianUserBadge()->isHidden()) line += " | user";
            // Looks at the first character alone, which is enough because the cell lays one colour
            // over the whole name, the call count included. The length check keeps attributesAt(0)
            // away from an empty name.
            if (name && name->length() > 0 && name->attributesAt(0).foregroundColor == UIColor::qvrnRed()) line += " | red";
            lines.push_back(line);
        }
        return lines;
    }

    // The order of these fields matters. They are made from top to bottom, and timers, store,
    // under and host take rt, while store also takes timers and the folder's path. They are
    // destroyed in reverse, so the runtime and the folder outlast the store.
    platform::testing::TestRuntime rt;
    NamedTimers timers{rt.runtime};
    platform::testing::TemporaryFolder folder;
    std::unique_ptr<CoreDataHelper> store = std::make_unique<CoreDataHelper>(
        rt.runtime, timers, folder.path(),
        std::vector<std::shared_ptr<const platform::store::EntityDescription>>{HistoryEventCall::entityDescription()});
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<XmppCallLogBlock> callLog;
    std::shared_ptr<VoicemailStanzaHandler> voicemail;
    std::shared_ptr<HistoryEventHelper> history;
    ui::testing::UITestHost host{rt};
    std::shared_ptr<StackNavigation> navigation = std::make_shared<StackNavigation>();
    std::shared_ptr<CallsViewController> screen;
    std::shared_ptr<ui::NavigationController> root;
    std::shared_ptr<ui::Window> window;

    bool logged = true;
    int64_t newVoicemails = 0;
    // These are the facts a test sets up about its numbers. By default +15550001 is the named
    // contact, +15550003 the unknown caller and +15550002 the service user. Names and blockability
    // count when an endpoint is made; the service status counts whenever it is asked.
    std::map<std::string, std::string> names{{"+15550001", "Ann Lee"}};
    std::set<std::string> unknown{"+15550003"};
    std::set<std::string> notBlockable;
    std::set<std::string> serviceUsers{"+15550002"};
    std::vector<std::string> questions;
    std::vector<std::string> requests;
};

// The three calls of +15550001 on the 14th fold into one row, marked "(3)" and dated by the
// newest, 11:00. +15550003 was missed, so its name is red. +15550002 has no label and uses the
// service, so it reads "unknown" and carries the badge. Three rows of 64 points make the content
// height of 192.
TEST_F(CallsViewControllerTest, ShowsTheSyncedCallLogNewestFirstAndFiltersMissedCalls) {
    show();
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(host.driver.exists("calls.empty"));
    testing::screenPicture(*window, "calls-empty");
    EXPECT_EQ(host.driver.dump(*screen->view()),
              "View frame=(0,0,390,844)\n"
              "  SegmentedControl#calls.switch segments=[\"All\",\"Missed\"] selected=0\n"
              "  TableView#calls content=390x0 rows=[0]\n"
              "  ImageView#calls.empty image=calls_empty\n");

    // The calls are listed at 9, 10, 11 and 12 o'clock on the 14th and then on the 13th, neither
    // oldest nor newest first, so the order expected below has to come from the stamps and not
    // from the position in the stanza.
    serviceSends(call("a1", "+15550001", 14, 9, "established=\"true\"") + call("a2", "+15550001", 14, 10) +
                 call("a3", "+15550001", 14, 11) + call("b1", "+15550003", 14, 12, "missed=\"true\" unread=\"1\"") +
                 "<call id=\"c1\" direction=\"out\" to=\"+15550002\" timestamp=\"" + std::to_string(localStamp(13, 8, 0)) + "\"/>");
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "+15550003 | unknown | 14/03 12:00 | red",
                          "Ann Lee (3) | mobile | 14/03 11:00",
                          "+15550002 | unknown | 13/03 08:00 | user",
                      }));
    EXPECT_FALSE(host.driver.exists("calls.empty"));
    testing::screenPicture(*window, "calls-all");
    EXPECT_EQ(host.driver.dump(*screen->tableView()),
              "TableView#calls content=390x192 rows=[3]\n"
              "  CallsViewTableCell#call.0 frame=(0,0,390,64) row=0.0 accessory=detail\n"
              "    View frame=(0,0,352,64) tint=colorQvrnBlue\n"
              "      ImageView#call.picture image=contacts_grey\n"
              "      Label#call.name text=\"+15550003\" font=17/regular color=colorQvrnRed\n"
              "      Label#call.label text=\"unknown\" font=17.25/regular color=colorQvrnGray\n"
              "      Label#call.date text=\"14/03 12:00\" font=14.95/regular color=colorQvrnGray\n"
              "      ImageView#call.direction tint=colorQvrnRed image=incoming_call(template)\n"
              "  CallsViewTableCell#call.1 frame=(0,64,390,64) row=0.1 accessory=detail\n"
              "    View frame=(0,0,352,64) tint=colorQvrnBlue\n"
              "      ImageView#call.picture image=contacts_grey\n"
              "      Label#call.name text=\"Ann Lee (3)\" font=17/regular color=colorQvrnBlack\n"
              "      Label#call.label text=\"mobile\" font=17.25/regular color=colorQvrnGray\n"
              "      Label#call.date text=\"14/03 11:00\" font=14.95/regular color=colorQvrnGray\n"
              "      ImageView#call.direction tint=colorQvrnGreen image=incoming_call(template)\n"
              "  CallsViewTableCell#call.2 frame=(0,128,390,64) row=0.2 accessory=detail\n"
              "    View frame=(0,0,352,64) tint=colorQvrnBlue\n"
              "      ImageView#call.picture image=contacts_grey\n"
              "      Label#call.name text=\"+15550002\" font=17/regular color=colorQvrnBlack\n"
              "      Label#call.label text=\"unknown\" font=17.25/regular color=colorQvrnGray\n"
              "      Label#call.date text=\"13/03 08:00\" font=14.95/regular color=colorQvrnGray\n"
              "      ImageView#call.direction tint=colorQvrnBlue image=outgoing_call(template)\n"
              "      BorderedImageView#call.service-user tint=systemBackground image=ic_circle_48x48(template)\n"
              "        ImageView frame=(1,1,14,14) image=vormelian_badge\n");
    // No text of a row, the date included, runs under the row's info button.
    for (std::size_t row = 0; row < 3; ++row)
        EXPECT_EQ(testing::textsUnderInfoButton(*screen->tableView()->cellForRow({0, row})), std::vector<std::string>{}) << row;

    // The filter leaves the one missed call. Going back to "All" restores three rows without
    // another answer from the service.
    ASSERT_TRUE(host.driver.tap("Missed"));
    host.settle();
    EXPECT_EQ(rows(), std::vector<std::string>{"+15550003 | unknown | 14/03 12:00 | red"});
    testing::screenPicture(*window, "calls-missed");
    EXPECT_EQ(host.driver.dump(*screen->tableView()),
              "TableView#calls content=390x64 rows=[1]\n"
              "  CallsViewTableCell#call.0 frame=(0,0,390,64) row=0.0 accessory=detail\n"
              "    View frame=(0,0,352,64) tint=colorQvrnBlue\n"
              "      ImageView#call.picture image=contacts_grey\n"
              "      Label#call.name text=\"+15550003\" font=17/regular color=colorQvrnRed\n"
              "      Label#call.label text=\"unknown\" font=17.25/regular color=colorQvrnGray\n"
              "      Label#call.date text=\"14/03 12:00\" font=14.95/regular color=colorQvrnGray\n"
              "      ImageView#call.direction tint=colorQvrnRed image=incoming_call(template)\n");
    ASSERT_TRUE(host.driver.tap("All"));
    host.settle();
    EXPECT_EQ(rows().size(), 3u);

    // The direction icons: missed red, incoming green, outgoing blue.
    auto icon = [&](std::size_t row) {
        auto cell = std::dynamic_pointer_cast<CallsViewTableCell>(screen->tableView()->cellForRow({0, row}));
        return std::make_pair(cell->bottomImage()->image(), cell->bottomImage()->tintColor());
    };
    EXPECT_EQ(icon(0), std::make_pair(UIImage::icIncomingCall(), UIColor::qvrnRed()));
    EXPECT_EQ(icon(1), std::make_pair(UIImage::icIncomingCall(), UIColor::qvrnGreen()));
    EXPECT_EQ(icon(2), std::make_pair(UIImage::icOutgoingCall(), UIColor::qvrnBlue()));
}

// The handler holds the counts and the notification tells the cell to read them again. The same
// row goes through the cases in order, so the last one also shows that an indicator already on
// display goes away once its number leaves the list.
TEST_F(CallsViewControllerTest, VoicemailIndicatorFollowsTheLightList) {
    show();
    serviceSends(call("a1", "+15550001", 14, 9));
    struct Case {
        std::map<std::string, int64_t> counts;
        std::string expected;
    };
    // A single digit is written out, up to 9, and 12 becomes "9+". A count of 0 looks the same as
    // no entry for the number.
    const std::vector<Case> cases{
        {{{"+15550001", 0}}, "Ann Lee | mobile | 14/03 09:00"},
        {{{"+15550001", 1}}, "Ann Lee | mobile | 14/03 09:00 | vm 1"},
        {{{"+15550001", 9}}, "Ann Lee | mobile | 14/03 09:00 | vm 9"},
        {{{"+15550001", 12}}, "Ann Lee | mobile | 14/03 09:00 | vm 9+"},
        {{{"+15550099", 4}}, "Ann Lee | mobile | 14/03 09:00"},  // the number left the list
    };
    for (const auto& c : cases) {
        voicemail->setLastFetchedVoicemails(c.counts);
        rt.center.post(VoicemailStanzaHandler::kLightListNotification);
        host.settle();
        EXPECT_EQ(rows(), std::vector<std::string>{c.expected});
        // The name runs up to the indicator when it shows, else up to the date.
        auto cell = std::dynamic_pointer_cast<CallsViewTableCell>(screen->tableView()->cellForRow({0, 0}));
        ASSERT_TRUE(cell);
        // Lays the cell out now, because the frames compared below depend on constraint constants
        // that the notification has just changed.
        cell->layoutIfNeeded();
        if (c.expected.ends_with("vm 9+")) {
            // The indicator's voicemail mark is drawn where a person sees it, blue on the white
            // row, and its count under it.
            const platform::Image image = testing::screenPicture(*window, "calls-voicemail-indicator");
            const ui::Rect mark = cell->voicemailImage()->convertRectTo(cell->voicemailImage()->bounds(), window.get());
            int blue = 0;
            // The picture has two pixels per point, so a step of half a point moves one pixel: a
            // 30 by 24 mark gives 60 by 48 samples. A pixel counts when its blue byte is high and
            // its red byte low, which leaves out the white of the row.
            for (double y = mark.y; y < mark.maxY(); y += 0.5) {
                for (double x = mark.x; x < mark.maxX(); x += 0.5) {
                    const uint8_t* p = image.pixelAt(static_cast<uint32_t>(x * 2), static_cast<uint32_t>(y * 2));
                    if (p[2] > 150 && p[0] < 120) ++blue;
                }
            }
            EXPECT_GT(blue, 20);
            const ui::Rect count = cell->labelVoicemail()->convertRectTo(cell->labelVoicemail()->bounds(), window.get());
            // The count has to start at or below the mark's lower edge and still end inside the
            // row.
            EXPECT_GE(count.y, mark.maxY());
            EXPECT_LE(count.maxY(), cell->convertRectTo(cell->bounds(), window.get()).maxY());
        }
        // A hidden indicator has no width and no gap, so the name ends 8 points before the date. A
        // shown one puts 46 points between them: 8, the indicator's 30, and 8 again.
        const double nameEnd = cell->labelTop()->frame().maxX();
        const double dateStart = cell->labelRight()->frame().x;
        if (cell->voicemailImage()->isHidden()) {
            EXPECT_DOUBLE_EQ(nameEnd, dateStart - 8) << c.expected;
        } else {
            EXPECT_DOUBLE_EQ(nameEnd, cell->voicemailImage()->frame().x - 8) << c.expected;
            EXPECT_DOUBLE_EQ(cell->voicemailImage()->frame().maxX(), dateStart - 8) << c.expected;
            EXPECT_DOUBLE_EQ(cell->voicemailImage()->frame().width, 30) << c.expected;
        }
    }
}

// Marking calls read and syncing voicemails have different conditions. The first happens at load
// even while logged out, and again on coming to the foreground; the second waits for the login and
// then happens once.
TEST_F(CallsViewControllerTest, MarksCallsReadAtLoadAndOnForegroundAndSyncsVoicemailsOnce) {
    logged = false;
    // The missed call is stored before the screen exists, so the stanza and the count checked
    // below come from loading the screen and not from the call's arrival.
    serviceSends(call("b1", "+15550003", 14, 12, "missed=\"true\" unread=\"1\""));
    std::vector<int64_t> unread;
    // Registered before show(), since the load already posts a count. The fallback of -1 keeps a
    // notification without the key apart from a real count of 0.
    auto token = rt.center.addObserver(HistoryEventHelper::kMissedCountNotification, nullptr, [&](const platform::Notification& note) {
        const auto* value = note.userInfo.find(HistoryEventHelper::kMissedUnreadCallsKey);
        unread.push_back(value ? value->integerOr(-1) : -1);
    });
    show();
    EXPECT_EQ(sent("mark-calls-read"), std::vector<std::string>{"<mark-calls-read all=\"true\" />"});
    EXPECT_EQ(unread, std::vector<int64_t>{0});
    EXPECT_TRUE(sent("vm-sync").empty());  // not logged in yet

    logged = true;
    // Two posts stand for a login reported twice, and still a single "vm-sync" may go out.
    rt.center.post("test.logged");
    rt.center.post("test.logged");
    host.settle();
    EXPECT_EQ(sent("vm-sync").size(), 1u);

    // Returning to the foreground marks the calls read a second time and posts another 0, but must
    // not repeat the voicemail sync.
    rt.center.post(ui::Application::willEnterForegroundNotification);
    host.settle();
    EXPECT_EQ(sent("mark-calls-read").size(), 2u);
    EXPECT_EQ(unread, (std::vector<int64_t>{0, 0}));
    EXPECT_EQ(sent("vm-sync").size(), 1u);
}

TEST_F(CallsViewControllerTest, TheVoicemailButtonCarriesTheNewCountAndAsksForTheLightList) {
    // Set before show(), because the badge takes its first value from the newVoicemails link;
    // later values arrive by notification.
    newVoicemails = 2;
    show();
    EXPECT_EQ(screen->voicemailBadge()->counter(), 2);
    ASSERT_TRUE(screen->navigationItem().rightBarButtonItem());
    const auto button = screen->navigationItem().rightBarButtonItem()->customView();
    ASSERT_TRUE(button);
    // The badge sits on the button's top edge, centred 4 points in from its right end.
    EXPECT_EQ(host.driver.dump(*button, {.frames = true}),
              "Button#calls.voicemails frame=(352,0,30,44) image=voicemail(template)\n"
              "  BadgeCounterView#calls.voicemails.badge frame=(16,-10,20,20) bg=colorQvrnRed layer={corner=10}\n"
              "    Label frame=(5.5,3,9,14) text=\"2\" font=12/bold color=white\n");
    testing::screenPicture(*window, "calls-voicemail-badge");
    // The posted 5 replaces the 2 on the badge. One "vm-get-list" is expected in total for the
    // count at load and this one together.
    rt.center.post(VoicemailStanzaHandler::kNewVMCountNotification, std::make_shared<int64_t>(5));
    host.settle();
    EXPECT_EQ(screen->voicemailBadge()->counter(), 5);
    EXPECT_EQ(sent("vm-get-list").size(), 1u);
    rt.center.post(VoicemailStanzaHandler::kNewVMCountNotification, std::make_shared<int64_t>(0));
    host.settle();
    EXPECT_TRUE(screen->voicemailBadge()->isHidden());
    EXPECT_EQ(sent("vm-get-list").size(), 1u);  // nothing to fetch at 0

    // The main tab screen shows this tab's items in its own bar.
    ASSERT_TRUE(screen->navigationItem().rightBarButtonItem());
    auto tabs = std::make_shared<ui::ViewController>();
    // The tab screen gets the same button object, not a copy, so the badge on it keeps following
    // the count there.
    screen->prepareForDisplayWithNavItem(tabs);
    EXPECT_EQ(tabs->navigationItem().rightBarButtonItem(), screen->navigationItem().rightBarButtonItem());

    // The button is found and tapped by its identifier, and the tap asks the navigation for the
    // voicemail screen without naming a number.
    ASSERT_TRUE(host.driver.tap("calls.voicemails")) << host.driver.lastError();
    host.settle();
    EXPECT_EQ(navigation->steps, std::vector<std::string>{"voicemails"});
}

// The menu depends on three facts about a row's number: whether it is unknown, whether it can be
// blocked, and whether it has more than one entry in the list.
TEST_F(CallsViewControllerTest, ContextMenusFollowTheCaller) {
    names["+15550004"] = "Desk";
    notBlockable.insert("+15550004");
    show();
    // This makes five rows. b1 and b2 share a number and a day but only b1 is missed, so they stay
    // apart; d1 and d2 lie on different days. Row 1 is thus b1 and row 3 is d1.
    serviceSends(call("a1", "+15550001", 14, 9) + call("b1", "+15550003", 14, 8, "missed=\"true\"") + call("b2", "+15550003", 14, 7) +
                 call("d1", "+15550004", 12, 7) + call("d2", "+15550004", 11, 7));
    ASSERT_EQ(rows().size(), 5u);
    struct Case {
        std::size_t row;
        std::vector<std::string> titles;
    };
    // Row 0 has a single call, so it gets no "Delete all". Row 1 is unknown and adds the two
    // contact items. Row 3 cannot be blocked and loses calling, messages and voicemails, though
    // its endpoint says it is callable. The last item says "Caller" for a number in unknown and
    // "Contact" otherwise.
    const std::vector<Case> cases{
        {0, {"Show Call info", "Call", "Send message", "Show voicemails", "Delete"}},
        {1, {"Show Call info", "Call", "Send message", "Show voicemails", "Add to contact", "New contact", "Delete",
             "Delete all (2) from this Caller"}},
        {3, {"Show Call info", "Delete", "Delete all (2) from this Contact"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(host.driver.openContextMenu("call." + std::to_string(c.row))) << host.driver.lastError();
        ASSERT_TRUE(host.driver.shownMenu());
        EXPECT_EQ(host.driver.shownMenu()->actionTitles(), c.titles) << "row " << c.row;
        // Choosing the first item pushes a call info screen over the list, so the stack is popped
        // to the root before the next row's menu is opened.
        ASSERT_TRUE(host.driver.chooseMenuItem(c.titles.front()));
        host.settle();
        root->popToRootViewController(false);
        host.settle();
    }
    EXPECT_EQ(navigation->steps, (std::vector<std::string>{"detail Call Info +15550001", "detail Call Info +15550003",
                                                           "detail Call Info +15550004"}));

    // The unknown caller's menu acts on the flow manager and the contact screens.
    for (const std::string title : {"Call", "Send message", "Show voicemails", "Add to contact", "New contact"}) {
        ASSERT_TRUE(host.driver.openContextMenu("call.1"));
        ASSERT_TRUE(host.driver.chooseMenuItem(title)) << title;
        host.settle();
    }
    // Skips the three "detail" steps recorded by the loop above. The other two items of the
    // unknown caller's menu go to the contact links and so land in requests.
    EXPECT_EQ(std::vector<std::string>(navigation->steps.begin() + 3, navigation->steps.end()),
              (std::vector<std::string>{"call +15550003", "chat +15550003", "voicemails +15550003"}));
    EXPECT_EQ(requests, (std::vector<std::string>{"add to contact +15550003", "new contact +15550003"}));
}

// +15550004 is put in both unknown and notBlockable to separate the two conditions: being unknown
// is not enough to get the contact actions.
TEST_F(CallsViewControllerTest, SwipeActionsOfferContactsOnlyForAnUnknownBlockableCaller) {
    names["+15550004"] = "Desk";
    notBlockable.insert("+15550004");
    unknown.insert("+15550004");
    show();
    serviceSends(call("a1", "+15550001", 14, 9) + call("b1", "+15550003", 14, 8) + call("d1", "+15550004", 14, 7));
    auto actions = [&](std::size_t row) {
        std::vector<std::string> kinds;
        // A missing configuration and one without actions both come back as an empty list, so the
        // check on row 7 accepts either.
        auto configuration = screen->trailingSwipeActions(*screen->tableView(), {0, row});
        if (!configuration) return kinds;
        for (const auto& action : configuration->actions)
            kinds.push_back(action->image ? action->image->name() : std::string("?"));
        return kinds;
    };
    EXPECT_EQ(actions(0), std::vector<std::string>{UIImage::trashIcon()->name()});
    EXPECT_EQ(actions(1), (std::vector<std::string>{UIImage::trashIcon()->name(), "ic_person_plus_30x30", "ic_add_user_30x30"}));
    EXPECT_EQ(actions(2), std::vector<std::string>{UIImage::trashIcon()->name()});  // not blockable
    EXPECT_TRUE(actions(7).empty());                                                   // no such row
}

// The two calls of +15550001 are merged into row 0, so deleting one row has to send two stanzas,
// one for a1 and one for a2.
TEST_F(CallsViewControllerTest, DeletingARowSendsCallDeleteAndClosesItsCallInfo) {
    show();
    serviceSends(call("a1", "+15550001", 14, 9) + call("a2", "+15550001", 14, 10) + call("b1", "+15550003", 14, 8));
    ASSERT_TRUE(host.driver.tap("call.0"));  // calls back
    host.settle();
    EXPECT_EQ(navigation->steps, std::vector<std::string>{"call +15550001"});
    // Opens the call info of the same row that is deleted next. It adds a second controller to the
    // stack, and the deletion has to take it off again.
    screen->accessoryButtonTapped(*screen->tableView(), {0, 0});
    host.settle();
    ASSERT_EQ(root->viewControllers().size(), 2u);

    // Deleted from the list behind the call info screen: the screen goes, "call-delete" goes out
    // for each of the row's calls, and only that row leaves the table.
    screen->deleteCallHistoryForIndexPath({0, 0});
    host.settle();
    EXPECT_EQ(root->viewControllers().size(), 1u);
    // A multiset ignores the order in which the stanzas go out but would still show one sent
    // twice.
    std::multiset<std::string> deletes;
    for (const auto& text : sent("call-delete")) deletes.insert(text);
    EXPECT_EQ(deletes, (std::multiset<std::string>{"<call-delete><guid>a1</guid></call-delete>",
                                                   "<call-delete><guid>a2</guid></call-delete>"}));
    EXPECT_EQ(rows(), std::vector<std::string>{"+15550003 | unknown | 14/03 08:00"});
    std::vector<ui::ListChange::Kind> kinds;
    for (const auto& change : screen->tableView()->changeLog()) kinds.push_back(change.kind);
    // Checks that the table was told of a row deletion at least once, among whatever other changes
    // the log holds.
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), ui::ListChange::Kind::DeleteRows), kinds.end());

    // A row index outside the list, and a second delete of a gone row, change nothing.
    screen->deleteCallHistoryForIndexPath({0, 5});
    host.settle();
    EXPECT_EQ(sent("call-delete").size(), 2u);
    EXPECT_EQ(rows().size(), 1u);
}

// The menu's "Delete" deletes the row the menu was opened on, even when a call that came in
// meanwhile moved that row down the list.
TEST_F(CallsViewControllerTest, TheMenusDeleteDeletesItsOwnRowAfterTheListReloaded) {
    show();
    serviceSends(call("a1", "+15550001", 14, 9) + call("b1", "+15550003", 14, 8));
    ASSERT_TRUE(host.driver.openContextMenu("call.1")) << host.driver.lastError();
    // The 10 o'clock call goes to the top, so b1 moves from row 1 to row 2 and Ann Lee takes row
    // 1. An index remembered from opening the menu would now delete a1 instead of b1.
    serviceSends(call("c1", "+15550009", 14, 10));
    host.settle();
    ASSERT_EQ(rows().size(), 3u);
    ASSERT_TRUE(host.driver.chooseMenuItem("Delete")) << host.driver.lastError();
    host.settle();
    EXPECT_EQ(sent("call-delete"), std::vector<std::string>{"<call-delete><guid>b1</guid></call-delete>"});
    const auto left = rows();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].rfind("+15550009", 0), 0u) << left[0];
    EXPECT_EQ(left[1].rfind("Ann Lee", 0), 0u) << left[1];  // +15550001
}

// The three calls of +15550003 are spread over rows 0, 1 and 3, with Ann Lee's call of the 13th
// between them. Deleting them must reach beyond the row whose menu was opened and leave hers
// alone.
TEST_F(CallsViewControllerTest, DeletingAllOfACallerAsksThenRemovesEveryRowOfTheNumber) {
    show();
    serviceSends(call("b1", "+15550003", 14, 8, "missed=\"true\"") + call("b2", "+15550003", 14, 7) + call("b3", "+15550003", 12, 7) +
                 call("a1", "+15550001", 13, 9));
    ASSERT_TRUE(host.driver.openContextMenu("call.0"));
    ASSERT_TRUE(host.driver.chooseMenuItem("Delete all (3) from this Caller"));
    host.settle();
    // Moves virtual time on by a second, so that work put off by a timer has run before the
    // stanzas are counted.
    host.advanceBy(1s);
    host.settle();
    EXPECT_EQ(questions, std::vector<std::string>{HistoryEventHelper::kCallerQuestion});
    EXPECT_EQ(sent("call-delete").size(), 3u);
    EXPECT_EQ(rows(), std::vector<std::string>{"Ann Lee | mobile | 13/03 09:00"});
}

TEST_F(CallsViewControllerTest, DeletingTheRowAtTheRootOfTheDetailShowsThePlaceholder) {
    std::shared_ptr<ui::NavigationController> detail;
    auto links = screenLinks();
    links.detailNavigation = [&] { return detail; };
    screen = std::make_shared<CallsViewController>(rt.runtime, navigation, links);
    root = std::make_shared<ui::NavigationController>(screen);
    window = host.show(root);
    serviceSends(call("a1", "+15550001", 14, 9) + call("b1", "+15550003", 14, 8));
    // The detail shows row 1, the call of +15550003. Deleting row 0 first leaves it alone and
    // moves that call up to index 0, so the second delete, with the same index path, hits the row
    // on display.
    detail = std::make_shared<ui::NavigationController>(std::make_shared<CallInfoStandIn>(screen->allCalls()[1]));

    screen->deleteCallHistoryForIndexPath({0, 0});  // another row: the detail stays
    host.settle();
    EXPECT_TRUE(requests.empty());
    screen->deleteCallHistoryForIndexPath({0, 0});  // the row shown
    host.settle();
    EXPECT_EQ(requests, std::vector<std::string>{"placeholder"});
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(host.driver.exists("calls.empty"));
}

// The number becomes a service user before either post, so the badge staying hidden after the
// first one shows that a notification for another number is ignored, not that the status was still
// false.
TEST_F(CallsViewControllerTest, TheServiceUserBadgeFollowsTheNumbersStatus) {
    show();
    serviceSends(call("a1", "+15550007", 14, 9));
    auto cell = std::dynamic_pointer_cast<CallsViewTableCell>(screen->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->vormelianUserBadge()->isHidden());
    serviceUsers.insert("+15550007");
    rt.center.post(CallsViewTableCell::kDIDStatusNotification, std::make_shared<std::string>("+15550008"));  // another number
    EXPECT_TRUE(cell->vormelianUserBadge()->isHidden());
    rt.center.post(CallsViewTableCell::kDIDStatusNotification, std::make_shared<std::string>("+15550007"));
    EXPECT_FALSE(cell->vormelianUserBadge()->isHidden());
}

TEST_F(CallsViewControllerTest, PutsTheOnboardingPagerAtTheTopWhenItChanges) {
    std::shared_ptr<ui::View> pager;
    auto links = screenLinks();
    // Returns whatever pager holds when asked. The screen has no header at first, and the posts
    // below make it fetch the view again: once to set the header, once to remove it.
    links.onboardingView = [&] { return pager; };
    screen = std::make_shared<CallsViewController>(rt.runtime, navigation, links);
    root = std::make_shared<ui::NavigationController>(screen);
    window = host.show(root);
    EXPECT_FALSE(screen->tableView()->tableHeaderView());
    pager = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 120});
    rt.center.post(CallsViewController::kOnboardingChangedNotification);
    EXPECT_EQ(screen->tableView()->tableHeaderView(), pager);
    pager.reset();
    rt.center.post(CallsViewController::kOnboardingChangedNotification);
    EXPECT_FALSE(screen->tableView()->tableHeaderView());
}

TEST(ThreeColumnCellTest, ShowsTheTimeDirectionAndDurationOfACall) {
    auto cell = ThreeColumnCell::make();
    // The record's values are direction, duration and time, in that order, while the cell shows
    // time, direction and duration from left to right.
    cell->setCallRecord(MergedHistoryCallRecord{"Outgoing Call", "2 minutes", "10:05"});
    EXPECT_EQ(cell->leftLabel()->text(), "10:05");
    EXPECT_EQ(cell->centerLabel()->text(), "Outgoing Call");
    EXPECT_EQ(cell->rightLabel()->text(), "2 minutes");
    // Clearing the record has to empty the three labels, so that no text of the earlier call
    // stays. value_or accepts a label with no text as well as one with an empty text.
    cell->setCallRecord(std::nullopt);
    EXPECT_EQ(cell->leftLabel()->text().value_or(""), "");
    EXPECT_EQ(cell->centerLabel()->text().value_or(""), "");
    EXPECT_EQ(cell->rightLabel()->text().value_or(""), "");
}

}  // namespace
}  // namespace qv
