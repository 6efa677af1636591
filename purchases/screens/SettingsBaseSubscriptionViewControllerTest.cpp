/*
 * Drives the ad-removal and unlimited-calls screens against a scripted coordinator and session,
 * and checks their rows, footers, item loads and purchase flow. A rig hands the screen lambdas
 * that either answer from plain fields or store the screen's completion for the test to fire
 * later. Side effects go into one ordered list of strings, so a test compares the sequence as well
 * as the content. The usual order is to set the rig's fields, show a screen, deliver its items,
 * act on it, fire the stored completion, settle the virtual clock and compare.
 */
#include "purchases/screens/SettingsBaseSubscriptionViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/ScreenSizes.h"
#include "platform/ui/testing/UITestHost.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// An item with `purchaseable` false stands for one already held, which is what turns the row's
// button from "Subscribe" into "Unsubscribe" in the cases below.
IAPItem subscription(const std::string& id, const std::string& group, const std::string& price, const std::string& term, bool purchaseable = true) {
    IAPItem item;
    item.productIdentifier = id;
    item.group = group;
    item.price = price;
    item.subscriptionTerm = term;
    item.purchaseable = purchaseable;
    item.type = IAPItemType::subscription;
    return item;
}

// A subscription screen in a navigation stack on the virtual clock, the purchase coordinator,
// the session and the dialogs played by the test.
struct SubscriptionRig {
    explicit SubscriptionRig(ui::DeviceDescription device = {}) : host(device) {}

    // The lambdas capture the rig itself, so it must stay at one address and outlive the screen.
    // Links not set here stay empty functions, and `groups` keeps its default names, which the
    // tests expect to be "call-subs-r" and "calls-intl".
    SettingsBaseSubscriptionViewController::Links links() {
        SettingsBaseSubscriptionViewController::Links l;
        l.isLogged = [this] { return logged; };
        // The token is a dummy: dropping it does not clear `loggedHandler`, so the rig can still
        // call the handler after the observation has ended.
        l.observeLogged = [this](std::function<void(bool)> handler) -> std::shared_ptr<void> {
            loggedHandler = std::move(handler);
            return std::make_shared<int>(0);
        };
        // Holds the answer back until `deliver`, so a test can look at the screen while a load is
        // pending. A second load before that replaces the first completion, while both groups stay
        // recorded.
        l.itemsInGroup = [this](const std::string& group, PurchaseHelper::ItemsCompletion done) {
            askedGroups.push_back(group);
            itemsDone = std::move(done);
        };
        l.canMakePayments = [this] { return paymentsAllowed; };
        l.purchaseItem = [this](const IAPItem& item, PurchaseCompletion done) {
            bought.push_back(item.productIdentifier);
            purchaseDone = std::move(done);
        };
        // Answers before returning, so what the screen does next is logged straight after the
        // "check" entry. Just the first identifier is logged, and an empty list would throw from
        // `at(0)`.
        l.checkForPurchaseItems = [this](const std::vector<std::string>& ids, std::function<void(bool)> done) {
            events.push_back("check " + ids.at(0));
            done(checkAnswers);
        };
        // Ignores the identifier: one status stands for whichever product was checked.
        l.restorationStatus = [this](const std::string&) { return restoration; };
        l.manageSubscriptions = [this] { events.push_back("manage"); };
        l.showContactSupport = [this](const std::optional<std::string>& message) {
            events.push_back("support: " + message.value_or("(default)"));
        };
        l.setPaidSubActive = [this] { events.push_back("paid sub active"); };
        // Calls back at once, as if the new login had already happened. The steps that wait for
        // the login therefore run inside this call, after "restart" is logged.
        l.restartAndShowHUDTillLogged = [this](std::function<void()> done) {
            events.push_back("restart");
            done();
        };
        l.analyticsEvent = [this](const std::string& event) { events.push_back(event); };
        l.changeDetailToTermsOfUse = [this] { events.push_back("terms of use"); };
        l.showCountriesList = [this] { events.push_back("countries"); };
        // The link is a weak pointer, so the rig's own `presentation` member is what keeps the
        // manager alive.
        l.presentation = presentation;
        return l;
    }

