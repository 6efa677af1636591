/*
 * Draws one chat message as a table cell, with the text bubble, picture, time, failure line and,
 * on the incoming side, an avatar. The views and their constraints are built once in awakeFromNib;
 * setupWithCellObject then runs for each message shown and mostly changes texts, visibility and
 * constraint constants, because cells are reused. Its steps depend on their order: labels come
 * first, then avatar, picture and picture mask, as later steps read what earlier ones set. Taps,
 * long presses and context menus go back out through the delegate or the functions in links_. The
 * side is told by two things, the presence of imgAvatar_ while the layout is built and cellType_
 * during setup, and the two must agree.
 */
#include "messaging/screens/ChatMessageCell.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "foundation/cells/TextViewExtensions.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/HapticHelper.h"
#include "foundation/views/Navigation.h"
#include "messaging/screens/ChatAssets.h"
#include "messaging/screens/ContextMenuBubbleTextViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TextLayout.h"

namespace qv {

namespace {

// Distance from the bubble picture's edges to the text inside. The bubble takes its size from the
// text plus these insets, so a text 120 wide gives a bubble of 120 + 2 * 12 = 144.
constexpr double kBubbleInsetX = 12;
constexpr double kBubbleInsetY = 8;
// The avatar's height, and twice its corner radius. The avatar is a circle just because
// kGroupAvatarWidth has the same value; change them together.
constexpr double kAvatarSide = 36;
constexpr double kGroupAvatarWidth = 36;
// With the avatar's width and the gap of 4 this sets where incoming bubbles start: 14 + 36 + 4 =
// 54 in a group, 8 + 0 + 4 = 12 in a chat of two.
constexpr double kGroupAvatarLeftPadding = 14;
constexpr double kAvatarLeftPadding = 8;
constexpr double kMaxSlide = 100;

// The picture `name` drawn in `tint` when given (a template in the tint).
ui::PictureRef tinted(const std::string& name, const ui::ColorRef& tint) {
    // The picture may be null and is then passed on as null. A template picture takes its colour
    // from the view that shows it, so the caller must also set that view's tint colour.
    auto picture = ChatAssets::picture(name);
    if (picture && tint) picture = picture->withRenderingMode(ui::RenderingMode::AlwaysTemplate);
    return picture;
}

// Hands back the same constraint, so a priority can be set inside an expression and before the
// constraint is activated.
ui::ConstraintRef withPriority(ui::ConstraintRef constraint, float priority) {
    constraint->setPriority(priority);
    return constraint;
}

}  // namespace

// An avatar view exists just for cells that ask for one. A null imgAvatar_ later marks the cell as
// the user's own side, so the value passed here decides the whole layout.
ChatMessageCell::ChatMessageCell(std::string reuseIdentifier, bool hasAvatar) : ChatCell(std::move(reuseIdentifier)) {
    if (hasAvatar) imgAvatar_ = std::make_shared<ui::ImageView>();
}

// Must run after the cell is owned by a shared_ptr, since shared_from_this is used here. The
// handlers hold the cell weakly: the cell owns the views and these own their recognizers, so a
// strong capture would keep the cell alive forever.
void ChatMessageCell::awakeFromNib() {
    ChatCell::awakeFromNib();
    ensureChatResources();
    buildLayout();
    std::weak_ptr<ChatMessageCell> weak = std::static_pointer_cast<ChatMessageCell>(shared_from_this());

    imgAttachment_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& tap) {
        auto self = weak.lock();
        if (!self || tap.state() != ui::GestureRecognizer::State::Ended) return;
        if (auto delegate = self->delegate()) delegate->onImageTapped(*self);
    }));
    // The point is taken in the text view's own coordinates, because onTextTap compares it with
    // the place of the characters there.
    textViewMessage_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& tap) {
        auto self = weak.lock();
        if (!self || tap.state() != ui::GestureRecognizer::State::Ended) return;
        self->onTextTap(tap.locationIn(self->textViewMessage_.get()));
    }));
    // Below 16 a long press on the text goes to the delegate. From 16 on setupWithCellObject gives
    // the text a context menu instead, so both checks must keep the same limit or the text would
    // get two menus or none.
    if (traitCollection().systemVersion < 16) {
        auto press = std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
            auto self = weak.lock();
            if (!self || recognizer.state() != ui::GestureRecognizer::State::Began) return;
            // Unlike the tap above, the point is in the cell's coordinates, which is what
            // longPressLocation_ holds.
            self->onMessageLongPress(recognizer.locationIn(self.get()));
        });
        press->setMinimumPressDuration(0.4);
        textViewMessage_->addGestureRecognizer(press);
    }
    if (imgAvatar_) {
        imgAvatar_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& tap) {
            auto self = weak.lock();
            if (!self || tap.state() != ui::GestureRecognizer::State::Ended) return;
            if (auto delegate = self->delegate()) delegate->onGroupMemberAvatarTapped(*self);
        }));
        imgAvatar_->setUserInteractionEnabled(true);
    }
    imgAttachment_->setUserInteractionEnabled(true);
    imgAttachment_->setContentMode(ui::ContentMode::ScaleAspectFit);
    // The share of the message's maxWidth kept empty on the side opposite the bubble. With
    // maxWidth 400 it keeps 400 * 0.3 = 120 free.
    widthPaddingCoefficient_ = 0.3;
    labelContactName_->setTextColor(UIColor::qvrnGray());
    labelContactName_->setFont(UIFont::fontFor(50));
    textViewMessage_->setFont(UIFont::fontFor(14));
    labelTime_->setTextColor(UIColor::qvrnGray());
    UILabel::styleWith(*labelTime_, 48);
}

