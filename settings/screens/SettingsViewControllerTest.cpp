/*
 * Drives a real settings list on a virtual clock and checks what a user would see and what the
 * screen asks of its surroundings. SettingsRig stands between them: its links() hands the screen
 * lambdas that read the rig's fields and record calls in counters, event strings and opened
 * titles. A test sets those fields, calls show(), then fires the held callbacks or posts
 * notifications, and lets the host settle where the change takes time. After that it reads the
 * rows, the driver's dump or the records. The last test needs no rig and works on bare cells from
 * a bundle.
 */
#include "settings/screens/SettingsViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/views/testing/ScreenGolden.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/Image.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/XmppVCardInfo.h"
#include "session/ZRStanza.h"
#include "settings/screens/SettingsCells.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using Kind = SettingsViewController::Row;

// The attributes go through a stanza rather than straight into the card, so a test profile is read
// by the same code as a received one. Keys are the raw attribute names, such as fn and ln, and
// whatever is left out is simply absent from the card.
std::shared_ptr<const XmppVCardInfo> profile(std::map<std::string, std::string> attributes) {
    auto stanza = ZRStanza::initWithName("sip-vCard");
    ZRStanza::Attributes set;
    for (const auto& [name, value] : attributes) set.set(name, value);
    stanza->setAttributes(std::move(set));
    return XmppVCardInfo::initWithStanza(stanza);
}

// Fills in just the id and the group. Purchase marks and the restoration result keep their
// defaults until a test or the rig's checkForPurchaseItems sets them.
IAPItem item(const std::string& id, const std::string& group) {
    IAPItem i;
    i.productIdentifier = id;
    i.group = group;
    return i;
}

// Answering true tells the split view that the collapse has been dealt with, so the blank detail
// column is not pushed over the settings list, which the tests need on screen.
class DropEmptyDetail : public ui::SplitViewControllerDelegate {
public:
    bool collapseSecondary(ui::SplitViewController&, ui::ViewController&, ui::ViewController&) override { return true; }
};

// The settings list in the master column of a split view, on the virtual clock, with the
// purchase coordinator, profile and navigation as the test sets them.
struct SettingsRig {
    // Registers a blank scene for each identifier the settings rows may open. A scene's title is
    // its own identifier, which is how showDetail in links() can later tell the tests which scene
    // was made.
    SettingsRig() {
        auto storyboard = std::make_shared<ui::StoryboardDescription>();
        storyboard->name = "Settings";
        storyboard->initialIdentifier = "SettingsEmpty";
        for (const char* id : {"SettingsEmpty", "SettingsBurnNumberViewController", "SettingsCreditsViewController",
                               "SettingsVormelianPlusViewController", "SettingsNoAdsViewController", "SettingsUnlimitedCallsViewController",
                               "SettingsCallForwardingViewController", "VoicemailOptions", "SettingsSoundNotifViewController",
                               "SettingsTextingViewController", "SettingsHistoryViewController", "SettingsPasscodeViewController",
                               "SettingsBlacklistViewController", "SettingsAboutViewController", "SettingsCloseAccountViewController",
                               "SettingsHelpViewController"}) {
            // Capturing the bare pointer is enough, because the identifiers are string literals
            // and live as long as the program.
            storyboard->scenes[id] = [id] {
                auto screen = std::make_shared<ui::ViewController>();
                screen->setTitle(id);
                return screen;
            };
        }
        bundle.registerStoryboard(storyboard);
    }