    // The exact screen type is returned so that tests can reach members such as `footer()`, while
    // the rig keeps a base pointer for the shared calls. That pointer is a strong reference, so
    // closing the window alone does not free the screen.
    template <typename Screen>
    std::shared_ptr<Screen> show() {
        auto made = std::make_shared<Screen>(host.rt.runtime, links());
        screen = made;
        window = host.show(std::make_shared<ui::NavigationController>(made));
        return made;
    }

    // Plays the coordinator's answer to the latest load. A failed assertion here leaves this
    // helper but not the calling test, which then goes on without items.
    void deliver(std::vector<IAPItem> items) {
        ASSERT_TRUE(itemsDone);
        // Moved out before the call because the completion may start another load, which stores a
        // new completion in the same field.
        auto done = std::move(itemsDone);
        done(std::move(items), std::nullopt, std::nullopt);
        host.settle();
    }

    // Null when the table has no cell at that place or the cell is of another type. The row exists
    // even for an empty item list, so this works after `deliver({})` too.
    std::shared_ptr<SettingsSubscriptionCell> cell() {
        return std::dynamic_pointer_cast<SettingsSubscriptionCell>(screen->tableView()->cellForRow({0, 0}));
    }

    // Declared first because `presentation` is built from its runtime. Members are destroyed in
    // reverse order, so the rig lets go of the screen before the manager, the window and the host.
    ui::testing::UITestHost host;
    std::shared_ptr<ui::Window> window;
    // The root controller is looked up when asked for, not now: the window is still null here and
    // is set by `show`.
    std::shared_ptr<VCPresentationManager> presentation =
        VCPresentationManager::initInternal({host.rt.runtime, [this] { return window ? window->rootViewController() : nullptr; }});
    // The defaults describe a logged-in user who may pay and has nothing restored; tests override
    // them before showing the screen.
    bool logged = true;
    bool paymentsAllowed = true;
    bool checkAnswers = true;
    IAPRestorationStatus restoration = IAPRestorationStatus::none;
    // One entry per load, so its size is the number of loads so far, the one made on showing
    // included.
    std::vector<std::string> askedGroups;
    std::vector<std::string> bought;
    std::vector<std::string> events;
    std::function<void(bool)> loggedHandler;
    PurchaseHelper::ItemsCompletion itemsDone;
    PurchaseCompletion purchaseDone;
    std::shared_ptr<SettingsBaseSubscriptionViewController> screen;
};

// The whole footer of the ad-removal screen. The unlimited-calls footer is this text followed by
// two line feeds and its own addition.
constexpr const char* kLegal =
    "• Payment will be charged to iTunes Account at confirmation of purchase.\n"
    "• Subscription automatically renews unless auto-renew is turned off at least 24-hours before the end of the current period.\n"
    "• Account will be charged for renewal within 24-hours prior to the end of the current period, and identify the cost of the renewal.\n"
    "• Subscriptions may be managed by the user and auto-renewal may be turned off by going to the user's Account Settings after purchase."
    "\n\nSee our Privacy Policy & Terms of Use for details.";

TEST(HighlightedAttributedString, HighlightsTheFirstOccurrenceOnly) {
    struct Case {
        std::string substring;
        std::string text;
        std::optional<std::string> described;  // none: no text comes back
    };
    // In "a and a" the match is at the very start, so no empty run comes before it, and the later
    // letters "a" keep the base font. An empty substring must give no text, although
    // `std::string::find` would report it at position 0.
    const std::vector<Case> cases = {
        {"$1.99", "for $1.99 a month", R"("for "{17.25/regular} "$1.99"{17.25/medium} " a month"{17.25/regular})"},
        {"a", "a and a", R"("a"{17.25/medium} " and a"{17.25/regular})"},
        {"$2.99", "for $1.99 a month", std::nullopt},
        {"", "for $1.99 a month", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.substring);
        // Style 14 shows up as 17.25/regular and style 20 as 17.25/medium, so the highlight
        // differs in weight and not in size.
        const auto result = highlightedAttributedString(c.substring, c.text, 14, 20);
        ASSERT_EQ(result.has_value(), c.described.has_value());
        if (result) {
            EXPECT_EQ(result->describe(), *c.described);
            EXPECT_EQ(result->string(), c.text);
        }
    }
}

