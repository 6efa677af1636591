// What a conversation's bubbles offer in the launched app: their menus copy to the pasteboard and
// share through the share sheet at the bubble, a tapped picture opens the viewer whose Share button
// shares it with the app's title, and a tapped phone number calls it; a picture the chat shows
// shows at once in the conversation list's row and in the conversation's info. The app is launched
// through its delegate against the local service on loopback, signed in, and driven by taps.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/screens/SharingInfoPresenter.h"
#include "apps/quenvora/AppDelegate.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "calls/screens/InCallViewController.h"
#include "contacts/AddressBook.h"
#include "contacts/NMContact.h"
#include "contacts/screens/ContactDetailsViewController.h"
#include "foundation/cells/CollectionViews.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/model/Message.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/screens/AttachmentViewVC.h"
#include "messaging/screens/ChatViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "shell/SplitViewControllerDelegate.h"
#include "platform/ui/Pasteboard.h"
#include "session/ChatUniverse.h"
#include "shell/ToasterHelper.h"
#include "tools/LocalAttachmentStore.h"
#include "tools/LocalGroups.h"
#include "tools/LocalService.h"
#include "tools/LocalSupplemental.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

class ConversationActionsTest : public testing::LaunchedAppFixture {
protected:
    ConversationActionsTest() : LaunchedAppFixture("conversation-actions") {}

    // Pictures go through a local storage the service signs uploads for; both signed in.
    void signInWithPictures() {
        ASSERT_NO_FATAL_FAILURE(storePictures());
        ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
        ASSERT_TRUE(waitFor([&] { return delegate->app().hub()->multiplexor()->logged(); }));
    }

    // The sender writes to the phone (with a picture when given).
    void senderWrites(const std::string& text, std::shared_ptr<AttachmentItem> picture = nullptr) {
        auto endpoint = senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app()), nullptr, false);
        ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, text, std::move(picture)));
    }


    static std::shared_ptr<AttachmentItem> redPicture(uint32_t width, uint32_t height) {
        Bytes pixels(std::size_t{width} * height * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = 220;
            pixels[i + 3] = 255;
        }
        return AttachmentItem::withImage(*platform::Image::make(width, height, std::move(pixels)));
    }
    static std::shared_ptr<AttachmentItem> redSquare() { return redPicture(48, 48); }

    // Whether `done` holds within `limit` of the phone's clock, moved on in steps.
    bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
        for (auto passed = 0ms; passed <= limit; passed += waitStep) {
            driver().settle();
            if (done()) return true;
            rt.advanceBy(waitStep);
        }
        return false;
    }
    // The received picture's file is written (its download and write are done).
    bool pictureLanded() {
        delegate->app().attachments().flushWrites();
        auto stored = Message::messages(delegate->app().messaging());
        for (const auto& message : stored.value_or(std::vector<std::shared_ptr<Message>>{})) {
            auto file = message->hasAttachment() ? delegate->app().attachments().localURLForFile(message->guid()) : std::nullopt;
            if (file && std::filesystem::is_regular_file(*file)) return true;
        }
        return false;
    }
    // The red of `redSquare` at the middle of what `view` shows.
    static bool showsRed(const std::shared_ptr<ui::ImageView>& view) {
        const auto picture = view && !view->isHidden() ? view->image() : nullptr;
        const auto bitmap = picture ? picture->bitmap() : nullptr;
        if (!bitmap || bitmap->width() == 0 || bitmap->height() == 0) return false;
        const uint8_t* middle = bitmap->pixelAt(bitmap->width() / 2, bitmap->height() / 2);
        return middle[0] > 150 && middle[1] < 60 && middle[2] < 60;
    }

    // The share sheet shown over the root once presentations have run.
    std::shared_ptr<ui::ActivityViewController> shownSheet() {
        std::shared_ptr<ui::ActivityViewController> sheet;
        waitWhileTimePasses([&] { return (sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(presented())) != nullptr; });
        return sheet;
    }
    void closeSheet(const std::shared_ptr<ui::ActivityViewController>& sheet) {
        sheet->userFinish(std::nullopt, false);
        ASSERT_TRUE(waitWhileTimePasses([&] { return presented() == nullptr; }));
    }

};

