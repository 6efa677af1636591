// The contact screens against the local service over loopback TLS, on the app's own contacts
// back ends: the address book's folder of vCards and the private store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "apps/quenvora/HeadlessApp.h"
#include "contacts/ContactModel.h"
#include "contacts/NMContact.h"
#include "contacts/screens/ContactDetailsViewController.h"
#include "contacts/screens/ContactScreens.h"
#include "contacts/screens/ContactsViewController.h"
#include "contacts/screens/ContactAvatarView.h"
#include "contacts/screens/EditContactViewController.h"
#include "contacts/ContactUpdateData.h"
#include "contacts/DIDRegistry.h"
#include "platform/ui/AlertController.h"
#include "tools/LocalRoster.h"
#include "foundation/NamedTimers.h"
#include "foundation/views/ProgressHUD.h"
#include "foundation/views/WidgetTestSupport.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "settings/Blacklist.h"
#include "tools/LocalBlockList.h"
#include "tools/LocalProfile.h"
#include "tools/LocalService.h"
#include "tools/testing/LocalServiceAppTest.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// Records the routes the screens ask for; once given a stack and the screens, it opens the
// details and the editors there as the flow manager does.
class Routes : public ContactsNavigation, public std::enable_shared_from_this<Routes> {
public:
    void changeDetailToContactDetailsForContact(const std::shared_ptr<NMContact>& c, bool replace) override {
        steps.push_back("details " + c->name());
        auto shown = stack.lock();
        if (!shown || !screens) return;
        auto details = screens->makeDetails(c, weak_from_this());
        if (!replace) return shown->pushViewController(details, false);
        // The detail column's stack is replaced; a list at the root plays the master column.
        std::vector<std::shared_ptr<ui::ViewController>> kept;
        if (std::dynamic_pointer_cast<ContactsViewController>(shown->viewControllers().front())) kept.push_back(shown->viewControllers().front());
        kept.push_back(details);
        shown->setViewControllers(kept, false);
    }
    void changeDetailToNewContactWithPhoneString(const std::optional<std::string>& phone, bool) override {
        if (auto shown = stack.lock(); shown && screens) shown->pushViewController(screens->makeEditor(nullptr, phone, weak_from_this()), false);
    }
    void changeDetailToEditContactFor(const std::shared_ptr<NMContact>& c, bool) override {
        if (auto shown = stack.lock(); shown && screens) shown->pushViewController(screens->makeEditor(c, std::nullopt, weak_from_this()), false);
    }
    void displayEmptyContactScreen() override {}
    void showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>&) override {}
    void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>&) override {}
    void openSettingsPage() override {}
    void showInviteFriendsDialogFor(int, ui::Rect, const std::shared_ptr<ZREndpointProtocol>&, const std::string&) override {}
    std::vector<std::string> steps;
    std::weak_ptr<ui::NavigationController> stack;
    std::shared_ptr<ContactScreens> screens;
};

// Where the app keeps the contacts: the address book's folder of cards (access granted), or its
// own private store (no access).
enum class BackEnd { addressBook, privateStore };

class ContactsEndToEndTest : public testing::LocalServiceAppTest {
protected:
    ContactsEndToEndTest() : LocalServiceAppTest("contacts-end-to-end") {}

