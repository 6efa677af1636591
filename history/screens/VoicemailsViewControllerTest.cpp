/*
 * Drives a whole voicemail list screen in a test window, with a stream, a voicemail handler and a
 * clock that the tests control. `show` puts the screen up, `serviceLists` feeds it a list as the
 * service would, and taps, menus and swipes then act on the table. What comes out is read from
 * three places: the requests sent on the stream, the text dump of the views, and the logs that the
 * callbacks in `links` write. Downloads are served from an in-memory map and finish on the run
 * loop, or wait until a test lets them finish. Answers a test depends on, such as the login result
 * or a file's bytes, have to be set before the step that asks for them.
 */
#include "history/screens/VoicemailsViewController.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/testing/ContactModelRig.h"
#include "foundation/NamedTimers.h"
#include "foundation/views/TitleView.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "history/VoicemailStanzaHandler.h"
#include "history/screens/VoicemailExpandedTableCell.h"
#include "history/screens/VoicemailTableCell.h"
#include "history/screens/testing/InfoButtonCheck.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/WavFile.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/ZREndpointProtocol.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;
using LoginWait = VoicemailsViewController::LoginWait;

// A caller without a contact model behind it. Apart from number and name, the one answer that
// differs between callers is `blockable`, so a row that looks or behaves differently for +15550009
// does so with `callable`, `isBlocked` and the rest unchanged.
class Endpoint : public ZREndpointProtocol {
public:
    Endpoint(std::string number, std::string name, bool blockable) : number_(std::move(number)), name_(std::move(name)), blockable_(blockable) {}
    const std::string& normalizedString() const override { return number_; }
    std::string displayString() const override { return number_; }
    std::string labeledDisplayString() const override { return number_; }
    // An empty name falls back to the number, which is why rows from +15550002 are expected to
    // show "+15550002" where rows from +15550001 show "Ann Lee".
    std::string contactDisplayName() const override { return name_.empty() ? number_ : name_; }
    std::string label() const override { return {}; }
    bool isBlocked() const override { return false; }
    // There is no contact to give, so the test of the caller's title view replaces this class with
    // endpoints from a contact model.
    std::shared_ptr<ZRContactProtocol> contact() const override { return nullptr; }
    bool blockable() const override { return blockable_; }
    bool callable() const override { return true; }
    bool isVormelian() const override { return false; }
    bool isEmergencyService() const override { return false; }

private:
    std::string number_, name_;
    bool blockable_;
};

// Makes a silent one-channel recording whose length is exact: `wavSeconds(3)` holds 3 * 8000 =
// 24000 zero samples at 8000 a second. Tests compare a player's duration with 3 or 10 to tell
// which voicemail's audio it holds.
Bytes wavSeconds(double seconds) {
    return platform::encodeWav(platform::WavAudio{8000, 1, std::vector<int16_t>(static_cast<std::size_t>(seconds * 8000), 0)});
}
Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The common ground of the tests. The callbacks made in `links` read these members when they are
// called, not when they are made, so a test can change `plus`, `files`, `slow` or `loginAnswer`
// while the screen is up and the next call sees the new value.
class VoicemailsViewControllerTest : public ::testing::Test {
protected:
    // The stream is made ready before the handler is attached to it. The handler is told that the
    // session is logged in throughout, so the login outcome a test wants to vary comes from
    // `loginAnswer` alone.
    void SetUp() override {
        under.makeReady();
        VoicemailStanzaHandler::Links vmLinks;
        vmLinks.isLogged = [] { return true; };
        handler = QVRNStanzaHandler::initWithStream<VoicemailStanzaHandler>(under.stream, rt.runtime, timers, vmLinks);
    }

    // Builds the screen's connections to the rest of the app from logs, counters and the in-memory
    // files. A test that needs one connection to differ takes this set and replaces that function
    // before making the screen.
    VoicemailsViewController::Links links() {
        VoicemailsViewController::Links links;
        auto& rows = links.table.rows;
        // A number missing from `names` gets an empty name and so shows as its number. +15550009
        // is the one caller that is not blockable.
        rows.findOrCreateEndpoint = [this](const std::string& phone) -> std::shared_ptr<ZREndpointProtocol> {
            auto known = names.find(phone);
            return std::make_shared<Endpoint>(phone, known == names.end() ? std::string() : known->second, phone != "+15550009");
        };
        // The time passed in is ignored, so the dumps hold the same text whatever the time zone of
        // the machine running the tests.
        rows.formatDate = [](platform::Clock::WallTime) { return std::string("14/03 10:00"); };
        rows.voicemailHandler = [this] { return handler; };
        // Like the file cache: one download of an address at a time, a second asker gets nothing at once.
        rows.fetchCachedRemoteFile = [this](const std::optional<std::string>& url, VoicemailFileCache::Completion completion) {
            // The address is logged before the check for a running download, so a refused second
            // request would still show in `fetches`. A count of 1 therefore proves that the row
            // did not even ask again.
            fetches.push_back(url.value_or("(none)"));
            // `insert` reports false when the address is already being downloaded. The second
            // asker is then answered with no data inside its own call, before the first download
            // has finished.
            if (!downloading.insert(url.value_or("")).second) return completion(std::nullopt);
            // An address that is missing from `files` and one stored with no bytes both end as a
            // failed download. The result is looked up now, at the request, so changing `files`
            // later does not alter a download already under way.
            auto served = files.find(url.value_or(""));
            std::optional<Bytes> data = served == files.end() ? std::nullopt : served->second;
            if (slow.count(url.value_or(""))) {
                // The finish is kept for the test to run by hand. It takes the address off
                // `downloading` before it answers, so that a later request for the same address
                // starts a new download instead of being refused.
                late.push_back([this, url, completion, data] {
                    downloading.erase(url.value_or(""));
                    completion(data);
                });
                return;
            }
            // Answering from the run loop rather than inside the call leaves a moment in which the
            // row is still waiting, and a test can look at that state before it settles the host.
            rt.loop.async([this, url, completion, data] {
                downloading.erase(url.value_or(""));
                completion(data);
            });
        };
        rows.removeCachedFiles = [this](const Voicemail& vm) { removed.push_back(vm.messageID); };
        rows.removeCachedTranscript = [this](const VMTranscription& t) { removed.push_back(t.textRemoteURL.value_or("?")); };
        rows.isVormelianPlusActive = [this] { return plus; };
        rows.showAlert = [this](const std::string& title, const std::string& message) { alerts.push_back(title + ": " + message); };
        // The first pair of functions moves `speaker` up and down and the second pair moves
        // `playback`. Both counters are back at 0 when as many stops as starts were made, which is
        // how a test notices audio left on.
        rows.audio = {[this] { ++speaker; }, [this] { --speaker; }, [this] { ++playback; }, [this] { --playback; },
                      [] { return std::vector<std::string>{platform::kAudioSessionPortBuiltInReceiver}; }};
        rows.nowPlaying = &nowPlaying;
        // Steps of a bulk action are queued on the run loop, so they run in the order they were
        // added and are done once the host has settled.
        links.table.addOperation = [this](std::function<void()> step) { rt.loop.async(std::move(step)); };
        links.table.showProgress = [this] { progress.push_back("show"); };
        links.table.hideProgress = [this] { progress.push_back("hide"); };
        // The wait is logged as "timeout/interval", cut to whole seconds. With no `loginAnswer`
        // the callback is never called, which holds the screen in its loading state; otherwise the
        // answer comes at once, inside the call.
        links.waitTillLogged = [this](double timeout, double interval, std::function<void(LoginWait)> answer) {
            waits.push_back(std::to_string(static_cast<int>(timeout)) + "/" + std::to_string(static_cast<int>(interval)));
            if (loginAnswer) answer(*loginAnswer);
        };
        // Skips the "+1" and splits the rest: "+15550001" gives "555" from position 2 and "0001"
        // from position 5, so "(555) 0001". A number shorter than five characters would make
        // `substr` throw.
        links.formatNumber = [](const std::string& phone) { return "(" + phone.substr(2, 3) + ") " + phone.substr(5); };
        return links;
    }