    // The lambdas hold the rig's own address, so a rig must stay where it was built and outlive
    // the screen. Most values are read at the time of the call, so a test can change a field after
    // show() and the screen sees the new value on its next question.
    SettingsViewController::Links links() {
        SettingsViewController::Links l;
        l.bundle = &bundle;
        l.isLogged = [this] { return logged; };
        // Keeps the handler so that a test can play the login itself by calling loggedHandler. The
        // returned token is empty, since there is no subscription to end.
        l.observeLogged = [this](std::function<void(bool)> handler) {
            loggedHandler = std::move(handler);
            return std::shared_ptr<void>();
        };
        l.pushAlertUIEnabled = [this] { return pushAlertEnabled; };
        // Clears the same flag that pushAlertUIEnabled reads, so a list rebuilt after the swipe
        // finds the alert gone.
        l.hidePushAlert = [this] { pushAlertEnabled = false; };
        l.requestCredits = [this] { ++creditRequests; };
        // The callback is stored and not run. That holds the screen in its loading state until a
        // test calls priceListDone, which makes the list before and after the prices two separate
        // things to check.
        l.loadPriceList = [this](std::function<void()> done) { priceListDone = std::move(done); };
        // Returns copies, so a change made to items shows up in the next call and not in vectors
        // handed out earlier.
        l.itemsInGroup = [this](const std::string& group) {
            std::vector<IAPItem> found;
            for (const auto& i : items) {
                if (i.group == group) found.push_back(i);
            }
            return found;
        };
        l.isGroupPurchasable = [this](const std::string& group) { return purchasable.count(group) > 0; };
        // Stamps one verdict on every item before calling done, because itemsInGroup copies from
        // items: a lookup made from within done must already find the result. The answer is
        // success at once, with no wait on the clock.
        l.checkForPurchaseItems = [this](const std::vector<std::string>& ids, std::function<void(bool)> done) {
            checked = ids;
            for (auto& i : items) i.restorationResult = verdict;
            done(true);
        };
        l.profile = [this] { return vcard; };
        l.myPhoneNumber = [] { return std::string("(555) 000-1001"); };
        // Records the two names joined by a space, so a user with a first name and no last name is
        // logged as "Ann " with the space kept.
        l.initialsPicture = [this](const std::string& first, const std::string& last) {
            initialsAsked.push_back(first + " " + last);
            return initials;
        };
        l.trackEvent = [this](const std::string& event) { events.push_back(event); };
        l.presentation = presentation;
        l.openSettingsPage = [this] { events.push_back("settings page"); };
        // Flattens the call into one string, such as "invite 0 settings_inviteFriends", and leaves
        // out the view and rectangle, which depend on layout.
        l.inviteFriends = [this](int type, ui::View&, ui::Rect, const std::string& origin) {
            events.push_back("invite " + std::to_string(type) + " " + origin);
        };
        // Runs the work immediately, whatever the logged flag says.
        l.whenLogged = [](std::function<void()> work) { work(); };
        l.restartConnection = [this] { events.push_back("restart"); };
        // Records the title instead of showing the screen. The list therefore stays in place after
        // a tap, and one test can go through many rows without navigating back.
        l.showDetail = [this](std::shared_ptr<ui::ViewController> screen) { opened.push_back(screen->title()); };
        l.setEmptyDetail = [this](std::shared_ptr<ui::ViewController>) { ++placeholders; };
        return l;
    }