// The bubble container slides inside the content view; inside it the optional name, the text
// bubble, the picture, the time and the failure line run down, on the right for the user's own
// messages and on the left, after the avatar column, for others'.
void ChatMessageCell::buildLayout() {
    auto& content = *contentView();
    // The side is read from the avatar because cellType_ is assigned by the subclasses in
    // setupWithCellObject, which runs after the layout is built.
    const bool author = !imgAvatar_;
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{
             container_, labelTime_, labelContactName_, labelError_, imgTextBackground_, imgSendingBadge_, imgAttachment_}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    labelTime_->setAccessibilityIdentifier("bubble.time");
    labelContactName_->setAccessibilityIdentifier("bubble.name");
    labelError_->setAccessibilityIdentifier("bubble.error");
    imgTextBackground_->setAccessibilityIdentifier("bubble.background");
    imgSendingBadge_->setAccessibilityIdentifier("bubble.sending");
    imgAttachment_->setAccessibilityIdentifier("bubble.picture");
    imgSendingBadge_->setImage(ChatAssets::picture("ic_sending_badge"));
    labelError_->setNumberOfLines(1);
    labelContactName_->setNumberOfLines(1);

    // Views are added before their constraints are activated, as constraints need a common
    // ancestor. The order is also the drawing order: the bubble's background goes in before the
    // text, so the text lies on top of it.
    content.addSubview(container_);
    container_->addSubview(labelContactName_);
    container_->addSubview(imgTextBackground_);
    container_->addSubview(textViewMessage_);
    container_->addSubview(imgSendingBadge_);
    container_->addSubview(imgAttachment_);
    container_->addSubview(labelTime_);
    container_->addSubview(labelError_);

    // The two paddings are written in opposite directions: a positive left constant moves the
    // container's left edge right, a positive right constant moves its right edge left.
    // animateViewWithOffset relies on these signs.
    containerLeftPadding_ = container_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 0);
    containerRightPadding_ = content.trailingAnchor().constraintEqualTo(container_->trailingAnchor(), 0);
    contactNameTopPadding_ = labelContactName_->topAnchor().constraintEqualTo(container_->topAnchor(), 1);
    // A weak wish for zero width. The insets tie the bubble to the text, whose width has priority
    // 750, so the text wins and this one just settles what is left open.
    bgImageViewWidthConstraint_ = withPriority(imgTextBackground_->widthAnchor().constraintEqualToConstant(0), 100);
    imageTopPadding_ = imgAttachment_->topAnchor().constraintEqualTo(imgTextBackground_->bottomAnchor(), 1);
    errTopConstraint_ = labelError_->topAnchor().constraintEqualTo(labelTime_->bottomAnchor(), 4);
    // The failure line ends the column, so its distance to the container's bottom closes the chain
    // that gives the row its height. The next constraint adds a minimum distance below the
    // picture; whichever asks for more decides.
    labelErrorBottomPadding_ = container_->bottomAnchor().constraintEqualTo(labelError_->bottomAnchor(), 8);
    incomingAttachBottomPadding_ = container_->bottomAnchor().constraintGreaterThanOrEqualTo(imgAttachment_->bottomAnchor(), 17);
    // Left out of the list activated below. setupAttachedImage switches it on to flatten the
    // picture view when a message has no picture, and off when the aspect ratio should set the
    // height.
    heightConstraint_ = imgAttachment_->heightAnchor().constraintEqualToConstant(0);
    // The text's own width on one line, given up where the bubble's room ends.
    textWidth_ = withPriority(textViewMessage_->widthAnchor().constraintEqualToConstant(0), 750);

    // Name, bubble, picture, time and failure line are each tied to the one above, from the
    // container's top to its bottom. Taking a link out would leave the row's height undefined.
    std::vector<ui::ConstraintRef> constraints{
        containerLeftPadding_,
        containerRightPadding_,
        container_->topAnchor().constraintEqualTo(content.topAnchor()),
        container_->bottomAnchor().constraintEqualTo(content.bottomAnchor()),
        contactNameTopPadding_,
        imgTextBackground_->topAnchor().constraintEqualTo(labelContactName_->bottomAnchor(), 2),
        textViewMessage_->topAnchor().constraintEqualTo(imgTextBackground_->topAnchor(), kBubbleInsetY),
        imgTextBackground_->bottomAnchor().constraintEqualTo(textViewMessage_->bottomAnchor(), kBubbleInsetY),
        textViewMessage_->leadingAnchor().constraintEqualTo(imgTextBackground_->leadingAnchor(), kBubbleInsetX),
        imgTextBackground_->trailingAnchor().constraintEqualTo(textViewMessage_->trailingAnchor(), kBubbleInsetX),
        bgImageViewWidthConstraint_,
        textWidth_,
        imageTopPadding_,
        labelTime_->topAnchor().constraintEqualTo(imgAttachment_->bottomAnchor(), 2),
        errTopConstraint_,
        labelErrorBottomPadding_,
        incomingAttachBottomPadding_,
        imgSendingBadge_->widthAnchor().constraintEqualToConstant(16),
        imgSendingBadge_->heightAnchor().constraintEqualToConstant(16),
        imgSendingBadge_->centerYAnchor().constraintEqualTo(imgTextBackground_->centerYAnchor()),
    };
    // The user's own bubble is pinned 8 from the right and may grow to the left.
    // messageEndPadding_ and imgPadding_ hold the least free room on the far side; they are
    // written so that a positive constant means the same on both sides, and setupAttachedImage
    // need not ask which side it is on.
    if (author) {
        messageEndPadding_ = imgTextBackground_->leadingAnchor().constraintGreaterThanOrEqualTo(container_->leadingAnchor(), 0);
        imgPadding_ = imgAttachment_->leadingAnchor().constraintGreaterThanOrEqualTo(container_->leadingAnchor(), 0);
        constraints.insert(constraints.end(), {
            container_->trailingAnchor().constraintEqualTo(imgTextBackground_->trailingAnchor(), 8),
            messageEndPadding_,
            container_->trailingAnchor().constraintEqualTo(imgAttachment_->trailingAnchor(), 8),
            imgPadding_,
            imgSendingBadge_->trailingAnchor().constraintEqualTo(imgTextBackground_->leadingAnchor(), -4),
            labelTime_->trailingAnchor().constraintEqualTo(imgTextBackground_->trailingAnchor()),
            labelError_->trailingAnchor().constraintEqualTo(imgTextBackground_->trailingAnchor()),
            labelContactName_->trailingAnchor().constraintEqualTo(imgTextBackground_->trailingAnchor()),
        });
        // Pictures take the room they are given.
        constraints.push_back(withPriority(imgAttachment_->leadingAnchor().constraintEqualTo(container_->leadingAnchor()), 250));
    } else {
        imgAvatar_->setTranslatesAutoresizingMaskIntoConstraints(false);
        imgAvatar_->setAccessibilityIdentifier("bubble.avatar");
        imgAvatar_->setContentMode(ui::ContentMode::ScaleAspectFill);
        // The radius rounds the picture just together with the clipping set on the next line.
        // Whatever should reach over the circle's edge therefore can't be a subview of the avatar.
        imgAvatar_->layer().cornerRadius = kAvatarSide / 2;
        imgAvatar_->setClipsToBounds(true);
        container_->addSubview(imgAvatar_);
        avatarLeftPadding_ = imgAvatar_->leadingAnchor().constraintEqualTo(container_->leadingAnchor(), kAvatarLeftPadding);
        // Zero until setupAvatar opens the column for a group. The bubble and the picture hang on
        // the avatar's trailing edge, so this width moves them too.
        avatarImageWidth_ = imgAvatar_->widthAnchor().constraintEqualToConstant(0);
        messageEndPadding_ = container_->trailingAnchor().constraintGreaterThanOrEqualTo(imgTextBackground_->trailingAnchor(), 0);
        imgPadding_ = container_->trailingAnchor().constraintGreaterThanOrEqualTo(imgAttachment_->trailingAnchor(), 0);
        constraints.insert(constraints.end(), {
            avatarLeftPadding_,
            avatarImageWidth_,
            imgAvatar_->heightAnchor().constraintEqualToConstant(kAvatarSide),
            imgAvatar_->bottomAnchor().constraintEqualTo(labelTime_->topAnchor()),
            imgTextBackground_->leadingAnchor().constraintEqualTo(imgAvatar_->trailingAnchor(), 4),
            messageEndPadding_,
            imgAttachment_->leadingAnchor().constraintEqualTo(imgAvatar_->trailingAnchor(), 4),
            imgPadding_,
            imgSendingBadge_->leadingAnchor().constraintEqualTo(imgTextBackground_->trailingAnchor(), 4),
            labelTime_->leadingAnchor().constraintEqualTo(imgTextBackground_->leadingAnchor()),
            labelError_->leadingAnchor().constraintEqualTo(imgTextBackground_->leadingAnchor()),
            labelContactName_->leadingAnchor().constraintEqualTo(imgTextBackground_->leadingAnchor()),
        });
        // The picture asks for the full width but at low priority, so the required imgPadding_
        // stops it. In a container 400 wide with 120 kept free the right edge ends at 280 at most;
        // starting at 54, the picture is 226 wide, and at a ratio of 2 it is 113 high.
        constraints.push_back(withPriority(container_->trailingAnchor().constraintEqualTo(imgAttachment_->trailingAnchor()), 250));
    }
    ui::LayoutConstraint::activate(constraints);
}

