/*
 * Tests how screens are put up in a window, swiped or closed away, and which of them holds the ad
 * banner. The presentation tests send controllers through a small queue that styles them by their
 * flags, presents them from the key window's root and passes a finished swipe back to the screen.
 * The banner tests replace the process-wide banner manager and profile source with a log and a
 * settable profile, then compare the logged moves. Both fixtures install process-wide objects when
 * built and clear them when destroyed. Transitions are run to their end with settle() before their
 * results are checked.
 */
#include <gtest/gtest.h>

#include "foundation/views/DetailViewController.h"
#include "foundation/views/DismissibleNavController.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "foundation/views/PresentationFlags.h"
#include "foundation/views/SignedInProfile.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/ZRStanza.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

// The least of a presentation queue: presents from the key window's root with the flags' style
// and, as the delegate of swipe-dismissible screens, tells them when they were swiped away.
class DirectQueue : public ModalPresentationQueue,
                    public ui::PresentationController::Delegate,
                    public std::enable_shared_from_this<DirectQueue> {
public:
    // The queue must be owned by a shared_ptr: weak_from_this() yields an empty pointer otherwise,
    // and the presentation would have no delegate to report a swipe to.
    explicit DirectQueue(ui::Application& app) : app_(app) {}

    bool showAgnosticModalViewController(const std::shared_ptr<ui::ViewController>& controller, int priority) override {
        ++shown;
        // The style goes on before present(), which starts the presentation with whatever the
        // controller carries by then.
        applyAgnosticPresentationStyle(*controller, weak_from_this());
        // Priority 2 is presented without animation, any other with it: the tests pass 1, so 1 !=
        // 2 gives an animated presentation that needs settle().
        app_.keyWindow()->rootViewController()->present(controller, priority != 2);
        return true;
    }
    bool showAgnosticModalSheetViewController(const std::shared_ptr<ui::ViewController>& controller) override {
        ++shown;
        controller->setModalPresentationStyle(ui::ModalPresentationStyle::PageSheet);
        // The flags are not consulted on this path: the sheet style, the delegate and the two
        // detents are set whatever the controller is.
        controller->presentationController().setDelegate(weak_from_this());
        controller->presentationController().detents = {ui::PresentationController::Detent::Medium,
                                                        ui::PresentationController::Detent::Large};
        controller->presentationController().prefersScrollingExpandsWhenScrolledToEdge = false;
        app_.keyWindow()->rootViewController()->present(controller, true);
        return true;
    }
    void dismissPresentedViewController(const std::shared_ptr<ui::ViewController>& controller,
                                        std::function<void()> completion) override {
        ++dismissals;
        // The completion travels with the dismissal instead of being called here, so what it does
        // happens after the screen has gone, while the counter has already risen.
        controller->dismiss(true, std::move(completion));
    }
    bool showAlertWithTitle(const std::string&, const std::string&, std::function<void()>) override { return false; }
    void notifyAboutDismissal(const std::shared_ptr<ui::ViewController>&) override {}
    void presentationControllerDidDismiss(ui::PresentationController& presentation) override {
        // This closes the loop for swipes: the platform reports to the queue, and the flags'
        // helper passes it to the presented screen, which raises Root::dismissed in the tests
        // below.
        willDismissWithSwipeDown(presentation.presentedViewController());
    }

    int shown = 0;
    int dismissals = 0;

private:
    ui::Application& app_;
};

// A root screen that counts how often it is told of its dismissal, so a missing or doubled call
// shows as a wrong number.
class Root : public ui::ViewController, public NavDismissible {
public:
    void onDismiss() override { ++dismissed; }
    int dismissed = 0;
};

// A host with a queue for the screens under test and another one installed process-wide, as an
// app with the shared hub has: the screens go through the queue they are handed, never the other.
struct QueueFixture {
    explicit QueueFixture(ui::DeviceDescription device = {}) : host(device) {
        // The constructor's body runs after all members are built, so `installed` exists here even
        // though it is declared last.
        ModalPresentationQueue::setInstance(installed);
        host.show(std::make_shared<ui::ViewController>());
    }
    // Clears the process-wide queue so that the next test does not find this fixture's one.
    ~QueueFixture() { ModalPresentationQueue::setInstance({}); }

    // Declared before the queues because their initializers take host.app, and members are built
    // in declaration order.
    UITestHost host;
    std::shared_ptr<DirectQueue> queue = std::make_shared<DirectQueue>(host.app);
    std::shared_ptr<DirectQueue> installed = std::make_shared<DirectQueue>(host.app);
};

