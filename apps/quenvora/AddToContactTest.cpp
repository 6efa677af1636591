// "Add to contact" where the lists offer it, as the program wires it: the app launched through its
// delegate against the local service on loopback, signed in, its address book holding Ann Lee.
// The conversation list's menu, the recents' swipe and menu and the voicemail list's menu each
// open the contact picker; the picked contact takes the caller's number as "mobile", the address
// book's card holds it, and the lists then name the caller. The recents' and voicemails' menus
// preview the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "contacts/ContactModel.h"
#include "contacts/ContactsHelper.h"
#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/screens/SelectContactsViewController.h"
#include "foundation/DateExtensions.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "history/screens/CallsViewController.h"
#include "history/screens/VoicemailsViewController.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/screens/ContextMenuEndpointViewController.h"
#include "messaging/screens/MessagesViewController.h"
#include "platform/ui/Window.h"
#include "session/ChatUniverse.h"
#include "shell/ToasterHelper.h"
#include "tools/LocalCallHistory.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

class AddToContactTest : public testing::LaunchedAppFixture {
protected:
    AddToContactTest() : LaunchedAppFixture("add-to-contact") {}

    // Both signed in, the phone's address book holding Ann Lee, her contacts ready. The sender's
    // number is in no card: to the phone it is an unknown caller.
    void signedInWithAContact() {
        ASSERT_NO_FATAL_FAILURE(signInWithAnnInTheAddressBook());
        sender = numberOf(*senderApp);
        senderEndpoint = delegate->app().hub()->findOrCreateEndpointForString(sender);
        ASSERT_TRUE(senderEndpoint);
    }

    // A missed call from the sender in the recents, the Calls tab showing its row.
    void missedCallFromTheSender() {
        history->boxOf(*service->connection()).calls.push_back(
            {"call-1", sender, false, true, false, true, 0, javaTime(rt.clock.wallNow()) - 60'000, std::nullopt});
        history->notifyCallLog(*service->connection());
        ASSERT_TRUE(driver().tap("Calls")) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] {
            auto calls = content<CallsViewController>();
            return calls && calls->allCalls().size() == 1 && driver().exists("call.0");
        }));
        EXPECT_EQ(labelText("call.name"), senderEndpoint->contactDisplayName());
    }

    template <typename Screen>
    std::shared_ptr<Screen> content() const {
        auto screen = mainScreen();
        return screen ? std::dynamic_pointer_cast<Screen>(screen->contentViewController()) : nullptr;
    }

    // The picker the action opened, titled for it; Ann Lee tapped, it goes.
    void pickAnn(const std::string& pictureName) {
        ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<SelectSingleContactViewController>(presented()) != nullptr; }));
        ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("pick.Ann Lee"); }));
        EXPECT_TRUE(driver().exists("Add to existing contact")) << driver().dump();
        picture(pictureName);
        ASSERT_TRUE(driver().tap("pick.Ann Lee")) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return presented() == nullptr; }));
    }

    // Ann's contact holds the number labelled "mobile", and her card in the address book has it.
    bool annHolds(const std::string& number) {
        bool held = false;
        for (const auto& contact : delegate->app().contactModel()->all()) {
            if (contact->name() != "Ann Lee") continue;
            for (const auto& endpoint : contact->nmEndpoints()) {
                held = held || (endpoint->normalizedString() == number && endpoint->labelType() == NMEndpointLabelType::NMEndpointLabelTypeMobile);
            }
        }
        return held && cardText().find(number.substr(1)) != std::string::npos;
    }
    std::string cardText() const {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(addressBook)) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            if (text.str().find("Ann") != std::string::npos) all += text.str();
        }
        return all;
    }

    // The window once the in-app toasts (the missed call, the text) have had their time.
    void picture(const std::string& name) {
        rt.advanceBy(std::chrono::seconds(static_cast<int>(ToasterHelper::kMessageToastSeconds) + 1));
        driver().settle();
        qv::testing::screenPicture(*delegate->shell().mainWindow(), "add-to-contact-" + name);
    }
    // The preview a context menu shows: the card of the caller, drawn and looked at.
    std::shared_ptr<ContextMenuEndpointViewController> preview(ui::Driver& finger, const std::string& name) {
        auto card = std::dynamic_pointer_cast<ContextMenuEndpointViewController>(finger.shownMenuPreview());
        if (!card) return nullptr;
        card->loadViewIfNeeded();
        if (card->nameLabel()) qv::testing::screenPicture(*card->view(), "add-to-contact-" + name, card->preferredContentSize());
        return card;
    }

    std::string sender;
    std::shared_ptr<ZREndpointProtocol> senderEndpoint;
};