    // Replaces any screen shown before. The filter is set before the screen enters the window,
    // because appearing is what starts the load and picks the loading text. On return the list
    // request has gone out if `loginAnswer` is `logged`.
    void show(std::optional<std::string> filter = std::nullopt) {
        screen = std::make_shared<VoicemailsViewController>(rt.runtime, links());
        screen->endpointStringFilter = std::move(filter);
        root = std::make_shared<ui::NavigationController>(screen);
        window = host.show(root);
        host.settle();
    }

    // Feeds a list as if it had come from the service, whether or not the screen has just asked
    // for one. Tests call it repeatedly to swap the whole list while the same screen stays up.
    void serviceLists(const std::string& vms) {
        under.feed("<vm-list>" + vms + "</vm-list>");
        host.settle();
    }

    // Writes one voicemail of the list, 10 seconds long, which the rows show as "00:10". Its audio
    // address ends in ".mp3"; the transcript is fetched from the same address ending in ".txt", so
    // those two addresses are the keys to use in `files`. `extra` carries further attributes such
    // as `unread` or `transcriptionType`.
    static std::string vm(const std::string& id, const std::string& from, const std::string& extra = {}) {
        return "<vm id=\"" + id + "\" from=\"" + from + "\" length=\"10\" timestamp=\"1773482400000\" resource-url=\"https://vm.test/" +
               id + ".mp3\" " + extra + "/>";
    }

    // The voicemail requests sent since the last `forgetSent`, those starting with `prefix`.
    std::vector<std::string> sent(const std::string& prefix = "<vm") const {
        std::vector<std::string> found;
        const auto all = under.sent();
        // `rfind` with start position 0 can match at the very beginning only, so this is a
        // starts-with test. The default "<vm" lets through each kind of voicemail request and
        // skips the stream's other traffic.
        for (std::size_t i = sentMark; i < all.size(); ++i)
            if (all[i].rfind(prefix, 0) == 0) found.push_back(all[i]);
        return found;
    }
    // The stream keeps its full history; this moves the mark from which `sent` starts to read.
    void forgetSent() { sentMark = under.sent().size(); }

    ui::TableView& table() { return *screen->tableView(); }
    // Finds the expanded row through the path the delegate keeps. The result is null when nothing
    // is expanded, and also when the cell at that path is not of the expanded kind, so tests check
    // it before use.
    std::shared_ptr<VoicemailExpandedTableCell> expandedCell() {
        auto path = screen->tableDelegate()->expandedCellPath;
        return path ? std::dynamic_pointer_cast<VoicemailExpandedTableCell>(table().cellForRow(*path)) : nullptr;
    }
    // Selects a row as a user would, then runs the queued work and 400 ms of test time, so fast
    // downloads have finished on return. Tapping the row that is already expanded collapses it.
    void tapRow(std::size_t row) {
        table().userSelectRow({0, row});
        host.settle();
        host.advanceBy(400ms);
    }
    // A row without a menu gives an empty one here, so a test that must tell "no menu" from "no
    // actions" asks the table itself.
    ui::Menu menuOf(std::size_t row) {
        auto configuration = table().contextMenuForRow({0, row}, {});
        return configuration ? configuration->actionProvider({}).value_or(ui::Menu{}) : ui::Menu{};
    }
    // The frames are part of the dump, so the placeholder tests fix the layout as well as the
    // texts. "(none)" means that the table has no background view.
    std::string placeholder() { return screen->backgroundView() ? host.driver.dump(*screen->backgroundView(), {.frames = true}) : "(none)"; }

    // Declared first because the timers, the stream and the host are built from it. Members are
    // destroyed in reverse order, so it also outlives them.
    platform::testing::TestRuntime rt;
    NamedTimers timers{rt.runtime};
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<VoicemailStanzaHandler> handler;
    ui::testing::UITestHost host{rt};
    // The rows hold this object's address, so it is declared before the screen and is still there
    // when the screen goes.
    NowPlaying nowPlaying;
    std::shared_ptr<VoicemailsViewController> screen;
    std::shared_ptr<ui::NavigationController> root;
    std::shared_ptr<ui::Window> window;

    std::size_t sentMark = 0;
    // Empty means that the wait for the login stays unanswered, not that the login failed;
    // failures are `timedOut` and `noNetwork`.
    std::optional<LoginWait> loginAnswer = LoginWait::logged;
    // Whether the paid plan is active. It changes what a voicemail without a transcription says
    // about itself.
    bool plus = false;
    std::map<std::string, std::string> names{{"+15550001", "Ann Lee"}};
    std::map<std::string, std::optional<Bytes>> files;
    std::set<std::string> downloading;
    // Addresses whose downloads wait in `late` until the test finishes them.
    std::set<std::string> slow;
    std::vector<std::function<void()>> late;
    std::vector<std::string> fetches, removed, alerts, progress, waits;
    // Starts minus stops, so 0 at the end of a test means balanced and not that nothing was
    // played.
    int speaker = 0, playback = 0;
};

