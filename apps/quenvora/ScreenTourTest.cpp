// A tour of the launched app at every screen size that matters: a person taps through to each
// screen they can reach, and each is drawn (its picture written where QV_SCREEN_PICTURES points)
// and looked at by the layout check; where a screen has a field it is drawn again with the
// keyboard up, and the field and the control that acts on it must be reachable by a finger.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ads/banner/AdPartnerID.h"
#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "ads/native/NativeAdNetworkAdapters.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "apps/quenvora/testing/ScreenSizes.h"
#include "calls/RTPCall.h"
#include "calls/screens/CallInfoViewController.h"
#include "calls/screens/InCallViewController.h"
#include "contacts/screens/EditContactViewController.h"
#include "foundation/DateExtensions.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "history/screens/CallsViewController.h"
#include "history/screens/VoicemailsViewController.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/model/RecentDisplay.h"
#include "messaging/screens/AttachmentViewVC.h"
#include "messaging/screens/ChatViewController.h"
#include "messaging/screens/MessageGroupInfoViewController.h"
#include "messaging/screens/MessageInfoViewController.h"
#include "messaging/screens/MessagesViewController.h"
#include "messaging/screens/StickerCollectionViewController.h"
#include "messaging/screens/StickerDataSource.h"
#include "platform/AtomicFile.h"
#include "platform/graphics/Picture.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/KnownScreenFault.h"
#include "shell/FlowManager.h"
#include "shell/MasterViewController.h"
#include "shell/ToasterHelper.h"
#include "tools/LocalAds.h"
#include "tools/LocalGroups.h"
#include "tools/LocalNativeAds.h"
#include "tools/LocalProfile.h"
#include "tools/LocalPurchases.h"
#include "tools/LocalRegistration.h"
#include "tools/LocalStickers.h"
#include "tools/LocalVoicemailFiles.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

class ScreenTour : public testing::LaunchedAppFixture, public ::testing::WithParamInterface<testing::ScreenSize> {
protected:
    ScreenTour() : LaunchedAppFixture("screen-tour", GetParam().deviceInfo()) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LaunchedAppFixture::SetUp());
        application = std::make_unique<ui::Application>(*phone.runtime, GetParam().device);
        application->makeCurrent();
        if (GetParam().orientation != ui::InterfaceOrientation::Portrait) application->rotateTo(GetParam().orientation);
        // The tour names each fault with the screen it is on; what the driver's own snapshots
        // meet on the way (a screen half way in) is not a screen someone looks at.
        layoutFaults.failTest = false;
    }

    const std::string& size() const { return GetParam().name; }
    bool pad() const { return GetParam().isPad(); }

    // Every fault fails the tour, named with the size and the screen it is on.
    void report(const std::string& screen, const std::string& fault) { ADD_FAILURE() << size() << " " << screen << ": " << fault; }

    // The window as a person sees it now, once transitions have ended: drawn as
    // tour-<size>-<screen>, each fault the layout check finds named with the screen.
    void look(const std::string& screen) {
        driver().settle();
        layoutFaults.faults.clear();
        qv::testing::lookAtScreen(*application->keyWindow(), "tour-" + size() + "-" + screen);
        for (const auto& fault : layoutFaults.faults) report(screen, fault);
        layoutFaults.faults.clear();
    }
    // The field focused with a tap, the keyboard up: the field and each control that acts on it
    // must be reachable, and the screen is looked at.
    void lookWithKeyboard(const std::string& screen, const std::string& field, const std::vector<std::string>& controls) {
        auto d = driver();
        auto view = d.find(field);
        ASSERT_TRUE(view) << size() << " " << screen << ": no field " << field;
        if (!view->isFirstResponder()) {
            ui::testing::KnownScreenFault tapAnyway(screen + ": the field is out of reach");
            if (!d.tap(view)) report(screen + "-keyboard", field + " cannot be tapped: " + d.lastError());
        }
        ASSERT_TRUE(waitWhileTimePasses([&] { return application->keyboard().isShown(); })) << size() << " " << screen;
        d.settle();
        for (const std::string& name : std::vector<std::string>{field}) {
            if (!d.canTouch(d.find(name))) report(screen + "-keyboard", "the focused field " + name + " is out of reach: " + d.lastError());
        }
        for (const auto& control : controls) {
            auto target = d.find(control);
            if (!target) {
                report(screen + "-keyboard", control + " is not shown");
                continue;
            }
            // Where the screen scrolls, a finger drags what the keyboard covers up above it, and
            // back down again once it is seen, for the next control.
            int drags = 0;
            for (; drags < 10 && !d.canTouch(target) && drag(view, ui::Driver::Direction::Down); ++drags) d.settle();
            if (!d.canTouch(target)) report(screen + "-keyboard", control + " is out of reach: " + d.lastError());
            for (; drags > 0 && drag(view, ui::Driver::Direction::Up); --drags) d.settle();
        }
        look(screen + "-keyboard");
    }
    // Drags the scroll view that holds `view` a little so that what lies `way` comes into sight,
    // the finger on whichever of its parts it reaches; false when nothing holding it scrolls so.
    bool drag(const std::shared_ptr<ui::View>& view, ui::Driver::Direction way) {
        std::shared_ptr<ui::ScrollView> scroll;
        for (auto holder = view; holder && !scroll; holder = holder->superview()) scroll = std::dynamic_pointer_cast<ui::ScrollView>(holder);
        if (!scroll) return false;
        auto d = driver();
        for (const auto& part : scroll->subviews()) {
            const std::string& name = part->accessibilityIdentifier();
            if (!name.empty() && d.find(name) == part && d.scroll(name, way, 60)) return true;
        }
        return false;
    }
    // Whether an activity indicator turns anywhere in `view` as shown.
    static bool spinning(const std::shared_ptr<ui::View>& view) {
        if (!view || view->isHidden()) return false;
        if (auto indicator = std::dynamic_pointer_cast<ui::ActivityIndicator>(view); indicator && indicator->isAnimating()) return true;
        const auto& parts = view->subviews();
        return std::any_of(parts.begin(), parts.end(), [](const auto& part) { return spinning(part); });
    }
    // Takes the keyboard away, as a tap outside the field does.
    void keyboardDown() {
        if (auto window = application->keyWindow()) window->endEditing();
        waitWhileTimePasses([&] { return !application->keyboard().isShown(); });
        driver().settle();
    }

    // A finger's tap on what `query` names on `screen`; when no finger could reach it, that is a
    // fault of the screen, and the tour taps it anyway to go on.
    void tapOn(const std::string& screen, const std::string& query) {
        auto d = driver();
        if (d.tap(query)) return;
        report(screen, query + " cannot be tapped: " + d.lastError());
        ui::testing::KnownScreenFault tapAnyway(screen + ": " + query + " out of reach");
        EXPECT_TRUE(d.tap(query)) << size() << " " << screen << ": " << d.lastError();
    }
    // A pad held upright shows one column at a time: where what `query` names is out of reach,
    // the other column goes back to its first screen, whose bar's button brings the list back.
    void showColumnOf(const std::string& query) {
        auto d = driver();
        if (!pad()) return;
        for (int back = 0; back < 4 && !d.canTouch(d.find(query)) && !d.exists("Display Mode") && d.tapBack(); ++back) d.settle();
        if (!d.canTouch(d.find(query)) && d.exists("Display Mode")) {
            d.tap("Display Mode");
            d.settle();
        }
    }
    // Scrolls the list `list` until a finger can reach what `query` names (from the top when it is
    // not in the rows shown); false when it is in none of the rows.
    bool scrollTo(const std::string& list, const std::string& query) {
        auto d = driver();
        showColumnOf(list);
        for (int page = 0; page < 10 && !d.exists(query); ++page) d.scroll(list, ui::Driver::Direction::Up, 400);
        for (int page = 0; page < 12 && !d.canTouch(d.find(query)); ++page) d.scroll(list, ui::Driver::Direction::Down, 200);
        d.settle();
        return d.canTouch(d.find(query));
    }
    // Taps what `query` names and waits for `shown`.
    void tapTo(const std::string& query, const std::function<bool()>& shown) {
        auto d = driver();
        showColumnOf(query);
        ASSERT_TRUE(d.tap(query)) << size() << ": " << d.lastError();
        ASSERT_TRUE(waitWhileTimePasses(shown)) << size() << ": nothing came of tapping " << query;
    }
    void tapTo(const std::string& query, const std::string& shown) {
        tapTo(query, [&] { return driver().exists(shown); });
    }
    // Runs the loop (the service's answers) and the screens (transitions, alerts) until `done`.
    bool until(const std::function<bool()>& done) {
        return waitFor([&] {
            driver().settle();
            return done();
        });
    }
    void goBack() {
        auto before = visibleDetail();
        ASSERT_TRUE(driver().tapBack()) << size() << ": " << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return visibleDetail() != before; }));
        driver().settle();
    }
    // Lets the in-app toasts (a missed call, a text) have their time.
    void letToastsGo() {
        rt.advanceBy(std::chrono::seconds(static_cast<int>(ToasterHelper::kMessageToastSeconds) + 1));
        driver().settle();
    }
};

