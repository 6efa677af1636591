/*
 * Drives the invite and share dialog from the request to the share sheet, with each outside step
 * replaced by a lambda that writes a line to one shared log. The steps that end later, which are
 * the login wait, the link request and the alerts, park their callback in a fixture member, and
 * the test calls it to decide when and how that step ends. The order is fixed: ask for the dialog,
 * answer the login wait, answer the link request, settle the host, then look at the sheet. Each
 * test then compares the log, isPresenting() and the presented controller with what that outcome
 * leaves behind.
 */
#include "account/screens/SharingInfoPresenter.h"

#include <gtest/gtest.h>

#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using State = RegistrationFlow::WaitLoginState;

class SharingInfoPresenterTest : public ::testing::Test {
protected:
    // The source view hangs in a shown window because the popover is anchored to it. One test
    // takes it out of the window and expects no sheet.
    SharingInfoPresenterTest() {
        host.show(root);
        source = std::make_shared<ui::View>();
        root->view()->addSubview(source);
    }

    // Runs while the fixture is still being initialised, since the initialiser of presenter calls
    // it. The lambdas capture this, so source, still null at that moment, is read when a step runs
    // and not when the parts are built.
    SharingInfoPresenter::Parts parts() {
        SharingInfoPresenter::Parts made;
        made.waitTillLogged = [this](double timeout, double interval, std::function<void(State)> done) {
            // The casts drop the fraction, so 20.0 and 1.0 are logged as "wait 20/1".
            log.push_back("wait " + std::to_string(static_cast<int>(timeout)) + "/" + std::to_string(static_cast<int>(interval)));
            // Parked and not called: the presenter stays in its login wait until the test passes a
            // state in.
            waiting = std::move(done);
        };
        made.showNoConnectionAlert = [this](std::function<void()> done) {
            log.push_back("no connection alert");
            alertDone = std::move(done);
        };
        made.showConnectingAlert = [this](std::function<void()> done) {
            log.push_back("connecting alert");
            // Both alerts park their completion in the same member, so a test can end either one
            // without knowing which was shown.
            alertDone = std::move(done);
        };
        made.showRootProgress = [this] { log.push_back("overlay"); };
        made.hideRootProgress = [this] { log.push_back("overlay hidden"); };
        made.requestBranchLink = [this](const std::string& campaign, std::function<void(bool, const std::string&)> done) {
            log.push_back("link " + campaign);
            linkAnswer = std::move(done);
        };
        made.showMessage = [this](const std::string& message) { log.push_back("alert " + message); };
        made.showPopover = [this](const std::shared_ptr<ui::ViewController>& sheet, const std::shared_ptr<ui::View>& at, ui::Rect) {
            log.push_back(std::string("popover") + (at == source ? " at the source" : ""));
            // Presents the sheet for real, so that tests can find it as the presented controller
            // of root.
            root->present(sheet, true);
        };
        made.notifyAboutDismissal = [this](const std::shared_ptr<ui::ViewController>&) { log.push_back("dismissed"); };
        made.trackReferral = [this](const std::string& name, const platform::Value::Map& parameters) {
            // The parameters must hold a text under "inviteChannel", because the result is
            // dereferenced without a check.
            log.push_back("referral " + name + " " + *parameters.at("inviteChannel").asText());
        };
        // These names and the number below appear again in the message texts that the tests
        // compare, as "Ann Lee" and "(512) 555-0100".
        made.provider.profileNames = [] { return std::optional<std::pair<std::string, std::string>>({"Ann", "Lee"}); };
        made.provider.myPhoneNumber = [] { return std::string("(512) 555-0100"); };
        made.provider.storeSharedInvitee = [this](const std::string& number) { log.push_back("invitee " + number); };
        made.provider.hideMasterColumn = [this] { log.push_back("hide master"); };
        return made;
    }

    // Up to the share sheet, with the link answered.
    std::shared_ptr<InviteShareSheet> openSheet(ShareType type, std::optional<std::string> endpoint = std::nullopt) {
        presenter.showInviteFriendsDialog(type, source, std::move(endpoint), "settings_inviteFriends", {10, 10, 1, 1});
        // The exchange empties the member before the callback runs, so a new wait started by the
        // callback is kept, and a later check of the member sees only new requests. If the
        // presenter skipped this step the function is empty and calling it throws, which fails the
        // test.
        std::exchange(waiting, nullptr)(State::logged);
        std::exchange(linkAnswer, nullptr)(true, "https://l.example/r");
        host.settle();
        return presenter.lastSheet();
    }

    ui::testing::UITestHost host;
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::View> source;
    std::vector<std::string> log;
    std::function<void(State)> waiting;
    std::function<void()> alertDone;
    std::function<void(bool, const std::string&)> linkAnswer;
    // Declared last because parts() captures the fixture and the members above must exist first.
    // It is also destroyed first, while the log and the parked callbacks are still alive.
    SharingInfoPresenter presenter{parts()};
};