// Runs through the ways a list can have no rows. Every case gets a screen of its own, and what
// differs is the login answer, the filter and whether a list arrives.
TEST_F(VoicemailsViewControllerTest, PlaceholdersForLoadingEmptyAndFailedLists) {
    struct Case {
        const char* name;
        std::optional<LoginWait> login;
        std::optional<std::string> filter;
        bool emptyListArrives;
        std::string shown;
    };
    // The frames follow one rule: the text is 390 - 2 * 32 = 326 wide, sits 8 below the icon or
    // spinner, and the group is centred 32 above the middle of the 669 high view, at 302.5. For
    // "empty" the group is 64 + 8 + 21 = 93 high and starts at 302.5 - 46.5 = 256; for "loading"
    // it is 20 + 8 + 41 = 69 high and starts at 268.
    const Case cases[] = {
        {"loading", std::nullopt, std::nullopt, false,
         "LoadingResultsView#voicemails.loading frame=(0,0,390,669)\n"
         "  View frame=(32,268,326,69)\n"
         "    ActivityIndicator frame=(153,0,20,20) tint=colorQvrnGray animating\n"
         "    Label#voicemails.placeholder.text frame=(0,28,326,41) text=\"Loading voicemails,\\n please wait...\" font=17.25/bold color=colorQvrnGray lines=0\n"},
        {"loading one caller", std::nullopt, "+15550001", false,
         "LoadingResultsView#voicemails.loading frame=(0,0,390,669)\n"
         "  View frame=(32,278,326,49)\n"
         "    ActivityIndicator frame=(153,0,20,20) tint=colorQvrnGray animating\n"
         "    Label#voicemails.placeholder.text frame=(0,28,326,21) text=\"(555) 0001\" font=17.25/bold color=colorQvrnGray lines=0\n"},
        {"empty", LoginWait::logged, std::nullopt, true,
         "NoResultsView#voicemails.placeholder frame=(0,0,390,669)\n"
         "  View frame=(32,256,326,93)\n"
         "    ImageView frame=(131,0,64,64) tint=colorQvrnGray image=ic_voicemailmodal\n"
         "    Label#voicemails.placeholder.text frame=(0,72,326,21) text=\"No voicemails\" font=17.25/bold color=colorQvrnGray lines=0\n"},
        {"empty for one caller", LoginWait::logged, "+15550001", true,
         "NoResultsView#voicemails.placeholder frame=(0,0,390,669)\n"
         "  View frame=(32,256,326,93)\n"
         "    ImageView frame=(131,0,64,64) tint=colorQvrnGray image=ic_voicemailmodal\n"
         "    Label#voicemails.placeholder.text frame=(0,72,326,21) text=\"No voicemails for (555) 0001\" font=17.25/bold color=colorQvrnGray lines=0\n"},
        {"timed out", LoginWait::timedOut, std::nullopt, false,
         "NoResultsView#voicemails.placeholder frame=(0,0,390,669)\n"
         "  View frame=(32,248,326,109)\n"
         "    ImageView frame=(143,0,40,40) tint=colorQvrnGray image=ic_exclamation_40x40(template)\n"
         "    Label#voicemails.placeholder.text frame=(0,48,326,61) text=\"An error occurred while downloading voicemails. Please try again in a few minutes.\" font=17.25/bold color=colorQvrnGray lines=0\n"},
        {"no network", LoginWait::noNetwork, std::nullopt, false,
         "NoResultsView#voicemails.placeholder frame=(0,0,390,669)\n"
         "  View frame=(32,256,326,93)\n"
         "    ImageView frame=(131,0,64,64) tint=colorQvrnGray image=ic_nowifi(template)\n"
         "    Label#voicemails.placeholder.text frame=(0,72,326,21) text=\"No Internet Connection\" font=17.25/bold color=colorQvrnGray lines=0\n"},
    };
    for (const auto& c : cases) {
        // Set before `show`, since the screen asks for the login while it appears and is answered
        // on the spot.
        loginAnswer = c.login;
        show(c.filter);
        // With a filter the list that arrives is not empty but holds another caller's voicemail.
        // The placeholder then proves that the filter dropped it and that emptiness is judged
        // after filtering.
        if (c.emptyListArrives) serviceLists(c.filter ? vm("v9", "+15550002") : "");
        if (c.filter && c.emptyListArrives) testing::screenPicture(*window, "voicemails-empty-for-caller");
        EXPECT_EQ(placeholder(), c.shown) << c.name;
        EXPECT_EQ(table().numberOfRows(0), 0u) << c.name;
    }
    // These are `kLoginTimeout` and `kLoginCheckInterval` as the screen passed them on.
    EXPECT_EQ(waits.front(), "20/1");
}

// One caller's list shows the caller's title (photo, name, number) in the bar; the flow
// manager's route hands a shown list a new filter, which it loads again (the plain title back
// without a filter), and makes a new list only when none is shown.
TEST_F(VoicemailsViewControllerTest, TheRouteFiltersByCallerWithTheCallersTitle) {
    // Real endpoints are needed here, because the title takes its name and number from the
    // caller's endpoint and one case needs a stored contact.
    testing::ContactModelRig contacts;
    contacts.stored("a", testing::ContactModelRig::named("Ann", "Lee"), {"+15550001"});
    std::vector<std::string> steps;
    // Logs that it ran, so the test can tell a new list from a reused one. The endpoint lookup
    // gives the stored contact's endpoint first and a temporary one for an unknown number.
    auto make = [&] {
        steps.push_back("make");
        auto links = this->links();
        links.table.rows.findOrCreateEndpoint = [&contacts](const std::string& phone) -> std::shared_ptr<ZREndpointProtocol> {
            if (auto stored = contacts.model->nmEndpointForNumber(phone)) return stored;
            return contacts.model->tempContactPhoneEndpoint(phone);
        };
        return std::make_shared<VoicemailsViewController>(rt.runtime, std::move(links));
    };
    // Logs the filter and the active voicemail as they are at the moment of showing, which proves
    // that the route sets both before the list is put on screen.
    auto showInStack = [&](const std::shared_ptr<VoicemailsViewController>& list) {
        steps.push_back("show filter=" + list->endpointStringFilter.value_or("-") + " active=" + list->activeVoicemailId.value_or("-"));
        root = std::make_shared<ui::NavigationController>(list);
        window = host.show(root);
        host.settle();
    };
    // No list is shown yet, so the route has to call `make` and then `showInStack`, once each and
    // in that order.
    screen = VoicemailsViewController::showVoicemails(nullptr, make, showInStack, "+15550001", "v1");
    ASSERT_TRUE(screen);
    EXPECT_EQ(steps, (std::vector<std::string>{"make", "show filter=+15550001 active=v1"}));
    auto title = std::dynamic_pointer_cast<TitleView>(screen->navigationItem().titleView());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->title(), std::optional<std::string>("Ann Lee"));
    EXPECT_EQ(title->subtitle(), std::optional<std::string>(contacts.model->nmEndpointForNumber("+15550001")->displayString()));
    testing::screenPicture(*window, "voicemails-filtered-title");
    // The login waits are counted from here: a reload begins with one wait, so each later call of
    // the route should add exactly one.
    const std::size_t waited = waits.size();

    // A caller that is no stored contact: the title is the caller's number.
    auto same = VoicemailsViewController::showVoicemails(screen, make, showInStack, "+15550002", std::nullopt);
    EXPECT_EQ(same, screen);
    EXPECT_EQ(steps.size(), 2u);  // no new list
    EXPECT_EQ(screen->endpointStringFilter, std::optional<std::string>("+15550002"));
    // The voicemail to open is replaced along with the filter. "v1" was still pending, as no list
    // had arrived, and must not survive into another caller's list.
    EXPECT_FALSE(screen->activeVoicemailId);
    EXPECT_EQ(waits.size(), waited + 1);  // loaded again
    title = std::dynamic_pointer_cast<TitleView>(screen->navigationItem().titleView());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->title(), std::optional<std::string>(contacts.model->tempContactPhoneEndpoint("+15550002")->displayString()));

    // Without a filter: every voicemail under the plain title.
    VoicemailsViewController::showVoicemails(screen, make, showInStack, std::nullopt, std::nullopt);
    // Dropping the filter has to remove the title view too, or the last caller's name would stay
    // above the full list.
    EXPECT_FALSE(screen->navigationItem().titleView());
    EXPECT_EQ(screen->title(), "Voicemails");
    EXPECT_EQ(waits.size(), waited + 2);
}

