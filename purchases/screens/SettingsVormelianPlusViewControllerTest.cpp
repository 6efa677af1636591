/*
 * Drives the paid plan's screen and its learn-more page through a storyboard and a navigation
 * stack, and checks rows, button, purchases and events. PlanRig plays the outside world: the
 * profile says whether the plan is held, the delivered items say what the button shows, and
 * vectors record what the screens ask for. The screen's request for items parks its completion in
 * the rig until deliver() runs it. A test therefore sets the profile and flags first, then calls
 * show(), then deliver(), and lets the host settle before checking.
 */
#include "purchases/screens/SettingsVormelianPlusViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/testing/UITestHost.h"
#include "purchases/screens/SettingsVormelianPlusLearnMoreViewController.h"
#include "session/XmppVCardInfo.h"
#include "session/ZRStanza.h"
#include "settings/screens/SettingsCells.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// A profile whose subscription list holds `entries` as (group, purchasable).
std::shared_ptr<const XmppVCardInfo> profileWith(const std::vector<std::pair<std::string, bool>>& entries) {
    // Builds the nested stanza that the profile is parsed from: "sip-vCard" around "subs" around
    // one "sub" per entry. For example {{"calls-plus", false}} gives a single sub with id "1", g
    // "calls-plus" and sp "false", which the plan screen takes as held because the entry exists
    // and can't be bought.
    auto stanza = ZRStanza::initWithName("sip-vCard");
    auto subs = ZRStanza::initWithName("subs");
    int id = 0;
    for (const auto& [group, purchasable] : entries) {
        auto sub = ZRStanza::initWithName("sub");
        ZRStanza::Attributes attributes;
        // Ids count up from 1 in list order, so two entries of the same group still differ.
        attributes.set("id", std::to_string(++id));
        attributes.set("g", group);
        attributes.set("sp", purchasable ? "true" : "false");
        sub->setAttributes(std::move(attributes));
        subs->addChild(sub);
    }
    stanza->addChild(subs);
    return XmppVCardInfo::initWithStanza(stanza);
}

// The defaults describe an item bought on neither store. Price and term are kept apart because the
// screen joins them without a space: "$9.99" and "/month" show as "$9.99/month", while an empty
// term leaves no price text at all.
IAPItem planItem(const std::string& price, const std::string& term, bool onIOS = false, bool onAndroid = false) {
    IAPItem item;
    item.productIdentifier = "plus.1";
    item.group = "calls-plus";
    item.price = price;
    item.subscriptionTerm = term;
    item.type = IAPItemType::subscription;
    item.purchasedOnIOS = onIOS;
    item.purchasedOnAndroid = onAndroid;
    return item;
}

// The paid-plan screen made from a "Settings" storyboard with its two segues, in a navigation
// stack on the virtual clock; the coordinator, profile and flow manager are played by the test.
struct PlanRig {
    PlanRig() {
        // The scene factories capture this rig and run later, when a screen is instantiated or a
        // segue is followed, so the rig has to stay where it was built while they can still run.
        auto storyboard = std::make_shared<ui::StoryboardDescription>();
        storyboard->name = "Settings";
        storyboard->initialIdentifier = SettingsVormelianPlusViewController::kStoryboardIdentifier;
        // links() runs anew for each instantiation. A second plan screen gets its own Links, but
        // it records into the same vectors and shares the same parked completion.
        storyboard->scenes[SettingsVormelianPlusViewController::kStoryboardIdentifier] = [this] {
            return std::make_shared<SettingsVormelianPlusViewController>(host.rt.runtime, links());
        };
        storyboard->scenes["SettingsVormelianPlusLearnMoreViewController"] = [this] {
            SettingsVormelianPlusLearnMoreViewController::Links l;
            // Reads the rig's current profile at the time of the call, as the plan screen's link
            // does, so one setProfile() changes what both screens see.
            l.profile = [this] { return profile; };
            l.openManageSubscriptionsPage = [this] { events.push_back("manage page"); };
            l.changeDetailToTermsOfUse = [this] { events.push_back("terms of use"); };
            return std::make_shared<SettingsVormelianPlusLearnMoreViewController>(host.rt.runtime, l);
        };
        storyboard->scenes["SettingsCallForwardingViewController"] = [] {
            auto screen = std::make_shared<ui::ViewController>();
            screen->setTitle("Call Forwarding");
            return screen;
        };
        // The segue identifiers repeat the values of kLearnMoreSegue and kCallForwardingSegue, and
        // the destinations repeat the scene keys registered above. A change to one of these
        // strings has to be made in both places.
        storyboard->segues = {
            {"seg_LearnMore", SettingsVormelianPlusViewController::kStoryboardIdentifier, "SettingsVormelianPlusLearnMoreViewController",
             ui::StoryboardDescription::Segue::Kind::Show, std::nullopt, true},
            {"seg_CallForwarding", SettingsVormelianPlusViewController::kStoryboardIdentifier, "SettingsCallForwardingViewController",
             ui::StoryboardDescription::Segue::Kind::Show, std::nullopt, true},
        };
        description = storyboard;
    }

