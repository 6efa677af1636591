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
#include "platform/AtomicFile.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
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
#include "tools/LocalRegistration.h"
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
            } else if (!d.canTouch(target)) {
                report(screen + "-keyboard", control + " is out of reach: " + d.lastError());
            }
        }
        look(screen + "-keyboard");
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
    // Scrolls the list `list` until a finger can reach what `query` names (from the top when it is
    // not in the rows shown); false when it is in none of the rows.
    bool scrollTo(const std::string& list, const std::string& query) {
        auto d = driver();
        // A pad held upright shows one column at a time: its bar's button brings the list back.
        if (!d.canTouch(d.find(list)) && d.exists("Display Mode")) {
            d.tap("Display Mode");
            d.settle();
        }
        for (int page = 0; page < 10 && !d.exists(query); ++page) d.scroll(list, ui::Driver::Direction::Up, 400);
        for (int page = 0; page < 12 && !d.canTouch(d.find(query)); ++page) d.scroll(list, ui::Driver::Direction::Down, 200);
        d.settle();
        return d.canTouch(d.find(query));
    }
    // Taps what `query` names and waits for `shown`.
    void tapTo(const std::string& query, const std::function<bool()>& shown) {
        auto d = driver();
        // A pad held upright shows one column at a time: its bar's button brings the tabs back.
        if (!d.canTouch(d.find(query)) && d.exists("Display Mode")) {
            d.tap("Display Mode");
            d.settle();
        }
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
    ASSERT_NO_FATAL_FAILURE(signInWithAnnInTheAddressBook());
    letToastsGo();
    for (const char* tab : {"Calls", "Messages", "Contacts", "Keypad", "Settings"}) {
        ASSERT_NO_FATAL_FAILURE(tapTo(tab, [&] { return mainScreen() && mainScreen()->contentViewController(); }));
        if (std::string(tab) == "Keypad") {
            for (const char* key : {"keypad.key.2", "keypad.key.1", "keypad.key.2", "keypad.key.5", "keypad.key.5", "keypad.key.5", "keypad.key.0"}) {
                tapOn("tab-Keypad", key);
            }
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

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenTour, ::testing::ValuesIn(testing::screenSizes()),
                         [](const ::testing::TestParamInfo<testing::ScreenSize>& info) { return info.param.name; });

}  // namespace
}  // namespace qv