// Checks the collapsed row for each transcription state, together with the marks for unread and HD
// voicemails.
TEST_F(VoicemailsViewControllerTest, ListsCollapsedRowsPerTranscriptState) {
    show();
    // The login is answered at once, so appearing sends the request, and sends it once.
    EXPECT_EQ(sent(), (std::vector<std::string>{"<vm-get-list></vm-get-list>"}));
    // The last voicemail is written out because `vm` fixes the length at 10. Its 3725 seconds are
    // 62 minutes and 5 seconds, and the row shows the minutes past the hour: "02:05".
    serviceLists(vm("v1", "+15550001", "unread=\"true\" hd=\"true\" transcriptionType=\"1\"") +
                 vm("v2", "+15550002", "transcriptionType=\"1\" transcriptionLowConfidence=\"true\"") +
                 vm("v3", "+15550009", "transcriptionType=\"2\"") + vm("v4", "+15550002", "transcriptionType=\"3\"") +
                 "<vm id=\"v5\" from=\"+15550001\" length=\"3725\" timestamp=\"1773482400000\" resource-url=\"https://vm.test/v5.mp3\"/>");
    testing::screenPicture(*window, "voicemails-list");
    EXPECT_EQ(placeholder(), "(none)");
    // Collapsed rows are 64 high, so five of them give the content height of 320. Type 1 shows
    // "Transcript", type 2 "(Nothing to Transcribe)", and type 3 or no type leaves the line out.
    // The third row is tinted grey because its caller is the one that is not blockable.
    EXPECT_EQ(host.driver.dump(table()),
              "TableView#voicemails bg=clear content=390x320 rows=[5]\n"
              "  VoicemailTableCell frame=(0,0,390,64) tint=colorQvrnBlue row=0.0 accessory=detail\n"
              "    View frame=(0,0,352,64)\n"
              "      ImageView#voicemail.new image=ic_new_voicemail(template)\n"
              "      Label#voicemail.name text=\"Ann Lee\" font=17.25/medium color=colorQvrnBlack\n"
              "      Label#voicemail.time text=\"14/03 10:00\" font=14.95/medium color=colorQvrnBlack\n"
              "      Label#voicemail.transcript text=\"Transcript\" font=14.95/regular color=colorQvrnGray\n"
              "      ImageView#voicemail.hd image=ic_hd(template)\n"
              "      Label#voicemail.duration text=\"00:10\" font=12.65/medium color=colorQvrnGray\n"
              "  VoicemailTableCell frame=(0,64,390,64) tint=colorQvrnBlue row=0.1 accessory=detail\n"
              "    View frame=(0,0,352,64)\n"
              "      Label#voicemail.name text=\"+15550002\" font=17.25/medium color=colorQvrnBlack\n"
              "      Label#voicemail.time text=\"14/03 10:00\" font=14.95/medium color=colorQvrnBlack\n"
              "      Label#voicemail.transcript text=\"Transcript \u2013\u00a0Low Confidence\" font=14.95/regular color=colorQvrnGray\n"
              "      Label#voicemail.duration text=\"00:10\" font=12.65/medium color=colorQvrnGray\n"
              "  VoicemailTableCell frame=(0,128,390,64) tint=lightGray row=0.2 accessory=detail\n"
              "    View frame=(0,0,352,64)\n"
              "      Label#voicemail.name text=\"+15550009\" font=17.25/medium color=colorQvrnBlack\n"
              "      Label#voicemail.time text=\"14/03 10:00\" font=14.95/medium color=colorQvrnBlack\n"
              "      Label#voicemail.transcript text=\"(Nothing to Transcribe)\" font=14.95/regular color=colorQvrnGray\n"
              "      Label#voicemail.duration text=\"00:10\" font=12.65/medium color=colorQvrnGray\n"
              "  VoicemailTableCell frame=(0,192,390,64) tint=colorQvrnBlue row=0.3 accessory=detail\n"
              "    View frame=(0,0,352,64)\n"
              "      Label#voicemail.name text=\"+15550002\" font=17.25/medium color=colorQvrnBlack\n"
              "      Label#voicemail.time text=\"14/03 10:00\" font=14.95/medium color=colorQvrnBlack\n"
              "      Label#voicemail.duration text=\"00:10\" font=12.65/medium color=colorQvrnGray\n"
              "  VoicemailTableCell frame=(0,256,390,64) tint=colorQvrnBlue row=0.4 accessory=detail\n"
              "    View frame=(0,0,352,64)\n"
              "      Label#voicemail.name text=\"Ann Lee\" font=17.25/medium color=colorQvrnBlack\n"
              "      Label#voicemail.time text=\"14/03 10:00\" font=14.95/medium color=colorQvrnBlack\n"
              "      Label#voicemail.duration text=\"02:05\" font=12.65/medium color=colorQvrnGray\n"
              "  View frame=(0,320,390,0)\n");

    // The row's info button keeps clear of every text of the row.
    for (std::size_t row = 0; row < 5; ++row) {
        auto cell = std::dynamic_pointer_cast<VoicemailTableCell>(table().cellForRow({0, row}));
        ASSERT_TRUE(cell) << row;
        EXPECT_EQ(testing::textsUnderInfoButton(*cell), std::vector<std::string>{}) << row;
    }
}