TEST(PresentationFlags, AnswerNoUnlessAScreenSaysOtherwise) {
    UITestHost host;
    auto root = std::make_shared<Root>();
    auto dismissible = std::make_shared<DismissibleNavController>(root);
    auto deck = std::make_shared<DeckDismissNavController>(std::make_shared<ui::ViewController>());
    auto plain = std::make_shared<ui::ViewController>();
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::shared_ptr<ui::ViewController> controller;
        bool deck;
        bool modal;
        bool swipe;
    };
    // The rows run in order and share one container and root, each building on the state the
    // former left: no root set, then a root, then a disabled close button, then the same button
    // enabled. Moving a row changes what it tests.
    const Case cases[] = {
        {"plain screen", [] {}, plain, false, false, false},
        {"deck container", [] {}, deck, true, true, true},
        {"dismissible without a root", [] {}, dismissible, true, true, false},
        {"root without a close button", [&] { dismissible->setRootVC(root); }, dismissible, true, true, false},
        {"disabled close button", [&] {
             auto close = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Close, nullptr);
             // A close button that is present but disabled must still block the swipe; only the
             // swipe answer differs between this row and the next.
             close->setEnabled(false);
             root->navigationItem().setRightBarButtonItem(close);
         },
         dismissible, true, true, false},
        {"enabled close button", [&] { root->navigationItem().rightBarButtonItem()->setEnabled(true); }, dismissible, true, true,
         true},
    };
    for (const Case& c : cases) {
        c.setUp();
        EXPECT_EQ(isDeckPresentable(*c.controller), c.deck) << c.what;
        EXPECT_EQ(isModalPresentable(*c.controller), c.modal) << c.what;
        EXPECT_EQ(isSwipeDownDissmisible(*c.controller), c.swipe) << c.what;
    }
    willDismissWithSwipeDown(*plain);  // does nothing
    // By now the fourth row has set the root, so the container has someone to tell and the count
    // goes from 0 to 1.
    willDismissWithSwipeDown(*dismissible);
    EXPECT_EQ(root->dismissed, 1);
}

TEST(PresentationFlags, TheQueueShowsScreensAsTheirFlagsAsk) {
    struct Case {
        const char* what;
        ui::DeviceDescription device;
        // A factory rather than a controller, so that each screen is made after the host of its
        // own case is up.
        std::function<std::shared_ptr<ui::ViewController>()> make;
        ui::ModalPresentationStyle style;
        bool swipeable;
    };
    auto dismissible = [] {
        auto root = std::make_shared<Root>();
        root->navigationItem().setRightBarButtonItem(
            std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Close, nullptr));
        auto container = std::make_shared<DismissibleNavController>(root);
        // The container needs its root set as well as passed to the constructor: the flags test
        // above finds it not swipeable until setRootVC() is called.
        container->setRootVC(root);
        return std::shared_ptr<ui::ViewController>(container);
    };
    const Case cases[] = {
        {"plain screen on a phone", ui::DeviceDescription::phone(), [] { return std::make_shared<ui::ViewController>(); },
         ui::ModalPresentationStyle::FullScreen, false},
        {"dismissible on a phone", ui::DeviceDescription::phone(), dismissible, ui::ModalPresentationStyle::Automatic, true},
        {"dismissible on a pad", ui::DeviceDescription::pad(), dismissible, ui::ModalPresentationStyle::PageSheet, true},
        {"over the current context", ui::DeviceDescription::pad(),
         [] {
             auto c = std::make_shared<ui::ViewController>();
             c->setModalPresentationStyle(ui::ModalPresentationStyle::OverCurrentContext);
             return c;
         },
         ui::ModalPresentationStyle::OverCurrentContext, false},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case, since the device is fixed when the host is built and
        // nothing presented by one case may remain for the next.
        QueueFixture f(c.device);
        auto controller = c.make();
        f.queue->showAgnosticModalViewController(controller, 1);
        f.host.settle();
        EXPECT_EQ(controller->modalPresentationStyle(), c.style) << c.what;
        EXPECT_EQ(controller->isModalInPresentation(), !c.swipeable) << c.what;
        // The driver's swipe must agree with the flags. For the dismissible on a pad, true and
        // PageSheet != FullScreen give true; the plain screen gives false, so its swipe has to
        // fail.
        EXPECT_EQ(f.host.driver.swipeDownToDismiss(), c.swipeable && c.style != ui::ModalPresentationStyle::FullScreen) << c.what;
    }
}