    // Starts the service and an app whose contacts permission is `access`; with access, the
    // address book's folder holds `cards`.
    void start(AddressBook::Authorization access, const std::string& cards) {
        profile = std::make_shared<LocalProfile>(LocalProfile::Script{std::nullopt});
        blockList = std::make_shared<LocalBlockList>();
        startApp({profile, blockList}, [&](HeadlessApp::Options& options) {
            std::filesystem::create_directories(folder / "cards");
            if (!cards.empty()) std::ofstream(folder / "cards" / "ann.vcf") << cards;
            options.addressBookFolder = folder / "cards";
            options.contactsAccess = access;
        });
        if (HasFatalFailure()) return;
        profile->script.attributes = ZRStanza::Attributes{{"did", "+15550001234"}};
        profile->push(*service->connection());
        ASSERT_TRUE(waitFor([&] { return app->hub()->multiplexor()->logged(); }));
        app->contacts()->loadAll();
        ASSERT_TRUE(waitFor([&] { return app->contacts()->isReady(); }));

        // The block list as the app makes it, with the contacts' copy following it.
        // (The hub held weakly, as the app does: a request left unanswered holds the list.)
        std::weak_ptr<ChatUniverse> hub = app->hub();
        blacklist = Blacklist::make({rt.runtime, app->container().appUserDefaults(),
                                     [hub]() -> std::shared_ptr<BlacklistStanzaHandler> {
                                         auto universe = hub.lock();
                                         return universe && universe->world() ? universe->world()->blacklistHandler() : nullptr;
                                     },
                                     [] { return 100; }});
        bool fetched = false;
        mirror = rt.center.addObserver(Blacklist::kUpdateNotification, nullptr, [this, &fetched](const platform::Notification&) {
            app->contacts()->blackList()->setBlacklistedStrings(blacklist->blacklistedStrings());
            fetched = true;
        });
        // The list is fetched once at first: no answer of it may come in the middle of a test.
        ASSERT_TRUE(waitFor([&] { return fetched; }));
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
        screenParts.registry = app->didRegistry();
        screens = std::make_shared<ContactScreens>(std::move(screenParts));
    }
    void TearDown() override {
        routes->screens.reset();
        // Screen transitions still queued hold their screens: let them end while the runtime is up.
        host.settle();
        ModalPresentationQueue::setInstance({});
        stopApp();
    }
    // Waits for `done` while the virtual clock moves on in small steps (screen transitions and
    // the screens' own delays run on it).
    bool waitWhileTimePasses(const std::function<bool()>& done) {
        return waitFor([&] {
            if (done()) return true;
            rt.advanceBy(std::chrono::milliseconds(20));
            return done();
        });
    }
    // Starts with Ann Lee (+1 212 555 0100) stored in `backEnd`: a card of the address book's
    // folder, or a contact saved in the private store.
    void startWithAnn(BackEnd backEnd) {
        if (backEnd == BackEnd::addressBook) return start(AddressBook::Authorization::authorized, kAnnCard);
        start(AddressBook::Authorization::denied, "");
        if (HasFatalFailure()) return;
        auto ann = NMContact::initWithFields(*app->contactModel(), nullptr);
        ContactUpdateData change;
        change.fields = std::make_shared<ZRContactFields>();
        change.fields->setObject("Ann", ZRContactFieldIndex::ZRContactFieldFirstName);
        change.fields->setObject("Lee", ZRContactFieldIndex::ZRContactFieldLastName);
        change.addedPhones = {PhoneInfo{"+12125550100", NMEndpointLabelType::NMEndpointLabelTypeMobile}};
        ann->updateFrom(change);
        ASSERT_TRUE(waitFor([&] {
            auto stored = named("Ann Lee");
            return stored && stored->isInContactBook();
        }));
    }
    // Shows `root` alone in a navigation stack, where the routes open the screens they are asked for.
    std::shared_ptr<ui::NavigationController> showInStack(const std::shared_ptr<ui::ViewController>& root) {
        auto stack = std::make_shared<ui::NavigationController>(root);
        routes->stack = stack;
        routes->screens = screens;
        window = host.show(stack);
        return stack;
    }
    std::shared_ptr<ContactsViewController> makeList() {
        ContactsViewController::Parts parts;
        parts.helper = app->contacts();
        parts.model = app->contactModel();
        parts.navigation = routes;
        parts.blacklist = blacklist;
        parts.hud = &hud;
        parts.presentation = queue;
        parts.isLogged = [this] { return app->hub()->multiplexor()->logged(); };
        parts.hasAccount = [] { return true; };
        parts.documentsFolder = folder;
        parts.background = &rt.runtime.mainQueue;
        return std::make_shared<ContactsViewController>(std::move(parts));
    }
    template <typename Screen>
    std::shared_ptr<Screen> top(const std::shared_ptr<ui::NavigationController>& stack) {
        return std::dynamic_pointer_cast<Screen>(stack->topViewController());
    }
    // What the back end keeps of Ann now: her card's text, or the names and numbers the private
    // store loads again.
    std::string stored(BackEnd backEnd) {
        if (backEnd == BackEnd::addressBook) {
            std::string text;
            for (const auto& entry : std::filesystem::directory_iterator(folder / "cards")) {
                std::ifstream in(entry.path());
                text += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            }
            return text;
        }
        app->contacts()->loadAll();
        EXPECT_TRUE(waitFor([&] { return app->contacts()->isReady(); }));
        std::string text;
        for (const auto& contact : app->contactModel()->all()) {
            if (!contact->isInContactBook()) continue;
            text += contact->name() + ":";
            for (const auto& endpoint : contact->endpoints()) text += " " + endpoint->normalizedString();
            text += "\n";
        }
        return text;
    }
    static inline const std::string kAnnCard =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTEL;TYPE=CELL:+12125550100\r\nEND:VCARD\r\n";