TEST(SettingsSubscriptionScreens, TheStoreRowFollowsTheItemAndThePaymentsAllowed) {
    // `buttonTitle` and `buttonEnabled` are compared only when `buttonShown` is true; for the
    // cases without items their values have no effect.
    struct Case {
        const char* name;
        bool unlimited;
        std::vector<IAPItem> items;
        bool paymentsAllowed;
        std::string title;
        std::string description;
        bool buttonShown;
        std::string buttonTitle;
        bool buttonEnabled;
    };
    const std::string adsText = "This auto-renewable subscription hides all ads for $1.99 per month.";
    // Without items the description is the bare sentence with no price or full stop, and the
    // button is hidden. With a price but an empty term the description is empty, yet the button
    // stays. Disallowed payments disable the button without hiding it.
    const std::vector<Case> cases = {
        {"ad removal, no items", false, {}, true, "Remove Ads", "This auto-renewable subscription hides all ads", false, "", true},
        {"ad removal for sale", false, {subscription("noads.1", "call-subs-r", "$1.99", "per month")}, true, "Remove Ads", adsText, true,
         "Subscribe", true},
        {"ad removal, payments not allowed", false, {subscription("noads.1", "call-subs-r", "$1.99", "per month")}, false, "Remove Ads",
         adsText, true, "Subscribe", false},
        {"ad removal held", false, {subscription("noads.1", "call-subs-r", "$1.99", "per month", false)}, true, "Remove Ads", adsText, true,
         "Unsubscribe", true},
        {"ad removal without a term", false, {subscription("noads.1", "call-subs-r", "$1.99", "")}, true, "Remove Ads", "", true,
         "Subscribe", true},
        {"unlimited, no items", true, {}, true, "International Unlimited",
         "This auto-renewable subscription provides unlimited calls to select countries", false, "", true},
        {"unlimited for sale", true, {subscription("intl.1", "calls-intl", "$9.99", "per month")}, true, "International Unlimited",
         "This auto-renewable subscription provides unlimited calls to select countries for $9.99 per month.", true, "Subscribe", true},
        {"unlimited held", true, {subscription("intl.1", "calls-intl", "$9.99", "per month", false)}, true, "International Unlimited",
         "This auto-renewable subscription provides unlimited calls to select countries for $9.99 per month.", true, "Unsubscribe", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SubscriptionRig rig;
        rig.paymentsAllowed = c.paymentsAllowed;
        if (c.unlimited) {
            rig.show<SettingsUnlimitedCallsViewController>();
        } else {
            rig.show<SettingsNoAdsViewController>();
        }
        // Checked before any answer: showing the screen must ask once, for its own group.
        EXPECT_EQ(rig.askedGroups, std::vector<std::string>{c.unlimited ? "calls-intl" : "call-subs-r"});
        rig.deliver(c.items);
        auto cell = rig.cell();
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->titleLabel->text(), c.title);
        EXPECT_EQ(cell->descriptionLabel->text(), c.description);
        EXPECT_EQ(cell->subscribeButton->isHidden(), !c.buttonShown);
        if (c.buttonShown) {
            EXPECT_EQ(cell->subscribeButton->title(ui::ControlStateNormal).value_or(""), c.buttonTitle);
            EXPECT_EQ(cell->subscribeButton->isEnabled(), c.buttonEnabled);
        }
        qv::testing::screenPicture(*rig.window, std::string("subscription-") + c.name);
    }
}