TEST(DismissibleNavController, SwipeAndCloseButtonEachTellTheRootOnce) {
    QueueFixture f;
    auto root = std::make_shared<Root>();
    auto container = DismissibleNavController::presentWithRoot(f.queue, root);
    f.host.settle();
    ASSERT_EQ(f.host.app.keyWindow()->topPresentedViewController(), container);
    EXPECT_EQ(container->rootVC(), root);
    // The root was made without a right item, so the close button found here was supplied while
    // the container was being put up.
    ASSERT_TRUE(root->navigationItem().rightBarButtonItem());

    // A swipe down dismisses it and tells the root.
    ASSERT_TRUE(f.host.driver.swipeDownToDismiss());
    f.host.settle();
    EXPECT_EQ(root->dismissed, 1);

    // The close button: the root hears of it only once the dismissal is over.
    f.queue->showAgnosticModalViewController(container, 1);
    f.host.settle();
    ASSERT_TRUE(f.host.driver.tap("Close"));
    // Between the tap and settle() the queue has been asked to dismiss, so dismissals is 1, but
    // the root's count is still the 1 from the swipe. It becomes 2 when the completion runs.
    EXPECT_EQ(root->dismissed, 1);
    EXPECT_EQ(f.queue->dismissals, 1);
    f.host.settle();
    EXPECT_EQ(root->dismissed, 2);
    // With nothing presented, the topmost controller is the window's root itself.
    EXPECT_EQ(f.host.app.keyWindow()->topPresentedViewController(), f.host.app.keyWindow()->rootViewController());

    // With the close button disabled the container cannot be swiped away.
    root->navigationItem().rightBarButtonItem()->setEnabled(false);
    f.queue->showAgnosticModalViewController(container, 1);
    f.host.settle();
    EXPECT_FALSE(f.host.driver.swipeDownToDismiss());
    EXPECT_EQ(root->dismissed, 2);
    EXPECT_EQ(f.installed->shown + f.installed->dismissals, 0);
}

TEST(PresentationFlags, RegularSizeFollowsTheMainWindow) {
    {
        // The block ends the pad's host before the phone's is made, so the call without arguments
        // at the end answers for the phone's window.
        UITestHost host(ui::DeviceDescription::pad());
        EXPECT_FALSE(hasRegularSize());  // no window yet
        auto window = host.show(std::make_shared<ui::ViewController>());
        EXPECT_TRUE(hasRegularSize());
        EXPECT_TRUE(hasRegularSize(*window));
        window->resize({507, 1366});  // a narrow split-screen window
        // Same device, other answer: the size is judged by the window's present width and not by
        // the kind of device.
        EXPECT_FALSE(hasRegularSize(*window->rootViewController()));
    }
    UITestHost phone;
    phone.show(std::make_shared<ui::ViewController>());
    EXPECT_FALSE(hasRegularSize());
}

// Records the banner's moves.
class BannerLog : public BannerAdViewManaging {
public:
    void useNewBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>& holder) override {
        // Entries name screens by their titles, so a holder must have its title before the banner
        // is moved to it.
        events.push_back("use " + holder->selfAsVC()->title());
    }
    void clearBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>& holder) override {
        events.push_back("clear " + holder->selfAsVC()->title());
    }
    std::vector<std::string> events;
};

// Builds a profile from a stanza, as the parser takes it. Only "hr" follows the argument:
// profile(true) writes "true" there, while "hn" stays "false" in both cases.
std::shared_ptr<const XmppVCardInfo> profile(bool regularAds) {
    auto stanza = ZRStanza::initWithName("sip-vCard");
    stanza->addAttributeNamed("hr", regularAds ? "true" : "false");
    stanza->addAttributeNamed("hn", "false");
    return XmppVCardInfo::initWithStanza(stanza);
}

struct BannerFixture {
    BannerFixture() {
        BannerAdViewManaging::setInstance(banners);
        // The source reads the member at each call, so a test changes the signed-in profile by
        // assigning currentProfile. The assignment itself notifies nobody.
        SignedInProfile::setSource([this] { return currentProfile; });
        first->setTitle("first");
        second->setTitle("second");
    }
    ~BannerFixture() {
        BannerAdViewManaging::setInstance({});
        // The source captured `this`, so it must be removed before the fixture's members go.
        SignedInProfile::setSource({});
    }