TEST_F(SharingInfoPresenterTest, ACompletedShareReportsItsChannelAndACancelNothing) {
    auto sheet = openSheet(ShareType::invite);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(log, (std::vector<std::string>{"wait 20/1", "overlay", "link InviteFriends", "overlay hidden", "popover at the source"}));
    // The request counts as over once the sheet is up, even though the sheet is still on screen.
    EXPECT_FALSE(presenter.isPresenting());
    EXPECT_EQ(root->presentedViewController(), sheet);
    EXPECT_EQ(sheet->itemForActivityType(std::string(InviteActivityProvider::kMail)),
              "Hey this is Ann Lee. Join me at Vormelian https://l.example/r \u2014 a free calling/texting app \u2014 and we will both "
              "get rewards from Vormelian!");
    EXPECT_EQ(sheet->subjectForActivityType(std::string(InviteActivityProvider::kMail)), "Call me for free using Vormelian!");
    const auto metadata = sheet->titleProvider().linkMetadata();
    EXPECT_EQ(metadata.title, "Vormelian LLC");
    EXPECT_EQ(metadata.originalURL, "https://www.vormelian.com");
    EXPECT_EQ(metadata.iconName + "." + metadata.iconType, "share_app_icon.png");

    // Drops the lines of the opening, so the next comparison covers only what finishing the sheet
    // adds.
    log.clear();
    sheet->userFinish(std::string(InviteActivityProvider::kMail), true);
    host.settle();
    EXPECT_EQ(log, (std::vector<std::string>{"dismissed", "referral settings_inviteFriends Mail"}));

    log.clear();
    // Opening the sheet again logs its own lines after the clear, so the cancel is checked by the
    // last line and by a count of referral lines instead of the whole log.
    openSheet(ShareType::invite)->userFinish(std::nullopt, false);
    host.settle();
    EXPECT_EQ(log.back(), "dismissed");
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("referral"); }), 0);
}

TEST_F(SharingInfoPresenterTest, ARequestWhileOneIsUnderWayIsIgnored) {
    presenter.showInviteFriendsDialog(ShareType::invite, source, std::nullopt, "settings_inviteFriends", {});
    std::exchange(waiting, nullptr)(State::logged);
    // The first request has its login but no link yet. The second one must not start a wait, so
    // waiting stays empty and the log still holds a single "wait 20/1".
    presenter.showInviteFriendsDialog(ShareType::phoneNumber, source, std::nullopt, "settings_share", {});
    EXPECT_FALSE(waiting);
    EXPECT_EQ(std::count(log.begin(), log.end(), "wait 20/1"), 1);
    std::exchange(linkAnswer, nullptr)(true, "https://l.example/r");
    // With the link answered the presenter takes requests again, which shows as a newly parked
    // login wait.
    presenter.showInviteFriendsDialog(ShareType::phoneNumber, source, std::nullopt, "settings_share", {});
    EXPECT_TRUE(waiting);
}

TEST_F(SharingInfoPresenterTest, NoSessionOrNoLinkShowsTheMatchingAlertAndSendsNothing) {
    struct Case {
        const char* name;
        std::optional<State> state;
        bool linkSucceeds;
        std::string linkText;
        std::vector<std::string> steps;
    };
    // The last case is a link request that succeeds with an empty text: it ends without a sheet
    // and without an alert, unlike a failed one, whose text is shown as the message.
    const Case cases[] = {
        {"not reachable", State::notReachable, true, "", {"wait 20/1", "no connection alert"}},
        {"timed out", State::timedOut, true, "", {"wait 20/1", "connecting alert"}},
        {"link failed", State::logged, false, "Failed to generate invite link",
         {"wait 20/1", "overlay", "link InviteFriends", "overlay hidden", "alert Failed to generate invite link"}},
        {"empty answer", State::logged, true, "", {"wait 20/1", "overlay", "link InviteFriends", "overlay hidden"}},
    };
    // All cases share one presenter, so each one also relies on the case before it having released
    // the presenter. A request still held open would leave waiting empty here.
    for (const Case& c : cases) {
        log.clear();
        presenter.showInviteFriendsDialog(ShareType::invite, source, std::nullopt, "settings_inviteFriends", {});
        std::exchange(waiting, nullptr)(*c.state);
        // Only the two logged cases get as far as asking for a link. The other two leave
        // linkAnswer empty and end in an alert.
        if (linkAnswer) std::exchange(linkAnswer, nullptr)(c.linkSucceeds, c.linkText);
        if (alertDone) {
            EXPECT_TRUE(presenter.isPresenting()) << c.name;  // until the alert has completed
            std::exchange(alertDone, nullptr)();
        }
        EXPECT_FALSE(presenter.isPresenting()) << c.name;
        EXPECT_EQ(log, c.steps) << c.name;
        EXPECT_FALSE(root->presentedViewController()) << c.name;
    }
}

TEST_F(SharingInfoPresenterTest, ALinkArrivingAfterTheSourceLeftItsWindowShowsNothing) {
    presenter.showInviteFriendsDialog(ShareType::invite, source, std::nullopt, "Contacts_inviteFriends", {});
    std::exchange(waiting, nullptr)(State::logged);
    // Removed between the link request and its answer, the only gap in which the anchor can vanish
    // after the login has been accepted. The presenter must still end the request, or later ones
    // would be ignored.
    source->removeFromSuperview();
    std::exchange(linkAnswer, nullptr)(true, "https://l.example/r");
    host.settle();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(presenter.isPresenting());
}

TEST_F(SharingInfoPresenterTest, SharingTheNumberUsesTheNumberTemplateAndTheExtensionKeepsTheInvitee) {
    auto sheet = openSheet(ShareType::phoneNumber);
    EXPECT_EQ(sheet->itemForActivityType(std::string(InviteActivityProvider::kPostToTwitter)),
              "Hi, this is Ann Lee. Check out my new phone number (512) 555-0100. I'm using Vormelian for free phone service at "
              "https://l.example/r");
    // Ends the first sheet as a cancel before the second one is opened over the same root.
    sheet->userFinish(std::nullopt, false);
    host.settle();

    log.clear();
    sheet = openSheet(ShareType::invite, std::string("+15550001111"));
    // Called for its side effects, so the returned text is ignored: asking for the share
    // extension's item stores the endpoint as invitee and then hides the master column.
    sheet->itemForActivityType(std::string(InviteActivityProvider::kShareExtension));
    // Compares only the last two lines, since the log also holds the lines of the opening.
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string>{"invitee +15550001111", "hide master"}));
}

}  // namespace
}  // namespace qv