    std::shared_ptr<NMContact> named(const std::string& name) {
        for (const auto& contact : app->contactModel()->all()) {
            if (contact->name() == name) return contact;
        }
        return nullptr;
    }

    std::shared_ptr<LocalProfile> profile;
    std::shared_ptr<LocalBlockList> blockList;
    ui::testing::UITestHost host{rt};
    std::shared_ptr<testing::RecordingQueue> queue = std::make_shared<testing::RecordingQueue>(host.app);
    ProgressHUD hud{host.app, timers};
    std::shared_ptr<Blacklist> blacklist;
    platform::ObserverToken mirror;
    std::shared_ptr<ContactScreens> screens;
    std::shared_ptr<Routes> routes = std::make_shared<Routes>();
    std::shared_ptr<ui::Window> window;
};

// The address book's card lists; the details block and unblock through the service, which
// agrees and then refuses.
TEST_F(ContactsEndToEndTest, TheAddressBooksContactIsListedAndBlockedThroughTheService) {
    start(AddressBook::Authorization::authorized, kAnnCard);
    if (HasFatalFailure()) return;
    auto list = makeList();
    auto stack = std::make_shared<ui::NavigationController>(list);
    window = host.show(stack);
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
    window = host.show(stack);
    host.settle();
    ASSERT_TRUE(host.driver.typeText("field.First Name", "Zoe")) << host.driver.lastError();
    ASSERT_TRUE(host.driver.tap("Done"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return !routes->steps.empty(); }));
    EXPECT_EQ(routes->steps, std::vector<std::string>{"details Zoe"});
    EXPECT_FALSE(hud.shouldHide());
    auto zoe = named("Zoe");
    ASSERT_TRUE(zoe);
    EXPECT_TRUE(zoe->isInContactBook());
    ASSERT_EQ(zoe->endpoints().size(), 1u);
    EXPECT_EQ(zoe->endpoints()[0]->normalizedString(), "+12125550177");
}

class ContactsBackEndsEndToEndTest : public ContactsEndToEndTest, public ::testing::WithParamInterface<BackEnd> {};

INSTANTIATE_TEST_SUITE_P(BackEnds, ContactsBackEndsEndToEndTest, ::testing::Values(BackEnd::addressBook, BackEnd::privateStore),
                         [](const ::testing::TestParamInfo<BackEnd>& info) {
                             return info.param == BackEnd::addressBook ? "AddressBook" : "PrivateStore";
                         });

// With each back end: the list opens the details, whose Edit button (back 0.5 s after they show)
// opens the editor; the save waits under the overlay for the contacts to update, then the
// details show the result, and the back end keeps it.
TEST_P(ContactsBackEndsEndToEndTest, AContactIsListedOpenedEditedAndSaved) {
    const BackEnd backEnd = GetParam();
    startWithAnn(backEnd);
    if (HasFatalFailure()) return;
    auto list = makeList();
    auto stack = showInStack(list);
    ASSERT_TRUE(waitWhileTimePasses([&] { return host.driver.exists("contact.Ann Lee"); }));
    ASSERT_TRUE(host.driver.tap("contact.Ann Lee")) << host.driver.lastError();
    host.settle();
    auto details = top<ContactDetailsViewController>(stack);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->nameLabel()->text(), std::optional<std::string>("Ann Lee"));
    EXPECT_TRUE(host.driver.exists("phone.+12125550100"));
    EXPECT_FALSE(details->editButton()->isEnabled());
    rt.advanceBy(std::chrono::milliseconds(500));
    ASSERT_TRUE(details->editButton()->isEnabled());
    ASSERT_TRUE(host.driver.tap("Edit")) << host.driver.lastError();
    host.settle();
    ASSERT_TRUE(top<EditContactViewController>(stack));
    ASSERT_TRUE(host.driver.typeText("field.Last Name", "-Park")) << host.driver.lastError();
    ASSERT_TRUE(host.driver.tap("Done")) << host.driver.lastError();
    EXPECT_TRUE(hud.shouldHide());  // up until the contacts are updated
    ASSERT_TRUE(waitWhileTimePasses([&] { return !hud.shouldHide() && stack->topViewController() == details; }));
    EXPECT_EQ(details->nameLabel()->text(), std::optional<std::string>("Ann Lee-Park"));
    EXPECT_TRUE(queue->alerts.empty());
    const std::string kept = stored(backEnd);
    EXPECT_NE(kept.find(backEnd == BackEnd::addressBook ? "N:Lee-Park;Ann;;;" : "Ann Lee-Park: +12125550100"), std::string::npos)
        << kept;
    stack->popToRootViewController(false);
    ASSERT_TRUE(waitWhileTimePasses([&] { return host.driver.exists("contact.Ann Lee-Park"); }));
}

