/*
 * Runs the manager against a fake connection, a captured reachability handler and a test host
 * whose clock the tests advance by hand. `start` wires these into `Parts` and records what the
 * owner would see in `shownBanner`, while `listed` gives the order of the whole list. Tests call
 * `start` first, then drive the three sources through `setLogged`, `reachability` and
 * `forwarding`.
 */
#include "shell/PYXAlertManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/XmppVCardInfo.h"
#include "session/ZRStanza.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using P = PYXAlertPriority;

// The connection's "logged" property.
class FakeConnection : public platform::KeyValueObservable {
public:
    // The new value is stored before the notice because the manager reads `logged()` from inside
    // it. A notice goes out even if the value is the same, which lets the tests begin a wait with
    // `setLogged(false)` on a connection that was never logged in.
    void setLogged(bool logged) {
        const bool old = logged_;
        logged_ = logged;
        didChange("logged", platform::Value(old), platform::Value(logged));
    }
    bool logged() const { return logged_; }
    int restarts = 0;

private:
    bool logged_ = false;
};

class PYXAlertManagerTest : public ::testing::Test {
protected:
    // The presentation manager has to exist before `start`, which passes it on to the alert
    // manager; that one holds it weakly, so the fixture keeps it alive.
    void SetUp() override {
        host.show(root);
        presentation = VCPresentationManager::initInternal({host.rt.runtime, [this] { return root; }});
    }

    void start(bool reachable) {
        // Set before `init`, which asks for reachability while it runs.
        reachableNow = reachable;
        PYXAlertManager::Parts parts{host.rt.runtime, [this] { return active; }, [this] { return reachableNow; },
                                     [this](std::function<void(int)> handler) { reachabilityHandler = std::move(handler); },
                                     {connection, [this] { return connection->logged(); }, [this] { ++connection->restarts; }},
                                     presentation,
                                     [this](const std::string& identifier) { opened.push_back(identifier); },
                                     [](const std::string& number) { return "formatted " + number; }};
        manager = PYXAlertManager::init(std::move(parts), [this](const std::shared_ptr<PYXAlertViewController>& banner) {
            // "none" means the owner was told to remove the banner and "?" that the screen came
            // without a config. An empty string means the owner has not been called yet.
            shownBanner = banner ? banner->pendedConfig() ? banner->pendedConfig()->text : std::string("?") : std::string("none");
        });
    }

    std::vector<P> listed() const {
        std::vector<P> priorities;
        for (const auto& config : manager->activeAlertConfigs()) priorities.push_back(config.priority);
        return priorities;
    }
    void reachability(int status) {
        reachabilityHandler(status);
        // The handler only queues the change on the main queue, so nothing is visible until that
        // queue has run.
        host.rt.runUntilIdle();
    }
    // A profile whose "call-fwd" is `forwarding` ("" none, "vm" voicemail, else a number).
    void forwarding(const std::string& callForwarding) {
        auto stanza = ZRStanza::initWithName("sip-vCard");
        stanza->setAttributes({{"did", "12125550100"}, {"call-fwd", callForwarding}});
        auto info = XmppVCardInfo::initWithStanza(stanza);
        // The profile travels in archived form because `profileUpdated` decodes "vcardInfo" with
        // `fromArchive`.
        host.rt.center.post(PYXAlertManager::kVCardUpdatedNotification, nullptr,
                            platform::Value(platform::Value::Map{{"vcardInfo", info->archive()}}));
    }

    // Members are destroyed in reverse order, so the manager at the end goes before the host,
    // whose runtime it refers to.
    platform::ui::testing::UITestHost host;
    std::shared_ptr<platform::ui::ViewController> root = std::make_shared<platform::ui::ViewController>();
    std::shared_ptr<VCPresentationManager> presentation;
    std::shared_ptr<FakeConnection> connection = std::make_shared<FakeConnection>();
    std::function<void(int)> reachabilityHandler;
    bool reachableNow = true;
    bool active = true;
    std::vector<std::string> opened;
    std::string shownBanner;
    std::shared_ptr<PYXAlertManager> manager;
};

