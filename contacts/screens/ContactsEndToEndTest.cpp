// The contact screens against the local service over loopback TLS, on the app's own contacts
// back ends: the address book's folder of vCards and the private store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "apps/quenvora/HeadlessApp.h"
#include "contacts/ContactModel.h"
#include "contacts/NMContact.h"
#include "contacts/PrivateContactsDispatcher.h"
#include "contacts/screens/ContactDetailsViewController.h"
#include "contacts/screens/ContactScreens.h"
#include "contacts/screens/ContactsViewController.h"
#include "foundation/NamedTimers.h"
#include "foundation/views/ProgressHUD.h"
#include "foundation/views/WidgetTestSupport.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "settings/Blacklist.h"
#include "tools/LocalBlockList.h"
#include "tools/LocalProfile.h"
#include "tools/LocalService.h"
#include "tools/testing/LocalServiceApp.h"

namespace qv {
namespace {

using platform::testing::TestCertificates;
namespace ui = platform::ui;

// Records the routes the screens ask for, and opens the details it is asked for on the stack.
class Routes : public ContactsNavigation {
public:
    void changeDetailToContactDetailsForContact(const std::shared_ptr<NMContact>& c, bool) override {
        steps.push_back("details " + c->name());
    }
    void changeDetailToNewContactWithPhoneString(const std::optional<std::string>&, bool) override {}
    void changeDetailToEditContactFor(const std::shared_ptr<NMContact>&, bool) override {}
    void displayEmptyContactScreen() override {}
    void showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>&) override {}
    void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>&) override {}
    void openSettingsPage() override {}
    void showInviteFriendsDialogFor(int, ui::Rect, const std::shared_ptr<ZREndpointProtocol>&, const std::string&) override {}
    std::vector<std::string> steps;
};

class ContactsEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates = TestCertificates::generate();
        archive = std::make_shared<XmppAccountArchive>();
    }
    static void TearDownTestSuite() { certificates.reset(); }

    // Starts the service and an app whose contacts permission is `access`; with access, the
    // address book's folder holds `cards`.
    void start(AddressBook::Authorization access, const std::string& cards) {
        ASSERT_TRUE(certificates);
        folder = std::filesystem::temp_directory_path() /
                 ("contacts-end-to-end-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "cards");
        if (!cards.empty()) std::ofstream(folder / "cards" / "ann.vcf") << cards;
        service = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(service);
        profile = std::make_shared<LocalProfile>(LocalProfile::Script{std::nullopt});
        blockList = std::make_shared<LocalBlockList>();
        service->addFeature(profile);
        service->addFeature(blockList);

        auto options = testing::localServiceOptions(service->port(), certificates->caFile(), folder);
        options.addressBookFolder = folder / "cards";
        options.contactsAccess = access;
        HeadlessApp::Parts parts{rt.runtime, device, applicationState, analytics, crashLog};
        testing::useLocalServiceParts(parts, archive, timers, endpoints);
        auto made = HeadlessApp::create(std::move(parts), options);
        ASSERT_TRUE(made.app) << made.error;
        app = std::move(made.app);
        app->start();
        ASSERT_TRUE(waitFor([&] { return app->hub()->multiplexor() && app->hub()->multiplexor()->ready(); }));
        profile->script.attributes = ZRStanza::Attributes{{"did", "+15550001234"}};
        profile->push(*service->connection());
        ASSERT_TRUE(waitFor([&] { return app->hub()->multiplexor()->logged(); }));
        app->contacts()->loadAll();
        ASSERT_TRUE(waitFor([&] { return app->contacts()->isReady(); }));

        // The block list as the app makes it, with the contacts' copy following it.
        auto hub = app->hub();
        blacklist = Blacklist::make({rt.runtime, app->container().appUserDefaults(),
                                     [hub]() -> std::shared_ptr<BlacklistStanzaHandler> {
                                         return hub->world() ? hub->world()->blacklistHandler() : nullptr;
                                     },
                                     [] { return 100; }});
        mirror = rt.center.addObserver(Blacklist::kUpdateNotification, nullptr, [this](const platform::Notification&) {
            app->contacts()->blackList()->setBlacklistedStrings(blacklist->blacklistedStrings());
        });
        ModalPresentationQueue::setInstance(queue);
        hud.setPresentation(queue);
        ContactScreens::Parts screenParts;
        screenParts.helper = app->contacts();
        screenParts.model = app->contactModel();
        screenParts.blacklist = blacklist;
        screenParts.hud = &hud;
        screenParts.presentation = queue;
        screenParts.documentsFolder = folder;
        screenParts.background = &rt.runtime.mainQueue;
        screenParts.callSounds = {{"Elation", "elation"}};
        screenParts.textSounds = {{"Ding", "ding"}};
        screenParts.appRingTone = [] { return std::string("elation"); };
        screenParts.appTextTone = [] { return std::string("ding"); };
        screenParts.preview = [](const std::optional<std::string>&) {};
        screens = std::make_shared<ContactScreens>(std::move(screenParts));
    }
    void TearDown() override {
        ModalPresentationQueue::setInstance({});
        app.reset();
        archive->saveQueue().sync([] {});
        service.reset();
        std::filesystem::remove_all(folder);
    }

    bool waitFor(const std::function<bool()>& done) { return platform::testing::runLoopUntil(rt.loop, done); }
    std::shared_ptr<NMContact> named(const std::string& name) {
        for (const auto& contact : app->contactModel()->all()) {
            if (contact->name() == name) return contact;
        }
        return nullptr;
    }

    static inline std::unique_ptr<TestCertificates> certificates;
    static inline std::shared_ptr<XmppAccountArchive> archive;

    platform::testing::TestRuntime rt;
    CUtilDeviceProfile device{DeviceInfo{}, rt.clock};
    ApplicationState applicationState;
    platform::AnalyticsSdk analytics;
    platform::CrashReportLog crashLog{std::filesystem::temp_directory_path() /
                                      ("contacts-end-to-end-crash-" + std::to_string(::getpid()) + ".log")};
    NamedTimers timers{rt.runtime};
    EndpointRegistry endpoints;
    std::filesystem::path folder;
    std::unique_ptr<LocalService> service;
    std::shared_ptr<LocalProfile> profile;
    std::shared_ptr<LocalBlockList> blockList;
    std::unique_ptr<HeadlessApp> app;
    ui::testing::UITestHost host{rt};
    std::shared_ptr<testing::RecordingQueue> queue = std::make_shared<testing::RecordingQueue>(host.app);
    ProgressHUD hud{host.app, timers};
    std::shared_ptr<Blacklist> blacklist;
    platform::ObserverToken mirror;
    std::shared_ptr<ContactScreens> screens;
    std::shared_ptr<Routes> routes = std::make_shared<Routes>();
};