// With each back end: the editor opened for a number saves a new contact and the details of the
// saved contact replace it.
TEST_P(ContactsBackEndsEndToEndTest, ANewContactFromANumberIsSavedAndItsDetailsShown) {
    const BackEnd backEnd = GetParam();
    startWithAnn(backEnd);
    if (HasFatalFailure()) return;
    auto stack = showInStack(screens->makeEditor(nullptr, std::string("2125550177"), routes));
    host.settle();
    ASSERT_TRUE(host.driver.typeText("field.First Name", "Zoe")) << host.driver.lastError();
    ASSERT_TRUE(host.driver.tap("Done"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return top<ContactDetailsViewController>(stack) != nullptr; }));
    auto details = top<ContactDetailsViewController>(stack);
    EXPECT_EQ(details->nameLabel()->text(), std::optional<std::string>("Zoe"));
    EXPECT_TRUE(host.driver.exists("phone.+12125550177"));
    EXPECT_FALSE(hud.shouldHide());
    ASSERT_TRUE(details->contact());
    EXPECT_TRUE(details->contact()->isInContactBook());
    const std::string kept = stored(backEnd);
    EXPECT_NE(kept.find(backEnd == BackEnd::addressBook ? "FN:Zoe" : "Zoe: +12125550177"), std::string::npos) << kept;
}

// With each back end: the details of a number nobody holds add it to a contact picked in the
// single picker; after the reload the same screen shows the stored contact.
TEST_P(ContactsBackEndsEndToEndTest, AddingANumberToAnExistingContactShowsTheStoredContact) {
    const BackEnd backEnd = GetParam();
    startWithAnn(backEnd);
    if (HasFatalFailure()) return;
    auto caller = std::dynamic_pointer_cast<NMEndpoint>(app->hub()->findOrCreateEndpointForString(std::string("+12125550177")));
    ASSERT_TRUE(caller && caller->nmContact());
    ASSERT_FALSE(caller->nmContact()->isInContactBook());
    auto details = screens->makeDetails(caller->nmContact(), routes);
    auto stack = showInStack(details);
    ASSERT_TRUE(host.driver.tap("Add to existing contact")) << host.driver.lastError();
    host.settle();
    ASSERT_TRUE(host.driver.exists("Select Contact"));
    ASSERT_TRUE(host.driver.tap("pick.Ann Lee")) << host.driver.lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return details->contact() && details->contact()->isInContactBook(); }));
    EXPECT_EQ(details->nameLabel()->text(), std::optional<std::string>("Ann Lee"));
    EXPECT_TRUE(host.driver.exists("phone.+12125550100"));
    EXPECT_TRUE(host.driver.exists("phone.+12125550177"));
    EXPECT_FALSE(host.driver.exists("Add to existing contact"));
    const std::string kept = stored(backEnd);
    EXPECT_NE(kept.find(backEnd == BackEnd::addressBook ? "+12125550177" : "Ann Lee: +12125550100 +12125550177"), std::string::npos)
        << kept;
}

