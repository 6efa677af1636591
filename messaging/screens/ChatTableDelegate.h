#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/HumanDateFormatter.h"
#include "foundation/LocalizedCalendar.h"
#include "messaging/model/Message.h"
#include "messaging/screens/ChatMessageCell.h"
#include "messaging/screens/ChatMockupObject.h"
#include "platform/Clock.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"

namespace qv {

class AttachmentItem;
class MessagingContext;
class Navigation;
class ScrollDownButtonView;
class ZRContactProtocol;
class ZREndpointProtocol;

// A date header over a conversation's quarter-hour sections ("Today 3:04 PM").
class ChatTableHeaderView : public ui::TableViewHeaderFooterView {
public:
    static constexpr const char* kReuseIdentifier = "ChatTableHeaderView";
    static constexpr double height = 22;
    // A header with its title placed; the table's factory.
    static std::shared_ptr<ChatTableHeaderView> make();
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }

private:
    std::shared_ptr<ui::Label> titleLabel_ = std::make_shared<ui::Label>();
};

// The 1-point clear header of a section that continues the one before.
class ChatTableEmptyHeaderView : public ui::TableViewHeaderFooterView {
public:
    static constexpr const char* kReuseIdentifier = "ChatTableEmptyHeaderView";
    static std::shared_ptr<ChatTableEmptyHeaderView> make();
};

// Finds the links and phone numbers of a bubble's text, in text order; none for texts of 7
// characters or fewer. Ranges count UTF-16 units.
std::vector<TextCheckingResult> linkableTextResultsFor(const std::string& text);