    // Call this after setting the fields that shape the first load: when signed in, the screen
    // asks for credits and the price list while it is being shown.
    void show() {
        screen = std::make_shared<SettingsViewController>(host.rt.runtime, links());
        split = std::make_shared<ui::SplitViewController>();
        // The temporary has no other owner, so the split view has to hold the delegate. It is set
        // before the columns and the window, in time for any collapse during display.
        split->setOwnedDelegate(std::make_shared<DropEmptyDetail>());
        split->setViewControllers({std::make_shared<ui::NavigationController>(screen),
                                   std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>())});
        window = host.show(split);
    }

    // The rows' titles top to bottom, with the value at the right when there is one.
    std::vector<std::string> rows() {
        // Asks the screen as data source instead of reading the visible cells, so rows below the
        // edge of the window are included. A cell of an unexpected type becomes "?" and fails the
        // comparison where it stands.
        std::vector<std::string> out;
        auto& table = *screen->tableView();
        for (std::size_t s = 0; s < screen->numberOfSections(table); ++s) {
            for (std::size_t r = 0; r < screen->numberOfRows(table, s); ++r) {
                auto cell = screen->cellForRow(table, {s, r});
                if (auto common = std::dynamic_pointer_cast<SettingsCommonTableCell>(cell)) {
                    out.push_back(common->text->text().value_or(""));
                } else if (auto subtitle = std::dynamic_pointer_cast<SettingsSubtitleTableCell>(cell)) {
                    const std::string value = subtitle->valueLabel->text().value_or("");
                    // Joins title, value and spinner: a value of "12.50" gives "Credits: 12.50",
                    // while no value and a running spinner give "Credits (loading)".
                    out.push_back(subtitle->descriptionLabel->text().value_or("") + (value.empty() ? "" : ": " + value) +
                                  (subtitle->activityIndicatorView->isAnimating() ? " (loading)" : ""));
                } else if (std::dynamic_pointer_cast<SettingsPushAlertTableCell>(cell)) {
                    out.push_back("(push alert)");
                } else {
                    out.push_back("?");
                }
            }
        }
        return out;
    }

    // Sends the balance in its archived form inside the notification's map, so the screen has to
    // unpack it. The amount stays a string all the way, which lets a test tell "12.5" from the
    // formatted "12.50".
    void postBalance(const std::string& paid) {
        CreditsBalance balance;
        balance.setBalancePaid(paid);
        host.rt.center.post(SettingsViewController::kNewCreditsBalanceNotification, nullptr,
                            platform::Value(platform::Value::Map{{SettingsViewController::kNewCreditsBalanceKey, balance.archive()}}));
        host.settle();
    }

    // Taps the row, scrolling the list down to it when it is below the screen.
    bool tapRow(int kind) {
        // Scrolls at most four times by 300 and stops as soon as the row can be found. It does not
        // scroll back up, so a row above the visible part is missed. The tap then returns false
        // and the driver's lastError says why.
        const std::string id = "settings.row." + std::to_string(kind);
        for (int page = 0; page < 4 && !host.driver.exists(id); ++page) host.driver.scroll("settings.table", ui::Driver::Direction::Down, 300);
        return host.driver.tap(id);
    }

    ui::testing::UITestHost host;
    ui::Bundle bundle;
    // The window is still null when this member is built. The lambda looks it up at each call, so
    // alerts find the root controller once show() has run and get null before that.
    std::shared_ptr<VCPresentationManager> presentation =
        VCPresentationManager::initInternal({host.rt.runtime, [this] { return window ? window->rootViewController() : nullptr; }});
    bool logged = true;
    bool pushAlertEnabled = true;
    int creditRequests = 0;
    int placeholders = 0;
    std::function<void()> priceListDone;
    std::function<void(bool)> loggedHandler;
    std::vector<IAPItem> items;
    std::set<std::string> purchasable;
    // Left unset, it writes an empty result to the items, the same as if no check had been made.
    std::optional<IAPItemRestorationResult> verdict;
    std::vector<std::string> checked;
    // Has neither hn nor hr, which reads as a profile with ads; the Remove Ads test sets both to
    // "false" for one without.
    std::shared_ptr<const XmppVCardInfo> vcard = profile({{"fn", "Ann"}, {"ln", "Lee"}, {"email-m", "ann@example.com"}, {"brn", "2"}});
    std::vector<std::string> events;
    std::vector<std::string> opened;
    // What the card drew its initials picture from, and the picture it got.
    std::vector<std::string> initialsAsked;
    // Handed out for any name, so the header tests can compare the shown picture with this very
    // reference. The buffer must match the size: 64 * 64 * 4 = 16384 bytes.
    ui::PictureRef initials =
        ui::Picture::withBitmap(std::make_shared<const platform::Image>(*platform::Image::make(64, 64, Bytes(64 * 64 * 4, 200))));
    // These three are declared last and so are released first, while the host, the bundle and the
    // fields that the links read still exist.
    std::shared_ptr<SettingsViewController> screen;
    std::shared_ptr<ui::SplitViewController> split;
    std::shared_ptr<ui::Window> window;
};