// With each back end: deleting asks first; Cancel keeps the contact, the confirmation removes it
// from the back end and the editor goes once the contacts are updated.
TEST_P(ContactsBackEndsEndToEndTest, DeletingAContactAsksFirst) {
    const BackEnd backEnd = GetParam();
    startWithAnn(backEnd);
    if (HasFatalFailure()) return;
    auto list = makeList();
    auto stack = showInStack(list);
    ASSERT_TRUE(waitWhileTimePasses([&] { return host.driver.exists("contact.Ann Lee"); }));
    routes->changeDetailToEditContactFor(named("Ann Lee"), false);
    host.settle();
    for (bool confirm : {false, true}) {
        ASSERT_TRUE(host.driver.tap("deleteContact")) << host.driver.lastError();
        host.settle();
        ASSERT_TRUE(host.driver.exists("Are you sure you want to delete this contact?"));
        ASSERT_TRUE(host.driver.tap(confirm ? "Delete Contact" : "Cancel")) << host.driver.lastError();
        if (!confirm) {
            host.settle();
            EXPECT_TRUE(top<EditContactViewController>(stack));
            EXPECT_NE(stored(backEnd).find(backEnd == BackEnd::addressBook ? "FN:Ann Lee" : "Ann Lee:"), std::string::npos);
        }
    }
    ASSERT_TRUE(waitWhileTimePasses([&] { return !hud.shouldHide() && stack->topViewController() == list; }));
    EXPECT_FALSE(host.driver.exists("contact.Ann Lee"));
    EXPECT_EQ(stored(backEnd).find("Ann"), std::string::npos);
}

// Blocking and unblocking from the list's menu and from the details, with the service agreeing,
// refusing (the alert shows while the overlay is up) and staying silent (the overlay's own
// 20-second time-out ends the wait with the same alert).
enum class BlockAnswer { agree, refuse, silent };
struct BlockCase {
    const char* name;
    bool fromList;
    BlockAnswer answer;
};
class ContactsBlockingEndToEndTest : public ContactsEndToEndTest, public ::testing::WithParamInterface<BlockCase> {};