TEST(SettingsSubscriptionScreens, ThePriceIsHighlightedInTheDescription) {
    SubscriptionRig rig;
    rig.show<SettingsNoAdsViewController>();
    // The price sits inside the sentence, so three runs are expected: regular text up to "$1.99",
    // the price in medium, then " per month." in regular again.
    rig.deliver({subscription("noads.1", "call-subs-r", "$1.99", "per month")});
    const auto& text = rig.cell()->descriptionLabel->attributedText();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->describe(),
              R"("This auto-renewable subscription hides all ads for "{17.25/regular} "$1.99"{17.25/medium} " per month."{17.25/regular})");
    // The whole row as it is drawn: the logo, the title, the description with its price, the button.
    EXPECT_EQ(rig.host.driver.dump(*rig.cell()),
              "SettingsSubscriptionCell frame=(0,0,390,164) row=0.0\n"
              "  View frame=(0,0,390,164)\n"
              "    ImageView tint=colorQvrnBlue image=ic_noads_on(template)\n"
              "    Label text=\"Remove Ads\" font=17.25/medium color=colorQvrnDarkBlack\n"
              "    Label text=\"This auto-renewable subscription hides all ads for $1.99 per month.\" font=17.25/regular "
              "color=colorQvrnBlack runs=\"This auto-renewable subscription hides all ads for \"{17.25/regular} \"$1.99\"{17.25/medium} "
              "\" per month.\"{17.25/regular} lines=0\n"
              "    Button#purchase.subscribe bg=clear tint=colorQvrnBlue title=\"Subscribe\" font=15/regular titleColor=colorQvrnBlue "
              "background=ic_rounded_box_r6(template) insets=(8,16,8,16)\n");
}

TEST(SettingsSubscriptionScreens, TheFootersCarryTheTermsAndTheirLinks) {
    for (bool unlimited : {false, true}) {
        SCOPED_TRACE(unlimited ? "unlimited" : "ad removal");
        SubscriptionRig rig;
        std::shared_ptr<SettingsPurchaseDescriptionFooter> footer;
        if (unlimited) {
            footer = rig.show<SettingsUnlimitedCallsViewController>()->footer();
        } else {
            footer = rig.show<SettingsNoAdsViewController>()->footer();
        }
        rig.deliver({subscription("x.1", "g", "$1", "per month")});
        // The footer may not exist yet right after showing, so it is fetched again once the items
        // are in. The static casts hold because `unlimited` also chose the type of screen shown.
        if (!footer) {
            footer = unlimited ? std::static_pointer_cast<SettingsUnlimitedCallsViewController>(rig.screen)->footer()
                               : std::static_pointer_cast<SettingsNoAdsViewController>(rig.screen)->footer();
        }
        ASSERT_TRUE(footer);
        EXPECT_EQ(footer->descriptionTextView->text(),
                  std::string(kLegal) + (unlimited ? "\n\nPlease consult the countries list below. Does not include SMS." : ""));
        // Filled again on every reload, never stacked.
        rig.screen->tableView()->reloadData();
        rig.host.settle();
        // This is the second fill at least. If a refill added links instead of replacing them,
        // there would be more than two.
        ASSERT_EQ(footer->descriptionTextView->actions().size(), 2U);
        // The handlers run in the order the links were set, account settings before policies,
        // which gives "manage" and then "terms of use".
        for (const auto& link : footer->descriptionTextView->actions()) link.handler();
        std::vector<std::string> expected{"manage", "terms of use"};
        if (unlimited) {
            // The countries button is a control of its own and not a link in the text, so it is
            // tapped through the driver and adds a third event.
            ASSERT_TRUE(rig.host.driver.tap("purchase.footer.countries")) << rig.host.driver.lastError();
            expected.push_back("countries");
        }
        EXPECT_EQ(rig.events, expected);
    }
}

