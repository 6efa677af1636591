/*
 * Checks how a FlowManager chooses the window's root from the account's profile and routes
 * everything after that: storage failures, credits, details, contacts, system pages, login waits
 * and the screen after a call. The shared fixture hands in closures that count or record, and a
 * test acts by calling a method or posting a notification, then lets the host's loop settle and
 * looks at the records and the window. Several tests replace the fixture's flow manager, or build
 * another with parts of their own, over the same state, window and presentation manager. The
 * tablet tests build their own host, and the post-call choice is tested as a plain function of
 * facts. Delays run on a clock that the test moves, so they can be checked to the tick.
 */
#include "shell/FlowManager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CoreDataHelper.h"
#include "foundation/views/DescriptionViewController.h"
#include "platform/UserDefaults.h"
#include "platform/store/StoreError.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/VormelianState.h"
#include "session/XmppVCardInfo.h"
#include "session/ZRStanza.h"
#include "session/ZREndpointProtocol.h"
#include "messaging/screens/ChatViewController.h"
#include "session/PYXPurchaseStanzaHandler.h"
#include "contacts/NMContact.h"
#include "contacts/screens/BlankContactViewController.h"
#include "contacts/screens/ContactScreens.h"
#include "contacts/screens/testing/ContactScreensRig.h"
#include "foundation/NamedTimers.h"
#include "foundation/views/ProgressHUD.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/ui/NavigationController.h"
#include "shell/App.h"
#include "shell/SplitViewControllerDelegate.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Mode = FlowManager::ScreenMode;
using platform::ui::AlertController;

// Builds a profile from a stanza whose "did" attribute holds the number. The tests tell three
// situations apart: a number, an account without one, and null in place of a profile for no
// account at all.
std::shared_ptr<const XmppVCardInfo> profile(const std::string& number) {
    auto stanza = ZRStanza::initWithName("sip-vCard");
    stanza->setAttributes({{"did", number}});
    return XmppVCardInfo::initWithStanza(stanza);
}