    SettingsBaseSubscriptionViewController::Links links() {
        SettingsBaseSubscriptionViewController::Links l;
        l.isLogged = [] { return true; };
        // Parks the completion instead of answering, which lets a test look at the request before
        // any item arrives. A later request replaces the parked one.
        l.itemsInGroup = [this](const std::string& group, PurchaseHelper::ItemsCompletion done) {
            askedGroups.push_back(group);
            itemsDone = std::move(done);
        };
        l.canMakePayments = [this] { return paymentsAllowed; };
        // Records the product and drops the completion, so a purchase started here is never
        // reported back as finished or failed.
        l.purchaseItem = [this](const IAPItem& item, PurchaseCompletion) { bought.push_back(item.productIdentifier); };
        // Flattens an event to one comparable line: its name, then " key=value" for each entry in
        // the map's own order. A value that isn't text shows as "?".
        l.analyticsEventWithInfo = [this](const std::string& event, const platform::Value::Map& info) {
            std::string line = event;
            for (const auto& [key, value] : info) line += " " + key + "=" + (value.asText() ? *value.asText() : std::string("?"));
            events.push_back(line);
        };
        l.profile = [this] { return profile; };
        // Getter and setter work on the same flag, so a test can see whether the screen has
        // cleared it.
        l.postponePermissionsRequest = [this] { return postponed; };
        l.setPostponePermissionsRequest = [this](bool value) { postponed = value; };
        l.requestStartupPermissions = [this] { events.push_back("permissions"); };
        l.presentation = presentation;
        return l;
    }

    void show() {
        // The storyboard hands back a base controller; the cast yields null if the scene made some
        // other class.
        screen = std::dynamic_pointer_cast<SettingsVormelianPlusViewController>(
            ui::Storyboard(description).instantiateViewController(SettingsVormelianPlusViewController::kStoryboardIdentifier));
        navigation = std::make_shared<ui::NavigationController>(screen);
        window = host.show(navigation);
    }

    void deliver(std::vector<IAPItem> items) {
        // A fatal assertion leaves this helper only. The calling test carries on and fails at its
        // own checks.
        ASSERT_TRUE(itemsDone);
        // Moved out before the call, so a request made while the completion runs can park a new
        // one without overwriting the one being executed.
        auto done = std::move(itemsDone);
        done(std::move(items), std::nullopt, std::nullopt);
        host.settle();
    }

    void setProfile(std::shared_ptr<const XmppVCardInfo> next) {
        // The new profile has to be in place before the notification goes out, because observers
        // read it back through the profile link.
        profile = std::move(next);
        host.rt.center.post("vcard updated");
        host.settle();
    }

    // Null when the first row is missing or is of another cell class, so callers assert on it
    // before use.
    std::shared_ptr<SettingsQvrnPlusSubscriptionCell> planCell() {
        return std::dynamic_pointer_cast<SettingsQvrnPlusSubscriptionCell>(screen->tableView()->cellForRow({0, 0}));
    }
    std::string rowTitle(std::size_t section) {
        auto cell = std::dynamic_pointer_cast<SettingsLabelOnlyCell>(screen->tableView()->cellForRow({section, 0}));
        // "(none)" tells a missing or different cell apart from a label cell whose title is empty.
        return cell ? cell->titleLabel->text().value_or("") : std::string("(none)");
    }