// The link ranges are stored first because setupLabelsWithText underlines them. The labels come
// before the picture, whose top distance depends on whether the text view is empty, and the
// picture comes before the mask update, which needs the overlay that setupAttachedImage creates.
void ChatMessageCell::setupWithCellObject(const ChatMockupObject& object) {
    linkableTextResults_ = object.linkableTextResults;
    const bool hasPicture = object.attachmentViewImage != nullptr;
    setupLabelsWithText(object.messageLabelText, object.timeLabelText, object.messageLabelTextColor,
                        object.messageLabelFont, object.processing, object.messageLabelBgImageName, object.bubbleColor,
                        object.contactNameText, object.showContactName, object.showError, hasPicture);
    setupAvatar(object.showAvatar, object.avatarViewImage, object.isGroupChat, object.showAvatarBadge);
    // The second argument is the width to keep free, though the parameter is called maxWidth. For
    // maxWidth 400 and a container as wide, 120 is kept free and an own bubble gets at most 400 -
    // 120 - 8 = 272.
    setupAttachedImage(object.attachmentViewImage, object.maxWidth * widthPaddingCoefficient(), object.processing);
    updateAttachmentBubbleMaskForGroup(object.isGroupChat, object.showAvatar);
    if (object.attachmentViewAnimatedImage) imgAttachment_->setAnimatedImage(object.attachmentViewAnimatedImage);
    // A picture with no failure line needs no extra room at the bottom; a text, or a failed
    // message of either kind, keeps 8.
    labelErrorBottomPadding_->setConstant(hasPicture && !object.showError ? 0 : 8);
    incomingAttachBottomPadding_->setConstant(hasPicture ? 8 : 17);
    // One menu per view is all a view needs: a reused cell keeps the one it has.
    if (traitCollection().systemVersion >= 16 && !object.messageLabelText.empty() && !textMenuAdded_) {
        addContextMenuInteraction(textViewMessage_);
        textMenuAdded_ = true;
    }
    // An interaction already on the view means an earlier setup added the menu. The avatar is
    // checked the same way below, after setupAvatar has decided whether it is hidden, so a chat of
    // two adds none to it.
    if (hasPicture && imgAttachment_->interactions().empty()) addContextMenuInteraction(imgAttachment_);
    if (imgAvatar_ && !imgAvatar_->isHidden() && imgAvatar_->interactions().empty()) addContextMenuInteraction(imgAvatar_);
    // Kept for contextMenuConfiguration, which runs later, when a menu is opened, and then adds
    // the retry item.
    isFailedOrProcessing_ = object.showError || object.processing;
}

