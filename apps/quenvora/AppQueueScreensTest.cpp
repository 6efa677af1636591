// The shared screens the app shows (here the contact pickers) as the program wires them: the app
// launched through its delegate against the local service on loopback, signed in, without the
// shared hub, so the process has no presentation queue of its own and every sheet must come and
// go through the app's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "contacts/ContactModel.h"
#include "contacts/ContactsHelper.h"
#include "contacts/NMContact.h"
#include "contacts/screens/SelectContactsViewController.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "messaging/screens/ChatViewController.h"
#include "platform/ui/AlertController.h"
#include "settings/screens/SettingsBlacklistViewController.h"
#include "settings/screens/SettingsViewController.h"
#include "tools/LocalBlockList.h"

namespace qv {
namespace {

namespace ui = platform::ui;

class AppQueueScreensTest : public testing::LaunchedAppFixture {
protected:
    AppQueueScreensTest() : LaunchedAppFixture("queue-screens") {}
};

// A new chat's add button opens the contact picker through the app's queue; Done hands the
// ticked contact to the chat and takes the picker down through the same queue.
TEST_F(AppQueueScreensTest, TheNewChatsContactPickerComesAndGoesThroughTheAppsQueue) {
    ASSERT_NO_FATAL_FAILURE(signInWithAnnInTheAddressBook());
    ASSERT_FALSE(ModalPresentationQueue::instance());
    ASSERT_TRUE(driver().tap("Messages"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("messages.compose"); }));
    ASSERT_TRUE(driver().tap("messages.compose")) << driver().lastError();
    std::shared_ptr<ChatViewController> chat;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (chat = std::dynamic_pointer_cast<ChatViewController>(visibleDetail())) != nullptr; }));

    ASSERT_TRUE(driver().tap("chat.recipients.add")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<SelectContactsViewController>(presented()) != nullptr; }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("pick.Ann Lee"); }));
    ASSERT_TRUE(driver().tap("pick.Ann Lee")) << driver().lastError();
    ASSERT_TRUE(driver().tap("Done")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return presented() == nullptr; }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return chat->endpoint() != nullptr; }));
    EXPECT_EQ(chat->endpoint()->normalizedString(), "+12125550100");
}

// The dialler's "Add to existing contact" opens the single contact picker through the app's
// queue; the tapped contact takes the typed number and the picker goes through the same queue.
TEST_F(AppQueueScreensTest, TheKeypadsContactPickerGivesThePickedContactTheTypedNumber) {
    ASSERT_NO_FATAL_FAILURE(signInWithAnnInTheAddressBook());
    ASSERT_FALSE(ModalPresentationQueue::instance());
    ASSERT_TRUE(driver().tap("Keypad"));
    for (char key : std::string("2125550177")) ASSERT_TRUE(driver().tap("keypad.key." + std::string(1, key))) << key;
    ASSERT_TRUE(driver().tap("keypad.add")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<ui::AlertController>(presented()) != nullptr; }));
    ASSERT_TRUE(driver().tap("Add to existing contact")) << driver().lastError();

    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<SelectSingleContactViewController>(presented()) != nullptr; }));
    EXPECT_TRUE(driver().exists("Select Contact"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("pick.Ann Lee"); }));
    ASSERT_TRUE(driver().tap("pick.Ann Lee")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return presented() == nullptr; }));
    ASSERT_TRUE(waitWhileTimePasses([&] {
        for (const auto& contact : delegate->app().contactModel()->all()) {
            if (contact->name() != "Ann Lee") continue;
            for (const auto& endpoint : contact->nmEndpoints()) {
                if (endpoint->normalizedString() == "+12125550177") return true;
            }
        }
        return false;
    }));
}

// The block list's add button opens the picker of contacts not blocked yet through the app's
// queue; Done blocks the ticked contact's number with the service and the list shows it.
TEST_F(AppQueueScreensTest, TheBlockListsPickerBlocksThePickedContact) {
    auto blockList = std::make_shared<LocalBlockList>();
    service->addFeature(blockList);
    ASSERT_NO_FATAL_FAILURE(signInWithAnnInTheAddressBook());
    ASSERT_TRUE(driver().tap("Settings"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("settings.table"); }));
    const std::string row = "settings.row." + std::to_string(SettingsViewController::Row::blockedNumbers);
    for (int page = 0; page < 8 && !driver().exists(row); ++page) driver().scroll("settings.table", ui::Driver::Direction::Down, 300);
    ASSERT_TRUE(driver().tap(row)) << driver().lastError();
    std::shared_ptr<SettingsBlacklistViewController> screen;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (screen = std::dynamic_pointer_cast<SettingsBlacklistViewController>(visibleDetail())) != nullptr; }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("blacklist.add"); }));

    ASSERT_TRUE(driver().tap("blacklist.add")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<SelectContactsViewController>(presented()) != nullptr; }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("pick.Ann Lee"); }));
    ASSERT_TRUE(driver().tap("pick.Ann Lee")) << driver().lastError();
    ASSERT_TRUE(driver().tap("Done")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return presented() == nullptr; }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("blacklist.unblock.+12125550100"); }));
    EXPECT_EQ(screen->tableList(), std::vector<std::string>{"+12125550100"});
}

}  // namespace
}  // namespace qv