    // Declared first so that it exists when the initializer of `presentation` reads its runtime,
    // and so that it is the last member destroyed.
    ui::testing::UITestHost host;
    std::shared_ptr<ui::StoryboardDescription> description;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<VCPresentationManager> presentation =
        VCPresentationManager::initInternal({host.rt.runtime, [this] { return window ? window->rootViewController() : nullptr; }});
    std::shared_ptr<const XmppVCardInfo> profile;
    bool paymentsAllowed = true;
    bool postponed = false;
    std::vector<std::string> askedGroups;
    std::vector<std::string> bought;
    std::vector<std::string> events;
    PurchaseHelper::ItemsCompletion itemsDone;
    std::shared_ptr<SettingsVormelianPlusViewController> screen;
};

// The two lists differ only in the mark before each line, a bullet while the plan is for sale and
// a tick once it is held.
constexpr const char* kFeatures = "• Non-expiring phone number\n• Call forwarding\n• Voicemail transcriptions\n• HD voicemail audio and more";
constexpr const char* kHeldFeatures = "✓ Non-expiring phone number\n✓ Call forwarding\n✓ Voicemail transcriptions\n✓ HD voicemail audio and more";

// Runs a table of profile and item combinations, each with a rig of its own, and compares the
// whole table view: plan row, button, section count, row titles and footers.
TEST(SettingsVormelianPlusViewController, ThePlanRowFollowsThePlansState) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> entries;  // the profile's subscriptions
        std::vector<IAPItem> items;
        bool paymentsAllowed;
        bool subtitle;
        std::string features;
        std::optional<std::string> button;  // none: hidden
        bool enabled;
        std::size_t sections;
        std::vector<std::string> rows;
    };
    // The profile alone decides the section count, 2 for sale and 3 held. The button needs the
    // item too: for sale it shows price and term, held it shows "Manage" if the item was bought on
    // either store, and otherwise it is hidden. The first held case puts a purchasable
    // "calls-intl" entry ahead of the plan's, so reading the first entry of the list instead of
    // the first of the group would fail.
    const std::vector<Case> cases = {
        {"no items", {{"calls-plus", true}}, {}, true, false, kFeatures, std::nullopt, true, 2, {"Learn More"}},
        {"for sale", {{"calls-plus", true}}, {planItem("$9.99", "/month")}, true, false, kFeatures, "$9.99/month", true, 2, {"Learn More"}},
        {"for sale, payments not allowed", {{"calls-plus", true}}, {planItem("$9.99", "/month")}, false, false, kFeatures, "$9.99/month",
         false, 2, {"Learn More"}},
        {"for sale without a term", {{"calls-plus", true}}, {planItem("$9.99", "")}, true, false, kFeatures, std::nullopt, true, 2,
         {"Learn More"}},
        {"held, bought here", {{"calls-intl", true}, {"calls-plus", false}}, {planItem("$9.99", "/month", true)}, true, true, kHeldFeatures,
         "Manage", true, 3, {"Call Forwarding Settings", "Learn More"}},
        {"held, bought on the other store", {{"calls-plus", false}}, {planItem("$9.99", "/month", false, true)}, true, true, kHeldFeatures,
         "Manage", true, 3, {"Call Forwarding Settings", "Learn More"}},
        {"held, bought on neither", {{"calls-plus", false}}, {planItem("$9.99", "/month")}, true, true, kHeldFeatures, std::nullopt, true,
         3, {"Call Forwarding Settings", "Learn More"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlanRig rig;
        rig.paymentsAllowed = c.paymentsAllowed;
        rig.profile = profileWith(c.entries);
        rig.show();
        // Comparing the whole list also catches a repeated request or one for another group.
        EXPECT_EQ(rig.askedGroups, std::vector<std::string>{"calls-plus"});
        rig.deliver(c.items);
        auto cell = rig.planCell();
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->titleLabel->text(), "Vormelian Plus");
        EXPECT_EQ(cell->descriptionSubtitleLabel->isHidden(), !c.subtitle);
        if (c.subtitle) {
            EXPECT_EQ(cell->descriptionSubtitleLabel->text(), "You're receiving");
        }
        EXPECT_EQ(cell->descriptionLabel->text(), c.features);
        // An empty `button` means hidden, and then neither title nor `enabled` is checked; the
        // `enabled` value in those cases has no effect.
        EXPECT_EQ(cell->subscribeButton->isHidden(), !c.button);
        if (c.button) {
            EXPECT_EQ(cell->subscribeButton->title(ui::ControlStateNormal).value_or(""), *c.button);
            EXPECT_EQ(cell->subscribeButton->isEnabled(), c.enabled);
        }
        // Fatal, because the loops below index sections by the expected count.
        ASSERT_EQ(rig.screen->tableView()->numberOfSections(), c.sections);
        // Section 0 is the plan row, so rows[i] belongs to section i + 1: with the plan held,
        // rows[0] is in section 1 and rows[1] in section 2.
        for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(rig.rowTitle(i + 1), c.rows[i]);
        // The terms stand under the last section only.
        for (std::size_t section = 0; section < c.sections; ++section) {
            // With three sections a footer is expected at index 2, since 2 + 1 == 3, and null at 0
            // and 1.
            EXPECT_EQ(rig.screen->viewForFooter(*rig.screen->tableView(), section) != nullptr, section + 1 == c.sections) << section;
        }
        qv::testing::screenPicture(*rig.window, std::string("plan-") + c.name);
    }
}