// Replaces the list with one voicemail per case and expands it, checking the info line, the
// transcript and the question about its usefulness.
TEST_F(VoicemailsViewControllerTest, ExpandedRowShowsTheTranscriptionAreaPerState) {
    // The stored text has spaces around it, no capital and no full stop. The row is expected to
    // show "Hello world.", so the formatting is checked along with the download.
    files["https://vm.test/v1.txt"] = textBytes("  hello world\n");
    files["https://vm.test/v2.txt"] = std::nullopt;
    struct Case {
        const char* name;
        std::string attributes;
        bool plus;
        std::string info;
        std::optional<std::string> transcript;  // none: collapsed
        bool prompt;
        std::optional<std::string> tree{};  // the whole row with its frames, where it is checked
    };
    // The heights add up from the player's bottom edge at 58 + 90 = 148, with gaps of 4 between
    // the texts and 8 below the last. The first case gives 152 + 39 + 4 + 0 + 4 + 0 + 8 = 207:
    // hidden texts shrink to nothing but keep their gaps. The third gives 152 + 22 + 4 + 25 + 4 +
    // 19 + 8 = 234. No audio is in `files`, so the play button stays disabled under the
    // downloading cover.
    const Case cases[] = {
        {"none without the paid plan", "", false, "Subscribe to Vormelian Plus to get transcriptions on new voicemails.", std::nullopt, false,
         "VoicemailExpandedTableCell frame=(0,0,390,207) tint=colorQvrnBlue row=0.0 accessory=detail selected\n"
         "  View frame=(0,0,390,207)\n"
         "    Label#voicemail.name frame=(22,10,204,21) text=\"Ann Lee\" font=17.25/medium color=colorQvrnBlack\n"
         "    Label#voicemail.time frame=(234,11.5,110,18) text=\"14/03 10:00\" font=14.95/medium color=colorQvrnBlack\n"
         "    Label#voicemail.duration frame=(294,37,50,15) text=\"00:10\" font=12.65/medium color=colorQvrnGray\n"
         "    View#voicemail.player frame=(0,58,390,90)\n"
         "      View frame=(0,0,390,90) tint=colorQvrnBlue\n"
         "        Slider#player.slider frame=(80,0.5,230,30) value=0\n"
         "        Label#player.elapsed frame=(16,8,56,15) text=\"00:00\" font=12.65/medium color=colorQvrnGray\n"
         "        Label#player.remaining frame=(318,8,56,15) text=\"00:00\" font=12.65/medium color=colorQvrnGray\n"
         "        Toolbar#player.toolbar frame=(0,38.5,390,51.5) items=4\n"
         "          Button#player.play frame=(16,0,30,44) disabled image=ic_bar_play(template)\n"
         "          Button#player.speaker frame=(195,0,30,44) image=ic_bar_internalspeaker(template)\n"
         "        View#player.downloading frame=(0,0,390,90) bg=colorQvrnWhite\n"
         "          ActivityIndicator#player.downloading.spinner frame=(185,21,20,20) animating\n"
         "          Label#player.downloading.label frame=(128,49,134,15) text=\"Downloading audio...\" font=12.65/medium color=colorQvrnGray\n"
         "    LinkableTextView#voicemail.transcription.info frame=(16,152,358,39) text=\"Subscribe to Vormelian Plus to get transcriptions on new voicemails.\" runs=\"Subscribe to \"{14.95/regular colorQvrnGray} \"Vormelian Plus\"{14.95/medium colorQvrnBlue} \" to get transcriptions on new voicemails.\"{14.95/regular colorQvrnGray} readonly\n"
         "    TextView#voicemail.transcript frame=(16,195,358,0) text=\"\" readonly\n"
         "    LinkableTextView#voicemail.useful frame=(16,199,358,0) text=\"\" readonly\n"},
        {"none with the paid plan", "", true, "", std::nullopt, false},
        {"full, low confidence, arrived", "transcriptionType=\"1\" transcriptionLowConfidence=\"true\"", false,
         "Transcription \u2013\u00a0Low Confidence", "Hello world.", true,
         "VoicemailExpandedTableCell frame=(0,0,390,234) tint=colorQvrnBlue row=0.0 accessory=detail selected\n"
         "  View frame=(0,0,390,234)\n"
         "    Label#voicemail.name frame=(22,10,204,21) text=\"Ann Lee\" font=17.25/medium color=colorQvrnBlack\n"
         "    Label#voicemail.time frame=(234,11.5,110,18) text=\"14/03 10:00\" font=14.95/medium color=colorQvrnBlack\n"
         "    Label#voicemail.duration frame=(294,37,50,15) text=\"00:10\" font=12.65/medium color=colorQvrnGray\n"
         "    View#voicemail.player frame=(0,58,390,90)\n"
         "      View frame=(0,0,390,90) tint=colorQvrnBlue\n"
         "        Slider#player.slider frame=(80,0.5,230,30) value=0\n"
         "        Label#player.elapsed frame=(16,8,56,15) text=\"00:00\" font=12.65/medium color=colorQvrnGray\n"
         "        Label#player.remaining frame=(318,8,56,15) text=\"00:00\" font=12.65/medium color=colorQvrnGray\n"
         "        Toolbar#player.toolbar frame=(0,38.5,390,51.5) items=4\n"
         "          Button#player.play frame=(16,0,30,44) disabled image=ic_bar_play(template)\n"
         "          Button#player.speaker frame=(195,0,30,44) image=ic_bar_internalspeaker(template)\n"
         "        View#player.downloading frame=(0,0,390,90) bg=colorQvrnWhite\n"
         "          ActivityIndicator#player.downloading.spinner frame=(185,21,20,20) animating\n"
         "          Label#player.downloading.label frame=(128,49,134,15) text=\"Downloading audio...\" font=12.65/medium color=colorQvrnGray\n"
         "    LinkableTextView#voicemail.transcription.info frame=(16,152,358,22) text=\"Transcription \u2013\u00a0Low Confidence\" readonly\n"
         "    TextView#voicemail.transcript frame=(16,178,358,25) text=\"Hello world.\" readonly\n"
         "    LinkableTextView#voicemail.useful frame=(16,207,358,19) text=\"Was this transcription useful or not useful?\" runs=\"Was this transcription \"{12.65/medium colorQvrnGray} \"useful\"{12.65/medium colorQvrnBlue} \" or \"{12.65/medium colorQvrnGray} \"not useful\"{12.65/medium colorQvrnBlue} \"?\"{12.65/medium colorQvrnGray} readonly\n"},
        {"full, already answered", "transcriptionType=\"1\" useful=\"false\"", false, "Transcription", "Hello world.", false},
        {"empty", "transcriptionType=\"2\"", false, "(Nothing to Transcribe)", std::nullopt, false},
        {"failed", "transcriptionType=\"3\"", false, "\u26a0\ufe0f Transcription Failed", std::nullopt, false},
    };
    show();
    for (const auto& c : cases) {
        // Set before the list and the tap, because the row reads the plan when it is filled.
        plus = c.plus;
        serviceLists(vm("v1", "+15550001", c.attributes));
        // One tap per case is enough only because a new list collapses the row left open by the
        // case before; otherwise this tap would close it.
        tapRow(0);
        auto cell = expandedCell();
        ASSERT_NE(cell, nullptr) << c.name;
        EXPECT_EQ(cell->transcriptionInfoTextView()->text(), c.info) << c.name;
        EXPECT_EQ(cell->isTranscriptVisible(), c.transcript.has_value()) << c.name;
        if (c.transcript) {
            EXPECT_EQ(cell->transcriptTextView()->text(), *c.transcript) << c.name;
        }
        EXPECT_EQ(cell->isUsefulnessPromptVisible(), c.prompt) << c.name;
        if (c.prompt) {
            EXPECT_EQ(cell->usefulOrNotTextView()->text(), "Was this transcription useful or not useful?") << c.name;
        }
        if (c.prompt) testing::screenPicture(*window, "voicemail-expanded-transcript");
        // The info button stays beside the caller's line, above the player, clear of every text.
        EXPECT_EQ(testing::textsUnderInfoButton(*cell), std::vector<std::string>{}) << c.name;
        ASSERT_TRUE(cell->accessoryButtonRect()) << c.name;
        // The player's view lies deeper in the cell, so its bounds are converted to the cell's
        // coordinates before the button's lower edge is compared with its top.
        EXPECT_LE(cell->accessoryButtonRect()->maxY(), cell->playbackViewController()->view()->convertRectTo(
                                                          cell->playbackViewController()->view()->bounds(), cell.get()).y)
            << c.name;
        if (c.tree) {
            EXPECT_EQ(host.driver.dump(*cell, {.frames = true}), *c.tree) << c.name;
        }
    }
    // The paid plan's words are a link to its screen.
    plus = false;
    serviceLists(vm("v1", "+15550001"));
    tapRow(0);
    EXPECT_EQ(expandedCell()->transcriptionInfoTextView()->actions().size(), 1u);

    // A transcript that cannot be fetched says so and forgets its file.
    serviceLists(vm("v2", "+15550001", "transcriptionType=\"1\""));
    tapRow(0);
    EXPECT_EQ(expandedCell()->transcriptTextView()->text(), "Cannot download transcript. Please try again in a few minutes.");
    // Forgetting the file matters for the next attempt, which should not be handed a stored
    // failure.
    EXPECT_NE(std::find(removed.begin(), removed.end(), "https://vm.test/v2.txt"), removed.end());
}