TEST_F(ConversationActionsTest, ATextBubblesMenuCopiesTheTextAndSharesItFromTheBubble) {
    ASSERT_NO_FATAL_FAILURE(signInWithPictures());
    ASSERT_NO_FATAL_FAILURE(senderWrites("Meet at the north gate"));
    auto chat = openConversationWithSender();
    ASSERT_TRUE(chat);
    std::shared_ptr<ui::View> bubble;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (bubble = driver().find("bubble.text")) != nullptr; })) << driver().dump();

    ui::Application::shared().pasteboard().setString("something else");
    auto finger = driver();  // the menu stays open on the driver that opened it
    ASSERT_TRUE(finger.openContextMenu("bubble.text")) << finger.lastError();
    ASSERT_TRUE(finger.chooseMenuItem("Copy")) << finger.lastError();
    EXPECT_EQ(ui::Application::shared().pasteboard().string(), "Meet at the north gate");

    ASSERT_TRUE(finger.openContextMenu("bubble.text")) << finger.lastError();
    ASSERT_TRUE(finger.chooseMenuItem("Share")) << finger.lastError();
    auto sheet = shownSheet();
    ASSERT_TRUE(sheet) << "nothing presented";
    ASSERT_EQ(sheet->activityItems().size(), 1u);
    ASSERT_TRUE(sheet->activityItems().front().asText());
    EXPECT_EQ(*sheet->activityItems().front().asText(), "Meet at the north gate");
    EXPECT_EQ(sheet->presentationController().sourceView.lock(), bubble) << "the sheet points at the bubble's text";
    ASSERT_NO_FATAL_FAILURE(closeSheet(sheet));
    EXPECT_TRUE(delegate->unsetLinks().empty()) << ::testing::PrintToString(delegate->unsetLinks());
}