TEST(SettingsViewController, ListsEveryRowInOrderAndAddsThePurchaseRowsOnceThePriceListIsKnown) {
    SettingsRig rig;
    rig.items = {item("plus.1", "calls-plus"), item("intl.1", "calls-intl")};
    rig.purchasable = {"calls-plus"};
    rig.show();
    EXPECT_EQ(rig.creditRequests, 1);
    // An assertion that stops the test, because calling an empty std::function further down would
    // throw instead of failing with a clear message.
    ASSERT_TRUE(rig.priceListDone);
    EXPECT_TRUE(rig.screen->requestAvailablePurchasesInProgress());
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"(push alert)", "Get a New Number", "Credits (loading)", "Call Forwarding",
                                                    "Voicemail Options", "Sounds & Notifications", "Texting", "History", "Privacy Mode",
                                                    "Blocked Numbers", "Close Account", "Invite Friends", "Restore Subscriptions",
                                                    "About Vormelian"}));

    rig.priceListDone();
    rig.host.settle();
    EXPECT_FALSE(rig.screen->requestAvailablePurchasesInProgress());
    // Plus can still be bought: off; unlimited is held: on; no no-ads items and a profile with ads: no row.
    EXPECT_EQ(rig.screen->tableSections()[1], (std::vector<int>{Kind::credits, Kind::vormelianPlus, Kind::internationalUnlimited}));
    // The first section holds two rows here, the push alert and Get a New Number. Credits is
    // therefore row 2, Plus row 3 and International Unlimited row 4.
    const auto rows = rig.rows();
    EXPECT_EQ(rows[3], "Vormelian Plus: Off");
    EXPECT_EQ(rows[4], "International Unlimited: On");

    rig.postBalance("0");
    EXPECT_EQ(rig.rows()[2], "Credits: 0.00 (Buy)");
    rig.postBalance("12.5");
    EXPECT_EQ(rig.rows()[2], "Credits: 12.50");
    // The row formats the amount to two decimals, but the stored balance keeps the text it came
    // with.
    EXPECT_EQ(rig.screen->creditsBalance()->balancePaid(), "12.5");
    qv::testing::screenPicture(*rig.window, "settings-list");
}

// The list as it reads at each step of a launch: its credits row waiting and the push alert on
// top before the price list; the purchase rows and a zero balance once they came; a balance with
// the alert hidden; and the card of a user without a profile.
TEST(SettingsViewController, TheListReadsAsItsGoldenAtEachStep) {
    SettingsRig rig;
    rig.items = {item("plus.1", "calls-plus"), item("intl.1", "calls-intl")};
    rig.purchasable = {"calls-plus"};
    rig.show();
    // For notifications without an object. Settling here lets the table finish its updates before
    // anything is measured or dumped.
    auto post = [&rig](const char* name) {
        rig.host.rt.center.post(name);
        rig.host.settle();
    };
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // The steps build on one another and must stay in this order: the last one still has the 12.50
    // balance and the hidden alert from the step before. The names also key the goldens and
    // pictures, so each has to be unique.
    const Step steps[] = {
        {"settings-list-before-prices", [] {}},
        {"settings-list-priced",
         [&] {
             rig.priceListDone();
             rig.postBalance("0");
         }},
        {"settings-list-balance",
         [&] {
             rig.postBalance("12.5");
             rig.pushAlertEnabled = false;
             post(SettingsViewController::kPushPermissionsDidChangeNotification);
         }},
        {"settings-list-without-profile",
         [&] {
             rig.vcard = nullptr;
             post(SettingsViewController::kVCardUpdatedNotification);
         }},
    };
    for (const auto& step : steps) {
        step.act();
        rig.host.settle();
        // Each value stays within its row, clear of the disclosure mark where there is one.
        for (const auto& cell : rig.screen->tableView()->visibleCells()) {
            auto subtitle = std::dynamic_pointer_cast<SettingsSubtitleTableCell>(cell);
            const std::string value = subtitle ? subtitle->valueLabel->text().value_or("") : "";
            if (value.empty()) continue;
            // The label's bounds are in its own coordinates. They are converted to the cell's, so
            // that the right edge can be compared with the cell's width.
            const auto place = subtitle->valueLabel->convertRectTo(subtitle->valueLabel->bounds(), subtitle.get());
            // Without an accessory the value has to clear a plain margin. With one, it must also
            // clear the width of the mark, since both sit at the right edge.
            const double room = subtitle->accessoryType() == ui::AccessoryType::None
                                    ? SettingsSubtitleTableCell::kRightMarginWithoutAccessory
                                    : subtitle->accessoryWidth() + SettingsSubtitleTableCell::kRightMarginWithAccessory;
            EXPECT_GT(place.width, 0) << step.name << " " << value;
            EXPECT_LE(place.maxX(), subtitle->bounds().width - room) << step.name << " " << value;
        }
        const auto shown = rig.host.driver.dump();
        EXPECT_EQ(shown, qv::testing::screenGolden(step.name, shown)) << step.name;
        qv::testing::screenPicture(*rig.window, step.name);
    }
}