// The conversation list's menu on an unknown number offers "Add to contact"; the picker closed
// without a choice changes nothing, a picked contact takes the number and the row then shows her.
TEST_F(AddToContactTest, TheConversationListsMenuAddsTheNumberToThePickedContact) {
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    auto to = senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app()), nullptr, false);
    ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *to, "Lunch?", nullptr));
    ASSERT_TRUE(driver().tap("Messages")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto list = content<MessagesViewController>();
        return list && list->tableView()->numberOfRows(0) == 1 && driver().exists("Lunch?");
    }));
    const std::string row = "conversation." + senderEndpoint->normalizedString();
    EXPECT_EQ(labelText("row.name"), senderEndpoint->contactDisplayName());
    EXPECT_NE(labelText("row.name"), "Ann Lee");

    {
        auto finger = driver();
        ASSERT_TRUE(finger.openContextMenu(row)) << finger.lastError();
        EXPECT_EQ(finger.shownMenu()->actionTitles(),
                  (std::vector<std::string>{"Call", "Send message", "Show info", "Add to contact", "New contact", "Delete"}));
        ASSERT_TRUE(finger.chooseMenuItem("Add to contact")) << finger.lastError();
    }
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("pick.Ann Lee"); }));
    ASSERT_TRUE(driver().tap("Cancel")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return presented() == nullptr; }));
    driver().settle();
    EXPECT_FALSE(annHolds(senderEndpoint->normalizedString()));
    EXPECT_NE(labelText("row.name"), "Ann Lee");

    {
        auto finger = driver();
        ASSERT_TRUE(finger.openContextMenu(row)) << finger.lastError();
        ASSERT_TRUE(finger.chooseMenuItem("Add to contact")) << finger.lastError();
    }
    ASSERT_NO_FATAL_FAILURE(pickAnn("messages-picker"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return labelText("row.name") == "Ann Lee"; })) << labelText("row.name");
    EXPECT_TRUE(annHolds(senderEndpoint->normalizedString())) << cardText();
    picture("messages-after");
    // Now one of her numbers: the menu no longer offers to add it.
    auto finger = driver();
    ASSERT_TRUE(finger.openContextMenu(row)) << finger.lastError();
    EXPECT_EQ(finger.shownMenu()->actionTitles(), (std::vector<std::string>{"Call", "Send message", "Show info", "Delete"}));
}

// The recents row's swipe shows the add-to-contact picture; tapped, the picker opens and the
// picked contact takes the number; the row then names her.
TEST_F(AddToContactTest, TheRecentsSwipeAddsTheCallersNumberToThePickedContact) {
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    ASSERT_NO_FATAL_FAILURE(missedCallFromTheSender());
    {
        auto finger = driver();
        ASSERT_TRUE(finger.swipe("call.0", ui::Driver::Direction::Left)) << finger.lastError();
        ASSERT_TRUE(finger.tapSwipeAction("ic_person_plus_30x30")) << finger.lastError();
    }
    ASSERT_NO_FATAL_FAILURE(pickAnn("recents-swipe-picker"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return labelText("call.name") == "Ann Lee"; })) << labelText("call.name");
    EXPECT_TRUE(annHolds(senderEndpoint->normalizedString())) << cardText();
    EXPECT_EQ(labelText("call.label"), "mobile");
    picture("recents-after");
}