void ChatMessageCell::setupLabelsWithText(const std::string& text, const std::string& timeString,
                                          const ui::ColorRef& textColor, const ui::Font& font, bool processing,
                                          const std::string& imageName, const ui::ColorRef& imageTintColor,
                                          const std::string& contactName, bool showContact, bool showError,
                                          bool hasAttachment) {
    labelTime_->setText(timeString);
    ui::TextAttributes base;
    base.font = font;
    base.foregroundColor = textColor;
    ui::AttributedString attributed(text, base);
    ui::TextAttributes underline;
    underline.underlineStyle = 1;
    for (const auto& result : linkableTextResults_) {
        // The ranges come with the message and are checked against the text before use. In a text
        // of length 10 a range ending at 10 is underlined and one ending at 11 is left out.
        if (result.range.end() <= attributed.length()) attributed.addAttributes(underline, result.range);
    }
    textViewMessage_->setAttributedText(attributed);
    textViewMessage_->setTextColor(textColor);
    bgImageViewWidthConstraint_->setPriority(100);
    // Measures the text as it now stands in the view, so it must be called again whenever that
    // text is replaced. The padding is added for both sides and the sum rounded up, since a width
    // short by a fraction would wrap the last word: 101.2 used with a padding of 5 gives 111.2,
    // set as 112.
    auto fitWidth = [this] {
        ui::TextContainer oneLine;
        oneLine.lineFragmentPadding = textViewMessage_->lineFragmentPadding();
        const ui::TextLayout layout(textViewMessage_->attributedText(), textViewMessage_->font(), oneLine);
        textWidth_->setConstant(std::ceil(layout.usedSize().width + 2 * oneLine.lineFragmentPadding));
    };
    fitWidth();

    if (!text.empty()) {
        textViewMessage_->setHidden(false);
        textViewMessage_->setEditable(false);
        textViewMessage_->setSelectable(false);
        textViewMessage_->setBackgroundColor(ui::Color::clear());
        // While a message is being sent its text gets a fixed font and colour in place of the
        // message's own, and the link underlines go. The dots are added at the end, so the stored
        // link ranges still match the characters.
        if (processing) {
            ui::TextAttributes sending;
            sending.font = ui::Font::system(15, ui::FontWeight::Regular);
            sending.foregroundColor = ChatAssets::sendingTextColor();
            textViewMessage_->setAttributedText(ui::AttributedString(text + "...", sending));
            textViewMessage_->setTextColor(sending.foregroundColor);
            fitWidth();
        }
        imgSendingBadge_->setHidden(!processing);
        imgTextBackground_->setHidden(false);
        auto tint = imageTintColor;
        // Incoming messages ignore the colours passed in. This must stay after the sending branch,
        // whose text colour it replaces.
        if (cellType_ == kOpponent) {
            tint = UIColor::qvrnIncomingMsgBackgroundColor();
            textViewMessage_->setTintColor(UIColor::qvrnDarkBlack());
            textViewMessage_->setTextColor(UIColor::qvrnDarkBlack());
        }
        // With a null tint the picture keeps its own colours. Otherwise it becomes a template and
        // the next line colours it; the context menu's preview also takes its bubble colour from
        // that tint.
        imgTextBackground_->setImage(tinted(imageName, tint));
        imgTextBackground_->setTintColor(tint);
    } else {
        imgSendingBadge_->setHidden(true);
        textViewMessage_->setHidden(true);
        imgTextBackground_->setHidden(true);
    }

    if (showContact) {
        labelContactName_->setHidden(false);
        labelContactName_->setText(contactName);
        contactNameTopPadding_->setConstant(8);
    } else {
        // Hiding alone would not free the room, since hidden views still take part in constraint
        // layout. The text is cleared as well so that the label has no content to give it a
        // height.
        labelContactName_->setText(std::nullopt);
        labelContactName_->setHidden(true);
        contactNameTopPadding_->setConstant(1);
    }

    if (showError) {
        // The alert mark leads the line; the kit's labels draw no inline pictures, so the
        // mark is the label's leading picture view.
        labelError_->setText(StringTable::main().localizedString(" Message failed"));
        labelError_->setHidden(false);
        // The failure line keeps a larger distance from the time under a plain text than under a
        // picture; the other branch goes back to 4 for the cell's next message.
        errTopConstraint_->setConstant(hasAttachment ? 4 : 12);
        // Looked up by its identifier so that a reused cell gets one mark, not one per failure. It
        // is a subview of the label and is hidden with it, but sits outside the label's left edge,
        // where the text's leading space keeps a gap.
        if (!labelError_->viewWithIdentifier("bubble.error.mark")) {
            auto mark = std::make_shared<ui::ImageView>(ChatAssets::picture("alertThumbnail"));
            mark->setAccessibilityIdentifier("bubble.error.mark");
            mark->setTranslatesAutoresizingMaskIntoConstraints(false);
            labelError_->addSubview(mark);
            ui::LayoutConstraint::activate({
                mark->trailingAnchor().constraintEqualTo(labelError_->leadingAnchor()),
                mark->centerYAnchor().constraintEqualTo(labelError_->centerYAnchor()),
            });
        }
    } else {
        labelError_->setText(std::nullopt);
        errTopConstraint_->setConstant(4);
        labelError_->setHidden(true);
    }
}