// Every tab, and every settings row and what it opens.
TEST_P(ScreenTour, TheTabsAndTheSettings) {
    // The service's price list and the store's products: the plan rows and their screens show.
    LocalPurchases::Script purchases;
    purchases.priceList = {{"com.vormelian.credits.5", "500 Credits", "4.99", "credits", 1, true},
                           {"com.vormelian.plus.1", "Vormelian Plus", "9.99", "calls-plus", 1, true, "/month"},
                           {"com.vormelian.noads.1", "No Ads", "1.99", "call-subs-r", 1, true, "/month"},
                           {"com.vormelian.intl.1", "International Unlimited", "14.99", "calls-intl", 1, true, "/month"}};
    service->addFeature(std::make_shared<LocalPurchases>(purchases));
    ASSERT_NO_FATAL_FAILURE(signInWithAnnInTheAddressBook());
    auto& store = delegate->appStore();
    store.setProducts({{"com.vormelian.credits.5", "500 Credits", 4.99, "en_US"},
                       {"com.vormelian.plus.1", "Vormelian Plus", 9.99, "en_US"},
                       {"com.vormelian.noads.1", "No Ads", 1.99, "en_US"},
                       {"com.vormelian.intl.1", "International Unlimited", 14.99, "en_US"}});
    // The store answers what the app asks it, and a screen is looked at once no spinner turns on it.
    auto answered = [&] {
        if (store.pendingProductRequests() > 0) store.answerProductRequests();
        return !spinning(application->keyWindow());
    };
    letToastsGo();
    for (const char* tab : {"Calls", "Messages", "Contacts", "Keypad", "Settings"}) {
        ASSERT_NO_FATAL_FAILURE(tapTo(tab, [&] { return mainScreen() && mainScreen()->contentViewController(); }));
        if (std::string(tab) == "Keypad") {
            for (const char* key : {"keypad.key.2", "keypad.key.1", "keypad.key.2", "keypad.key.5", "keypad.key.5", "keypad.key.5", "keypad.key.0"}) {
                tapOn("tab-Keypad", key);
            }
        }
        if (std::string(tab) == "Settings") {
            ASSERT_TRUE(waitWhileTimePasses([&] { return answered() && driver().exists("settings.row.3"); })) << size();
        }
        look(std::string("tab-") + tab);
    }

    // Each row of the settings, top to bottom, and what it opens: a screen (pushed on a phone,
    // beside the list on a pad), an alert or a sheet, closed again before the next row.
    struct Row {
        int kind;
        const char* name;
    };
    for (const Row& row : std::vector<Row>{{1, "new-number"}, {2, "credits"}, {3, "plus"}, {4, "remove-ads"}, {5, "international"},
                                           {6, "call-forwarding"}, {7, "voicemail-options"}, {8, "invite-friends"}, {9, "sounds"},
                                           {10, "texting"}, {11, "history"}, {12, "privacy"}, {13, "blocked"}, {14, "restore"},
                                           {15, "close-account"}, {16, "about"}}) {
        const std::string id = "settings.row." + std::to_string(row.kind);
        auto d = driver();
        if (!scrollTo("settings.table", id)) {
            std::fprintf(stderr, "tour: %s: the settings offer no %s row\n", size().c_str(), row.name);
            continue;
        }
        const auto before = visibleDetail();
        ASSERT_TRUE(d.tap(id)) << size() << " " << row.name << ": " << d.lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return visibleDetail() != before || presented() != nullptr; })) << size() << " " << row.name;
        ASSERT_TRUE(waitWhileTimePasses(answered)) << size() << " " << row.name << ": still loading";
        look(std::string("settings-") + row.name);
        if (auto shown = presented()) {
            if (auto sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(shown)) {
                sheet->userFinish(std::nullopt, false);
            } else {
                ASSERT_TRUE(driver().tap(driver().exists("Cancel") ? "Cancel" : "OK")) << size() << " " << row.name << ": " << driver().lastError();
            }
            ASSERT_TRUE(waitWhileTimePasses([&] { return presented() == nullptr; })) << size() << " " << row.name;
        } else if (!pad()) {
            ASSERT_NO_FATAL_FAILURE(goBack());
        }
    }
}