TEST(SettingsViewController, SignedOutItAsksForTheBalanceAndPriceListOnceLoggedIn) {
    SettingsRig rig;
    rig.logged = false;
    rig.show();
    EXPECT_EQ(rig.creditRequests, 0);
    EXPECT_FALSE(rig.priceListDone);
    ASSERT_TRUE(rig.loggedHandler);
    // The flag changes before the handler is called, so isLogged and the login event agree if the
    // screen consults both.
    rig.logged = true;
    rig.loggedHandler(true);
    EXPECT_EQ(rig.creditRequests, 1);
    EXPECT_TRUE(rig.priceListDone);
    // A second login while the first load runs starts no second load.
    rig.priceListDone = nullptr;
    rig.loggedHandler(true);
    // A second load would have stored a new callback here. The first one was dropped without being
    // run, so for the screen that load is still going on.
    EXPECT_FALSE(rig.priceListDone);
}

TEST(SettingsViewController, RemoveAdsFollowsTheProfileAndTheNoAdsItem) {
    struct Case {
        const char* name;
        bool profileHasAds;
        std::vector<IAPItem> items;
        bool purchasable;
        std::string row;  // none: no row
        ui::AccessoryType accessory;
    };
    IAPItem bought = item("noads.1", "call-subs-r");
    bought.purchasedOnAndroid = true;
    // The four cases separate the sources of the row. With nothing to buy, the profile decides
    // between "On" and no row at all. An item for sale gives "Off" with a disclosure mark, and an
    // item marked as bought gives "On" even though the profile still has ads.
    const std::vector<Case> cases = {
        {"ads, nothing to buy", true, {}, false, "", ui::AccessoryType::None},
        {"no ads, nothing to buy", false, {}, false, "Remove Ads: On", ui::AccessoryType::None},
        {"ads, item for sale", true, {item("noads.1", "call-subs-r")}, true, "Remove Ads: Off", ui::AccessoryType::DisclosureIndicator},
        {"ads, item bought elsewhere", true, {bought}, false, "Remove Ads: On", ui::AccessoryType::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        rig.pushAlertEnabled = false;
        // An empty attribute map stands for a profile with ads; turning them off takes both
        // attributes set to "false".
        rig.vcard = profile(c.profileHasAds ? std::map<std::string, std::string>{} : std::map<std::string, std::string>{{"hn", "false"}, {"hr", "false"}});
        rig.items = c.items;
        if (c.purchasable) rig.purchasable = {"call-subs-r"};
        rig.show();
        rig.priceListDone();
        rig.host.settle();
        const auto rows = rig.rows();
        // Stops before rows[2] is read. Even the case without a Remove Ads row has more rows than
        // this from the other sections.
        ASSERT_GE(rows.size(), 3U);
        if (c.row.empty()) {
            EXPECT_EQ(rig.screen->tableSections()[1], std::vector<int>{Kind::credits});
            continue;
        }
        // With the alert hidden, the first section is the single row Get a New Number, so Credits
        // is row 1 and Remove Ads row 2. The same row is {1, 1} in the table, second in the second
        // section.
        EXPECT_EQ(rows[2], c.row);
        auto cell = rig.screen->cellForRow(*rig.screen->tableView(), {1, 1});
        EXPECT_EQ(cell->accessoryType(), c.accessory);
    }
}

TEST(SettingsViewController, RowsOpenTheirScreensAsTheDetail) {
    SettingsRig rig;
    rig.pushAlertEnabled = false;
    rig.show();
    // Listed from top to bottom as on screen, because tapRow scrolls in that direction alone.
    const std::vector<std::pair<int, const char*>> opens = {
        {Kind::getNewNumber, "SettingsBurnNumberViewController"},   {Kind::credits, "SettingsCreditsViewController"},
        {Kind::callForwarding, "SettingsCallForwardingViewController"}, {Kind::voicemailOptions, "VoicemailOptions"},
        {Kind::soundsAndNotifications, "SettingsSoundNotifViewController"}, {Kind::texting, "SettingsTextingViewController"},
        {Kind::history, "SettingsHistoryViewController"},            {Kind::privacyMode, "SettingsPasscodeViewController"},
        {Kind::blockedNumbers, "SettingsBlacklistViewController"},   {Kind::about, "SettingsAboutViewController"},
    };
    for (const auto& [kind, identifier] : opens) {
        SCOPED_TRACE(identifier);
        // Cleared for each row, so the comparison below proves that a tap opened exactly one
        // screen and not merely the right one among several.
        rig.opened.clear();
        ASSERT_TRUE(rig.tapRow(kind)) << rig.host.driver.lastError();
        EXPECT_EQ(rig.opened, std::vector<std::string>{identifier});
    }
    // Invite friends opens the share dialog and no screen.
    rig.opened.clear();
    ASSERT_TRUE(rig.tapRow(Kind::inviteFriends));
    EXPECT_TRUE(rig.opened.empty());
    EXPECT_EQ(rig.events.back(), "invite 0 settings_inviteFriends");
    // The help footer under the last section.
    EXPECT_FALSE(rig.screen->viewForFooter(*rig.screen->tableView(), 6));
    auto footer = std::dynamic_pointer_cast<ContactUsFooterView>(rig.screen->viewForFooter(*rig.screen->tableView(), 7));
    ASSERT_TRUE(footer);
    // The footer comes from a direct call to viewForFooter and need not be the one on display, so
    // its button is fired by hand instead of being tapped through the driver.
    footer->button->sendActions(ui::ControlEventTouchUpInside);
    EXPECT_EQ(rig.opened.back(), "SettingsHelpViewController");
}

TEST(SettingsViewController, ThePushAlertOpensTheSettingsPageAndASwipeHidesItForGood) {
    SettingsRig rig;
    rig.show();
    ASSERT_EQ(rig.screen->tableSections()[0], (std::vector<int>{Kind::pushAlert, Kind::getNewNumber}));
    ASSERT_TRUE(rig.tapRow(Kind::pushAlert));
    EXPECT_EQ(rig.events, (std::vector<std::string>{"enablepushalert_tapped", "settings page"}));
    EXPECT_FALSE(rig.screen->trailingSwipeActions(*rig.screen->tableView(), {0, 1}));  // other rows do not swipe

    // The identifier is built as in tapRow, so this relies on pushAlert having the row value 0.
    ASSERT_TRUE(rig.host.driver.swipe("settings.row.0", ui::Driver::Direction::Left));
    ASSERT_TRUE(rig.host.driver.tapSwipeAction("")) << rig.host.driver.lastError();
    rig.host.settle();
    EXPECT_FALSE(rig.pushAlertEnabled);
    EXPECT_EQ(rig.events.back(), "hidepushalert_tapped");
    // The section itself remains with its other row. Hiding the alert removes a row and leaves the
    // section numbers of the rows below unchanged.
    EXPECT_EQ(rig.screen->tableSections()[0], std::vector<int>{Kind::getNewNumber});
}

TEST(SettingsViewController, ClosingTheAccountAsksFirst) {
    SettingsRig rig;
    rig.pushAlertEnabled = false;
    rig.show();
    ASSERT_TRUE(rig.tapRow(Kind::closeAccount));
    // The alert goes up over time on the virtual clock, so the driver looks for it after settling.
    rig.host.settle();
    ASSERT_TRUE(rig.host.driver.exists("Close Account")) << rig.host.driver.dump();
    ASSERT_TRUE(rig.host.driver.tap("Cancel"));
    rig.host.settle();
    EXPECT_TRUE(rig.opened.empty());

    // The second round starts from the cancelled one, which also shows that cancelling leaves the
    // row usable.
    ASSERT_TRUE(rig.tapRow(Kind::closeAccount));
    rig.host.settle();
    ASSERT_TRUE(rig.host.driver.tap("Continue"));
    rig.host.settle();
    EXPECT_EQ(rig.opened, std::vector<std::string>{"SettingsCloseAccountViewController"});
}

TEST(SettingsViewController, RestoringReportsTheFirstVerdictInGroupOrder) {
    struct Case {
        const char* name;
        std::vector<IAPItem> items;
        std::optional<IAPItemRestorationResult> verdict;
        const char* message;
        bool restarts;
    };
    // Each case pairs the result stamped on the items with the alert the user reads. The messages
    // are looked up on screen word for word, so a change of wording has to be made here too. Only
    // the restored status asks for a new connection.
    const std::vector<Case> cases = {
        {"empty price list", {}, std::nullopt, "Vormelian is forming in-app subscriptions. Please try again later.", false},
        {"nothing found", {item("plus.1", "calls-plus")}, IAPItemRestorationResult{}, "No subscriptions to restore.", false},
        {"already active", {item("plus.1", "calls-plus")}, IAPItemRestorationResult{IAPRestorationStatus::alreadyPurchased, {}},
         "Your subscriptions are already active on this account.", false},
        {"failed without words", {item("intl.1", "calls-intl")}, IAPItemRestorationResult{IAPRestorationStatus::failed, {}},
         "We can't check your subscriptions now, please try later.", false},
        {"moved here", {item("noads.1", "call-subs-r")}, IAPItemRestorationResult{IAPRestorationStatus::restored, {}},
         "Vormelian has detected you have at least one active subscription associated with another Vormelian account. It has been "
         "transferred to this Vormelian account.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        rig.pushAlertEnabled = false;
        rig.items = c.items;
        rig.verdict = c.verdict;
        rig.show();
        // The price list callback has not been run at this point. The restore row is listed
        // without it, unlike the purchase rows.
        ASSERT_TRUE(rig.tapRow(Kind::restoreSubscriptions));
        rig.host.settle();
        EXPECT_TRUE(rig.host.driver.exists(c.message)) << rig.host.driver.dump();
        // Counts the entry instead of looking at the last one, since tracked events land in the
        // same list.
        EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), "restart"), c.restarts ? 1 : 0);
        // The ids passed to the check must match the items one for one; with an empty price list
        // the count stays 0.
        EXPECT_EQ(rig.checked.size(), c.items.size());
    }
}