// Does nothing for own messages. For incoming ones the column is first reset to zero width,
// because the cell may last have shown a group message, and is opened again just for groups.
void ChatMessageCell::setupAvatar(bool show, const ui::PictureRef& photo, bool forGroupChat, bool showBadge) {
    if (cellType_ != kOpponent || !imgAvatar_) return;
    avatarImageWidth_->setConstant(0);
    avatarLeftPadding_->setConstant(kAvatarLeftPadding);
    if (!forGroupChat) {
        imgAvatar_->setHidden(true);
        return;
    }
    avatarImageWidth_->setConstant(kGroupAvatarWidth);
    avatarLeftPadding_->setConstant(kGroupAvatarLeftPadding);
    if (show) {
        imgAvatar_->setHidden(false);
        imgAvatar_->setImage(photo);
        addAvatarBadgeImageView();
        imgAvatarBadge_->setHidden(!showBadge);
    } else {
        imgAvatar_->setHidden(true);  // the column stays, so a run's bubbles line up
    }
}

void ChatMessageCell::addAvatarBadgeImageView() {
    if (imgAvatarBadge_) return;
    imgAvatarBadge_ = BorderedImageView::make(UIImage::icQvrnSmallIndicator(), 1, nullptr);
    imgAvatarBadge_->setTranslatesAutoresizingMaskIntoConstraints(false);
    imgAvatarBadge_->setAccessibilityIdentifier("bubble.avatar.badge");
    // The avatar clips to its circle; the badge sits on the avatar's corner from outside it.
    container_->addSubview(imgAvatarBadge_);
    // The badge reaches 1 beyond the avatar's right and bottom edges. It is tied to the avatar, so
    // it follows when the column's left padding changes.
    ui::LayoutConstraint::activate({
        imgAvatarBadge_->widthAnchor().constraintEqualToConstant(14),
        imgAvatarBadge_->heightAnchor().constraintEqualToConstant(14),
        imgAvatarBadge_->rightAnchor().constraintEqualTo(imgAvatar_->rightAnchor(), 1),
        imgAvatarBadge_->bottomAnchor().constraintEqualTo(imgAvatar_->bottomAnchor(), 1),
    });
}