// The terms and the countries button below the offer run past the foot of a small phone: they
// scroll into view inside the list, never drawn below the window.
TEST(SettingsSubscriptionScreens, WhatRunsPastTheFootOfASmallPhoneScrollsIntoView) {
    // The same content is checked on a small phone and on a pad, before and after scrolling.
    for (const auto& size : {ui::testing::screenSize("320x568"), ui::testing::screenSize("pad")}) {
        SCOPED_TRACE(size.name);
        SubscriptionRig rig(size.device);
        rig.show<SettingsUnlimitedCallsViewController>();
        rig.deliver({subscription("x.1", "calls-intl", "$14.99", "/month")});
        // The layout check fails the test on any fault in the picture.
        qv::testing::lookAtScreen(*rig.window, "subscription-unlimited-" + size.name);
        ASSERT_TRUE(rig.host.driver.scroll("subscription.table", ui::Driver::Direction::Down, 1000)) << rig.host.driver.lastError();
        rig.host.settle();
        // Being found is not enough: the button must be reachable by touch once the list has been
        // scrolled down.
        EXPECT_TRUE(rig.host.driver.canTouch(rig.host.driver.find("purchase.footer.countries"))) << rig.host.driver.lastError();
        qv::testing::lookAtScreen(*rig.window, "subscription-unlimited-scrolled-" + size.name);
    }
}