// The recents row's menu previews the caller (the number, no number line, for an unknown one);
// its "Add to contact" gives the picked contact the number; afterwards the preview names her,
// with the number beneath, and the menu offers no more to add it.
TEST_F(AddToContactTest, TheRecentsMenuPreviewsTheCallerAndAddsTheNumberToThePickedContact) {
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    ASSERT_NO_FATAL_FAILURE(missedCallFromTheSender());
    {
        auto finger = driver();
        ASSERT_TRUE(finger.openContextMenu("call.0")) << finger.lastError();
        auto card = preview(finger, "recents-preview-unknown");
        ASSERT_TRUE(card);
        ASSERT_TRUE(card->nameLabel());
        EXPECT_EQ(card->nameLabel()->text(), senderEndpoint->contactDisplayName());
        EXPECT_FALSE(card->numberLabel());
        EXPECT_EQ(finger.shownMenu()->actionTitles(), (std::vector<std::string>{"Show Call info", "Call", "Send message", "Show voicemails",
                                                                                "Add to contact", "New contact", "Delete"}));
        ASSERT_TRUE(finger.chooseMenuItem("Add to contact")) << finger.lastError();
    }
    ASSERT_NO_FATAL_FAILURE(pickAnn("recents-menu-picker"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return labelText("call.name") == "Ann Lee"; })) << labelText("call.name");
    EXPECT_TRUE(annHolds(senderEndpoint->normalizedString())) << cardText();

    auto finger = driver();
    ASSERT_TRUE(finger.openContextMenu("call.0")) << finger.lastError();
    auto card = preview(finger, "recents-preview-saved");
    ASSERT_TRUE(card && card->nameLabel());
    EXPECT_EQ(card->nameLabel()->text(), "Ann Lee");
    ASSERT_TRUE(card->numberLabel());
    EXPECT_EQ(card->numberLabel()->text(), delegate->app().hub()->findOrCreateEndpointForString(sender)->displayString());
    EXPECT_EQ(finger.shownMenu()->actionTitles(),
              (std::vector<std::string>{"Show Call info", "Call", "Send message", "Show voicemails", "Delete"}));
}

// The voicemail list's menu previews the caller; its "Add to contact" opens the picker, the
// picked contact takes the number, and the row then names her.
TEST_F(AddToContactTest, TheVoicemailMenuAddsTheCallersNumberToThePickedContact) {
    ASSERT_NO_FATAL_FAILURE(signedInWithAContact());
    const int64_t now = javaTime(rt.clock.wallNow());
    history->boxOf(*service->connection()).voicemails = {
        {"vm1", sender, std::nullopt, 9, now - 10'000, "https://127.0.0.1:9/vm/vm1.mp3", true, 0, std::nullopt}};
    ASSERT_TRUE(driver().tap("Calls")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("calls.voicemails"); }));
    ASSERT_TRUE(driver().tap("calls.voicemails")) << driver().lastError();
    std::shared_ptr<VoicemailsViewController> list;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        list = std::dynamic_pointer_cast<VoicemailsViewController>(visibleDetail());
        return list && list->tableView()->numberOfRows(0) == 1 && driver().exists("voicemail.name");
    }));
    EXPECT_EQ(labelText("voicemail.name"), senderEndpoint->contactDisplayName());
    picture("voicemails-before");
    {
        auto finger = driver();
        ASSERT_TRUE(finger.openContextMenu("voicemail.name")) << finger.lastError();
        auto card = preview(finger, "voicemail-preview");
        ASSERT_TRUE(card && card->nameLabel());
        EXPECT_EQ(card->nameLabel()->text(), senderEndpoint->contactDisplayName());
        EXPECT_EQ(finger.shownMenu()->actionTitles(),
                  (std::vector<std::string>{"Show info", "Call", "Send message", "Add to contact", "New contact", "Mark as played", "Delete"}));
        ASSERT_TRUE(finger.chooseMenuItem("Add to contact")) << finger.lastError();
    }
    ASSERT_NO_FATAL_FAILURE(pickAnn("voicemail-picker"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return labelText("voicemail.name") == "Ann Lee"; })) << labelText("voicemail.name");
    EXPECT_TRUE(annHolds(senderEndpoint->normalizedString())) << cardText();
    picture("voicemails-after");
}

}  // namespace
}  // namespace qv