INSTANTIATE_TEST_SUITE_P(Answers, ContactsBlockingEndToEndTest,
                         ::testing::Values(BlockCase{"ListAgreed", true, BlockAnswer::agree}, BlockCase{"ListRefused", true, BlockAnswer::refuse},
                                           BlockCase{"ListSilent", true, BlockAnswer::silent},
                                           BlockCase{"DetailsAgreed", false, BlockAnswer::agree},
                                           BlockCase{"DetailsRefused", false, BlockAnswer::refuse},
                                           BlockCase{"DetailsSilent", false, BlockAnswer::silent}),
                         [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST_P(ContactsBlockingEndToEndTest, BlockingFollowsTheServicesAnswer) {
    const BlockCase& c = GetParam();
    const std::pair<std::string, std::string> issue{"Connection Issue", "There was a connection problem. Please try again later."};
    startWithAnn(BackEnd::addressBook);
    if (HasFatalFailure()) return;
    auto list = makeList();
    auto stack = showInStack(list);
    ASSERT_TRUE(waitWhileTimePasses([&] { return host.driver.exists("contact.Ann Lee"); }));
    std::shared_ptr<ContactDetailsViewController> details;
    if (!c.fromList) {
        ASSERT_TRUE(host.driver.tap("contact.Ann Lee"));
        host.settle();
        details = top<ContactDetailsViewController>(stack);
        ASSERT_TRUE(details);
    }
    // The user's block or unblock; true once the overlay went.
    auto toggle = [&](bool block) {
        const int requestsBefore = blockList->requests;
        if (c.fromList) {
            EXPECT_TRUE(host.driver.openContextMenu("contact.Ann Lee")) << host.driver.lastError();
            EXPECT_TRUE(host.driver.chooseMenuItem(block ? "Block Contact" : "Unblock Contact")) << host.driver.lastError();
        } else {
            EXPECT_TRUE(host.driver.tap(block ? "Block this Contact" : "Unblock this Contact")) << host.driver.lastError();
        }
        if (c.answer == BlockAnswer::silent) {
            EXPECT_TRUE(waitFor([&] { return blockList->requests > requestsBefore; }));
            host.settle();
            EXPECT_TRUE(hud.shouldHide());
            rt.advanceBy(std::chrono::seconds(19));
            EXPECT_TRUE(hud.shouldHide());  // still waiting
            rt.advanceBy(std::chrono::seconds(1));
        }
        return waitWhileTimePasses([&] { return !hud.shouldHide(); });
    };
    // What the user sees of Ann's block: the list menu's entry, or the details' row and badge.
    auto shownBlocked = [&] {
        if (details) {
            EXPECT_EQ(details->blockedContactBadge()->isHidden(), !host.driver.exists("Unblock this Contact"));
            return host.driver.exists("Unblock this Contact");
        }
        EXPECT_TRUE(host.driver.openContextMenu("contact.Ann Lee"));
        const auto titles = host.driver.shownMenu() ? host.driver.shownMenu()->actionTitles() : std::vector<std::string>{};
        host.driver.chooseMenuItem("");  // closes it
        return std::find(titles.begin(), titles.end(), "Unblock Contact") != titles.end();
    };

    blockList->script.refuse = c.answer == BlockAnswer::refuse;
    blockList->script.silent = c.answer == BlockAnswer::silent;
    ASSERT_TRUE(toggle(true));
    host.settle();
    if (c.answer != BlockAnswer::agree) {
        EXPECT_EQ(queue->alerts, (std::vector<std::pair<std::string, std::string>>{issue}));
        EXPECT_TRUE(blockList->script.entries.empty());
        EXPECT_FALSE(shownBlocked());
        return;
    }
    EXPECT_TRUE(queue->alerts.empty());
    EXPECT_EQ(blockList->script.entries, std::set<std::string>{"+12125550100"});
    EXPECT_TRUE(shownBlocked());
    // And back: unblocked through the service.
    ASSERT_TRUE(toggle(false));
    host.settle();
    EXPECT_TRUE(blockList->script.entries.empty());
    EXPECT_FALSE(shownBlocked());
    EXPECT_TRUE(queue->alerts.empty());
}

// Sharing from the details writes "contact.vcf" and presents the share sheet with it.
TEST_F(ContactsEndToEndTest, SharingFromTheDetailsWritesTheCardAndPresentsTheSheet) {
    startWithAnn(BackEnd::addressBook);
    if (HasFatalFailure()) return;
    showInStack(screens->makeDetails(named("Ann Lee"), routes));
    ASSERT_TRUE(host.driver.tap("Share Contact")) << host.driver.lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<ui::ActivityViewController>(queue->current()) != nullptr; }));
    auto sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(queue->current());
    ASSERT_EQ(sheet->activityItems().size(), 1u);
    EXPECT_EQ(sheet->activityItems()[0], platform::Value((folder / "contact.vcf").string()));
    std::ifstream in(folder / "contact.vcf");
    const std::string card((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(card, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nORG:;\r\nTEL;TYPE=mobile;VOICE:(212) 555-0100\r\nEND:VCARD\r\n");
}

// The service reports the avatar's number, asked about in its normalised form, as a service
// user's: the badge shows at once.
TEST_F(ContactsEndToEndTest, ANumberCheckShowsTheAvatarsBadge) {
    startWithAnn(BackEnd::addressBook);
    if (HasFatalFailure()) return;
    auto roster = std::make_shared<LocalRoster>(LocalRoster::Script{{"+12125550100"}, std::nullopt});
    service->addFeature(roster);
    auto screen = std::make_shared<ui::ViewController>();
    screen->loadViewIfNeeded();
    auto avatar = ContactAvatarView::fromInterfaceFile();
    screen->view()->addSubview(avatar);
    window = host.show(screen);
    auto endpoint = std::dynamic_pointer_cast<NMEndpoint>(app->hub()->findOrCreateEndpointForString(std::string("+12125550100")));
    ASSERT_TRUE(endpoint);
    avatar->setEndpoint(endpoint);
    EXPECT_TRUE(avatar->qvrnBadgeImgView()->isHidden());
    app->didRegistry()->updateCacheForNMEndpoint(*endpoint);
    ASSERT_TRUE(waitWhileTimePasses([&] { return !avatar->qvrnBadgeImgView()->isHidden(); }));
    EXPECT_EQ(roster->asked, std::vector<std::string>{"+12125550100"});
}

}  // namespace
}  // namespace qv