TEST(SettingsViewController, TheHeaderShowsTheProfile) {
    SettingsRig rig;
    rig.pushAlertEnabled = false;
    rig.show();
    auto header = std::dynamic_pointer_cast<SettingsAboutMeCellHeader>(rig.screen->tableView()->headerView(0));
    ASSERT_TRUE(header) << rig.host.driver.dump();
    EXPECT_EQ(header->nameLabel->text(), "Ann Lee");
    EXPECT_EQ(header->phoneNumberLabel->text(), "(555) 000-1001");
    EXPECT_EQ(header->emailLabel->text(), "ann@example.com");
    // Compares references, so a different picture with the same pixels would fail.
    EXPECT_EQ(header->imgView->image(), rig.initials);
    EXPECT_EQ(rig.initialsAsked.back(), "Ann Lee");
    EXPECT_FALSE(header->burnNumberButton->isHidden());
    // The count of free new numbers stands beside the button, over none of its title.
    ASSERT_FALSE(header->badgeView->isHidden());
    const auto& card = *header->contentView();
    // Both frames are brought into the card's coordinates first; in their own coordinates the
    // overlap test would mean nothing.
    const auto badge = header->badgeView->convertRectTo(header->badgeView->bounds(), &card);
    const auto burn = header->burnNumberButton->convertRectTo(header->burnNumberButton->bounds(), &card);
    EXPECT_FALSE(badge.intersects(burn)) << "badge at x " << badge.x << ", button ends at x " << burn.maxX();
    EXPECT_LE(badge.maxX(), card.bounds().width);
    ASSERT_TRUE(rig.host.driver.tap("settings.header.burn"));
    EXPECT_EQ(rig.opened.back(), "SettingsBurnNumberViewController");

    // Without a profile only the change-number button goes, and its count with it.
    rig.vcard = nullptr;
    rig.host.rt.center.post(SettingsViewController::kVCardUpdatedNotification);
    // Checked on the header fetched at the start and without settling: the update has to reach the
    // existing view before post() returns.
    EXPECT_TRUE(header->burnNumberButton->isHidden());
    EXPECT_TRUE(header->badgeView->isHidden());
}