TEST_F(PYXAlertManagerTest, TheConnectingBannerWaitsFiveSecondsForALogin) {
    start(true);
    connection->setLogged(false);
    // Just short of the delay. The login that follows cancels the wait, and one more second takes
    // the clock to 5.9 s, past the point where the banner would have come.
    host.advanceBy(4900ms);
    EXPECT_TRUE(listed().empty());
    connection->setLogged(true);  // logged in within the five seconds: nothing shown
    host.advanceBy(1s);
    EXPECT_TRUE(listed().empty());

    connection->setLogged(false);
    host.advanceBy(5s);
    EXPECT_EQ(listed(), std::vector<P>{P::connecting});
    EXPECT_EQ(shownBanner, "Vormelian is Connecting");
    connection->setLogged(true);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(shownBanner, "none");

    active = false;  // in the background the banner does not follow the connection
    connection->setLogged(false);
    host.advanceBy(10s);
    EXPECT_TRUE(listed().empty());
}

TEST_F(PYXAlertManagerTest, BannersAreOrderedAndTheFirstIsShown) {
    start(false);  // no network at start
    EXPECT_EQ(listed(), std::vector<P>{P::noInternet});
    EXPECT_EQ(shownBanner, "No Internet Connection");

    connection->setLogged(false);
    host.advanceBy(5s);
    forwarding("+12125550101");
    EXPECT_EQ(listed(), (std::vector<P>{P::noInternet, P::callForwarding, P::connecting}));
    // Takes away the front banner, so the next in the list shows. Forwarding is next because it
    // arrived after connecting and was inserted ahead of it.
    reachability(1);
    EXPECT_EQ(shownBanner, "Forwarding to formatted +12125550101");  // though connecting is listed

    forwarding("vm");
    EXPECT_EQ(shownBanner, "Forwarding to voicemail");  // replaced in place
    EXPECT_EQ(listed(), (std::vector<P>{P::callForwarding, P::connecting}));
    forwarding("");
    EXPECT_EQ(listed(), std::vector<P>{P::connecting});
}

// Same three banners as in the test before, but with forwarding arriving first, so the last two
// end up the other way round.
TEST_F(PYXAlertManagerTest, ForwardingBeforeConnectingListsConnectingFirst) {
    start(false);
    forwarding("vm");
    connection->setLogged(false);
    host.advanceBy(5s);
    EXPECT_EQ(listed(), (std::vector<P>{P::noInternet, P::connecting, P::callForwarding}));
    reachability(0);  // again: replaced in place
    EXPECT_EQ(listed(), (std::vector<P>{P::noInternet, P::connecting, P::callForwarding}));
    // Any status but 0 counts as reachable, so 2 removes the banner just as 1 does.
    reachability(2);
    EXPECT_EQ(shownBanner, "Vormelian is Connecting");
}

TEST_F(PYXAlertManagerTest, TappingTheBanners) {
    start(true);
    forwarding("vm");
    manager->viewController()->alertTapped();
    EXPECT_EQ(opened, std::vector<std::string>{"SettingsCallForwardingViewController"});

    // Clearing the forwarding leaves connecting as the one banner listed, so the next tap is
    // certain to reach its action.
    forwarding("");
    connection->setLogged(false);
    host.advanceBy(5s);
    manager->viewController()->alertTapped();
    host.settle();
    auto alert = std::dynamic_pointer_cast<platform::ui::AlertController>(root->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Please wait a few seconds.");
    ASSERT_TRUE(alert->userTapAction("Retry connection"));
    host.settle();
    EXPECT_EQ(connection->restarts, 1);

    // No internet moves to the front while connecting stays listed. The tap must then open
    // nothing, which shows that the retry action was cleared from the reused screen.
    reachability(0);
    manager->viewController()->alertTapped();  // no internet: no action
    host.settle();
    EXPECT_FALSE(root->presentedViewController());
}

}  // namespace
}  // namespace qv