// The contacts: the list, its search with the keyboard up, a contact's details, the editor with a
// row's Delete showing, the name and photo fields and the photo's sheet, the label and tone lists,
// and both contact pickers (one contact for the keypad's number, several for the block list).
TEST_P(ScreenTour, TheContacts) {
    ASSERT_NO_FATAL_FAILURE(signInWithAnnInTheAddressBook());
    letToastsGo();
    // The single picker, from the keypad's add sheet.
    ASSERT_NO_FATAL_FAILURE(tapTo("Keypad", "keypad.key.5"));
    for (const char* key : {"keypad.key.5", "keypad.key.5", "keypad.key.5"}) tapOn("tab-Keypad", key);
    tapOn("tab-Keypad", "keypad.add");
    ASSERT_TRUE(until([&] { return presented() != nullptr; })) << size();
    look("keypad-add-sheet");
    ASSERT_NO_FATAL_FAILURE(tapTo("Add to existing contact", "pick.Ann Lee"));
    look("contact-picker-single");
    ASSERT_TRUE(driver().tap("Cancel")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(until([&] { return presented() == nullptr; }));

    // The picker of several, from the block list's add button.
    ASSERT_NO_FATAL_FAILURE(tapTo("Settings", "settings.table"));
    {
        const std::string row = "settings.row.13";
        ASSERT_TRUE(scrollTo("settings.table", row)) << size();
        ASSERT_NO_FATAL_FAILURE(tapTo(row, "blacklist.add"));
    }
    ASSERT_NO_FATAL_FAILURE(tapTo("blacklist.add", "pick.Ann Lee"));
    ASSERT_TRUE(driver().tap("pick.Ann Lee")) << size() << ": " << driver().lastError();
    look("contact-picker-several");
    ASSERT_TRUE(driver().tap("Cancel")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(until([&] { return presented() == nullptr; }));
    if (!pad()) {
        ASSERT_NO_FATAL_FAILURE(goBack());
    }
    ASSERT_NO_FATAL_FAILURE(tapTo("Contacts", "contact.Ann Lee"));
    look("contacts");
    ASSERT_NO_FATAL_FAILURE(tapTo("Search", "contactsSearch"));
    ASSERT_NO_FATAL_FAILURE(lookWithKeyboard("contacts-search", "contactsSearch", {"Cancel"}));
    ASSERT_TRUE(driver().typeText("contactsSearch", "An")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(until([&] { return driver().canTouch(driver().find("contact.Ann Lee")); })) << size() << ": " << driver().lastError();
    look("contacts-search-typed-keyboard");
    ASSERT_NO_FATAL_FAILURE(tapTo("Cancel", [&] { return !driver().exists("contactsSearch"); }));
    keyboardDown();

    ASSERT_NO_FATAL_FAILURE(tapTo("contact.Ann Lee", "detailsName"));
    rt.advanceBy(1s);  // the Edit button comes on half a second after the details show
    look("contact-details");
    ASSERT_NO_FATAL_FAILURE(tapTo("Edit", "editContact"));
    look("contact-editor");
    ASSERT_TRUE(driver().typeText("field.First Name", "e")) << size() << ": " << driver().lastError();  // a change turns Done on
    ASSERT_NO_FATAL_FAILURE(lookWithKeyboard("contact-editor-name", "field.First Name", {"Done"}));
    ASSERT_NO_FATAL_FAILURE(lookWithKeyboard("contact-editor-company", "field.Company", {"Done"}));
    keyboardDown();
    // A second number, then its row's Delete.
    ASSERT_NO_FATAL_FAILURE(tapTo("addPhone", [&] { return driver().findAll("phoneLabel").size() == 2; }));
    ASSERT_TRUE(driver().typeText("phone.", "212 555 0188")) << size() << ": " << driver().lastError();
    ASSERT_NO_FATAL_FAILURE(lookWithKeyboard("contact-editor-number", "phone.", {"Done"}));
    keyboardDown();
    {
        auto editor = std::dynamic_pointer_cast<EditContactViewController>(visibleDetail());
        ASSERT_TRUE(editor) << size();
        auto row = editor->phoneTable()->cellForRow({0, 1});
        ASSERT_TRUE(row && row->editingControl()) << size();
        ASSERT_TRUE(driver().tap(row->editingControl())) << size() << ": " << driver().lastError();
        ASSERT_TRUE(until([&] { return driver().exists("editing.confirmDelete"); })) << size();
        look("contact-editor-row-delete");
        ASSERT_TRUE(driver().tap(row->editingControl())) << size() << ": " << driver().lastError();  // the Delete goes again
        driver().settle();
    }
    ASSERT_NO_FATAL_FAILURE(tapTo("editPhoto", [&] { return presented() != nullptr; }));
    look("contact-editor-photo-sheet");
    ASSERT_TRUE(driver().tap("Cancel")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(until([&] { return presented() == nullptr; }));
    {
        const auto labels = driver().findAll("phoneLabel");
        ASSERT_FALSE(labels.empty());
        const auto editor = visibleDetail();
        ASSERT_TRUE(driver().tap(labels[0])) << size() << ": " << driver().lastError();
        ASSERT_TRUE(until([&] { return visibleDetail() != editor; }));
        look("contact-editor-label-list");
        ASSERT_NO_FATAL_FAILURE(goBack());
    }
    {
        auto d = driver();
        for (int page = 0; page < 6 && !d.canTouch(d.find("ringTone")); ++page) d.scroll("editContact", ui::Driver::Direction::Down, 200);
        const auto editor = visibleDetail();
        ASSERT_TRUE(d.tap("ringTone")) << size() << ": " << d.lastError();
        ASSERT_TRUE(until([&] { return visibleDetail() != editor; }));
        look("contact-editor-tone-list");
        ASSERT_NO_FATAL_FAILURE(goBack());
    }
    {
        auto d = driver();
        for (int page = 0; page < 6 && !d.canTouch(d.find("deleteContact")); ++page) d.scroll("editContact", ui::Driver::Direction::Down, 200);
        look("contact-editor-foot");
        ASSERT_TRUE(d.tap("deleteContact")) << size() << ": " << d.lastError();
        ASSERT_TRUE(until([&] { return presented() != nullptr; }));
        look("contact-editor-delete-alert");
        ASSERT_TRUE(driver().tap("Cancel")) << size() << ": " << driver().lastError();
        ASSERT_TRUE(until([&] { return presented() == nullptr; }));
    }

}

// A call the phone takes: ringing, in the call, its keypad, on hold, ended, and the screen after it.
TEST_P(ScreenTour, TheCallScreens) {
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    letToastsGo();
    senderApp->calls().manager().makeCall(senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app())));
    auto inCall = [&] { return std::dynamic_pointer_cast<InCallViewController>(presented()); };
    ASSERT_TRUE(waitWhileTimePasses([&] { return inCall() && inCall()->screenMode() == 1; })) << size();
    driver().settle();
    look("call-ringing");
    auto call = inCall()->call();
    ASSERT_TRUE(driver().tap("call.accept")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return call->state() == RTPCallState::established; })) << size();
    rt.advanceBy(2s);
    look("call-in-call");
    ASSERT_TRUE(driver().tap("call.keypad")) << size() << ": " << driver().lastError();
    driver().settle();
    for (const char* key : {"call.key.1", "call.key.2"}) {
        auto d = driver();
        if (!d.tap(key)) report("call-keypad", std::string("key ") + key + " cannot be tapped: " + d.lastError());
    }
    look("call-keypad");
    ASSERT_TRUE(driver().tap("call.hide")) << size() << ": " << driver().lastError();
    driver().settle();
    ASSERT_TRUE(driver().tap("call.hold")) << size() << ": " << driver().lastError();
    rt.advanceBy(1s);
    look("call-on-hold");
    ASSERT_TRUE(driver().tap("call.hold")) << size() << ": " << driver().lastError();
    rt.advanceBy(1s);
    ASSERT_TRUE(driver().tap("call.end")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return inCall() && inCall()->screenMode() == 3; })) << size();
    driver().settle();
    look("call-ended");
    std::shared_ptr<ui::ViewController> after;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        after = presented();
        return after && !std::dynamic_pointer_cast<InCallViewController>(after);
    })) << size();
    driver().settle();
    look("post-call");
}

