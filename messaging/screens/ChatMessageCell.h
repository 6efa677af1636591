#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/cells/BorderedImageView.h"
#include "foundation/views/AnimatedImageView.h"
#include "foundation/views/CircleProgressView.h"
#include "messaging/model/Message.h"
#include "messaging/screens/ChatCell.h"
#include "messaging/screens/ChatMockupObject.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/Menu.h"

namespace qv {

class ChatMessageCell;
class Navigation;
class ZREndpointProtocol;

// What a bubble's context menu entry asks for.
enum class ChatContextMenuOption : int64_t {
    call = 0,
    sendMessage = 1,
    showDetails = 2,
    retry = 3,
    copyImage = 4,
    shareImage = 5,
    copyText = 6,
    shareText = 7,
};

// What a bubble cell tells its table (the bubble table). Main queue.
class ChatMessageCellDelegate {
public:
    virtual ~ChatMessageCellDelegate() = default;
    virtual void onImageTapped(ChatMessageCell& cell) = 0;
    virtual void onGroupMemberAvatarTapped(ChatMessageCell& cell) = 0;
    virtual void onMessageLongPressed(ChatMessageCell& cell) = 0;
    virtual void onContextMenuItemActivated(ChatMessageCell& cell, ChatContextMenuOption option) = 0;
    virtual std::shared_ptr<ZREndpointProtocol> endpointForSender(ChatMessageCell& cell) = 0;
};

// What a cell reaches outside itself when a detected phone number is tapped: the endpoint of a
// normalised number and the call screen. Filled by the table.
struct ChatCellLinks {
    std::function<std::shared_ptr<ZREndpointProtocol>(const std::string& normalizedNumber)> endpointForNumber;
    std::weak_ptr<Navigation> navigation;
    // The preview above a picture's menu and above an avatar's; none shows the menu alone.
    std::function<std::shared_ptr<ui::ViewController>(const ui::PictureRef&, const AnimatedPictureRef&)> picturePreview;
    std::function<std::shared_ptr<ui::ViewController>(const std::shared_ptr<ZREndpointProtocol>&)> endpointPreview;
};

// One message as a bubble: text with underlined links, time, bubble image and tint, the
// sending and failed looks, in group chats the sender's name and avatar (with the service
// badge), and the picture shaped as a bubble, dimmed with an upload ring while it is sent.
// Taps, long presses and menu choices go to the delegate; tapped links and numbers are opened
// here. Set up anew from a mock-up each time the table reuses it. Main queue only; holds its
// delegate weakly.
class ChatMessageCell : public ChatCell, public MessageDelegate {
public:
    enum : uint64_t { kOpponent = 1, kAuthor = 2 };

    explicit ChatMessageCell(std::string reuseIdentifier, bool hasAvatar);

    void awakeFromNib() override;
    virtual void setupWithCellObject(const ChatMockupObject& object);

    void setupLabelsWithText(const std::string& text, const std::string& timeString, const ui::ColorRef& textColor,
                             const ui::Font& font, bool processing, const std::string& imageName,
                             const ui::ColorRef& imageTintColor, const std::string& contactName, bool showContact,
                             bool showError, bool hasAttachment);
    void setupAvatar(bool show, const ui::PictureRef& photo, bool forGroupChat, bool showBadge);
    void setupAttachedImage(const ui::PictureRef& image, double maxWidth, bool processing);
    void updateAttachmentBubbleMaskForGroup(bool group, bool shouldShowAvatar);
    void attachmentUploadProgressDidUpdate(double fraction) override;
    // Slides the bubble sideways by `offset` clamped to 0-100 points, over 0.2 s.
    void animateViewWithOffset(double offset);

    // Gesture handlers (public so the table's tests can drive one without a touch).
    void onTextTap(ui::Point location);
    void onMessageLongPress(ui::Point locationInCell);
    // The menu of one of the cell's views (text, picture or avatar); none for any other.
    std::optional<ui::ContextMenuConfiguration> contextMenuConfiguration(const ui::View& view);

    uint64_t cellType() const { return cellType_; }
    double widthPaddingCoefficient();  // clamps into 0-1 and keeps the clamped value
    void setWidthPaddingCoefficient(double coefficient) { widthPaddingCoefficient_ = coefficient; }
    bool isFailedOrProcessing() const { return isFailedOrProcessing_; }
    ui::Point longPressLocation() const { return longPressLocation_; }
    const std::vector<TextCheckingResult>& linkableTextResults() const { return linkableTextResults_; }
    std::shared_ptr<ChatMessageCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ChatMessageCellDelegate>& delegate) { delegate_ = delegate; }
    void setLinks(ChatCellLinks links) { links_ = std::move(links); }