TEST_F(ConversationActionsTest, APictureBubbleCopiesAndSharesItsPictureAndItsViewersShareCarriesTheAppsTitle) {
    ASSERT_NO_FATAL_FAILURE(signInWithPictures());
    ASSERT_NO_FATAL_FAILURE(senderWrites("look", redSquare()));
    auto chat = openConversationWithSender();
    ASSERT_TRUE(chat);
    std::shared_ptr<ui::ImageView> picture;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        picture = driver().find<ui::ImageView>("bubble.picture");
        return picture && picture->image() && !picture->isHidden();
    })) << driver().dump();

    // Copy puts the picture itself on the pasteboard: its pixels read back red.
    ui::Application::shared().pasteboard().setString("something else");
    auto finger = driver();  // the menu stays open on the driver that opened it
    ASSERT_TRUE(finger.openContextMenu("bubble.picture")) << finger.lastError();
    ASSERT_TRUE(finger.chooseMenuItem("Copy")) << finger.lastError();
    auto copied = ui::Application::shared().pasteboard().image();
    ASSERT_TRUE(copied && copied->bitmap()) << "no picture on the pasteboard";
    EXPECT_EQ(copied->bitmap()->width(), 48u);
    ASSERT_GE(copied->bitmap()->pixels().size(), 4u);
    EXPECT_EQ(copied->bitmap()->pixels()[0], 220);
    EXPECT_EQ(copied->bitmap()->pixels()[1], 0);

    // Share offers it with the app's title, pointing at the bubble's picture.
    ASSERT_TRUE(finger.openContextMenu("bubble.picture")) << finger.lastError();
    ASSERT_TRUE(finger.chooseMenuItem("Share")) << finger.lastError();
    auto sheet = std::dynamic_pointer_cast<TitledShareSheet>(shownSheet());
    ASSERT_TRUE(sheet) << "no titled share sheet";
    EXPECT_EQ(sheet->titleProvider().linkMetadata().title, "Vormelian LLC");
    ASSERT_EQ(sheet->activityItems().size(), 2u);  // the title's empty placeholder, then the PNG
    ASSERT_TRUE(sheet->activityItems()[1].asBytes());
    auto shared = platform::Image::decode(*sheet->activityItems()[1].asBytes());
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->width(), 48u);
    EXPECT_EQ(sheet->presentationController().sourceView.lock(), picture);
    ASSERT_NO_FATAL_FAILURE(closeSheet(sheet));

    // A tap opens the viewer; its Share button shares from the button.
    ASSERT_TRUE(driver().tap("bubble.picture")) << driver().lastError();
    std::shared_ptr<AttachmentViewVC> viewer;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (viewer = std::dynamic_pointer_cast<AttachmentViewVC>(visibleDetail())) != nullptr; }));
    std::shared_ptr<ui::View> share;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (share = driver().find("viewer.share")) != nullptr; })) << driver().dump();
    rt.advanceBy(std::chrono::seconds(static_cast<int>(ToasterHelper::kMessageToastSeconds) + 1));  // the message's toast goes
    auto shareFinger = driver();
    ASSERT_TRUE(shareFinger.tap("viewer.share")) << shareFinger.lastError();
    sheet = std::dynamic_pointer_cast<TitledShareSheet>(shownSheet());
    ASSERT_TRUE(sheet) << "no titled share sheet from the viewer";
    EXPECT_EQ(sheet->titleProvider().linkMetadata().title, "Vormelian LLC");
    EXPECT_EQ(sheet->presentationController().sourceView.lock(), share);
    ASSERT_NO_FATAL_FAILURE(closeSheet(sheet));
    EXPECT_TRUE(delegate->unsetLinks().empty()) << ::testing::PrintToString(delegate->unsetLinks());
}

// A received picture, once stored, shows at once wherever it is listed: in the conversation list's
// row while the list is shown, and in the picture grid of the conversation's info.
TEST_F(ConversationActionsTest, AStoredPictureShowsAtOnceInTheListsRowAndTheInfosGrid) {
    ASSERT_NO_FATAL_FAILURE(signInWithPictures());
    ASSERT_TRUE(driver().tap("Messages")) << driver().lastError();
    ASSERT_NO_FATAL_FAILURE(senderWrites("look", redSquare()));
    const std::string row = "conversation." + senderApp->hub()->findOrCreateEndpointForString(numberOf(*senderApp))->normalizedString();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists(row); })) << driver().dump();
    // The picture is stored: its file has landed.
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto stored = Message::messages(delegate->app().messaging());
        auto received = stored && !stored->empty() ? stored->front() : nullptr;
        auto file = received ? delegate->app().attachments().localURLForFile(received->guid()) : std::nullopt;
        delegate->app().attachments().flushWrites();
        return file && std::filesystem::is_regular_file(*file);
    }));
    EXPECT_TRUE(within(1s, [&] { return showsRed(driver().find<ui::ImageView>("row.thumbnail")); })) << driver().dump();
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "conversation-row-picture");

    ASSERT_TRUE(driver().tap(row)) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<ChatViewController>(visibleDetail()) != nullptr; }));
    ASSERT_TRUE(within(1s, [&] { return showsRed(driver().find<ui::ImageView>("bubble.picture")); })) << driver().dump();
    rt.advanceBy(std::chrono::seconds(static_cast<int>(ToasterHelper::kMessageToastSeconds) + 1));  // the message's toast goes
    ASSERT_TRUE(driver().tap("chat.info")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("info.pictures"); })) << driver().dump();
    EXPECT_TRUE(within(1s, [&] {
        auto cell = std::dynamic_pointer_cast<CollectionViewCellWithAnimatedImage>(driver().find("picture.0"));
        return cell && showsRed(cell->imageView);
    })) << driver().dump();
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "conversation-info-picture");
}