// An account whose number expired opens on the number choice, under an alert saying so.
TEST_P(ScreenTour, TheExpiredNumber) {
    messaging->script.profiles.clear();
    auto profile = std::make_shared<LocalProfile>(LocalProfile::Script{std::nullopt});
    profile->script.attributes = ZRStanza::Attributes{{"qvrnguid", "6B1D7E2A-3C4F-4A5B-9C8D-7E6F5A4B3C2D"}, {"fn", "Ann"}};
    service->addFeature(profile);
    service->addFeature(std::make_shared<LocalRegistration>(ServiceNamespaces{}, profile));
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    ASSERT_TRUE(until([&] { return delegate->app().hub()->account() && delegate->app().hub()->account()->vCardInfo(); }));
    delegate.reset();
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    ASSERT_TRUE(until([&] { return driver().exists("Continue"); }));
    look("expired-number-alert");
}

// The messages: the list with a picture's row, a conversation with texts, a picture and a
// sticker, its composer with the keyboard up, the picture viewer, the conversation's and a group's
// info, the sticker picker, and a new chat with a recipient half typed.
TEST_P(ScreenTour, TheMessages) {
    const std::string kTeam = "6B29FC40-CA47-4C1D-9A3F-8F1E2D3C4B61";
    auto groups = std::make_shared<LocalGroups>();
    service->addFeature(groups);
    auto gif = platform::AtomicFile::read(std::filesystem::path(QV_TESTDATA_DIR) / "animated.gif", 1 << 20);
    ASSERT_TRUE(gif);
    auto stickers = std::make_shared<LocalStickers>();
    ASSERT_TRUE(stickers->servePictures(rt.loop.context(), certificates->certFile(), certificates->keyFile(), *gif));
    service->addFeature(stickers);
    ASSERT_NO_FATAL_FAILURE(storePictures());
    ASSERT_NO_FATAL_FAILURE(signInWithAnnInTheAddressBook());
    const std::string own = numberOf(delegate->app());
    const std::string sender = numberOf(*senderApp);
    messaging->script.groups[kTeam] = {own, sender, "+12125550100"};
    groups->script.groups[kTeam] = {LocalGroups::Member{own, false, "qvrn", "1"}, LocalGroups::Member{sender, false, "qvrn", "2"},
                                    LocalGroups::Member{"+12125550100", false, "external", "3"}};
    auto send = [&](const std::string& to, bool group, const std::string& text, std::shared_ptr<AttachmentItem> picture = nullptr) {
        auto endpoint = senderApp->hub()->findOrCreateEndpointForString(to, nullptr, group);
        ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, text, std::move(picture)));
    };
    Bytes pixels(48 * 48 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 220;
        pixels[i + 3] = 255;
    }
    auto sticker = AttachmentItem::withGif(*gif);
    sticker->setMetaType(AttachmentItem::kStickerMetaType);
    ASSERT_NO_FATAL_FAILURE(send(kTeam, true, "Standup moved to 10"));
    ASSERT_NO_FATAL_FAILURE(send(own, false, "Lunch? There is a new place by the station with a long menu and short queues"));
    ASSERT_NO_FATAL_FAILURE(send(own, false, "", sticker));
    ASSERT_NO_FATAL_FAILURE(send(own, false, "look", AttachmentItem::withImage(*platform::Image::make(48, 48, std::move(pixels)))));
    ASSERT_NO_FATAL_FAILURE(tapTo("Messages", [&] { return driver().findAll("row.thumbnail").size() + driver().findAll("conversation.").size() > 0; }));
    const std::string person = delegate->app().hub()->findOrCreateEndpointForString(sender)->normalizedString();
    ASSERT_TRUE(until([&] {
        auto shown = std::dynamic_pointer_cast<ui::ImageView>(driver().find("row.thumbnail"));
        return driver().exists("conversation." + person) && shown && shown->image();
    })) << size() << "\n" << driver().dump();
    letToastsGo();
    look("messages");

    // The conversation, once its picture and sticker are in (a text's row has an empty picture view).
    ASSERT_NO_FATAL_FAILURE(tapTo("conversation." + person, [&] {
        const auto pictures = driver().findAll("bubble.picture");
        return std::dynamic_pointer_cast<ChatViewController>(visibleDetail()) &&
               std::count_if(pictures.begin(), pictures.end(), [](const auto& view) {
                   auto picture = std::dynamic_pointer_cast<ui::ImageView>(view);
                   return picture && picture->image();
               }) == 2;
    }));
    letToastsGo();
    look("conversation");
    ASSERT_TRUE(driver().typeText("composer", "On my way")) << size() << ": " << driver().lastError();
    ASSERT_NO_FATAL_FAILURE(lookWithKeyboard("conversation", "composer", {"composer.send"}));
    keyboardDown();
    // The sticker picker (a sheet on a phone, beside the list on a pad), once each tag's picture plays.
    ASSERT_NO_FATAL_FAILURE(tapTo("composer.sticker", [&] {
        auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(presented());
        auto picker = std::dynamic_pointer_cast<StickerCollectionViewController>(sheet ? sheet->topViewController() : visibleDetail());
        if (!picker || picker->collectionView()->visibleCells().size() != stickers->script.tags.size()) return false;
        for (const auto& cell : picker->collectionView()->visibleCells()) {
            auto tag = std::dynamic_pointer_cast<CollectionViewCellWithAnimatedImageAndLabel>(cell);
            if (!tag || !tag->imageView->animatedImage()) return false;
        }
        return true;
    }));
    look("sticker-picker");
    if (presented()) {
        ASSERT_TRUE(driver().swipeDownToDismiss()) << size() << ": " << driver().lastError();
        ASSERT_TRUE(until([&] { return presented() == nullptr; }));
    } else {
        ASSERT_NO_FATAL_FAILURE(goBack());
    }
    {
        auto chat = visibleDetail();
        auto d = driver();
        auto pictures = d.findAll("bubble.picture");
        ASSERT_FALSE(pictures.empty());
        ASSERT_TRUE(d.tap(pictures.back())) << size() << ": " << d.lastError();
        ASSERT_TRUE(until([&] { return std::dynamic_pointer_cast<AttachmentViewVC>(visibleDetail()) != nullptr; }));
        look("picture-viewer");
        ASSERT_NO_FATAL_FAILURE(goBack());
        ASSERT_TRUE(until([&] { return visibleDetail() == chat; }));
    }
    ASSERT_NO_FATAL_FAILURE(tapTo("chat.info", [&] { return std::dynamic_pointer_cast<MessageInfoViewController>(visibleDetail()) != nullptr; }));
    look("conversation-info");
    ASSERT_NO_FATAL_FAILURE(goBack());
    if (!pad()) {
        ASSERT_NO_FATAL_FAILURE(goBack());
    }

    // The group's conversation and its info.
    showColumnOf("messages.compose");
    std::string teamRow;
    ASSERT_TRUE(until([&] {
        auto list = std::dynamic_pointer_cast<MessagesViewController>(mainScreen()->contentViewController());
        if (!list) return false;
        for (std::size_t row = 0; row < list->tableView()->numberOfRows(0); ++row) {
            auto recent = list->recentDisplayForIndexPath({0, row});
            if (recent && recent->channelGuid() != person) teamRow = "conversation." + recent->channelGuid();
        }
        return !teamRow.empty() && driver().canTouch(driver().find(teamRow));
    })) << size();
    ASSERT_NO_FATAL_FAILURE(tapTo(teamRow, [&] { return std::dynamic_pointer_cast<ChatViewController>(visibleDetail()) != nullptr; }));
    look("group-conversation");
    ASSERT_NO_FATAL_FAILURE(tapTo("chat.info", [&] {
        auto info = std::dynamic_pointer_cast<MessageGroupInfoViewController>(visibleDetail());
        return info && info->members().size() == 3;
    }));
    look("group-info");
    ASSERT_NO_FATAL_FAILURE(goBack());
    if (!pad()) {
        ASSERT_NO_FATAL_FAILURE(goBack());
    }

    // A new chat, its recipient half typed: the composer and Send stay in reach, also after "next".
    ASSERT_NO_FATAL_FAILURE(tapTo("messages.compose", "chat.recipients.text"));
    look("new-chat");
    ASSERT_TRUE(driver().typeText("chat.recipients.text", "212")) << size() << ": " << driver().lastError();
    ASSERT_NO_FATAL_FAILURE(lookWithKeyboard("new-chat-recipient", "chat.recipients.text", {"composer"}));
    ASSERT_TRUE(driver().pressReturn("chat.recipients.text")) << size() << ": " << driver().lastError();
    driver().settle();
    if (application->keyboard().isShown()) {
        auto d = driver();
        for (const char* control : {"composer"}) {
            if (!d.canTouch(d.find(control))) report("new-chat-recipient-next-keyboard", std::string(control) + " is out of reach: " + d.lastError());
        }
        look("new-chat-recipient-next-keyboard");
    }
}