// The expanded row is as tall as what it shows: a transcript of many lines and the subscription
// line wrapped over two are shown whole, and the list's row takes the cell's height.
TEST_F(VoicemailsViewControllerTest, TheExpandedRowGrowsWithALongTranscriptAndAWrappedSubscriptionLine) {
    // Long enough to wrap over many lines, and without capitals at its sentence starts, so the row
    // must show the formatted text and not the raw one.
    const std::string said =
        "hi it's Ann from the clinic calling about your appointment on Thursday. the doctor is running late so we moved you "
        "to half past four, if that does not work please call us back before noon tomorrow and ask for the front desk. "
        "bring your insurance card and the forms we mailed last week, and come ten minutes early to fill in the rest";
    files["https://vm.test/v2.txt"] = textBytes(said);
    show();
    // The second voicemail is already answered as useful, so no question follows its transcript
    // and the transcript is the last text in the row.
    serviceLists(vm("v1", "+15550001") + vm("v2", "+15550002", "transcriptionType=\"1\" useful=\"true\""));
    // Each text shows every line it has at its width: taller than one line, and not cut.
    auto wholeAndWrapped = [](const ui::TextView& text, double oneLine) {
        const double needed = text.sizeThatFits({text.frame().width, 0}).height;
        return text.frame().height >= needed && needed > 1.5 * oneLine;
    };

    tapRow(0);
    auto cell = expandedCell();
    ASSERT_NE(cell, nullptr);
    const auto& info = *cell->transcriptionInfoTextView();
    EXPECT_EQ(info.text(), "Subscribe to Vormelian Plus to get transcriptions on new voicemails.");
    EXPECT_TRUE(wholeAndWrapped(info, info.font().lineHeight())) << info.frame().height;
    EXPECT_EQ(ui::LayoutCheck::faultsIn(*window), std::vector<std::string>{});
    testing::screenPicture(*window, "voicemail-expanded-subscribe");

    // The expansion moves straight from the first row to the second, so the height has to be
    // worked out again for other content.
    tapRow(1);
    cell = expandedCell();
    ASSERT_NE(cell, nullptr);
    const auto& transcript = *cell->transcriptTextView();
    ASSERT_EQ(transcript.text(), sentenceFormatted(said));
    // 66 is not this font's line height but a stricter bar: the transcript has to need more than
    // 1.5 * 66 = 99, where a one-line transcript takes 25.
    EXPECT_TRUE(wholeAndWrapped(transcript, 66)) << transcript.frame().height;
    // The row follows its content down to the transcript's last line.
    EXPECT_EQ(table().rectForRow({0, 1}).height, cell->frame().height);
    EXPECT_LE(transcript.convertRectTo(transcript.bounds(), cell.get()).maxY(), cell->bounds().height);
    EXPECT_EQ(ui::LayoutCheck::faultsIn(*window), std::vector<std::string>{});
    testing::screenPicture(*window, "voicemail-expanded-long-transcript");
}

// A second request during a download is answered with nothing. A row that asked again would take
// that for a failure, show the error text and drop the file that is just arriving.
TEST_F(VoicemailsViewControllerTest, ARowFilledAgainWhileItsTranscriptDownloadsWaitsForThatDownload) {
    files["https://vm.test/v1.txt"] = textBytes("call me back");
    show();
    serviceLists(vm("v1", "+15550001", "transcriptionType=\"1\""));
    // Selected directly and not through `tapRow`, which would settle the host and let the download
    // finish before the row is filled again.
    table().userSelectRow({0, 0});
    auto cell = expandedCell();
    ASSERT_NE(cell, nullptr);
    // The table fills the row again (measuring, then showing it) before the download is in.
    cell->setVoicemail(screen->tableDelegate()->voicemails[0]);
    EXPECT_EQ(cell->transcriptTextView()->text(), "Downloading text");
    host.settle();
    EXPECT_EQ(cell->transcriptTextView()->text(), "Call me back.");
    // One request means that the second filling relied on the first download, and the check below
    // that nothing was removed means that it was not taken for a failure.
    EXPECT_EQ(std::count(fetches.begin(), fetches.end(), "https://vm.test/v1.txt"), 1);
    EXPECT_EQ(std::count(removed.begin(), removed.end(), "https://vm.test/v1.txt"), 0);
}

// Downloads that finish after the one expanded row was reused for another voicemail do not land
// there: the row keeps the audio and the transcript of the voicemail it shows.
TEST_F(VoicemailsViewControllerTest, ALateDownloadDoesNotLandInTheRowReusedForAnotherVoicemail) {
    files["https://vm.test/v1.mp3"] = wavSeconds(10);
    files["https://vm.test/v2.mp3"] = wavSeconds(3);
    files["https://vm.test/v1.txt"] = textBytes("first caller");
    files["https://vm.test/v2.txt"] = textBytes("second caller");
    // Holds back both downloads of the first voicemail, while those of the second finish normally.
    slow = {"https://vm.test/v1.mp3", "https://vm.test/v1.txt"};
    show();
    serviceLists(vm("v1", "+15550001", "transcriptionType=\"1\"") + vm("v2", "+15550002", "transcriptionType=\"1\""));
    tapRow(0);
    auto cell = expandedCell();
    ASSERT_NE(cell, nullptr);
    tapRow(1);
    ASSERT_EQ(expandedCell(), cell);  // the one expanded row, reused
    ASSERT_EQ(cell->voicemail()->messageID, "v2");
    ASSERT_TRUE(cell->playbackViewController()->player());
    // The lengths differ on purpose: 3 seconds is the second voicemail's audio and 10 would be the
    // first one's.
    ASSERT_DOUBLE_EQ(cell->playbackViewController()->player()->duration(), 3);
    ASSERT_EQ(cell->transcriptTextView()->text(), "Second caller.");

    // One is the audio and one is the transcript. Without this check the test could pass with
    // nothing arriving late.
    ASSERT_EQ(late.size(), 2u);
    for (const auto& finish : late) finish();
    late.clear();
    host.settle();
    EXPECT_EQ(cell->voicemail()->messageID, "v2");
    EXPECT_DOUBLE_EQ(cell->playbackViewController()->player()->duration(), 3);
    EXPECT_EQ(cell->transcriptTextView()->text(), "Second caller.");
    EXPECT_EQ(cell->mainLabel()->text(), "+15550002");
    testing::screenPicture(*window, "voicemail-expanded-after-late-download");

    // Expanded again, the first voicemail shows what is its own.
    slow.clear();
    tapRow(0);
    cell = expandedCell();
    ASSERT_NE(cell, nullptr);
    EXPECT_DOUBLE_EQ(cell->playbackViewController()->player()->duration(), 10);
    EXPECT_EQ(cell->transcriptTextView()->text(), "First caller.");
    // A download that no longer belongs to the shown voicemail is dropped quietly, without an
    // error.
    EXPECT_TRUE(alerts.empty());
}