TEST(SettingsVormelianPlusViewController, ForwardingSettingsAreOpenedOnceInTheStack) {
    PlanRig rig;
    // The plan must be held, or the call forwarding row isn't in the table.
    rig.profile = profileWith({{"calls-plus", false}});
    rig.show();
    rig.deliver({planItem("$9.99", "/month", true)});
    ASSERT_TRUE(rig.host.driver.tap("Call Forwarding Settings")) << rig.host.driver.lastError();
    rig.host.settle();
    ASSERT_EQ(rig.navigation->viewControllers().size(), 2U);
    auto forwarding = rig.navigation->topViewController();
    EXPECT_EQ(forwarding->title(), "Call Forwarding");
    // A plan screen above the forwarding screen: the same row goes back to it.
    auto above = std::dynamic_pointer_cast<SettingsVormelianPlusViewController>(
        ui::Storyboard(rig.description).instantiateViewController(SettingsVormelianPlusViewController::kStoryboardIdentifier));
    rig.navigation->pushViewController(above, false);
    rig.host.settle();
    ASSERT_EQ(rig.navigation->viewControllers().size(), 3U);
    // The plan is held for this second screen too, so section 1 is its forwarding row.
    above->didSelectRow(*above->tableView(), {1, 0});
    rig.host.settle();
    // Going back drops the upper plan screen and leaves two controllers. Pushing a new forwarding
    // screen would have made four, and the pointer comparison below would fail as well.
    EXPECT_EQ(rig.navigation->viewControllers().size(), 2U);
    EXPECT_EQ(rig.navigation->topViewController(), forwarding);
}

TEST(SettingsVormelianPlusViewController, TheLearnMorePageOffersThePlanUntilItIsHeld) {
    PlanRig rig;
    rig.profile = profileWith({{"calls-plus", true}});
    rig.show();
    rig.deliver({planItem("$9.99", "/month")});
    ASSERT_TRUE(rig.host.driver.tap("Learn More")) << rig.host.driver.lastError();
    rig.host.settle();
    auto page = std::dynamic_pointer_cast<SettingsVormelianPlusLearnMoreViewController>(rig.navigation->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "Vormelian Plus");
    // The page gets its price text from the plan screen's delivered item, so deliver() has to come
    // before the tap.
    EXPECT_EQ(page->itemToBuyDescription(), std::optional<std::string>("$9.99/month"));
    ASSERT_TRUE(page->buyButton()->superview());
    EXPECT_EQ(page->buyButton()->title(ui::ControlStateNormal).value_or(""), "Subscribe for $9.99/month");
    std::vector<std::shared_ptr<ui::View>> forSale{page->whySubscribeView(), page->separatorView(), page->manageSubscriptionsView(),
                                                   page->privacyAndTermsView()};
    EXPECT_EQ(page->stackView()->arrangedSubviews(), forSale);
    qv::testing::screenPicture(*rig.window, "plan-learn-more");

    // The terms' two links and the management button.
    ASSERT_EQ(page->descriptionView()->actions().size(), 2U);
    // The handlers run in order and log "manage page" and then "terms of use"; the button tapped
    // next adds the second "manage page".
    for (const auto& link : page->descriptionView()->actions()) link.handler();
    ASSERT_TRUE(rig.host.driver.tap("learnmore.settings")) << rig.host.driver.lastError();
    EXPECT_EQ(rig.events, (std::vector<std::string>{"manage page", "terms of use", "manage page"}));

    // Bought meanwhile: the button goes and management comes first.
    rig.setProfile(profileWith({{"calls-plus", false}}));
    EXPECT_FALSE(page->buyButton()->superview());
    // The same four views, with the reasons to subscribe and the management part changing places
    // around the separator.
    std::vector<std::shared_ptr<ui::View>> held{page->manageSubscriptionsView(), page->separatorView(), page->whySubscribeView(),
                                                page->privacyAndTermsView()};
    EXPECT_EQ(page->stackView()->arrangedSubviews(), held);
    qv::testing::screenPicture(*rig.window, "plan-learn-more-held");
}