// The recents and the voicemails: the list, a call's info, the voicemail list, a row opened and
// its playback.
TEST_P(ScreenTour, TheRecentsAndTheVoicemails) {
    auto files = LocalVoicemailFiles::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
    ASSERT_TRUE(files);
    {
        std::ifstream in(std::string(QV_TESTDATA_DIR) + "/voicemail-2s.mp3", std::ios::binary);
        files->files["/vm/u1/vm1.mp3"] = Bytes(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_NO_FATAL_FAILURE(signInWithAnnInTheAddressBook());
    const std::string sender = numberOf(*senderApp);
    const int64_t now = javaTime(rt.clock.wallNow());
    auto& calls = history->boxOf(*service->connection()).calls;
    calls.push_back({"call-1", sender, false, true, false, true, 0, now - 60'000, std::nullopt});
    calls.push_back({"call-2", "+12125550100", true, false, true, false, 95, now - 3'600'000, std::nullopt});
    history->notifyCallLog(*service->connection());
    history->newVoicemail(*service->connection(), {"vm1", sender, std::nullopt, 2, now - 10'000, files->url("/vm/u1/vm1.mp3"), true, 0, std::nullopt});
    ASSERT_NO_FATAL_FAILURE(tapTo("Calls", [&] { return driver().exists("call.0") && driver().exists("call.1"); }));
    letToastsGo();
    look("recents");
    {
        auto list = std::dynamic_pointer_cast<CallsViewController>(mainScreen()->contentViewController());
        ASSERT_TRUE(list);
        ASSERT_TRUE(driver().tapAccessoryButton("call.0")) << size() << ": " << driver().lastError();
        ASSERT_TRUE(until([&] { return std::dynamic_pointer_cast<CallInfoViewController>(visibleDetail()) != nullptr; }));
        look("call-info");
        if (!pad()) {
            ASSERT_NO_FATAL_FAILURE(goBack());
        }
    }
    ASSERT_NO_FATAL_FAILURE(tapTo("calls.voicemails", [&] {
        auto list = std::dynamic_pointer_cast<VoicemailsViewController>(visibleDetail());
        return list && list->tableView()->numberOfRows(0) == 1 && driver().exists("voicemail.name");
    }));
    look("voicemails");
    ASSERT_TRUE(driver().tap("voicemail.name")) << size() << ": " << driver().lastError();
    // The player's button comes on once the audio is downloaded.
    ASSERT_TRUE(until([&] {
        auto play = driver().find<ui::Button>("player.play");
        return play && play->isEnabled();
    })) << size();
    look("voicemail-expanded");
    ASSERT_TRUE(driver().tap("player.play")) << size() << ": " << driver().lastError();
    rt.advanceBy(1200ms);
    look("voicemail-playing");
    ASSERT_TRUE(driver().tap("player.play")) << size() << ": " << driver().lastError();
}
// The passcode: turned on from the privacy settings (the entry with the keyboard up, the notice
// after it, the interval list), then asked for when the app comes back.
TEST_P(ScreenTour, ThePasscode) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    letToastsGo();
    ASSERT_NO_FATAL_FAILURE(tapTo("Settings", "settings.table"));
    {
        const std::string row = "settings.row.12";
        ASSERT_TRUE(scrollTo("settings.table", row)) << size();
        ASSERT_NO_FATAL_FAILURE(tapTo(row, "passcode.toggle"));
    }
    look("privacy");
    ASSERT_NO_FATAL_FAILURE(tapTo("passcode.toggle", "passcode.entry"));
    ASSERT_NO_FATAL_FAILURE(lookWithKeyboard("passcode-enter", "passcode.entry", {"passcode.dots", "passcode.instruction"}));
    ASSERT_TRUE(driver().typeText("passcode.entry", "1234")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(driver().typeText("passcode.entry", "1243")) << size() << ": " << driver().lastError();
    ASSERT_NO_FATAL_FAILURE(lookWithKeyboard("passcode-mismatch", "passcode.entry", {"passcode.mismatch", "passcode.dots"}));
    rt.advanceBy(200ms);
    ASSERT_TRUE(driver().typeText("passcode.entry", "1234")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(until([&] { return driver().exists("I understand"); })) << size();
    look("passcode-active-alert");
    ASSERT_TRUE(driver().tap("I understand")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("passcode.require"); })) << size();
    rt.advanceBy(200ms);
    look("privacy-on");
    ASSERT_NO_FATAL_FAILURE(tapTo("passcode.require", "passcode.interval.table"));
    look("passcode-interval");
    ASSERT_NO_FATAL_FAILURE(tapTo("passcode.interval.0", [&] { return presented() == nullptr; }));  // "Immediately"

    // Away and back (longer than the two seconds a glance away is let pass): the entry screen over everything.
    application->setApplicationState(ui::Application::State::Background);
    rt.advanceBy(5s);
    application->setApplicationState(ui::Application::State::Active);
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("pin.entry"); })) << size();
    rt.advanceBy(1s);
    ASSERT_NO_FATAL_FAILURE(lookWithKeyboard("passcode-entry", "pin.entry", {"pin.dots"}));
    ASSERT_TRUE(driver().typeText("pin.entry", "1111")) << size() << ": " << driver().lastError();
    driver().settle();
    look("passcode-entry-wrong");
    rt.advanceBy(1s);
    ASSERT_TRUE(driver().typeText("pin.entry", "1234")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return !driver().exists("pin.entry"); })) << size();
}