// Runs for messages without a picture too, as it also sets the free room beside the text bubble.
// The picture's height comes from one of two constraints, the aspect ratio or the fixed zero.
void ChatMessageCell::setupAttachedImage(const ui::PictureRef& image, double maxWidth, bool processing) {
    imgAttachment_->setStillImage(image);
    imageTopPadding_->setConstant(1);
    // The ratio belongs to the previous picture. It must be switched off before the pointer is
    // dropped, or it would stay in force beside the new one and could no longer be reached.
    if (aspectConstraint_) {
        aspectConstraint_->setActive(false);
        aspectConstraint_.reset();
    }
    // Switched off before a new ratio is activated; with both in force a zero height would also
    // ask for a zero width.
    heightConstraint_->setActive(false);
    messageEndPadding_->setConstant(maxWidth);
    imgPadding_->setConstant(maxWidth);
    if (image) {
        const auto size = image->size();
        // The hidden bubble of an empty text still takes its room in the layout, so the picture is
        // pulled up over it by 28. Below a visible text it keeps a distance of 14.
        imageTopPadding_->setConstant(textViewMessage_->text().empty() ? -28 : 14);
        // Width as a multiple of height: 800 by 400 gives 2. Sides below 1 count as 1, so an empty
        // picture gives a ratio of 1 and not a division by zero.
        aspectConstraint_ = imgAttachment_->widthAnchor().constraintEqualTo(
            imgAttachment_->heightAnchor(), std::max(size.width, 1.0) / std::max(size.height, 1.0), 0);
        aspectConstraint_->setActive(true);
        // The dimming view is added before the mask, which puts it underneath. The mask then
        // shapes the corners of the dimmed picture as well.
        addDimmingView();
        addAttachmentOverlayImage();
        imgAttachmentOverlay_->setHidden(false);
        imgAttachmentDimmedOverlay_->setHidden(!processing);
    } else {
        heightConstraint_->setActive(true);
        // A cell reused for a text keeps no empty picture frame from the picture it showed.
        if (imgAttachmentOverlay_) imgAttachmentOverlay_->setHidden(true);
        if (imgAttachmentDimmedOverlay_) imgAttachmentDimmedOverlay_->setHidden(true);
    }
}

// The picture itself is not clipped. A mask in the screen's background colour is stretched over it
// on all four sides, so it looks cut to a bubble; the tint must therefore match what lies behind
// the cell.
void ChatMessageCell::addAttachmentOverlayImage() {
    if (imgAttachmentOverlay_) return;
    imgAttachmentOverlay_ = std::make_shared<ui::ImageView>(
        tinted(cellType_ == kOpponent ? "mask_bubble_left" : "mask_bubble_right", UIColor::qvrnBackground()));
    imgAttachmentOverlay_->setTintColor(UIColor::qvrnBackground());
    imgAttachmentOverlay_->setTranslatesAutoresizingMaskIntoConstraints(false);
    imgAttachmentOverlay_->setAccessibilityIdentifier("bubble.picture.frame");
    imgAttachment_->addSubview(imgAttachmentOverlay_);
    ui::LayoutConstraint::activate({
        imgAttachmentOverlay_->leadingAnchor().constraintEqualTo(imgAttachment_->leadingAnchor()),
        imgAttachmentOverlay_->trailingAnchor().constraintEqualTo(imgAttachment_->trailingAnchor()),
        imgAttachmentOverlay_->topAnchor().constraintEqualTo(imgAttachment_->topAnchor()),
        imgAttachmentOverlay_->bottomAnchor().constraintEqualTo(imgAttachment_->bottomAnchor()),
    });
}

// Until the cell has shown a picture there is no mask to change. In a group, an incoming picture
// without an avatar gets its own mask: group true and avatar false gives
// "ic_mask_bubble_group_left", group true and avatar true "mask_bubble_left".
void ChatMessageCell::updateAttachmentBubbleMaskForGroup(bool group, bool shouldShowAvatar) {
    if (!imgAttachmentOverlay_) return;
    std::string name = "mask_bubble_right";
    if (cellType_ == kOpponent) name = group && !shouldShowAvatar ? "ic_mask_bubble_group_left" : "mask_bubble_left";
    imgAttachmentOverlay_->setImage(tinted(name, UIColor::qvrnBackground()));
}