TEST(SettingsSubscriptionScreens, BuyingFollowsTheOutcomeAndTheServicesRecheck) {
    struct Case {
        const char* name;
        bool logged;
        std::optional<IAPPurchaseResult> result;  // none: no purchase starts
        IAPRestorationStatus restoration;
        std::optional<std::string> serviceMessage;
        std::vector<std::string> events;
        int loads;  // item loads after the first
    };
    // A success marks the subscription active, restarts the session and then rechecks the item; a
    // restored status adds an analytics event and a second restart. A failure goes straight to the
    // recheck, and the error dialog follows unless the status is restored, which is why the
    // message "ignored" appears in no event. Both outcomes load the items once more, while a
    // cancelled purchase does nothing.
    const std::vector<Case> cases = {
        {"offline", false, std::nullopt, IAPRestorationStatus::none, std::nullopt, {}, 0},
        {"bought", true, IAPPurchaseResult::succeeded, IAPRestorationStatus::none, std::nullopt, {"paid sub active", "restart", "check noads.1"}, 1},
        {"bought and restored", true, IAPPurchaseResult::succeeded, IAPRestorationStatus::restored, std::nullopt,
         {"paid sub active", "restart", "check noads.1", "iap_restored_after_success", "restart"}, 1},
        {"failed", true, IAPPurchaseResult::failed, IAPRestorationStatus::none, "Card declined", {"check noads.1", "support: Card declined"}, 1},
        {"failed without words", true, IAPPurchaseResult::failed, IAPRestorationStatus::failed, std::nullopt,
         {"check noads.1", "support: (default)"}, 1},
        {"failed but restored", true, IAPPurchaseResult::failed, IAPRestorationStatus::restored, "ignored",
         {"check noads.1", "iap_restored_after_failure", "restart"}, 1},
        {"cancelled", true, IAPPurchaseResult::cancelled, IAPRestorationStatus::none, std::nullopt, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SubscriptionRig rig;
        rig.logged = c.logged;
        rig.restoration = c.restoration;
        rig.show<SettingsNoAdsViewController>();
        rig.deliver({subscription("noads.1", "call-subs-r", "$1.99", "per month")});
        ASSERT_TRUE(rig.host.driver.tap("purchase.subscribe")) << rig.host.driver.lastError();
        rig.host.settle();
        // Logged out, the tap must put something on screen in place of a purchase. No completion
        // was stored, so the rest of the loop body cannot run.
        if (!c.result) {
            EXPECT_TRUE(rig.bought.empty());
            EXPECT_TRUE(rig.presentation->presenting());
            continue;
        }
        EXPECT_EQ(rig.bought, std::vector<std::string>{"noads.1"});
        ASSERT_TRUE(rig.purchaseDone);
        rig.purchaseDone(*c.result, std::nullopt, c.serviceMessage);
        rig.host.settle();
        EXPECT_EQ(rig.events, c.events);
        // The 1 is the load made on showing the screen. For "bought" the total is 2, for
        // "cancelled" it stays 1.
        EXPECT_EQ(rig.askedGroups.size(), 1U + c.loads);
    }
}

// The number of loads goes 1, 1, 2, 2: a logout report asks for nothing, a login with an empty
// list asks again, and a login with an item in the list does not.
TEST(SettingsSubscriptionScreens, ALoginReportReloadsOnlyAnEmptyList) {
    SubscriptionRig rig;
    rig.show<SettingsNoAdsViewController>();
    rig.deliver({});
    ASSERT_TRUE(rig.loggedHandler);
    rig.loggedHandler(false);
    EXPECT_EQ(rig.askedGroups.size(), 1U);
    rig.loggedHandler(true);
    EXPECT_EQ(rig.askedGroups.size(), 2U);
    rig.deliver({subscription("noads.1", "call-subs-r", "$1.99", "per month")});
    rig.loggedHandler(true);
    EXPECT_EQ(rig.askedGroups.size(), 2U);
    EXPECT_EQ(rig.screen->items().size(), 1U);
}

TEST(SettingsSubscriptionScreens, AProfileUpdateRedrawsTheRow) {
    SubscriptionRig rig;
    rig.show<SettingsNoAdsViewController>();
    rig.deliver({subscription("noads.1", "call-subs-r", "$1.99", "per month")});
    ASSERT_EQ(rig.cell()->subscribeButton->title(ui::ControlStateNormal).value_or(""), "Subscribe");
    // The item is now held; the list the screen keeps is what the coordinator refreshed.
    rig.screen->setItems({subscription("noads.1", "call-subs-r", "$1.99", "per month", false)});
    // The names are written out rather than taken from the screen's constants, so changing a
    // constant's value fails here.
    for (const char* name : {"vcard updated", "new-purc-notif", "ChangeToHidden", "ChangeToNormal"}) {
        SCOPED_TRACE(name);
        // Plants a wrong title before each post. Without it, the "Unsubscribe" left by the
        // previous round would pass even if this notification redrew nothing.
        rig.cell()->subscribeButton->setTitle("stale", ui::ControlStateNormal);
        rig.host.rt.center.post(name);
        rig.host.settle();
        EXPECT_EQ(rig.cell()->subscribeButton->title(ui::ControlStateNormal).value_or(""), "Unsubscribe");
    }
}

TEST(SettingsSubscriptionScreens, AnAnswerAfterTheScreenWentChangesNothing) {
    for (auto result : {IAPPurchaseResult::succeeded, IAPPurchaseResult::failed}) {
        SubscriptionRig rig;
        rig.show<SettingsNoAdsViewController>();
        rig.deliver({subscription("noads.1", "call-subs-r", "$1.99", "per month")});
        ASSERT_TRUE(rig.host.driver.tap("purchase.subscribe"));
        // Taken out of the rig so the answer can be fired after the screen is gone, as a slow
        // purchase would do.
        auto late = std::move(rig.purchaseDone);
        std::weak_ptr<SettingsBaseSubscriptionViewController> weak = rig.screen;
        // Replacing the root drops the navigation stack's hold on the screen, and the reset below
        // drops the rig's. Both are needed before it can be freed.
        rig.window->setRootViewController(std::make_shared<ui::ViewController>());
        rig.screen.reset();
        rig.host.settle();
        // `late` is still alive here, so this also proves that the purchase completion does not
        // own the screen.
        ASSERT_TRUE(weak.expired());
        ASSERT_TRUE(late);
        late(result, std::nullopt, std::nullopt);
        // Even a successful purchase must leave no trace now: no active mark, no restart, no
        // recheck and no further load.
        EXPECT_TRUE(rig.events.empty());
        EXPECT_EQ(rig.askedGroups.size(), 1U);
    }
}

}  // namespace
}  // namespace qv