// Each kind of ad in its slot: the banner over the tabs, each network's native ad in the main
// screen's native slot, and an interstitial over the app.
TEST_P(ScreenTour, TheAds) {
    waitStep = 50ms;
    service->setHandler(LocalService::kAuthorizationCallType, [](LocalService::Connection& connection, int16_t, const Bytes&) {
        connection.pushConfiguration(
            "banner_ads", "1",
            R"(base-banner_ads-json={"adConfigs": [{"partnerID": "tappx", "ecpm": "1", "cycle_time": 10, "tag_id": "tx-banner",)"
            R"( "log_vendor": "tappx_banner", "cooldown": 1, "valid_placements": ["~middle"]}]})"
            "\nbanner.ad.supported.adapters=tappx\n");
        connection.pushConfiguration(
            "interstitial_ads", "1",
            R"(base-interstitial_ads-json={"triggerEvents": [{"event": "chat_exit", "counter": 3, "prewarmCounter": 2}],)"
            R"( "units": [{"partnerID": "tappx", "unitID": "tx-1", "cpm": 2, "enabled": true, "logVendor": "tappx_inter"}]})"
            "\n");
    });
    auto document = [](const std::string& partner) {
        // The partner's name leads its log prefix, so the ad shown names who sent it.
        return R"({"mediator_prefix": "nm_", "adapters": [{"partner_id": ")" + partner + R"(", "log_prefix": ")" + partner +
               R"(_", "ad_units": [{"form_factor": "all", "enabled": true, "cycle_time": 600,)"
               R"( "ecpm": 0.5, "tag_id": "7", "expiration_time": 900, "vendor_tag": "t"}]}]})";
    };
    auto natives = std::make_shared<LocalNativeAds>(LocalNativeAds::Script{document("house")});
    service->addFeature(natives);
    auto ads = LocalAds::start(rt.loop.context(), certificates->certFile(), certificates->keyFile(), {});
    ASSERT_TRUE(ads);
    service->addFeature(ads);
    platform::adsdk::NativeSdkNetwork smaato{rt.clock}, mobilefuse{rt.clock}, inmobi{rt.clock}, admob{rt.clock}, pubmatic{rt.clock};
    auto square = [](int side, uint8_t red, uint8_t green, uint8_t blue) {
        Bytes pixels(static_cast<std::size_t>(side * side * 4));
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = red;
            pixels[i + 1] = green;
            pixels[i + 2] = blue;
            pixels[i + 3] = 255;
        }
        return ui::Picture::withBitmap(std::make_shared<const platform::Image>(*platform::Image::make(side, side, std::move(pixels))));
    };
    for (auto* network : {&smaato, &mobilefuse, &inmobi, &admob, &pubmatic}) {
        network->assets.title = "Fresh coffee, delivered";
        network->assets.mainText = "Beans roasted this week, at your door tomorrow morning";
        network->assets.ctaText = "Order";
        network->assets.sponsored = "Roastery";
        network->assets.rating = 4.5f;
        network->assets.icon = square(64, 200, 120, 40);
        network->assets.images = {square(240, 60, 120, 200)};
    }
    nativeNetworks = nativeNetworkAdapters({smaato, mobilefuse, inmobi, admob, pubmatic, {phoneOptions.pubmaticPublisherID, phoneOptions.pubmaticProfileID}});
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    letToastsGo();
    ASSERT_NO_FATAL_FAILURE(tapTo("Messages", "messages.compose"));

    auto vendor = [&]() -> std::string {
        auto coordinator = delegate->nativeAdCoordinator();
        auto screen = mainScreen();
        const auto& ad = coordinator ? coordinator->currentAd() : nullptr;
        auto adapter = ad ? ad->adapter() : nullptr;
        if (!adapter || !screen || !screen->showsNativeAd()) return {};
        auto view = coordinator->viewController()->view();
        return !view->isHidden() && view->window() ? adapter->tracker().vendorString() : std::string();
    };
    auto banners = delegate->app().ads()->viewManager();
    // A pad shows the banner under a screen in the detail column, none while it is empty.
    ASSERT_TRUE(waitWhileTimePasses([&] { return (pad() || banners->currentAd() != nullptr) && !vendor().empty(); })) << size();
    driver().settle();
    look("ad-banner-and-native-house");
    for (const char* partner : {"admob", "pubmatic", "smaato", "mobilefuse", "inmobi"}) {
        const auto id = adPartnerFromString(partner);
        if (id) delegate->app().ads()->partners().setInitialized(*id);
        natives->script.document = document(partner);
        natives->push(*service->connection());
        ASSERT_TRUE(waitWhileTimePasses([&] { return vendor().find(std::string("_") + partner + "_") != std::string::npos; }))
            << size() << " " << partner << ": still " << vendor();
        driver().settle();
        look(std::string("ad-native-") + partner);
    }

    // Chat exits until the interstitial shows.
    auto& center = delegate->app().ads()->context().runtime().notificationCenter;
    auto top = [&] {
        auto shown = presented();
        while (shown && shown->presentedViewController()) shown = shown->presentedViewController();
        return shown;
    };
    for (int exits = 0; exits < 8 && !top(); ++exits) {
        InterstitialAdCoordinator::fireEventWithName(center, "chat_exit");
        // The ad loads after the second exit and shows at the third: an exit that shows none
        // is let go after a short wait.
        platform::testing::runLoopUntil(rt.loop, [&] {
            rt.advanceBy(waitStep);
            return top() != nullptr;
        }, 5s);
    }
    ASSERT_TRUE(top() && top()->title() == "Advertisement") << size();
    look("ad-interstitial");
    ASSERT_TRUE(driver().tap("Close ad")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return top() == nullptr; })) << size();
}