// The address book's card lists; the details block and unblock through the service, which
// agrees and then refuses.
TEST_F(ContactsEndToEndTest, TheAddressBooksContactIsListedAndBlockedThroughTheService) {
    start(AddressBook::Authorization::authorized,
          "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTEL;TYPE=CELL:+12125550100\r\nEND:VCARD\r\n");
    if (HasFatalFailure()) return;
    ContactsViewController::Parts parts;
    parts.helper = app->contacts();
    parts.model = app->contactModel();
    parts.navigation = routes;
    parts.blacklist = blacklist;
    parts.hud = &hud;
    parts.presentation = queue;
    parts.isLogged = [this] { return app->hub()->multiplexor()->logged(); };
    parts.hasAccount = [] { return true; };
    auto list = std::make_shared<ContactsViewController>(std::move(parts));
    auto stack = std::make_shared<ui::NavigationController>(list);
    auto window = host.show(stack);
    ASSERT_TRUE(waitFor([&] { return host.driver.exists("contact.Ann Lee"); }));
    ASSERT_TRUE(host.driver.tap("contact.Ann Lee"));
    EXPECT_EQ(routes->steps, std::vector<std::string>{"details Ann Lee"});

    auto details = screens->makeDetails(named("Ann Lee"), routes);
    stack->pushViewController(details, false);
    host.settle();
    ASSERT_TRUE(host.driver.tap("Block this Contact")) << host.driver.lastError();
    ASSERT_TRUE(waitFor([&] { return !hud.shouldHide(); }));
    EXPECT_EQ(blockList->script.entries, std::set<std::string>{"+12125550100"});
    EXPECT_FALSE(details->blockedContactBadge()->isHidden());
    ASSERT_TRUE(host.driver.exists("Unblock this Contact"));

    blockList->script.refuse = true;
    ASSERT_TRUE(host.driver.tap("Unblock this Contact"));
    ASSERT_TRUE(waitFor([&] { return !queue->alerts.empty(); }));
    EXPECT_EQ(queue->alerts[0].first, "Connection Issue");
    EXPECT_FALSE(hud.shouldHide());
    EXPECT_FALSE(details->blockedContactBadge()->isHidden());
}

// In the private store: a new contact for a number is saved under the overlay, which waits for
// the contacts to update; the details then show it.
TEST_F(ContactsEndToEndTest, ANewPrivateContactIsSavedAndShown) {
    start(AddressBook::Authorization::denied, "");
    if (HasFatalFailure()) return;
    auto editor = screens->makeEditor(nullptr, std::string("2125550177"), routes);
    auto stack = std::make_shared<ui::NavigationController>(editor);
    auto window = host.show(stack);
    host.settle();
    ASSERT_TRUE(host.driver.typeText("field.First Name", "Zoe")) << host.driver.lastError();
    ASSERT_TRUE(host.driver.tap("Done"));
    // The private store reloads its contacts a moment after a save and then tells of the update,
    // which the overlay waits for.
    rt.advanceBy(platform::seconds(PrivateContactsDispatcher::kReloadDelay));
    ASSERT_TRUE(waitFor([&] { return !routes->steps.empty(); }));
    EXPECT_EQ(routes->steps, std::vector<std::string>{"details Zoe"});
    EXPECT_FALSE(hud.shouldHide());
    auto zoe = named("Zoe");
    ASSERT_TRUE(zoe);
    EXPECT_TRUE(zoe->isInContactBook());
    ASSERT_EQ(zoe->endpoints().size(), 1u);
    EXPECT_EQ(zoe->endpoints()[0]->normalizedString(), "+12125550177");
}

}  // namespace
}  // namespace qv