// Built once, on the first picture, and hidden until setupAttachedImage shows it for a message in
// progress. The clock and the progress ring are its subviews, so they can't be seen without it.
void ChatMessageCell::addDimmingView() {
    if (imgAttachmentDimmedOverlay_) return;
    auto dimming = std::make_shared<ui::View>();
    dimming->setHidden(true);
    {
        auto grey = ui::Color::lightGray()->light();
        grey.alpha = 0.6;
        dimming->setBackgroundColor(ui::Color::make(grey));
    }
    dimming->setTranslatesAutoresizingMaskIntoConstraints(false);
    dimming->setAccessibilityIdentifier("bubble.picture.dimmed");
    imgAttachment_->addSubview(dimming);
    auto clock = std::make_shared<ui::ImageView>(ChatAssets::picture("ic_clocks_filled_shadow"));
    clock->setTranslatesAutoresizingMaskIntoConstraints(false);
    dimming->addSubview(clock);
    progressView_ = std::make_shared<CircleProgressView>(ui::Color::white());
    progressView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    progressView_->setHidden(true);
    progressView_->setAccessibilityIdentifier("bubble.picture.progress");
    dimming->addSubview(progressView_);
    ui::LayoutConstraint::activate({
        dimming->leadingAnchor().constraintEqualTo(imgAttachment_->leadingAnchor()),
        dimming->trailingAnchor().constraintEqualTo(imgAttachment_->trailingAnchor()),
        dimming->topAnchor().constraintEqualTo(imgAttachment_->topAnchor()),
        dimming->bottomAnchor().constraintEqualTo(imgAttachment_->bottomAnchor()),
        clock->widthAnchor().constraintEqualToConstant(50),
        clock->heightAnchor().constraintEqualToConstant(50),
        dimming->trailingAnchor().constraintEqualTo(clock->trailingAnchor(), 4),
        clock->bottomAnchor().constraintEqualTo(dimming->bottomAnchor()),
        progressView_->widthAnchor().constraintEqualToConstant(70),
        progressView_->heightAnchor().constraintEqualToConstant(70),
        progressView_->centerXAnchor().constraintEqualTo(dimming->centerXAnchor()),
        progressView_->centerYAnchor().constraintEqualTo(dimming->centerYAnchor()),
    });
    imgAttachmentDimmedOverlay_ = dimming;
}

// Progress that arrives before the cell has shown a picture is dropped. The ring is shown from
// 0.01 to 0.98, both included: 0.5 shows it, 0.005 and 0.99 hide it.
void ChatMessageCell::attachmentUploadProgressDidUpdate(double fraction) {
    if (!progressView_) return;
    progressView_->setHidden(fraction > 0.98 || fraction < 0.01);
    progressView_->setProgress(fraction, 0.1);
}

// Writes the limited value back, so a stored 1.3 becomes 1 from then on. This keeps the free room
// between nothing and the full maxWidth.
double ChatMessageCell::widthPaddingCoefficient() {
    widthPaddingCoefficient_ = std::clamp(widthPaddingCoefficient_, 0.0, 1.0);
    return widthPaddingCoefficient_;
}

void ChatMessageCell::animateViewWithOffset(double offset) {
    // Drags beyond the range stop at its ends: 150 becomes 100 and -20 becomes 0.
    offset = std::clamp(offset, 0.0, kMaxSlide);
    std::weak_ptr<ChatMessageCell> weak = std::static_pointer_cast<ChatMessageCell>(shared_from_this());
    View::animate(0.2, 0, ui::AnimationOptionBeginFromCurrentState, [weak, offset] {
        auto self = weak.lock();
        if (!self) return;
        self->containerLeftPadding_->setConstant(offset);
        // In a row 400 wide an offset of 40 puts an own message's container at 40 to 360, so its
        // bubble, pinned to the right, moves left by 40. An incoming one goes to 40 to 440 and
        // moves right at an unchanged width.
        self->containerRightPadding_->setConstant(self->cellType_ == kAuthor ? offset : -offset);
        // Laying out inside the animation block is what makes the new constants move the views
        // gradually; left to the next layout pass they would jump.
        self->layoutIfNeeded();
    });
}

// Goes through the links in their stored order and stops at the first one it can open. A link with
// both an address and a number opens the address; a tap beside the links does nothing.
void ChatMessageCell::onTextTap(ui::Point location) {
    for (const auto& result : linkableTextResults_) {
        if (!UITextView::pointTouchesSomeCharacterInRange(*textViewMessage_, location, result.range)) continue;
        if (result.url) {
            HapticHelper::heavyTap();
            ui::Application::shared().openURL(*result.url);
            return;
        }
        if (result.phoneNumber) {
            const auto normalized = CUtilPhoneNumberFormatter::sharedFormatter().normalizeNumber(*result.phoneNumber);
            auto endpoint = links_.endpointForNumber ? links_.endpointForNumber(normalized) : nullptr;
            // A number without an endpoint, or a cell given no lookup function, gives no feedback
            // and lets the search go on to the next link.
            if (!endpoint) continue;
            HapticHelper::heavyTap();
            if (auto navigation = links_.navigation.lock()) navigation->showCallScreenForEndpoint(endpoint);
            return;
        }
    }
}

void ChatMessageCell::onMessageLongPress(ui::Point locationInCell) {
    HapticHelper::heavyTap();
    // Stored before the delegate is called, so the place is already current while the delegate
    // handles the press.
    longPressLocation_ = locationInCell;
    if (auto delegate = this->delegate()) delegate->onMessageLongPressed(*this);
}