    UITestHost host;
    std::shared_ptr<BannerLog> banners = std::make_shared<BannerLog>();
    std::shared_ptr<const XmppVCardInfo> currentProfile = profile(true);
    std::shared_ptr<DetailViewController> first = std::make_shared<DetailViewController>();
    std::shared_ptr<DetailViewController> second = std::make_shared<DetailViewController>();
};

TEST(DetailViewController, TakesTheBannerWhileOnTopAndAllowed) {
    BannerFixture f;
    auto nav = std::make_shared<ui::NavigationController>(f.first);
    f.host.show(nav);
    // Loading and appearing each update the slots of the top screen.
    EXPECT_EQ(f.banners->events, (std::vector<std::string>{"use first", "use first"}));
    EXPECT_TRUE(f.first->displaysAd());

    // Covered by another detail screen, the first one leaves the banner where it is.
    f.banners->events.clear();
    nav->pushViewController(f.second, false);
    f.host.settle();
    // Asks the covered screen directly to update, which must add no entry: the two expected ones
    // come from the second screen loading and appearing.
    f.first->updateSlotsAnimated(false);
    EXPECT_EQ(f.banners->events, (std::vector<std::string>{"use second", "use second"}));

    // A profile without regular ads: never the banner, whatever the screen asks.
    f.banners->events.clear();
    f.currentProfile = profile(false);
    f.second->setDisplaysAd(true);
    EXPECT_FALSE(f.second->displaysAd());
    // The request is remembered as an override although the profile keeps displaysAd() false.
    EXPECT_TRUE(f.second->overridingDefaultDisplaysAd());
    f.host.rt.center.post("vcard updated");  // the covered first screen does nothing
    f.host.rt.runUntilIdle();
    // Two things have reached the second screen since the log was emptied, setDisplaysAd(true) and
    // the posted notification, and each clears the banner once.
    EXPECT_EQ(f.banners->events, (std::vector<std::string>{"clear second", "clear second"}));
}

TEST(DetailViewController, ReplacesTheDesignedBannerHeightWhenLoaded) {
    BannerFixture f;
    // Loading alone is enough for the swap of constraints; the screen is never put in a window
    // here.
    f.first->loadViewIfNeeded();
    const auto designed = f.first->adBannerHolderHeightConstraint();
    ASSERT_TRUE(designed);
    EXPECT_FALSE(designed->isActive());
    EXPECT_EQ(designed->identifier(), "Deprecated banner height");
    EXPECT_EQ(f.first->alertHolderHeightConstraint()->constant(), 0);
    const auto& held = f.first->adBannerHolderView()->constraints();
    // Exactly one constraint may remain on the holder. A second height beside the 50 points at
    // priority 750 would compete with it.
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]->describe(), "View#detail.banner.height = 50 @750");
    EXPECT_EQ(f.first->bannerAdPlacement(), 3);
    f.first->setBannerAdPlacement(8);
    // The setter leaves the placement as it was: after passing 8 the getter still answers 3.
    EXPECT_EQ(f.first->bannerAdPlacement(), 3);
    EXPECT_EQ(std::string(DetailViewController::adSlotName()), "btm");
}

TEST(HalfScreenPresentableViewController, PresentsAsASheetAndGivesTheBannerBack) {
    QueueFixture f;
    auto sheet = std::make_shared<HalfScreenPresentableViewController>();
    EXPECT_FALSE(sheet->isHalfScreenPresented());
    int posted = 0;
    auto token = f.host.rt.center.addObserver("BannerAdHolderDismissed", nullptr, [&](const platform::Notification&) { ++posted; });
    sheet->presentAsHalfScreen(f.queue);
    f.host.settle();
    ASSERT_TRUE(sheet->isHalfScreenPresented());
    // The sheet is presented inside a navigation controller, so style and detents are read from
    // that container and not from the sheet.
    auto container = sheet->navigationController();
    EXPECT_EQ(container->modalPresentationStyle(), ui::ModalPresentationStyle::PageSheet);
    EXPECT_EQ(container->presentationController().detents.size(), 2u);

    sheet->dismissAsHalfScreen();
    f.host.settle();
    EXPECT_FALSE(sheet->isHalfScreenPresented());
    EXPECT_TRUE(sheet->needToPostBannerDismissNotification());
    EXPECT_EQ(posted, 1);
    sheet->dismissAsHalfScreen();  // not presented: nothing to do
    // Two calls to dismissAsHalfScreen() but one dismissal: the second stopped before reaching the
    // queue.
    EXPECT_EQ(f.queue->dismissals, 1);
    EXPECT_EQ(f.installed->shown + f.installed->dismissals, 0);
}

}  // namespace
}  // namespace qv