// A user who gave no name keeps the card's silhouette; the profile's names replace it.
TEST(SettingsViewController, TheHeaderKeepsTheSilhouetteUntilTheProfileNamesTheUser) {
    SettingsRig rig;
    rig.pushAlertEnabled = false;
    // An email with no names. The screen must not ask for initials here, because there is nothing
    // to draw them from.
    rig.vcard = profile({{"email-m", "ann@example.com"}});
    rig.show();
    auto header = std::dynamic_pointer_cast<SettingsAboutMeCellHeader>(rig.screen->tableView()->headerView(0));
    ASSERT_TRUE(header) << rig.host.driver.dump();
    ASSERT_TRUE(header->imgView->image());
    EXPECT_EQ(header->imgView->image()->name(), SettingsAboutMeCellHeader::kDefaultPictureName);
    EXPECT_TRUE(rig.initialsAsked.empty());
    qv::testing::screenPicture(*rig.window, "settings-header-without-name");

    rig.vcard = profile({{"fn", "Ann"}});
    rig.host.rt.center.post(SettingsViewController::kVCardUpdatedNotification);
    EXPECT_EQ(header->imgView->image(), rig.initials);
    // One entry in total: the first display asked for none and the profile update asked once. The
    // trailing space is the empty last name joined on by the rig.
    EXPECT_EQ(rig.initialsAsked, std::vector<std::string>{"Ann "});
}