// A new install's sign-up by e-mail, each screen and alert on the way, the keyboard up on each
// screen with a field.
TEST_P(ScreenTour, TheSignUp) {
    messaging->script.profiles.clear();
    auto profile = std::make_shared<LocalProfile>(LocalProfile::Script{std::nullopt});
    service->addFeature(profile);
    LocalRegistration::Script registration;
    registration.code = "1234";  // the code screen takes four digits
    service->addFeature(std::make_shared<LocalRegistration>(ServiceNamespaces{}, profile, registration));
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    ASSERT_TRUE(until([&] { return driver().exists("start.signUp") && delegate->app().hub()->world() && delegate->app().hub()->world()->stream()->isReady(); }));
    look("signup-start");
    ASSERT_NO_FATAL_FAILURE(tapTo("start.signUp", "Continue"));
    look("signup-age-alert");
    ASSERT_NO_FATAL_FAILURE(tapTo("Continue", "endpoint.field"));
    look("signup-endpoint");
    // Continue comes on once something is typed.
    ASSERT_TRUE(driver().typeText("endpoint.field", "2125550100")) << size() << ": " << driver().lastError();
    ASSERT_NO_FATAL_FAILURE(lookWithKeyboard("signup-endpoint", "endpoint.field", {"endpoint.continue", "endpoint.prompt"}));

    // "why we ask", tapped while the keyboard is up, explains.
    {
        auto prompt = driver().find<ui::Label>("endpoint.prompt");
        ASSERT_TRUE(prompt && prompt->attributedText());
        ui::TextContainer container;
        container.size = prompt->bounds().size();
        container.lineFragmentPadding = 0;
        const ui::TextLayout layout(*prompt->attributedText(), prompt->font(), container);
        const std::string text = prompt->attributedText()->string();
        const ui::Rect glyph = layout.boundingRectForGlyph(layout.glyphRangeForCharacterRange({text.find("we ask"), 1}).location);
        auto d = driver();
        if (!d.tap(prompt, ui::Point{glyph.x + glyph.width / 2, glyph.y + glyph.height / 2})) {
            report("signup-endpoint-keyboard", "why we ask cannot be tapped: " + d.lastError());
        } else if (!until([&] { return presented() != nullptr; })) {
            report("signup-endpoint-keyboard", "why we ask, tapped with the keyboard up, shows nothing");
        } else {
            look("signup-why-we-ask");
            ASSERT_TRUE(driver().tap("OK")) << size() << ": " << driver().lastError();
            ASSERT_TRUE(until([&] { return presented() == nullptr; }));
        }
    }
    // A phone number is refused in an alert.
    tapOn("signup-endpoint-keyboard", "endpoint.continue");
    ASSERT_TRUE(until([&] { return presented() != nullptr; })) << size();
    look("signup-not-supported-alert");
    ASSERT_TRUE(driver().tap("OK")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(until([&] { return presented() == nullptr; }));
    ASSERT_TRUE(driver().deleteBackward("endpoint.field", 10)) << size() << ": " << driver().lastError();
    ASSERT_TRUE(driver().typeText("endpoint.field", "ann@example.net")) << size() << ": " << driver().lastError();
    ASSERT_NO_FATAL_FAILURE(lookWithKeyboard("signup-endpoint-email", "endpoint.field", {"endpoint.continue"}));
    tapOn("signup-endpoint-email-keyboard", "endpoint.continue");
    ASSERT_TRUE(until([&] { return driver().exists("code.field"); })) << size();
    keyboardDown();
    look("signup-code");
    ASSERT_NO_FATAL_FAILURE(lookWithKeyboard("signup-code", "code.field", {"code.resend"}));
    ASSERT_TRUE(driver().typeText("code.field", "1234")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(until([&] { return driver().exists("personal.ageSheet"); }));
    keyboardDown();
    look("signup-personal");
    // An age and a name turn Done on.
    ASSERT_NO_FATAL_FAILURE(tapTo("personal.ageSheet", "26 to 35 years"));
    look("signup-age-sheet");
    ASSERT_TRUE(driver().tap("26 to 35 years")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(until([&] { return presented() == nullptr; }));
    ASSERT_TRUE(driver().typeText("personal.first", "Ann")) << size() << ": " << driver().lastError();
    ASSERT_NO_FATAL_FAILURE(lookWithKeyboard("signup-personal", "personal.first", {"personal.done", "personal.terms"}));
    keyboardDown();
    ASSERT_TRUE(until([&] { return driver().tap("personal.done"); }));
    ASSERT_TRUE(until([&] { return driver().exists("location.skip"); }));
    look("signup-location");
    ASSERT_NO_FATAL_FAILURE(tapTo("location.learnMore", "learnMore.text"));
    look("signup-learn-more");
    ASSERT_TRUE(driver().tapBack()) << size() << ": " << driver().lastError();
    ASSERT_TRUE(until([&] { return driver().exists("location.skip") && driver().canTouch(driver().find("location.skip")); }));
    ASSERT_TRUE(driver().tap("location.skip")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(until([&] {
        auto number = driver().find<ui::Label>("accept.number");
        return number && number->text() && !number->text()->empty();
    }));
    look("signup-number");
    ASSERT_NO_FATAL_FAILURE(tapTo("accept.get", "OK"));
    look("signup-emergency-alert");
    ASSERT_NO_FATAL_FAILURE(tapTo("OK", "offer.skip"));
    look("signup-offer");
    ASSERT_TRUE(driver().tap("offer.skip")) << size() << ": " << driver().lastError();
    ASSERT_TRUE(until([&] { return delegate->flowManager().screenMode() == FlowManager::ScreenMode::normal; }));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenTour, ::testing::ValuesIn(testing::screenSizes()),
                         [](const ::testing::TestParamInfo<testing::ScreenSize>& info) { return info.param.name; });

}  // namespace
}  // namespace qv