// Covers two changes that must be sent once and then remembered in the list: marking as played and
// answering whether the transcription was useful.
TEST_F(VoicemailsViewControllerTest, PlayingMarksPlayedOnceAndUsefulAnswersStayGiven) {
    files["https://vm.test/v1.mp3"] = wavSeconds(10);
    files["https://vm.test/v1.txt"] = textBytes("call me back");
    show();
    serviceLists(vm("v1", "+15550001", "unread=\"true\" transcriptionType=\"1\""));
    // Gives the caller one unplayed voicemail in the handler's counts, which has to fall to 0 when
    // playback marks it as played.
    handler->setLastFetchedVoicemails({{"+15550001", 1}});
    tapRow(0);
    auto cell = expandedCell();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(std::count(fetches.begin(), fetches.end(), "https://vm.test/v1.mp3"), 1);
    testing::screenPicture(*window, "voicemail-expanded-prompt");

    ASSERT_TRUE(host.driver.tap("player.play"));
    // Lets playback run for a while before the next two taps pause it and start it again. The
    // second start must not send another mark.
    host.advanceBy(1200ms);
    ASSERT_TRUE(host.driver.tap("player.play"));
    ASSERT_TRUE(host.driver.tap("player.play"));
    EXPECT_EQ(sent("<vm-mark-read"), (std::vector<std::string>{"<vm-mark-read id=\"v1\"></vm-mark-read>"}));
    EXPECT_TRUE(expandedCell()->newMessageImage()->isHidden());
    // The mark has to reach the delegate's copy of the voicemail, since rows are filled from
    // there; hiding the image alone would last until the next filling.
    EXPECT_FALSE(screen->tableDelegate()->voicemails[0].isNew);
    EXPECT_EQ(handler->lastFetchedVoicemails().at("+15550001"), 0);
    EXPECT_TRUE(expandedCell()->playbackViewController()->player()->isPlaying());  // refilling kept it playing

    // "useful" answers the service and the prompt stays gone after re-expanding.
    auto prompt = expandedCell()->usefulOrNotTextView();
    // The two links follow the order of the words: the first answers "useful" and the second "not
    // useful".
    ASSERT_EQ(prompt->actions().size(), 2u);
    prompt->actions()[0].handler();
    host.advanceBy(300ms);
    EXPECT_EQ(sent("<vm-set-useful"), (std::vector<std::string>{"<vm-set-useful id=\"v1\" useful=\"true\"></vm-set-useful>"}));
    EXPECT_FALSE(expandedCell()->isUsefulnessPromptVisible());
    // Collapses and expands the row, which fills it anew from the list. The question stays away
    // only if the answer was stored there.
    tapRow(0);
    tapRow(0);
    EXPECT_FALSE(expandedCell()->isUsefulnessPromptVisible());
    EXPECT_EQ(screen->tableDelegate()->voicemails[0].transcription.usefulSetting, VMTranscription::UsefulSetting::useful);
    EXPECT_EQ(sent("<vm-set-useful").size(), 1u);
}

// A failed audio download must leave nothing behind that blocks the next try, so the file is
// forgotten and expanding again sends a new request.
TEST_F(VoicemailsViewControllerTest, AFailedAudioDownloadAlertsAndTheNextExpansionDownloadsAgain) {
    show();
    serviceLists(vm("v1", "+15550001") + vm("v2", "+15550002"));
    tapRow(0);
    EXPECT_EQ(alerts, (std::vector<std::string>{"Network Error: Cannot download voicemail audio. Please try again in a few minutes."}));
    EXPECT_EQ(removed, (std::vector<std::string>{"v1"}));
    // With no audio to play, the cover stays over the player's controls.
    EXPECT_FALSE(expandedCell()->playbackViewController()->downloadingView()->isHidden());
    tapRow(0);  // collapse
    // The file is made available before the second expansion, so this download succeeds and no
    // second alert appears.
    files["https://vm.test/v1.mp3"] = wavSeconds(3);
    tapRow(0);
    EXPECT_EQ(std::count(fetches.begin(), fetches.end(), "https://vm.test/v1.mp3"), 2);
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_NE(expandedCell()->playbackViewController()->player(), nullptr);
}

