#pragma once

#include <functional>
#include <memory>
#include <string>

#include "apps/quenvora/HeadlessApp.h"
#include "apps/quenvora/TabParts.h"
#include "messaging/attachments/StickerPickerDelegate.h"
#include "messaging/screens/AttachmentViewVC.h"
#include "platform/graphics/Picture.h"

namespace qv {

class AttachmentPicker;
class ChatDrafts;
class ChatViewController;

// The Messages tab: the conversation list, its alerts, deletes behind the login wait and
// its contact actions; and the conversation screens the flow manager opens: the conversation,
// its information screen and the sticker picker. Their links are named to the link audit as
// each is made. Main queue only.
class MessagesCoordinator {
public:
    // What the conversation screens reach beyond the tabs' parts: the app's options (the web
    // address of the share title and the sticker search, the caches folder), the picture
    // pickers, and the user's initials picture drawn as the contacts draw theirs.
    struct ChatParts {
        const HeadlessApp::Options& appOptions;
        std::function<std::shared_ptr<AttachmentPicker>(bool withClear)> makeAttachmentPicker{};
        std::function<platform::ui::PictureRef(const std::string& first, const std::string& last)> initialsPicture{};
    };

    MessagesCoordinator(TabParts parts, ChatParts chat);
    MessagesCoordinator(const MessagesCoordinator&) = delete;
    MessagesCoordinator& operator=(const MessagesCoordinator&) = delete;

    // The Messages tab's content, made anew on each selection.
    std::shared_ptr<platform::ui::ViewController> makeMessagesTab();
    // A conversation screen reaching this app: the session's endpoints and login wait, the
    // address book and its pickers, the presentation queue, the overlay and the preferences.
    std::shared_ptr<ChatViewController> makeChatScreen();
    // The sticker picker for one pick: the sticker search on the main world, the previews
    // fetched over HTTP, the chosen sticker downloaded as a message picture and handed over as
    // a picked picture.
    std::shared_ptr<platform::ui::ViewController> makeStickerPicker(StickerPickerDelegate::ResultClosure done);

private:
    // What the picture viewer reaches: the tracker, the photo library, the presentation queue's
    // permission alert and share sheet with the app's share title.
    AttachmentViewVC::Links attachmentViewerLinks();
    // The information screen of a conversation: the group's for a group, else the person's.
    std::shared_ptr<platform::ui::ViewController> makeChatInfoScreen(const std::shared_ptr<ZREndpointProtocol>& endpoint, bool group);

    TabParts parts_;
    ChatParts chat_;
    // The conversations' unsent drafts, made with the first conversation screen.
    std::shared_ptr<ChatDrafts> drafts_;
};

}  // namespace qv