    const std::shared_ptr<ui::Label>& labelTime() const { return labelTime_; }
    const std::shared_ptr<ui::Label>& labelContactName() const { return labelContactName_; }
    const std::shared_ptr<ui::Label>& labelError() const { return labelError_; }
    const std::shared_ptr<ui::ImageView>& imgTextBackground() const { return imgTextBackground_; }
    const std::shared_ptr<ui::ImageView>& imgAvatar() const { return imgAvatar_; }
    const std::shared_ptr<BorderedImageView>& imgAvatarBadge() const { return imgAvatarBadge_; }
    const std::shared_ptr<ui::ImageView>& imgSendingBadge() const { return imgSendingBadge_; }
    const std::shared_ptr<AnimatedImageView>& imgAttachment() const { return imgAttachment_; }
    const std::shared_ptr<ui::ImageView>& imgAttachmentOverlay() const { return imgAttachmentOverlay_; }
    const std::shared_ptr<ui::View>& imgAttachmentDimmedOverlay() const { return imgAttachmentDimmedOverlay_; }
    const std::shared_ptr<CircleProgressView>& progressView() const { return progressView_; }

    // The constraints the set-up changes, by their names.
    const ui::ConstraintRef& imageTopPadding() const { return imageTopPadding_; }
    const ui::ConstraintRef& avatarLeftPadding() const { return avatarLeftPadding_; }
    const ui::ConstraintRef& contactNameTopPadding() const { return contactNameTopPadding_; }
    const ui::ConstraintRef& avatarImageWidth() const { return avatarImageWidth_; }
    const ui::ConstraintRef& messageEndPadding() const { return messageEndPadding_; }
    const ui::ConstraintRef& imgPadding() const { return imgPadding_; }
    const ui::ConstraintRef& bgImageViewWidthConstraint() const { return bgImageViewWidthConstraint_; }
    const ui::ConstraintRef& errTopConstraint() const { return errTopConstraint_; }
    const ui::ConstraintRef& labelErrorBottomPadding() const { return labelErrorBottomPadding_; }
    const ui::ConstraintRef& incomingAttachBottomPadding() const { return incomingAttachBottomPadding_; }
    const ui::ConstraintRef& containerLeftPadding() const { return containerLeftPadding_; }
    const ui::ConstraintRef& containerRightPadding() const { return containerRightPadding_; }
    const ui::ConstraintRef& aspectConstraint() const { return aspectConstraint_; }
    const ui::ConstraintRef& heightConstraint() const { return heightConstraint_; }

protected:
    uint64_t cellType_ = 0;

private:
    void buildLayout();
    void addAvatarBadgeImageView();
    void addAttachmentOverlayImage();
    void addDimmingView();
    void addContextMenuInteraction(const std::shared_ptr<ui::View>& view);
    ui::Menu menuFor(const std::vector<std::tuple<std::string, std::string, ChatContextMenuOption>>& items);

    std::shared_ptr<ui::View> container_ = std::make_shared<ui::View>();
    std::shared_ptr<ui::Label> labelTime_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::Label> labelContactName_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::Label> labelError_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::ImageView> imgTextBackground_ = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::ImageView> imgAvatar_;
    std::shared_ptr<BorderedImageView> imgAvatarBadge_;
    std::shared_ptr<ui::ImageView> imgSendingBadge_ = std::make_shared<ui::ImageView>();
    std::shared_ptr<AnimatedImageView> imgAttachment_ = std::make_shared<AnimatedImageView>();
    std::shared_ptr<ui::ImageView> imgAttachmentOverlay_;
    std::shared_ptr<ui::View> imgAttachmentDimmedOverlay_;
    std::shared_ptr<CircleProgressView> progressView_;

    ui::ConstraintRef imageTopPadding_, avatarLeftPadding_, contactNameTopPadding_, avatarImageWidth_,
        messageEndPadding_, imgPadding_, bgImageViewWidthConstraint_, errTopConstraint_, labelErrorBottomPadding_,
        incomingAttachBottomPadding_, containerLeftPadding_, containerRightPadding_, aspectConstraint_,
        heightConstraint_, textWidth_;

    std::vector<TextCheckingResult> linkableTextResults_;
    std::weak_ptr<ChatMessageCellDelegate> delegate_;
    ChatCellLinks links_;
    double widthPaddingCoefficient_ = 0.3;
    bool isFailedOrProcessing_ = false;
    ui::Point longPressLocation_;
    bool textMenuAdded_ = false;
};

// The user's own messages and every type but incoming and group events: right-hand bubbles.
class ChatAuthorCell : public ChatMessageCell {
public:
    static constexpr const char* kReuseIdentifier = "ChatAuthorCell";
    ChatAuthorCell() : ChatMessageCell(kReuseIdentifier, false) {}
    void setupWithCellObject(const ChatMockupObject& object) override;
};

// Incoming messages: left-hand bubbles with the sender's avatar column.
class ChatOpponentCell : public ChatMessageCell {
public:
    static constexpr const char* kReuseIdentifier = "ChatOpponentCell";
    ChatOpponentCell() : ChatMessageCell(kReuseIdentifier, true) {}
    void setupWithCellObject(const ChatMockupObject& object) override;
};

}  // namespace qv