// Stopping matters here because the single expanded row owns the player: once the row moves or
// goes, no control is left on screen to stop the sound.
TEST_F(VoicemailsViewControllerTest, MovingOrDeletingTheExpansionStopsItsPlayback) {
    files["https://vm.test/v1.mp3"] = wavSeconds(10);
    show();
    serviceLists(vm("v1", "+15550001") + vm("v2", "+15550002") + vm("v3", "+15550002"));
    struct Case {
        const char* name;
        std::function<void()> act;
        std::optional<ui::IndexPath> expandedAfter;
    };
    // The cases run in order on the same list. Deleting any row collapses the expansion, even when
    // another row was deleted, so just the first case leaves a row expanded.
    const Case cases[] = {
        {"tapping another row", [&] { tapRow(1); }, ui::IndexPath{0, 1}},
        {"deleting another row", [&] { screen->tableDelegate()->deleteVoicemailWithID("v3"); host.settle(); }, std::nullopt},
        {"deleting the expanded row", [&] { screen->tableDelegate()->deleteVoicemailWithID("v1"); host.settle(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        // Brings every case to the same start, the first row expanded. A row expanded elsewhere is
        // first tapped shut, and a first row that is already open is left alone, as a tap would
        // close it.
        if (c.name == std::string("deleting the expanded row")) {
            screen->tableDelegate()->expandedCellPath.reset();
            tapRow(0);
        } else if (!screen->tableDelegate()->expandedCellPath || screen->tableDelegate()->expandedCellPath->row != 0) {
            if (screen->tableDelegate()->expandedCellPath) tapRow(screen->tableDelegate()->expandedCellPath->row);
            tapRow(0);
        }
        ASSERT_TRUE(host.driver.tap("player.play")) << c.name;
        // Taken before the action, because afterwards the cell may show another voicemail with
        // another player, or there may be no expanded cell at all.
        auto player = expandedCell()->playbackViewController()->player();
        ASSERT_TRUE(player && player->isPlaying()) << c.name;
        c.act();
        EXPECT_FALSE(player->isPlaying()) << c.name;
        EXPECT_EQ(screen->tableDelegate()->expandedCellPath, c.expandedAfter) << c.name;
        // The now-playing record has to go with the playback, or the system would go on showing a
        // voicemail that has stopped.
        EXPECT_FALSE(nowPlaying.record().has_value()) << c.name;
    }
    EXPECT_EQ(sent("<vm-delete"), (std::vector<std::string>{"<vm-delete id=\"v3\"></vm-delete>", "<vm-delete id=\"v1\"></vm-delete>"}));
    // Three playbacks were started and ended in different ways, and each must have given back what
    // it took.
    EXPECT_EQ(speaker, 0);
    EXPECT_EQ(playback, 0);
}

// Checks which actions a row offers and the counts in their titles.
TEST_F(VoicemailsViewControllerTest, MenusOfferBulkActionsByCount) {
    show();
    struct Case {
        std::string list;
        std::size_t row;
        std::vector<std::string> titles;
    };
    // "For this caller" appears once the caller has more than one voicemail to act on. "Mark all
    // (3) as played" appears only when other callers have unplayed ones too: in the second case
    // both unplayed voicemails are this caller's, so it would repeat the line above it. The last
    // case asks for a row whose caller is not blockable, which leaves out the info, call and
    // message actions.
    const Case cases[] = {
        {vm("v1", "+15550001", "unread=\"true\""), 0, {"Show info", "Call", "Send message", "Mark as played", "Delete"}},
        {vm("v1", "+15550001", "unread=\"true\"") + vm("v2", "+15550001", "unread=\"true\""), 1,
         {"Show info", "Call", "Send message", "Mark as played", "Mark all (2) for this caller as played", "Delete",
          "Delete all (2) for this caller"}},
        {vm("v1", "+15550001", "unread=\"true\"") + vm("v2", "+15550001", "unread=\"true\"") + vm("v3", "+15550009", "unread=\"true\""),
         0,
         {"Show info", "Call", "Send message", "Mark as played", "Mark all (2) for this caller as played", "Mark all (3) as played",
          "Delete", "Delete all (2) for this caller"}},
        {vm("v1", "+15550001") + vm("v3", "+15550009", "unread=\"true\""), 1, {"Mark as played", "Delete"}},
    };
    for (const auto& c : cases) {
        serviceLists(c.list);
        EXPECT_EQ(menuOf(c.row).actionTitles(), c.titles) << c.list;
    }
    // An expanded row has its own controls and so no menu, while its collapsed neighbour keeps
    // one.
    tapRow(0);
    EXPECT_FALSE(table().contextMenuForRow({0, 0}, {}).has_value());  // the expanded row has none
    EXPECT_TRUE(table().contextMenuForRow({0, 1}, {}).has_value());
}

// Bulk actions work as a series of queued steps, with one request per affected voicemail.
TEST_F(VoicemailsViewControllerTest, BulkMarkingAndDeletingSendOneRequestEach) {
    show();
    // The fourth voicemail is already played, so it is left out when marking but counted when
    // deleting: three of the four are unplayed, and three of the four are from the first caller.
    const std::string list = vm("v1", "+15550001", "unread=\"true\"") + vm("v2", "+15550001", "unread=\"true\"") +
                             vm("v3", "+15550002", "unread=\"true\"") + vm("v4", "+15550001");
    serviceLists(list);
    menuOf(0).actionTitled("Mark all (3) as played")->handler();
    host.settle();
    // The first entry is the request made when the screen appeared. The marks follow in list
    // order, and a single sync closes them after the last one.
    EXPECT_EQ(sent(), (std::vector<std::string>{"<vm-get-list></vm-get-list>", "<vm-mark-read id=\"v1\"></vm-mark-read>",
                                                "<vm-mark-read id=\"v2\"></vm-mark-read>", "<vm-mark-read id=\"v3\"></vm-mark-read>",
                                                "<vm-sync></vm-sync>"}));
    // The progress display covers the whole run, shown once and hidden once, and not once per
    // voicemail.
    EXPECT_EQ(progress, (std::vector<std::string>{"show", "hide"}));
    for (const auto& voicemail : screen->tableDelegate()->voicemails) EXPECT_FALSE(voicemail.isNew) << voicemail.messageID;

    // Moves the mark so that the next check sees the deletions alone; they are not followed by a
    // sync.
    forgetSent();
    menuOf(0).actionTitled("Delete all (3) for this caller")->handler();
    host.settle();
    EXPECT_EQ(sent(), (std::vector<std::string>{"<vm-delete id=\"v1\"></vm-delete>", "<vm-delete id=\"v2\"></vm-delete>",
                                                "<vm-delete id=\"v4\"></vm-delete>"}));
    ASSERT_EQ(screen->tableDelegate()->voicemails.size(), 1u);
    EXPECT_EQ(screen->tableDelegate()->voicemails[0].messageID, "v3");
    EXPECT_EQ(table().numberOfRows(0), 1u);
    // Marking removed no files, so the log holds the three deleted voicemails and not "v3".
    EXPECT_EQ(removed, (std::vector<std::string>{"v1", "v2", "v4"}));
}

// Covers the reload on an announced voicemail, the delayed opening of one voicemail and the
// collapse on leaving.
TEST_F(VoicemailsViewControllerTest, ANewVoicemailRefetchesAndTheActiveOneOpensAfterTheList) {
    show();
    // Leaves out the request made on appearing, so the one found below must come from the
    // announcement.
    forgetSent();
    under.feed("<vm-notification from=\"+15550002\"/>");
    host.settle();
    EXPECT_EQ(sent("<vm-get-list"), (std::vector<std::string>{"<vm-get-list></vm-get-list>"}));

    screen->activeVoicemailId = "v2";
    serviceLists(vm("v1", "+15550001") + vm("v2", "+15550002"));
    // Stops 1 ms short of the delay and then goes that last step, so both an earlier and a later
    // opening would fail. The row found is index 1, where "v2" stands in the list.
    host.advanceBy(299ms);
    EXPECT_FALSE(screen->tableDelegate()->expandedCellPath.has_value());
    host.advanceBy(1ms);
    host.settle();
    EXPECT_EQ(screen->tableDelegate()->expandedCellPath, (ui::IndexPath{0, 1}));
    // The ID is used up by the opening; were it kept, each later list would open the same
    // voicemail again.
    EXPECT_FALSE(screen->activeVoicemailId.has_value());

    // Leaving the screen collapses the row.
    root->pushViewController(std::make_shared<ui::ViewController>(), false);
    host.settle();
    EXPECT_FALSE(screen->tableDelegate()->expandedCellPath.has_value());
}

// Deletes one voicemail through edit mode and one by swiping, then checks that both ways send the
// request, remove the files and update the edit button.
TEST_F(VoicemailsViewControllerTest, SwipeAndEditModeDeleteAndTheEditButtonFollowsTheList) {
    show();
    serviceLists(vm("v1", "+15550001", "unread=\"true\"") + vm("v2", "+15550002"));
    handler->setLastFetchedVoicemails({{"+15550001", 1}});
    ASSERT_TRUE(screen->editButton());
    EXPECT_TRUE(screen->editButton()->isEnabled());

    ASSERT_TRUE(host.driver.tap("voicemails.edit"));
    EXPECT_TRUE(table().isEditing());
    // The first row's minus, then its "Delete".
    auto first = table().cellForRow({0, 0});
    ASSERT_TRUE(first && first->editingControl());
    ASSERT_TRUE(host.driver.tap(first->editingControl())) << host.driver.lastError();
    ASSERT_TRUE(host.driver.tap("editing.confirmDelete")) << host.driver.lastError();
    host.settle();
    EXPECT_EQ(sent("<vm-delete"), (std::vector<std::string>{"<vm-delete id=\"v1\"></vm-delete>"}));
    // Deleting an unplayed voicemail has to lower the caller's count as playing it would, or the
    // count would include a voicemail that no longer exists.
    EXPECT_EQ(handler->lastFetchedVoicemails().at("+15550001"), 0);  // it was unplayed

    // Edit mode is left through the screen, the way it was entered, so that the swipe below acts
    // on an ordinary row.
    screen->setEditing(false, false);
    // Row 0 is now "v2", since "v1" was deleted in edit mode.
    ASSERT_TRUE(table().userSwipeRow({0, 0}, ui::TableView::SwipeEdge::Trailing).has_value());
    ASSERT_TRUE(table().userTapSwipeAction(""));
    host.settle();
    EXPECT_EQ(sent("<vm-delete").size(), 2u);
    EXPECT_EQ(table().numberOfRows(0), 0u);
    // With the last row gone there is nothing left to edit.
    EXPECT_FALSE(screen->editButton()->isEnabled());
    EXPECT_EQ(removed, (std::vector<std::string>{"v1", "v2"}));
    // Rows beyond the list offer nothing.
    EXPECT_FALSE(screen->tableDelegate()->trailingSwipeActions(table(), {0, 5}).has_value());
    // The table may ask about a row that has just been deleted, so an index past the end has to be
    // answered and not looked up in the list.
    EXPECT_EQ(screen->tableDelegate()->editingStyleForRow(table(), {0, 5}), ui::EditingStyle::None);
}

// A list can arrive while another screen covers this one. The rows must be replaced all the same,
// or coming back would show the old list.
TEST_F(VoicemailsViewControllerTest, AListThatArrivesOffScreenStillReplacesTheList) {
    show();
    root->pushViewController(std::make_shared<ui::ViewController>(), false);
    host.settle();
    // Makes sure the case is real: the view has left the window before the list arrives.
    ASSERT_EQ(screen->view()->window(), nullptr);
    serviceLists(vm("v1", "+15550001") + vm("v2", "+15550001"));
    EXPECT_EQ(screen->tableDelegate()->voicemails.size(), 2u);
    // Both voicemails are from +15550001, so filtering by another caller gives an empty result.
    EXPECT_EQ(VoicemailsViewController::filterVoicemails(screen->tableDelegate()->voicemails, "+15550002").size(), 0u);
}

}  // namespace
}  // namespace qv