// The closures only record, so a route is judged by its record and by what the window shows.
// signedIn is read when the flow manager asks for it and may be changed after SetUp.
class FlowManagerTest : public ::testing::Test {
protected:
    // Looping tests call this again after TearDown to give each case a fresh folder and flow
    // manager. The fixture object itself is not rebuilt then, so the counters have to be reset by
    // hand.
    void SetUp() override {
        events.clear();
        details.clear();
        stops = exits = permissionRequests = 0;
        signedIn.reset();
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-flow-XXXXXX").string();
        // mkdtemp writes the unique name over the six X characters in place, so it needs the
        // string's own buffer and has to run before the path is copied into the folder field.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        suite = std::make_unique<platform::UserDefaults>(folder, "group.com.vormelian.main");
        standard = std::make_unique<platform::UserDefaults>(folder, "standard");
        state = std::make_unique<VormelianState>(
            VormelianState::Parts{host.rt.runtime, *suite, *standard, folder, std::string("vendor"), std::string("1.0")});
        window = host.show(std::make_shared<platform::ui::ViewController>());
        presentation = VCPresentationManager::initInternal({host.rt.runtime, [this] { return window->rootViewController(); }});
        // The parts are given by position, so they follow the order of the members of Parts, and
        // the empty braces hold the place of one that is not supplied. A member added in the
        // middle would shift the closures after it.
        flow = FlowManager::init({host.rt.runtime, *state, [this] { return window; }, [this] { return signedIn; }, presentation,
                                  [](const std::optional<std::string>& initial) {
                                      // The requested first screen becomes the title, or
                                      // "Registration" when none is named. That is how root() can
                                      // tell the start of registration from the number choice.
                                      auto screen = std::make_shared<platform::ui::ViewController>();
                                      screen->setTitle(initial.value_or("Registration"));
                                      return std::make_shared<platform::ui::NavigationController>(screen);
                                  },
                                  [] { return std::make_shared<platform::ui::SplitViewController>(); },
                                  [this](const std::string& action) { events.push_back(action); },
                                  {},
                                  [this] { ++stops; },
                                  [this] { ++exits; },
                                  [this] { ++permissionRequests; },
                                  [this](const std::string& identifier) { details.push_back(identifier); },
                                  [this](const std::shared_ptr<ZREndpointProtocol>& endpoint) { calls.push_back(endpoint); },
                                  [this](const std::string& line) { logged.push_back(line); }});
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // What the window shows: "split", or the registration stack's first screen.
    std::string root() {
        // The registration stack is known by its first screen, so screens pushed on top of it do
        // not change the answer. An empty stack or another kind of root gives "other".
        auto current = window->rootViewController();
        if (std::dynamic_pointer_cast<platform::ui::SplitViewController>(current)) return "split";
        auto navigation = std::dynamic_pointer_cast<platform::ui::NavigationController>(current);
        if (!navigation || navigation->viewControllers().empty()) return "other";
        return navigation->viewControllers().front()->title();
    }
    std::shared_ptr<AlertController> alert() {
        // Asks the root that is in place now, since a change of mode may have replaced the one
        // seen earlier.
        auto rootScreen = window->rootViewController();
        return std::dynamic_pointer_cast<AlertController>(rootScreen ? rootScreen->presentedViewController() : nullptr);
    }
    void postProfile(const std::shared_ptr<const XmppVCardInfo>& info) {
        // The profile travels archived under "vcardInfo". Without a profile the notification has
        // no such entry, which the flow manager reads as having no account.
        platform::Value userInfo;
        if (info) userInfo = platform::Value(platform::Value::Map{{"vcardInfo", info->archive()}});
        host.rt.center.post(FlowManager::kVCardUpdatedNotification, nullptr, userInfo);
        host.settle();
    }

    platform::ui::testing::UITestHost host;
    std::filesystem::path folder;
    std::unique_ptr<platform::UserDefaults> suite;
    std::unique_ptr<platform::UserDefaults> standard;
    std::unique_ptr<VormelianState> state;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<VCPresentationManager> presentation;
    std::shared_ptr<const XmppVCardInfo> signedIn;
    std::shared_ptr<FlowManager> flow;
    std::vector<std::string> events;
    int stops = 0;
    int exits = 0;
    int permissionRequests = 0;
    std::vector<std::string> details;
    std::vector<std::shared_ptr<ZREndpointProtocol>> calls;
    std::vector<std::string> logged;
};

TEST_F(FlowManagerTest, TheLaunchRootFollowsTheProfile) {
    struct Case {
        const char* name;
        std::shared_ptr<const XmppVCardInfo> profile;
        bool burned;
        Mode mode;
        std::string root;
        bool expiredAlert;
        std::vector<std::string> events;
    };
    // A profile without a number leads to the number choice in both of the last cases. The burned
    // flag only decides about the alert: a number the user gave up did not expire, so the expiry
    // message is left out.
    const Case cases[] = {
        {"no account", nullptr, false, Mode::registration, "Registration", false, {"open-root"}},
        {"a number", profile("12125550100"), false, Mode::normal, "split", false, {}},
        {"no number", profile(""), false, Mode::registrationChooseNumber, "newVormelianNumber", true, {"open-number"}},
        {"number given up", profile(""), true, Mode::registrationChooseNumber, "newVormelianNumber", false, {"open-number"}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh flow manager, because it keeps its mode from one call to the next
        // and these cases are about the first choice after a launch.
        TearDown();
        SetUp();
        signedIn = c.profile;
        state->setPhoneNumberPreviouslyBurned(c.burned);
        flow->switchBetweenRegistrationAndNormalIfNeeded();
        host.settle();
        EXPECT_EQ(flow->screenMode(), c.mode) << c.name;
        EXPECT_EQ(root(), c.root) << c.name;
        EXPECT_EQ(alert() != nullptr, c.expiredAlert) << c.name;
        if (c.expiredAlert) {
            EXPECT_EQ(alert()->alertTitle(), "Your phone number has expired due to inactivity");
        }
        EXPECT_EQ(events, c.events) << c.name;
        // The switch uses the flag up, so it can silence one alert but not the one for a later
        // expiry.
        EXPECT_FALSE(state->phoneNumberPreviouslyBurned()) << c.name;
        // Permissions are asked for on reaching the normal mode, so someone still registering or
        // choosing a number is not asked.
        EXPECT_EQ(permissionRequests, c.mode == Mode::normal ? 1 : 0) << c.name;
    }
}

// signedIn stays null throughout this test, so the moves come from the posted profiles alone.
TEST_F(FlowManagerTest, ProfileUpdatesMoveBetweenTheModes) {
    postProfile(nullptr);  // launch with no account
    EXPECT_EQ(flow->screenMode(), Mode::registration);
    postProfile(profile("12125550100"));  // the registration screens stay until they finish
    EXPECT_EQ(root(), "Registration");
    // The finish changes the mode but not the window; the next profile with a number then brings
    // in the split view. Before this call the same profile left the registration screens up.
    flow->registrationFinished();
    EXPECT_EQ(flow->screenMode(), Mode::registrationFinished);
    postProfile(profile("12125550100"));
    EXPECT_EQ(root(), "split");
    // There is still one event: it was sent on entering registration, and neither the finish nor
    // the split view adds another.
    EXPECT_EQ(events, (std::vector<std::string>{"open-root"}));

    // In the normal root, a profile without a number first asks, then shows the number choice.
    postProfile(profile(""));
    EXPECT_EQ(root(), "split");
    ASSERT_TRUE(alert());
    // The root changes only in answer to this tap, so the user keeps the split view until the
    // alert has been acknowledged.
    ASSERT_TRUE(alert()->userTapAction("Continue"));
    host.settle();
    EXPECT_EQ(flow->screenMode(), Mode::registrationChooseNumber);
    EXPECT_EQ(root(), "newVormelianNumber");
}

// The request is owed once, however often the postponement is lifted. Lifting it asks only if the
// normal mode has been reached by then.
TEST_F(FlowManagerTest, PostponedPermissionRequestsRunWhenThePostponementEndsInTheNormalMode) {
    flow->setPostponePermissionsRequest(true);
    flow->setPostponePermissionsRequest(false);  // not in the normal mode yet
    EXPECT_EQ(permissionRequests, 0);
    flow->setPostponePermissionsRequest(true);
    signedIn = profile("12125550100");
    // Reaching the normal mode asks for the permissions by itself, as the launch test shows; here
    // the postponement holds that back and the count stays 0.
    flow->switchBetweenRegistrationAndNormalIfNeeded();
    host.settle();
    EXPECT_EQ(flow->screenMode(), Mode::normal);
    EXPECT_EQ(permissionRequests, 0);
    flow->setPostponePermissionsRequest(false);
    // The owed request has already been made, so lifting the postponement again must leave the
    // count at 1.
    flow->setPostponePermissionsRequest(false);
    EXPECT_EQ(permissionRequests, 1);
}

// The status "created" marks an account that is new and has had no number to lose, so the expiry
// alert would be wrong. The number choice replaces the registration root without a question.
TEST_F(FlowManagerTest, ANewAccountWithoutANumberGetsTheChoiceWithoutTheAlert) {
    postProfile(nullptr);
    flow->registrationFinished();
    state->setLastRegistrationStatus("created");
    postProfile(profile(""));
    EXPECT_EQ(root(), "newVormelianNumber");
    EXPECT_FALSE(alert());
    // The status is cleared once it has been used, so it cannot silence the alert for a number
    // lost later.
    EXPECT_EQ(state->lastRegistrationStatus(), std::nullopt);
}

// A storage failure is handled in two steps: the connection is stopped straight away, and two
// seconds later a screen is presented whose button exits. Its title depends on the error's domain,
// its code and the system error beneath.
TEST_F(FlowManagerTest, AFatalStorageErrorStopsTheSessionAndOffersOnlyExit) {
    struct Case {
        std::string domain;
        int code;
        int systemErrno;
        const char* title;
    };
    // A code counts only within its domain: 1000 from the core data helper is a failed save, while
    // 1000 from SQLite is a general data issue. ENOSPC or EDQUOT beneath makes the error a full
    // disk, here under codes 10 and 14, whereas code 10 over EIO stays a data issue.
    const std::string sqlite(platform::store::StoreError::kSQLiteDomain);
    // The number alone says nothing: permission denied on the store's folder is POSIX 13. A full
    // disk mostly reaches the store as an I/O error (10) with the system's "no space" beneath.
    for (const Case& c : {Case{sqlite, 13, 0, "No space available"}, Case{sqlite, 10, ENOSPC, "No space available"},
                          Case{sqlite, 14, EDQUOT, "No space available"}, Case{"POSIX", ENOSPC, ENOSPC, "No space available"},
                          Case{CoreDataHelper::kErrorDomain, 1000, 0, "Failed to save data"}, Case{sqlite, 10, EIO, "Data issue"},
                          Case{sqlite, 11, 0, "Data issue"}, Case{"POSIX", 13, EACCES, "Data issue"}, Case{sqlite, 1000, 0, "Data issue"}}) {
        TearDown();
        SetUp();
        signedIn = profile("12125550100");
        flow->switchBetweenRegistrationAndNormalIfNeeded();
        host.settle();
        host.rt.center.post(FlowManager::kDbFatalErrorNotification, std::make_shared<platform::store::StoreError>(
                                                                        platform::store::StoreError{c.domain, c.code, "x", c.systemErrno}));
        // Only work that is ready runs here, which shows that stopping the connection does not
        // wait for the two seconds.
        host.rt.runUntilIdle();
        EXPECT_EQ(stops, 1) << c.code;
        // The steps of 1900 ms and 100 ms bracket the delay: nothing is presented at 1.9 s, and
        // the screen is there at 2.0 s.
        host.advanceBy(1900ms);
        EXPECT_FALSE(window->rootViewController()->presentedViewController()) << c.code;
        host.advanceBy(100ms);
        host.settle();
        auto screen = std::dynamic_pointer_cast<DescriptionViewController>(window->rootViewController()->presentedViewController());
        ASSERT_TRUE(screen) << c.code;
        EXPECT_EQ(screen->mainTitle(), c.title) << c.domain << " " << c.code << " " << c.systemErrno;
        if (std::string(c.title) == "No space available") {
            EXPECT_EQ(screen->desc()->find("delete"), std::string::npos) << "a full disk is never told to delete data";
        }

        // A later failure keeps the connection down (it may have been let up meanwhile), and shows
        // no second screen.
        host.rt.center.post(FlowManager::kDbFatalErrorNotification,
                            std::make_shared<platform::store::StoreError>(platform::store::StoreError{sqlite, 11, "x"}));
        // Three seconds outlast the two-second delay, so a second screen would have shown by now
        // if one had been scheduled.
        host.advanceBy(3s);
        host.settle();
        EXPECT_EQ(stops, 2);
        EXPECT_EQ(window->rootViewController()->presentedViewController(), screen);
        // The button runs the exit closure directly, with no further question, so the count can be
        // compared at once.
        screen->buttonHandler()();
        EXPECT_EQ(exits, 1);
    }
}

// A full disk is told by the room left too, when the error itself does not say.
TEST_F(FlowManagerTest, TheStoreTellsWhetherAnErrorMeansAFullDisk) {
    // The fixture's flow manager listens to the same notification and would handle the failure as
    // well, so it is released before another is made.
    flow.reset();
    std::vector<std::string> asked;
    FlowManager::Parts parts{host.rt.runtime, *state, [this] { return window; }, [this] { return signedIn; }, presentation,
                             nullptr, nullptr};
    // Code 10 with no system error beneath does not point to a full disk by itself, so the title
    // expected below depends on this answer.
    parts.isOutOfSpace = [&](const platform::store::StoreError& error) {
        asked.push_back(error.localizedDescription);
        return true;
    };
    flow = FlowManager::init(std::move(parts));
    host.rt.center.post(FlowManager::kDbFatalErrorNotification, std::make_shared<platform::store::StoreError>(
                                                                    platform::store::StoreError::sqlite(10, "disk I/O error")));
    host.advanceBy(2s);
    host.settle();
    auto screen = std::dynamic_pointer_cast<DescriptionViewController>(window->rootViewController()->presentedViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->mainTitle(), "No space available");
    // One entry means that the store was asked once for the failure, and with the very error that
    // was posted.
    EXPECT_EQ(asked, std::vector<std::string>{"disk I/O error"});
}

// A recovery undoes both halves of a failure: it lets the connection up, and it cancels or
// dismisses the screen, depending on whether the two seconds are over.
TEST_F(FlowManagerTest, AStoreThatKeepsAgainTakesTheScreenAwayAndLetsTheConnectionUp) {
    struct Case {
        const char* name;
        std::chrono::milliseconds recoveredAfter;  // the screen shows 2 s after the failure
    };
    // 500 ms falls before the screen is due, so its pending presentation has to be dropped. 3 s
    // falls after, so a visible screen has to go.
    for (const Case& c : {Case{"before the screen showed", 500ms}, Case{"while it shows", 3s}}) {
        SCOPED_TRACE(c.name);
        // In the second round this also releases the first round's flow manager, whose resume
        // closure refers to a counter that went out of scope with that round.
        flow.reset();
        int resumes = 0;
        FlowManager::Parts parts{host.rt.runtime, *state, [this] { return window; }, [this] { return signedIn; }, presentation,
                                 nullptr, nullptr};
        parts.stopConnection = [this] { ++stops; };
        parts.resumeConnection = [&] { ++resumes; };
        // The store failed before the flow manager looked: it is handled as if it came now.
        parts.standingStorageError = [] { return platform::store::StoreError::sqlite(13, "database or disk is full"); };
        // Reset before init, because the standing error is taken up from there and the stop it
        // causes has to be counted from zero.
        stops = 0;
        flow = FlowManager::init(std::move(parts));
        host.rt.runUntilIdle();
        EXPECT_EQ(stops, 1);
        host.advanceBy(c.recoveredAfter);
        host.settle();
        host.rt.center.post(FlowManager::kDbRecoveredNotification);
        // In the first case this brings the clock to 3.5 s after the failure, well past the two
        // seconds at which a presentation still pending would have shown.
        host.advanceBy(3s);
        host.settle();
        EXPECT_FALSE(window->rootViewController()->presentedViewController());
        EXPECT_EQ(resumes, 1);
        // With no failure outstanding a recovery is ignored, so a repeated notice does not resume
        // the connection again.
        host.rt.center.post(FlowManager::kDbRecoveredNotification);
        host.rt.runUntilIdle();
        EXPECT_EQ(resumes, 1) << "recovering twice";
    }
}

// The title and message come from the notification's payload, and the flow manager adds the two
// buttons. Cancel only closes the alert; the other button opens the credits screen through the
// detail closure.
TEST_F(FlowManagerTest, RunningOutOfCreditsOffersTheCreditsScreen) {
    signedIn = profile("12125550100");
    flow->switchBetweenRegistrationAndNormalIfNeeded();
    host.settle();
    struct Case {
        const char* tapped;
        std::vector<std::string> details;
    };
    for (const Case& c : {Case{"Cancel", {}}, Case{"Buy credits", {FlowManager::kCreditsScreen}}}) {
        host.rt.center.post(FlowManager::kNoCreditsNotification,
                            std::make_shared<NoCreditsPayload>(NoCreditsPayload{"Out of credits", "Calling Ann needs credits."}));
        host.settle();
        ASSERT_TRUE(alert()) << c.tapped;
        EXPECT_EQ(alert()->alertTitle(), "Out of credits");
        EXPECT_EQ(alert()->message(), "Calling Ann needs credits.");
        ASSERT_EQ(alert()->actions().size(), 2u);
        ASSERT_TRUE(alert()->userTapAction(c.tapped));
        host.settle();
        EXPECT_EQ(details, c.details) << c.tapped;
        // The record belongs to the fixture, so it is emptied to let the next case compare against
        // its own taps alone.
        details.clear();
    }

    // Any other object is not the purchase handler's notice.
    host.rt.center.post(FlowManager::kNoCreditsNotification, std::make_shared<std::string>("Out of credits"));
    // The type of the object is checked and not just its presence: a text is ignored instead of
    // being read as a payload.
    host.settle();
    EXPECT_FALSE(alert());
}

// The presentation manager has no record of a screen presented directly on the root, so dismissing
// through its queue would leave that screen up. The flow manager has to look at the root itself as
// well.
TEST_F(FlowManagerTest, AHandledShareItemClearsAScreenThePresentationQueueDoesNotKnow) {
    signedIn = profile("12125550100");
    flow->switchBetweenRegistrationAndNormalIfNeeded();
    host.settle();
    // A screen presented around the queue.
    window->rootViewController()->present(std::make_shared<platform::ui::ViewController>(), false);
    host.settle();
    ASSERT_TRUE(window->rootViewController()->presentedViewController());
    host.rt.center.post(FlowManager::kShareItemHandledNotification);
    host.settle();
    EXPECT_FALSE(window->rootViewController()->presentedViewController());
}

// The flow manager is the app's navigation: a chosen row's detail goes to the split view's
// detail column, else on the sender's stack; screens not built yet are logged.
TEST_F(FlowManagerTest, ShowsDetailsWhereTheRootHasRoomForThem) {
    auto titled = [](const std::string& title) {
        auto screen = std::make_shared<platform::ui::ViewController>();
        screen->setTitle(title);
        return screen;
    };
    Navigation& navigation = *flow;

    // Nowhere to show it: the window's root is a plain screen and the sender has no stack.
    navigation.showDetail(titled("Nowhere"), *window->rootViewController());
    EXPECT_EQ(logged, std::vector<std::string>{"no screen to show \"Nowhere\" in"});

    // On the sender's navigation stack.
    auto list = titled("List");
    // A navigation controller as the root gives the sender a stack but no detail column, so the
    // flow manager falls back to pushing onto the sender's own stack.
    window->setRootViewController(std::make_shared<platform::ui::NavigationController>(list));
    host.settle();
    auto first = titled("First");
    navigation.showDetail(first, *list);
    host.settle();
    EXPECT_EQ(list->navigationController()->topViewController(), first);
    EXPECT_EQ(flow->detailViewController(), nullptr) << "no split view, no detail column";

    // In the split view's detail column, through its delegate.
    auto master = titled("Master");
    auto placeholder = titled("Pick one");
    auto split = std::make_shared<platform::ui::SplitViewController>();
    // Each column is a navigation stack of its own. The second one holds only the placeholder,
    // which the delegate is then told to treat as an empty detail.
    split->setViewControllers({std::make_shared<platform::ui::NavigationController>(master),
                               std::make_shared<platform::ui::NavigationController>(placeholder)});
    SplitViewControllerDelegate::install(split, host.rt.runtime, {})->setEmptyDetailViewController(placeholder);
    window->setRootViewController(split);
    host.settle();
    EXPECT_EQ(flow->detailViewController(), master) << "collapsed, the one stack is the detail";
    auto second = titled("Second");
    navigation.showDetail(second, *master);
    host.settle();
    // A screen that was not pushed has no navigation controller, so this is asserted before the
    // pointer is followed.
    ASSERT_TRUE(second->navigationController());
    EXPECT_EQ(second->navigationController()->topViewController(), second);
    EXPECT_EQ(flow->detailViewController(), second);
    // (A phone's split view is collapsed: the detail column's screen joins the master's stack.)
    EXPECT_EQ(logged.size(), 1u);
}

// The sticker picker asked for from a phone is a sheet in its own navigation controller, with
// nothing answered while no sticker is chosen.
TEST_F(FlowManagerTest, ShowsTheStickerPickerAsASheetOnAPhone) {
    int answers = 0;
    flow->changeDetailToStickersWithResultClosure([&](std::optional<PickedPicture>, int, bool) { ++answers; });
    host.settle();
    auto rootScreen = window->rootViewController();
    auto sheet = std::dynamic_pointer_cast<platform::ui::NavigationController>(rootScreen ? rootScreen->presentedViewController() : nullptr);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->modalPresentationStyle(), platform::ui::ModalPresentationStyle::PageSheet);
    ASSERT_EQ(sheet->viewControllers().size(), 1u);
    EXPECT_EQ(sheet->viewControllers().front()->title(), "Stickers");
    // The queue's current entry names the sheet, so it was presented through the presentation
    // manager and not directly on the root, where the queue would not know of it.
    EXPECT_EQ(presentation->currentPresentation() ? presentation->currentPresentation()->presentee : nullptr,
              std::static_pointer_cast<platform::ui::ViewController>(sheet));
    EXPECT_EQ(answers, 0);
}

// An endpoint of the dialler, emergency or not.
class DialledEndpoint : public ZREndpointProtocol {
public:
    // Only the text and the emergency flag vary. The text serves as number, display text and
    // contact name alike, so a log line can be compared with exactly what the test passed in.
    DialledEndpoint(std::string text, bool emergency) : text_(std::move(text)), emergency_(emergency) {}
    // The text is returned by reference and is valid only as long as the endpoint lives.
    const std::string& normalizedString() const override { return text_; }
    std::string displayString() const override { return text_; }
    std::string labeledDisplayString() const override { return text_; }
    std::string label() const override { return {}; }
    bool isBlocked() const override { return false; }
    std::shared_ptr<ZRContactProtocol> contact() const override { return nullptr; }
    bool blockable() const override { return true; }
    bool callable() const override { return true; }
    bool isVormelian() const override { return false; }
    bool isEmergencyService() const override { return emergency_; }
    std::string contactDisplayName() const override { return text_; }

private:
    std::string text_;
    bool emergency_;
};

// The pages only the platform opens go through the application object, which hands what the app
// does not route to the system: the system's record holds each address.
TEST_F(FlowManagerTest, PagesOutsideTheAppAreOpenedByTheSystem) {
    // Declared before the flow manager whose openURL closure refers to it, so it is destroyed
    // after that closure.
    App app({host.app, presentation});
    FlowManager::Parts parts{host.rt.runtime, *state, [this] { return window; }, [] { return nullptr; }, presentation, {}, {}};
    parts.openURL = [&app](const std::string& url) { app.openURL(url, {}); };
    // The review page is this address with "?action=write-review" appended; the other two pages do
    // not depend on it.
    parts.appStorePage = "https://apps.apple.com/app/id100200300";
    auto pages = FlowManager::init(std::move(parts));
    const std::vector<std::pair<std::function<void()>, std::string>> cases{
        {[&] { pages->openSettingsPage(); }, platform::ui::Application::openSettingsURLString},
        {[&] { pages->openManageSubscriptionsPage(); }, "https://apps.apple.com/account/subscriptions"},
        {[&] { pages->openVormelianReviewAppStorePage(); }, "https://apps.apple.com/app/id100200300?action=write-review"},
    };
    for (const auto& [open, url] : cases) {
        // The record of opened addresses grows over the whole test, so each case compares with the
        // count before it: exactly one more, and the expected address last.
        const auto before = host.app.openedURLs().size();
        open();
        host.settle();
        ASSERT_EQ(host.app.openedURLs().size(), before + 1) << url;
        EXPECT_EQ(host.app.openedURLs().back().url, url);
    }
}

// Opening a conversation for an emergency number shows the emergency alert and makes no screen;
// a settings screen asked for twice is pushed once; routes the app gave nothing to answer say so.
TEST_F(FlowManagerTest, AnEmergencyConversationShowsTheAlertAndAScreenByIdentifierIsNotPushedTwice) {
    int made = 0;
    FlowManager::Parts parts{host.rt.runtime, *state, [this] { return window; }, [] { return nullptr; }, presentation, {}, {}};
    // Counts how often a conversation screen is asked for, and gives none. The emergency number
    // must leave the count at 0; the ordinary number raises it to 1, and the null result is then
    // reported in the log.
    parts.makeChatScreen = [&made]() -> std::shared_ptr<ChatViewController> {
        ++made;
        return nullptr;
    };
    auto stack = std::make_shared<platform::ui::NavigationController>(std::make_shared<platform::ui::ViewController>());
    window->setRootViewController(stack);
    std::vector<std::string> opened;
    // Pushes a real screen titled with the identifier, so a second request for the same identifier
    // meets that screen already on the stack and must not come here again.
    parts.changeDetailToScreenWithIdentifier = [&](const std::string& identifier) {
        opened.push_back(identifier);
        auto screen = std::make_shared<platform::ui::ViewController>();
        screen->setTitle(identifier);
        stack->pushViewController(screen, false);
    };
    std::vector<std::string> said;
    parts.log = [&said](const std::string& line) { said.push_back(line); };
    auto routes = FlowManager::init(std::move(parts));

    routes->changeDetailToChatForEndpoint(std::make_shared<DialledEndpoint>("911", true), std::string("help"), false, std::nullopt, true);
    host.settle();
    auto shown = std::dynamic_pointer_cast<AlertController>(stack->presentedViewController());
    ASSERT_TRUE(shown);
    EXPECT_EQ(made, 0);

    routes->changeDetailToScreenWithIdentifier(FlowManager::kCreditsScreen);
    routes->changeDetailToScreenWithIdentifier(FlowManager::kCreditsScreen);
    // These two routes end in the same closure with identifiers of their own, so each adds one
    // entry and one screen.
    routes->changeDetailToSoundAndNotifications();
    routes->changeDetailToVormelianPlus();
    EXPECT_EQ(opened, (std::vector<std::string>{FlowManager::kCreditsScreen, FlowManager::kSoundSettingsScreen, FlowManager::kPlanScreen}));
    // The root and three pushed screens make four, as the repeated request for the credits added
    // none.
    EXPECT_EQ(stack->viewControllers().size(), 4u);

    // The conversation screen the app gave none of opens nothing, and says so.
    routes->changeDetailToChatForEndpoint(std::make_shared<DialledEndpoint>("+12125550100", false), std::nullopt, false, std::nullopt, false);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(said, std::vector<std::string>{"no conversation screen to open for +12125550100"});
}

// With the contact screens handed in, the contact routes open the real details and editor in the
// split view's detail column, and the details' Edit button opens the editor on their stack.
TEST(FlowManagerContactRoutes, OpenTheDetailsAndTheEditorInTheDetailColumn) {
    // A tablet: the detail column stands apart from the master column.
    qv::testing::ContactScreensRig rig(qv::testing::ContactScreensRig::Status::authorized, platform::ui::DeviceDescription::pad());
    rig.load({qv::testing::ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
    qv::platform::testing::TemporaryFolder folder;
    platform::UserDefaults suite(folder.path(), "group.com.vormelian.main");
    platform::UserDefaults standard(folder.path(), "standard");
    VormelianState state(VormelianState::Parts{rig.host.rt.runtime, suite, standard, folder.path(), std::string("vendor"), std::string("1.0")});
    auto master = std::make_shared<platform::ui::ViewController>();
    auto placeholder = std::make_shared<platform::ui::ViewController>();
    auto split = std::make_shared<platform::ui::SplitViewController>();
    split->setViewControllers({std::make_shared<platform::ui::NavigationController>(master),
                               std::make_shared<platform::ui::NavigationController>(placeholder)});
    auto delegate = SplitViewControllerDelegate::install(split, rig.host.rt.runtime, {});
    // Registering the placeholder as the empty detail gives the blank contact something to replace
    // in the column.
    delegate->setEmptyDetailViewController(placeholder);
    auto window = rig.host.show(split);
    auto presentation = VCPresentationManager::initInternal({rig.host.rt.runtime, [window] { return window->rootViewController(); }});
    // The contact screens get a plain pointer to the overlay, and the flow manager holds those
    // screens. The timers and the overlay are therefore declared before it, so that they are
    // destroyed after it.
    NamedTimers timers{rig.host.rt.runtime};
    ProgressHUD hud{rig.host.app, timers};
    ContactScreens::Parts screens;
    screens.helper = rig.helper;
    screens.model = rig.contacts.model;
    screens.hud = &hud;
    screens.presentation = presentation;
    screens.callSounds = {{"Default", "ring.caf"}};
    screens.textSounds = {{"Note", "note.caf"}};
    screens.appRingTone = [] { return std::string("ring.caf"); };
    screens.appTextTone = [] { return std::string("note.caf"); };
    screens.preview = [](const std::optional<std::string>&) {};
    std::vector<std::string> logged;
    FlowManager::Parts parts{rig.host.rt.runtime, state, [window] { return window; }, [] { return nullptr; }, presentation, {}, {}};
    parts.log = [&logged](const std::string& line) { logged.push_back(line); };
    parts.contactScreens = std::make_shared<ContactScreens>(std::move(screens));
    auto flow = FlowManager::init(std::move(parts));
    ContactsNavigation& routes = *flow;
    // The detail column's stack.
    auto column = [&] { return std::dynamic_pointer_cast<platform::ui::NavigationController>(split->viewControllers().back()); };
    // Titles run from the bottom of the stack to the top. They are read afresh at each call, since
    // a route may replace what the column holds.
    auto stackOf = [&] {
        std::vector<std::string> titles;
        for (const auto& screen : column()->viewControllers()) titles.push_back(screen->title());
        return titles;
    };

    // The list asks for the blank contact placeholder: made once, shown where the old one was.
    routes.installBlankContactPlaceholder(true);
    rig.host.settle();
    auto blank = std::dynamic_pointer_cast<BlankContactViewController>(delegate->emptyDetailViewController());
    ASSERT_TRUE(blank);
    EXPECT_EQ(column()->topViewController(), blank);
    routes.installBlankContactPlaceholder(true);
    EXPECT_EQ(delegate->emptyDetailViewController(), blank);

    // The second argument decides what happens to the column: true replaces its stack, leaving one
    // title, while false, used for the editor further down, pushes on top of what is there.
    routes.changeDetailToContactDetailsForContact(rig.contact("a"), true);
    rig.host.settle();
    auto details = std::dynamic_pointer_cast<ContactDetailsViewController>(column()->topViewController());
    ASSERT_TRUE(details);
    EXPECT_EQ(details->contact(), rig.contact("a"));
    EXPECT_EQ(stackOf(), std::vector<std::string>{"Contact Details"});
    rig.host.advanceBy(std::chrono::milliseconds(500));
    ASSERT_TRUE(rig.host.driver.tap("Edit")) << rig.host.driver.lastError();
    rig.host.settle();
    // The editor was pushed and did not take the place of the details, so going back from it leads
    // to the contact again.
    EXPECT_EQ(stackOf(), (std::vector<std::string>{"Contact Details", "Edit Contact"}));

    routes.changeDetailToNewContactWithPhoneString(std::string("+12125550177"), true);
    rig.host.settle();
    EXPECT_EQ(stackOf(), std::vector<std::string>{"Add Contact"});
    // The row's identifier may hold the number as it was given or in its formatted form. Either is
    // accepted, so the check does not depend on how the editor formats it.
    EXPECT_TRUE(rig.host.driver.exists("phone.+12125550177") || rig.host.driver.exists("phone.(212) 555-0177"));
    routes.changeDetailToEditContactFor(rig.contact("a"), false);
    rig.host.settle();
    EXPECT_EQ(stackOf(), (std::vector<std::string>{"Add Contact", "Edit Contact"}));
    // After a delete: a fresh blank contact, shown.
    routes.displayEmptyContactScreen();
    rig.host.settle();
    auto fresh = std::dynamic_pointer_cast<BlankContactViewController>(column()->topViewController());
    ASSERT_TRUE(fresh);
    // The first placeholder is still held here, so a different pointer does mean a different
    // screen. Installing the placeholder twice kept the old one; this route makes a new one and
    // leaves it alone on the stack.
    EXPECT_NE(fresh, blank);
    EXPECT_EQ(column()->viewControllers().size(), 1u);
    // Routes report in the log when they have nothing to open, so an empty log means that none of
    // the calls above fell through.
    EXPECT_TRUE(logged.empty());
}

// A profile with a number leads to the split view as root. The flow manager then has to bring the
// hidden master column in, since the detail stack is empty here and would leave the user nothing
// to choose from.
TEST(FlowManagerNormalRoot, SlidesAHiddenMasterColumnIn) {
    // A tall tablet window hides the master column of a split view with its delegate.
    platform::ui::testing::UITestHost pad(platform::ui::DeviceDescription::pad());
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-flow-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    {
        // The inner block ends the defaults, the state and the flow manager before the folder they
        // were given is removed.
        platform::UserDefaults suite(folder, "group.com.vormelian.main");
        platform::UserDefaults standard(folder, "standard");
        VormelianState state({pad.rt.runtime, suite, standard, folder, std::string("vendor"), std::string("1.0")});
        auto split = std::make_shared<platform::ui::SplitViewController>();
        split->setViewControllers({std::make_shared<platform::ui::NavigationController>(std::make_shared<platform::ui::ViewController>()),
                                   std::make_shared<platform::ui::NavigationController>()});
        SplitViewControllerDelegate::install(split, pad.rt.runtime, {});
        auto window = pad.show(std::make_shared<platform::ui::ViewController>());
        // The presentation manager is null, which this path allows because going to the split view
        // with a number presents nothing.
        auto flow = FlowManager::init({pad.rt.runtime, state, [&] { return window; }, [] { return profile("12125550100"); }, nullptr,
                                       {}, [&] { return split; }});
        flow->switchBetweenRegistrationAndNormalIfNeeded();
        pad.settle();
        EXPECT_EQ(window->rootViewController(), split);
        // In this mode the master column lies over the detail column, which is where a hidden
        // column ends up once it has slid in.
        EXPECT_EQ(split->displayMode(), platform::ui::SplitDisplayMode::OneOverSecondary);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The wait ends as not reachable, logged or timed out. An unreachable network, and a session that
// already satisfies the wait, are answered inside the call; otherwise the answer comes on a tick,
// once, with the overlay up in between.
TEST_F(FlowManagerTest, TheLoginWaitTestsTicksOneToTwentyAndTimesOutOnTheTwentyFirst) {
    struct Case {
        const char* name;
        bool reachable;
        bool loggedAtStart;
        int logsOnTick;  // 0: never
        bool checkReady;
        std::optional<FlowManager::WaitLoginState> atOnce;
        int answeredOnTick;
        FlowManager::WaitLoginState state;
        bool overlay;
    };
    using S = FlowManager::WaitLoginState;
    // With checkReady a login alone is not enough: "logged but never ready" is logged in from the
    // start and still times out. An unreachable network is reported without waiting, so the login
    // due on tick 1 in the first case makes no difference.
    const std::vector<Case> cases = {
        {"unreachable, though it would log in", false, false, 1, false, S::notReachable, 0, S::notReachable, false},
        {"already logged", true, true, 0, false, S::logged, 0, S::logged, false},
        {"logs in on tick 20", true, false, 20, false, std::nullopt, 20, S::logged, true},
        {"never logs in", true, false, 0, false, std::nullopt, 21, S::timedOut, true},
        {"logged but never ready", true, true, 0, true, std::nullopt, 21, S::timedOut, true},
        {"ready on tick 3", true, true, 3, true, std::nullopt, 3, S::logged, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This is the test's own tick count. The probes below refer to it, so a login or readiness
        // "on tick 3" is a comparison with this number and needs no timer.
        int tick = 0;
        std::vector<bool> overlays;
        FlowManager::Parts parts{host.rt.runtime, *state, [this] { return window; }, [] { return nullptr; }, presentation, {}, {}};
        parts.isReachable = [&c] { return c.reachable; };
        // In a checkReady case the tick number applies to readiness instead, so the login then
        // depends on loggedAtStart alone.
        parts.isLogged = [&] { return c.loggedAtStart || (!c.checkReady && c.logsOnTick > 0 && tick >= c.logsOnTick); };
        parts.isReady = [&] { return c.checkReady && c.logsOnTick > 0 && tick >= c.logsOnTick; };
        parts.showHUD = [&overlays](bool shown) { overlays.push_back(shown); };
        auto flow = std::make_shared<FlowManager>(std::move(parts));
        std::vector<S> answers;
        // A timeout of 20 with an interval of 1 gives twenty tests of the login, and the tick
        // after them reports the timeout.
        flow->waitTillLoggedWithTimeout(20, 1, true, c.checkReady, [&answers](S state) { answers.push_back(state); });
        if (c.atOnce) {
            // Nothing is settled and no time passes before this comparison: the answer is given
            // before the call returns, and the overlay is not shown even briefly.
            EXPECT_EQ(answers, std::vector<S>{*c.atOnce});
            EXPECT_TRUE(overlays.empty());
            continue;
        }
        EXPECT_EQ(overlays, std::vector<bool>{true});
        // The outer variable is reused and set before the clock moves, so the probes see the
        // number of the tick now running; a new variable here would leave them at 0. Running on to
        // 25, past the timeout on 21, catches a second answer or a timer that was not stopped.
        for (tick = 1; tick <= 25; ++tick) {
            host.advanceBy(std::chrono::seconds(1));
            if (tick < c.answeredOnTick) {
                ASSERT_TRUE(answers.empty()) << tick;
            } else {
                ASSERT_EQ(answers.size(), 1U) << tick;  // answered on that tick, and once
            }
        }
        EXPECT_EQ(answers, std::vector<S>{c.state});
        EXPECT_EQ(overlays, (std::vector<bool>{true, false}));
    }
}

// The choice takes plain facts and returns a kind of screen, so it needs neither a window nor a
// wait. Taken together, the cases show the review dates mattering only for a reachable call that
// lasted long enough and whose count is a multiple of the interval.
TEST(FlowManagerPostCall, ChoosesTheScreenByReachabilityDurationCountAndReviewDates) {
    using P = FlowManager::PostCallScreen;
    const auto now = std::chrono::system_clock::now();
    const auto day = std::chrono::hours(24);
    struct Case {
        const char* name;
        FlowManager::PostCallFacts facts;
        P screen;
    };
    // The common base is an app installed ten days ago with no answer to the review request so
    // far. The cases add the review frequency and the dates they need on top of it.
    auto facts = [&](bool reachable, double duration, int64_t count, int64_t interval) {
        FlowManager::PostCallFacts f;
        f.reachable = reachable;
        f.duration = duration;
        f.callCount = count;
        f.callRatingInterval = interval;
        f.firstInstallDate = now - 10 * day;
        // The present time is passed in as a fact, so the dates and the comparison share one
        // instant and the boundary cases are exact to the second.
        f.now = now;
        return f;
    };
    // The facts are taken by value and the changed copy is returned, so what one case sets cannot
    // reach another.
    auto with = [](FlowManager::PostCallFacts f, auto change) {
        change(f);
        return f;
    };
    // Call 10 is a multiple of 5 and gets the rating, call 4 is not. An interval of 0 or below
    // turns ratings off and must not be used as a divisor. The review replaces the rating once the
    // install date plus the frequency lies before now: ten days less one second is past, ten days
    // exactly is not.
    const std::vector<Case> cases = {
        {"a reachable call under 0.1 s", facts(true, 0.05, 5, 5), P::none},
        {"an unreachable call, any count", facts(false, 0, 5, 5), P::actions},
        {"not a 5th call", facts(true, 30, 4, 5), P::actions},
        {"a 5th call, no review interval", facts(true, 30, 10, 5), P::rating},
        {"interval 0", facts(true, 30, 10, 0), P::actions},
        {"interval below 0", facts(true, 30, 10, -3), P::actions},
        {"review due since the install", with(facts(true, 30, 5, 5), [&](auto& f) { f.timeIntervalForAppReviewRequests = 86400; }),
         P::reviewRequest},
        {"review due exactly now: not yet in the past",
         with(facts(true, 30, 5, 5), [&](auto& f) { f.timeIntervalForAppReviewRequests = 10 * 86400; }), P::rating},
        {"review due a second ago", with(facts(true, 30, 5, 5), [&](auto& f) { f.timeIntervalForAppReviewRequests = 10 * 86400 - 1; }),
         P::reviewRequest},
        {"review not yet due", with(facts(true, 30, 5, 5), [&](auto& f) { f.timeIntervalForAppReviewRequests = 20 * 86400; }), P::rating},
        {"not now, a day ago", with(facts(true, 30, 5, 5), [&](auto& f) {
             f.timeIntervalForAppReviewRequests = 2 * 86400;
             // "Not now" restarts the count: one day ago plus two days is still ahead, although
             // the install date, ten days back, would already make the request due.
             f.reviewDelayedDate = now - day;
         }),
         P::rating},
        {"not now, long ago", with(facts(true, 30, 5, 5), [&](auto& f) {
             f.timeIntervalForAppReviewRequests = 2 * 86400;
             // Three days ago plus two days lies one day in the past, so the request is due again.
             f.reviewDelayedDate = now - 3 * day;
         }),
         P::reviewRequest},
        {"answered for good", with(facts(true, 30, 5, 5), [&](auto& f) {
             f.timeIntervalForAppReviewRequests = 86400;
             // A dismissal does not run out: it is thirty days old against a frequency of one day,
             // and the rating is still chosen.
             f.reviewDismissedDate = now - 30 * day;
         }),
         P::rating},
    };
    for (const auto& c : cases) EXPECT_EQ(FlowManager::postCallScreenFor(c.facts), c.screen) << c.name;
}

}  // namespace
}  // namespace qv