TEST(SettingsVormelianPlusViewController, TheLearnMorePagesBuyButtonBuysThePlanOnceBack) {
    PlanRig rig;
    rig.profile = profileWith({{"calls-plus", true}});
    rig.show();
    rig.deliver({planItem("$9.99", "/month")});
    ASSERT_TRUE(rig.host.driver.tap("Learn More"));
    rig.host.settle();
    // This tap takes the page off the stack, and the purchase starts when the plan screen appears
    // again.
    ASSERT_TRUE(rig.host.driver.tap("learnmore.buy")) << rig.host.driver.lastError();
    rig.host.settle();
    EXPECT_EQ(rig.navigation->topViewController(), rig.screen);
    EXPECT_EQ(rig.bought, std::vector<std::string>{"plus.1"});
    // The request must be cleared once it is used, or the next appearance would buy a second time.
    EXPECT_FALSE(rig.screen->purchaseRequested());
    // Appearing again starts nothing more.
    rig.screen->viewDidAppear(false);
    EXPECT_EQ(rig.bought.size(), 1U);
}

TEST(SettingsVormelianPlusViewController, FromTheRegistrationOfferItCountsTheIntentAndReleasesThePermissionsWhenGone) {
    for (bool postponed : {false, true}) {
        SCOPED_TRACE(postponed ? "postponed" : "not postponed");
        PlanRig rig;
        // Set before show(), so the screen finds the flag as the registration offer would leave
        // it.
        rig.postponed = postponed;
        rig.profile = profileWith({{"calls-plus", true}});
        rig.show();
        rig.deliver({planItem("$9.99", "/month")});
        ASSERT_TRUE(rig.host.driver.tap("purchase.subscribe")) << rig.host.driver.lastError();
        EXPECT_EQ(rig.bought, std::vector<std::string>{"plus.1"});
        // The format comes from the analytics link above. The purchase itself happens in both
        // runs, but the intent is counted only in the postponed one.
        const std::vector<std::string> intent{"purchase_intent Custom Parameter=Registration Upsell reason=Vormelian Plus"};
        EXPECT_EQ(rig.events, postponed ? intent : std::vector<std::string>{});
        // Emptied so that the checks below see nothing but what the screen's destruction adds.
        rig.events.clear();

        // Watches the screen without owning it, so expired() proves that it was destroyed.
        std::weak_ptr<SettingsVormelianPlusViewController> weak = rig.screen;
        // The screen is held by the navigation stack, which the window and the rig both own, and
        // by the rig directly. All of these have to let go before its destructor can run.
        rig.window->setRootViewController(std::make_shared<ui::ViewController>());
        rig.navigation.reset();
        rig.screen.reset();
        ASSERT_TRUE(weak.expired());
        EXPECT_TRUE(rig.events.empty());  // on the next turn of the main queue
        rig.host.settle();
        EXPECT_EQ(rig.events, postponed ? std::vector<std::string>{"permissions"} : std::vector<std::string>{});
        // In the postponed run the screen has cleared the flag; in the other it was false from the
        // start.
        EXPECT_FALSE(rig.postponed);
    }
}

}  // namespace
}  // namespace qv