// A picture whose download lands while the conversation list is shown shows in its row at once,
// also when no toast keeps its message: the list's row lets go of the message after each refresh.
TEST_F(ConversationActionsTest, APictureThatLandsWhileTheListIsShownShowsAtOnceInItsRow) {
    ASSERT_NO_FATAL_FAILURE(signInWithPictures());
    delegate->app().state().setUseMessageToasters(false);
    ASSERT_TRUE(driver().tap("Messages")) << driver().lastError();
    ASSERT_NO_FATAL_FAILURE(senderWrites("look", redPicture(1600, 1200)));
    const std::string row = "conversation." + senderApp->hub()->findOrCreateEndpointForString(numberOf(*senderApp))->normalizedString();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists(row); })) << driver().dump();
    // The download and the file's write run on their own threads: wait for them without moving
    // the phone's clock, so that nothing timed refreshes the row meanwhile.
    ASSERT_TRUE(waitFor([&] { return pictureLanded(); }));
    EXPECT_TRUE(within(1s, [&] { return showsRed(driver().find<ui::ImageView>("row.thumbnail")); })) << driver().dump();
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "conversation-row-picture-landed");
}

// A picture that arrives while the conversation's info is shown shows in its grid once its
// download lands, without leaving the screen.
TEST_F(ConversationActionsTest, APictureThatLandsWhileTheInfosGridIsShownShowsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(signInWithPictures());
    ASSERT_NO_FATAL_FAILURE(senderWrites("hello"));
    auto chat = openConversationWithSender();
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("bubble.text"); })) << driver().dump();
    ASSERT_TRUE(driver().tap("chat.info")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("info.pictures"); })) << driver().dump();
    ASSERT_NO_FATAL_FAILURE(senderWrites("look", redPicture(1600, 1200)));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("picture.0"); })) << driver().dump();
    ASSERT_TRUE(waitFor([&] { return pictureLanded(); }));
    EXPECT_TRUE(within(1s, [&] {
        auto cell = std::dynamic_pointer_cast<CollectionViewCellWithAnimatedImage>(driver().find("picture.0"));
        return cell && showsRed(cell->imageView);
    })) << driver().dump();
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "conversation-info-picture-landed");
}

// A picture of a camera's size that arrives while its conversation is open shows in the chat, and
// at once in the list's row on the way back and in the conversation info's grid.
TEST_F(ConversationActionsTest, APictureSeenInTheChatShowsAtOnceInTheListsRowAndTheInfosGrid) {
    ASSERT_NO_FATAL_FAILURE(signInWithPictures());
    auto chat = openConversationWithSender();
    ASSERT_TRUE(chat);
    ASSERT_NO_FATAL_FAILURE(senderWrites("look", redPicture(1600, 1200)));
    ASSERT_TRUE(waitWhileTimePasses([&] { return showsRed(driver().find<ui::ImageView>("bubble.picture")); })) << driver().dump();
    rt.advanceBy(std::chrono::seconds(static_cast<int>(ToasterHelper::kMessageToastSeconds) + 1));  // the message's toast goes

    ASSERT_TRUE(driver().tap("chat.info")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("info.pictures"); })) << driver().dump();
    EXPECT_TRUE(within(1s, [&] {
        auto cell = std::dynamic_pointer_cast<CollectionViewCellWithAnimatedImage>(driver().find("picture.0"));
        return cell && showsRed(cell->imageView);
    })) << driver().dump();
    ASSERT_TRUE(driver().tap("navigation.back")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<ChatViewController>(visibleDetail()) != nullptr; }));
    ASSERT_TRUE(driver().tap("navigation.back")) << driver().lastError();
    ASSERT_TRUE(driver().tap("Messages")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("row.thumbnail"); })) << driver().dump();
    EXPECT_TRUE(within(1s, [&] { return showsRed(driver().find<ui::ImageView>("row.thumbnail")); })) << driver().dump();
}