TEST(SettingsCells, ReusedCellsForgetTheirLastRow) {
    ui::Bundle bundle;
    installSettingsNibs(bundle);
    auto subtitle = std::dynamic_pointer_cast<SettingsSubtitleTableCell>(bundle.nibNamed("SettingsSubtitleTableCell")->instantiate());
    ASSERT_TRUE(subtitle);
    subtitle->descriptionLabel->setText("Credits");
    subtitle->valueLabel->setText("3.00");
    // A size other than the normal one, so that the check after prepareForReuse can tell a
    // restored font from one that was never touched.
    UILabel::styleWith(*subtitle->valueLabel, 22);
    subtitle->setAccessoryType(ui::AccessoryType::None);
    // The margin constant is negative because it pulls the value in from the right edge. Changing
    // the accessory alone has to move it, without a layout pass.
    EXPECT_EQ(subtitle->rightMargin->constant(), -SettingsSubtitleTableCell::kRightMarginWithoutAccessory);
    subtitle->prepareForReuse();
    EXPECT_EQ(subtitle->descriptionLabel->text(), std::nullopt);
    EXPECT_EQ(subtitle->valueLabel->text(), std::nullopt);
    EXPECT_EQ(subtitle->valueLabel->font().pointSize, UIFont::fontFor(QVRNFontStyle(14)).pointSize);
    EXPECT_EQ(subtitle->accessoryType(), ui::AccessoryType::DisclosureIndicator);
    EXPECT_EQ(subtitle->rightMargin->constant(), -SettingsSubtitleTableCell::kRightMarginWithAccessory);

    auto switchCell = std::dynamic_pointer_cast<SettingsSwitchTableViewCell>(bundle.nibNamed("SettingsSwitchTableViewCell")->instantiate());
    ASSERT_TRUE(switchCell);
    int changes = 0;
    // Attached before the reuse and expected to be gone after it. A kept action would let a
    // recycled switch change the setting of the row it served before.
    switchCell->switchRight->addAction(ui::ControlEventValueChanged, [&changes](ui::Control&) { ++changes; });
    switchCell->switchRight->setEnabled(false);
    switchCell->prepareForReuse();
    EXPECT_TRUE(switchCell->switchRight->isEnabled());
    switchCell->switchRight->sendActions(ui::ControlEventValueChanged);
    EXPECT_EQ(changes, 0);

    auto toggle = std::dynamic_pointer_cast<LabelWithRightSwitchTableCell>(bundle.nibNamed("LabelWithRightSwitchTableCell")->instantiate());
    ASSERT_TRUE(toggle);
    std::vector<bool> states;
    toggle->switchToggleClosure = [&states](bool on) { states.push_back(on); };
    // Setting the switch from code must not report anything. The single entry in states comes from
    // the ValueChanged action sent next.
    toggle->cellSwitch->setOn(true);
    toggle->cellSwitch->sendActions(ui::ControlEventValueChanged);
    EXPECT_EQ(states, std::vector<bool>{true});
}

}  // namespace
}  // namespace qv