// The view owns the interaction and with it the closure, so both cell and view are held weakly.
// The menu is put together when it is asked for and so reflects the message the cell shows at that
// moment; if either is gone, no menu opens.
void ChatMessageCell::addContextMenuInteraction(const std::shared_ptr<ui::View>& view) {
    std::weak_ptr<ChatMessageCell> weakCell = std::static_pointer_cast<ChatMessageCell>(shared_from_this());
    std::weak_ptr<ui::View> weakView = view;
    view->addInteraction(std::make_shared<ui::ContextMenuInteraction>(
        [weakCell, weakView](ui::Point) -> std::optional<ui::ContextMenuConfiguration> {
            auto cell = weakCell.lock();
            auto target = weakView.lock();
            if (!cell || !target) return std::nullopt;
            return cell->contextMenuConfiguration(*target);
        }));
}

ui::Menu ChatMessageCell::menuFor(const std::vector<std::tuple<std::string, std::string, ChatContextMenuOption>>& items) {
    ui::Menu menu;
    std::weak_ptr<ChatMessageCell> weak = std::static_pointer_cast<ChatMessageCell>(shared_from_this());
    for (const auto& [title, symbol, option] : items) {
        ui::MenuAction action;
        action.title = title;
        action.image = ui::Picture::systemNamed(symbol);
        // The option is copied by an init capture because C++17 lambdas can't capture a structured
        // binding by name. The item acts on the message the cell holds when it is chosen.
        action.handler = [weak, option = option] {
            auto self = weak.lock();
            if (!self) return;
            if (auto delegate = self->delegate()) delegate->onContextMenuItemActivated(*self, option);
        };
        menu.children.push_back({std::move(action), nullptr});
    }
    return menu;
}

// Tells the three kinds of menu apart by the identity of the view, and returns nothing for a view
// it does not know. If no preview can be made, the provider stays empty and the items are offered
// without one.
std::optional<ui::ContextMenuConfiguration> ChatMessageCell::contextMenuConfiguration(const ui::View& view) {
    const auto& strings = QVRNStrings::shared();
    using Items = std::vector<std::tuple<std::string, std::string, ChatContextMenuOption>>;
    Items items;
    std::function<std::shared_ptr<ui::ViewController>()> preview;
    if (&view == textViewMessage_.get()) {
        items = {{strings.shareMenuItemTitle(), "square.and.arrow.up", ChatContextMenuOption::shareText},
                 {strings.copyMenuItemTitle(), "doc.on.doc", ChatContextMenuOption::copyText}};
        // Text and colours are copied out now because the preview is built later, when the cell
        // may already show another message.
        const auto text = textViewMessage_->text();
        const auto textColor = textViewMessage_->textColor();
        const auto bubble = imgTextBackground_->tintColor();
        preview = [text, textColor, bubble] {
            return std::make_shared<ContextMenuBubbleTextViewController>(text, textColor, bubble);
        };
    } else if (&view == imgAttachment_.get()) {
        items = {{strings.shareMenuItemTitle(), "square.and.arrow.up", ChatContextMenuOption::shareImage},
                 {strings.copyMenuItemTitle(), "doc.on.doc", ChatContextMenuOption::copyImage}};
        if (links_.picturePreview) {
            auto make = links_.picturePreview;
            auto still = imgAttachment_->image();
            auto animated = imgAttachment_->animatedImage();
            preview = [make, still, animated] { return make(still, animated); };
        }
    } else if (imgAvatar_ && &view == imgAvatar_.get()) {
        items = {{"Call", "phone", ChatContextMenuOption::call},
                 {"Send message", "message", ChatContextMenuOption::sendMessage},
                 {"Show details", "info.circle", ChatContextMenuOption::showDetails}};
        // A missing delegate or endpoint costs just the preview; the three items stay.
        auto delegate = this->delegate();
        auto endpoint = delegate ? delegate->endpointForSender(*this) : nullptr;
        if (endpoint && links_.endpointPreview) {
            auto make = links_.endpointPreview;
            preview = [make, endpoint] { return make(endpoint); };
        }
    } else {
        return std::nullopt;
    }
    // Retry belongs to the message, so it is offered on text and picture but not on the avatar.
    // For own messages imgAvatar_ is null, which no view's address equals, so the test holds there
    // too.
    if (isFailedOrProcessing_ && &view != imgAvatar_.get()) {
        items.emplace_back(strings.retryMenuItemTitle(), "arrow.clockwise", ChatContextMenuOption::retry);
    }
    ui::ContextMenuConfiguration configuration;
    configuration.previewProvider = std::move(preview);
    auto menu = menuFor(items);
    // The menu is captured by value, as the provider outlives this call. The elements the system
    // suggests are ignored.
    configuration.actionProvider = [menu](const std::vector<ui::MenuElement>&) -> std::optional<ui::Menu> { return menu; };
    return configuration;
}

void ChatAuthorCell::setupWithCellObject(const ChatMockupObject& object) {
    // Set before the shared setup, which reads the type to choose bubble colours and the picture
    // mask.
    cellType_ = kAuthor;
    ChatMessageCell::setupWithCellObject(object);
}

void ChatOpponentCell::setupWithCellObject(const ChatMockupObject& object) {
    // Must come first here as well: setupAvatar returns at once for other types, and the avatar
    // column would stay closed in groups.
    cellType_ = kOpponent;
    ChatMessageCell::setupWithCellObject(object);
}

}  // namespace qv