// In a group, the avatar's "Show details" of a sender in the address book opens the sender's card.
TEST_F(ConversationActionsTest, AGroupSendersAvatarMenuShowsTheSendersContactCard) {
    const std::string kTeam = "6B29FC40-CA47-4C1D-9A3F-8F1E2D3C4B54";
    auto groups = std::make_shared<LocalGroups>();
    service->addFeature(groups);
    const auto cards = phone.folder / "cards";
    std::filesystem::create_directories(cards);
    phoneOptions.app.addressBookFolder = cards;
    phoneOptions.app.contactsAccess = AddressBook::Authorization::authorized;
    ASSERT_NO_FATAL_FAILURE(signInWithPictures());
    const std::string own = numberOf(delegate->app());
    const std::string sender = numberOf(*senderApp);
    // The sender is in the phone's address book.
    std::ofstream(cards / "sam.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:sam\r\nN:Roe;Sam;;;\r\nFN:Sam Roe\r\nTEL;TYPE=CELL:" << sender
                                     << "\r\nEND:VCARD\r\n";
    auto samCard = [&] {
        return std::dynamic_pointer_cast<NMContact>(delegate->app().hub()->findOrCreateEndpointForString(sender)->contact());
    };
    ASSERT_TRUE(waitWhileTimePasses([&] { return samCard() && samCard()->isInContactBook(); }));
    messaging->script.groups[kTeam] = {own, sender};
    groups->script.groups[kTeam] = {LocalGroups::Member{own, false, "qvrn", "1"}, LocalGroups::Member{sender, false, "qvrn", "2"}};
    auto groupAtSender = senderApp->hub()->findOrCreateEndpointForString(kTeam, nullptr, true);
    ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *groupAtSender, "Standup moved to 10", nullptr));

    auto group = delegate->app().hub()->findOrCreateEndpointForString(kTeam, nullptr, true);
    ASSERT_TRUE(waitWhileTimePasses([&] { return Message::messages(delegate->app().messaging()) && !Message::messages(delegate->app().messaging())->empty(); }));
    delegate->flowManager().changeDetailToChatForEndpoint(group, std::nullopt, false, false, false);
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<ChatViewController>(visibleDetail()) != nullptr; }));
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto avatar = driver().find("bubble.avatar");
        return avatar && !avatar->isHidden();
    })) << driver().dump();
    rt.advanceBy(std::chrono::seconds(static_cast<int>(ToasterHelper::kMessageToastSeconds) + 1));  // the message's toast goes

    auto finger = driver();
    ASSERT_TRUE(finger.openContextMenu("bubble.avatar")) << finger.lastError();
    ASSERT_TRUE(finger.chooseMenuItem("Show details")) << finger.lastError();
    std::shared_ptr<ContactDetailsViewController> card;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (card = std::dynamic_pointer_cast<ContactDetailsViewController>(visibleDetail())) != nullptr; }))
        << "shown: " << (visibleDetail() ? visibleDetail()->title() : std::string("none"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Sam Roe"); })) << driver().dump();
}

TEST_F(ConversationActionsTest, APhoneNumberInABubbleCallsIt) {
    ASSERT_NO_FATAL_FAILURE(signInWithPictures());
    const std::string number = numberOf(*senderApp);
    ASSERT_NO_FATAL_FAILURE(senderWrites(number));
    auto chat = openConversationWithSender();
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("bubble.text"); })) << driver().dump();
    rt.advanceBy(1s);  // the number is found off the first layout

    ASSERT_TRUE(driver().tap("bubble.text")) << driver().lastError();
    std::shared_ptr<InCallViewController> call;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (call = std::dynamic_pointer_cast<InCallViewController>(presented())) != nullptr; }))
        << "no call screen; shown: " << driver().dump();
}

}  // namespace
}  // namespace qv