// The bubble table of one conversation: the data source and delegate of its table, following
// the conversation's stored messages through a fetched-results controller in quarter-hour
// sections. It picks each message's cell and works out its look, groups a group chat's runs of
// one sender, places date headers, asks the service for older messages on a pull, deletes on
// a swipe, carries out the bubbles' menu choices, and keeps the incoming messages that came
// while the user was scrolled up, which feed the scroll-down button and the read marks. A
// single-row change animates; a larger burst reloads the table. Main queue only; the owner's
// callbacks are held strongly and must hold the owner weakly.
class ChatTableDelegate : public ui::TableViewDataSource,
                          public ui::TableViewDelegate,
                          public platform::store::FetchedResultsControllerDelegate,
                          public ChatMessageCellDelegate,
                          public std::enable_shared_from_this<ChatTableDelegate> {
public:
    using ShowAttachmentItemBlock = std::function<void(const std::shared_ptr<AttachmentItem>&)>;
    using DidChangeContentBlock = std::function<void(bool followBottom)>;
    using DidLongPressMessageBlock =
        std::function<void(const std::shared_ptr<ui::TextView>&, const std::shared_ptr<Message>&, ui::Point)>;
    using ResendMessageBlock = std::function<void(const std::shared_ptr<Message>&)>;

    // What the table reaches beyond messaging: the navigation service, the contact details of
    // a person, the share sheets, the picture pasteboard and the menu previews.
    struct Links {
        std::weak_ptr<Navigation> navigation;
        std::function<void(const std::shared_ptr<ZRContactProtocol>&)> showContactDetails;
        std::function<void(const std::string& text, ui::View& from)> shareText;
        std::function<void(const std::shared_ptr<AttachmentItem>& item, ui::View& from)> shareAttachment;
        // Puts a picture on the pasteboard: GIF bytes under the GIF type, or a still image.
        std::function<void(const Bytes& gif)> copyGif;
        std::function<void(const platform::Image& image)> copyImage;
        ChatCellLinks cells;
    };

    static constexpr const char* kScrollThrottleName = "scrollViewDidScroll";
    static constexpr const char* kScrollToBottomName = "scrollToBottom";
    static constexpr double kWideTable = 780;
    static constexpr double kWideMaxWidth = 1148;

    static std::shared_ptr<ChatTableDelegate> initWithTableView(
        std::shared_ptr<MessagingContext> context, std::shared_ptr<ui::TableView> tableView,
        ShowAttachmentItemBlock showAttachmentItemBlock, DidChangeContentBlock processDidChangeContentBlock,
        DidLongPressMessageBlock longPressMessageBlock, ResendMessageBlock resendMessageBlock, Links links = {});
    ChatTableDelegate(std::shared_ptr<MessagingContext> context, std::shared_ptr<ui::TableView> tableView, Links links);
    ~ChatTableDelegate() override;

    const std::shared_ptr<ZREndpointProtocol>& endpoint() const { return endpoint_; }
    void setEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint);
    bool representsVormelianChat() const { return representsVormelianChat_; }
    void setRepresentsVormelianChat(bool value) { representsVormelianChat_ = value; }
    bool isGroupChat() const { return isGroupChat_; }
    void setScrollDownButton(std::shared_ptr<ScrollDownButtonView> button) { scrollDownButton_ = std::move(button); }
    double lastOlderRequestTimestamp() const { return lastOlderRequestTimestamp_; }
    const std::optional<std::string>& textToCopy() const { return textToCopy_; }
    const std::shared_ptr<AttachmentItem>& attachmentItemToCopy() const { return attachmentItemToCopy_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::unique_ptr<platform::store::FetchedResultsController>& fetchedResultsController();
    std::size_t unreadRowCount() const { return unreadRows_.size(); }

    // Look-ups; none out of range or for cells that are not bubbles of this table.
    std::shared_ptr<Message> messageForIndexPath(ui::IndexPath path);
    std::optional<platform::store::SectionInfo> sectionInfoForIndex(std::size_t section);
    std::shared_ptr<Message> messageForCell(ChatMessageCell& cell);
    std::shared_ptr<AttachmentItem> attachmentItemForCell(ChatMessageCell& cell);
    std::shared_ptr<ZREndpointProtocol> endpointForCell(ChatMessageCell& cell);
    std::optional<ui::IndexPath> nextIndexPathFor(ui::IndexPath path);
    std::optional<ui::IndexPath> previousIndexPathFor(ui::IndexPath path);

    ChatMockupObject mockupForMessage(Message& message, ui::IndexPath path);
    bool shouldShowAvatarForIndexPath(ui::IndexPath path);
    bool shouldShowNameForIndexPath(ui::IndexPath path);
    bool shouldDisplayHeaderForSection(std::size_t section);

    void loadOlderMessages();
    void deleteMessageforIndexPath(ui::IndexPath path);
    void updateScrollDownButton();
    // Starts the picture load and link finding of rows about to show.
    void prefetchRows(const std::vector<ui::IndexPath>& paths);

    // Table data source and delegate.
    std::size_t numberOfSections(ui::TableView&) override;
    std::size_t numberOfRows(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath path) override;
    bool canEditRow(ui::TableView&, ui::IndexPath path) override;
    void commitEditingStyle(ui::TableView&, ui::EditingStyle style, ui::IndexPath path) override;
    std::optional<double> heightForHeader(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, std::size_t section) override;
    std::optional<ui::SwipeActionsConfiguration> trailingSwipeActions(ui::TableView&, ui::IndexPath path) override;
    void scrollViewDidScroll(ui::ScrollView&) override;

    // Store changes.
    void controllerWillChangeContent(platform::store::FetchedResultsController&) override;
    void controllerDidChangeSection(platform::store::FetchedResultsController&, const platform::store::SectionInfo&,
                                    std::size_t index, platform::store::ResultsChangeType type) override;
    void controllerDidChangeObject(platform::store::FetchedResultsController&,
                                   const std::shared_ptr<platform::store::ManagedObject>& object,
                                   std::optional<platform::store::IndexPath> path, platform::store::ResultsChangeType type,
                                   std::optional<platform::store::IndexPath> newPath) override;
    void controllerDidChangeContent(platform::store::FetchedResultsController&) override;

    // The bubbles' requests.
    void onImageTapped(ChatMessageCell& cell) override;
    void onGroupMemberAvatarTapped(ChatMessageCell& cell) override;
    void onMessageLongPressed(ChatMessageCell& cell) override;
    void onContextMenuItemActivated(ChatMessageCell& cell, ChatContextMenuOption option) override;
    std::shared_ptr<ZREndpointProtocol> endpointForSender(ChatMessageCell& cell) override;

private:
    void fetchChatMessages();
    void setupCell(ChatMessageCell& cell, Message& message, ui::IndexPath path);
    void updateDataWithAnimation();
    void didUpdateContentForGroupChat();
    void finishUpdates();
    void scrollToBottom();
    void startCallForCell(ChatMessageCell& cell);
    void openChatForCell(ChatMessageCell& cell);
    void retryMessageSendForCell(ChatMessageCell& cell);
    void copyImageToPasteboardForCell(ChatMessageCell& cell);
    void shareAttachmentForCell(ChatMessageCell& cell);
    void copyTextToPasteboardForCell(ChatMessageCell& cell);
    void shareTextForCell(ChatMessageCell& cell);
    std::shared_ptr<ZREndpointProtocol> senderEndpoint(const Message& message) const;

    std::shared_ptr<MessagingContext> context_;
    std::shared_ptr<ui::TableView> tableView_;
    Links links_;
    std::shared_ptr<ZREndpointProtocol> endpoint_;
    bool representsVormelianChat_ = false;
    bool isGroupChat_ = false;
    std::shared_ptr<ScrollDownButtonView> scrollDownButton_;
    double lastOlderRequestTimestamp_ = 0;
    std::optional<std::string> textToCopy_;
    std::shared_ptr<AttachmentItem> attachmentItemToCopy_;
    std::unique_ptr<platform::store::FetchedResultsController> fetchedResultsController_;
    ShowAttachmentItemBlock showAttachmentItemBlock_;
    DidChangeContentBlock didChangeContentBlock_;
    DidLongPressMessageBlock didLongPressMessageBlock_;
    ResendMessageBlock resendMessageBlock_;
    std::vector<ui::IndexPath> insertedRows_, deletedRows_, updatedRows_;
    std::set<std::size_t> insertedSections_, deletedSections_, updatedSections_;
    bool contentSizeExpanded_ = false;
    bool atTheBottomOfTheTable_ = false;
    std::vector<std::shared_ptr<Message>> unreadRows_;
    std::optional<platform::Value::Date> curDate_;
    platform::TimerHandle refreshTimer_;
    HumanDateFormatter headerDates_;
    std::shared_ptr<const LocalizedCalendar> times_;
    // The frames of the animated pictures bubbles showed last, by the item they were read from,
    // so a bubble scrolled back into view does not decode its GIF again. A few only.
    struct DecodedAnimation {
        std::weak_ptr<const AttachmentItem> item;
        AnimatedPictureRef picture;
    };
    std::vector<DecodedAnimation> decodedAnimations_;
    AnimatedPictureRef animatedPictureOf(const std::shared_ptr<AttachmentItem>& item);
};

}  // namespace qv
