/*
 * Builds a round avatar with two corner marks and keeps it in step with its endpoint. The factory
 * creates the object, lays it out, registers its observers and draws it once, in that order. After
 * that, a new endpoint leads to a redraw, a block-list notice sets the blocked mark alone, and a
 * number check redraws the view when it names this endpoint. The handlers hold the view weakly and
 * work on whichever endpoint is set when the notice arrives.
 */
#include "contacts/screens/ContactAvatarView.h"

#include <string>

#include "contacts/DIDRegistry.h"
#include "contacts/screens/ContactsViewTableCell.h"
#include "foundation/Observers.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/UIImageIcons.h"
#include "platform/ui/Application.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"
#include "settings/Blacklist.h"

namespace qv {

// The steps after construction can't move into the constructor: observe() calls
// shared_from_this(), which needs a shared_ptr that already owns the object. build() has to
// precede refresh(), which writes to the image views made there.
std::shared_ptr<ContactAvatarView> ContactAvatarView::initWithSize(double size) {
    ensureContactsScreensResources();
    auto view = std::make_shared<ContactAvatarView>(ConstructionKey{}, size);
    view->build();
    view->observe();
    view->refresh();
    return view;
}

ContactAvatarView::ContactAvatarView(ConstructionKey, double size)
    : size_(size), placeholderImage_(UIImage::loadNamed("incoming_unknown")) {}

void ContactAvatarView::build() {
    setTranslatesAutoresizingMaskIntoConstraints(false);
    avatarImgView_ = std::make_shared<ui::ImageView>(placeholderImage_);
    avatarImgView_->setAccessibilityIdentifier("avatar");
    blockedImgView_ = std::make_shared<ui::ImageView>(UIImage::loadNamed("ic_blocked_small"));
    blockedImgView_->setAccessibilityIdentifier("avatar.blocked");
    qvrnBadgeImgView_ = BorderedImageView::make(UIImage::loadNamed("qvrnCallIndicatorSmall"), 2, nullptr);
    qvrnBadgeImgView_->setAccessibilityIdentifier("avatar.badge");
    for (const std::shared_ptr<ui::View>& subview :
         {std::static_pointer_cast<ui::View>(avatarImgView_), std::static_pointer_cast<ui::View>(blockedImgView_),
          std::static_pointer_cast<ui::View>(qvrnBadgeImgView_)}) {
        subview->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(subview);
    }
    blockedImgView_->setHidden(true);
    qvrnBadgeImgView_->setHidden(true);

    auto& avatarLayer = avatarImgView_->layer();
    avatarLayer.cornerRadius = size_ / 2;
    avatarLayer.borderWidth = 2;
    avatarLayer.borderColor = ui::Color::white();
    // Clipping to the bounds would cut off the shadow, which is drawn outside them.
    avatarLayer.masksToBounds = false;
    UIView::styleShadowWith(*avatarImgView_, 7);

    // The subview sizes follow from size_ once, here. At 80 points the blocked mark is 80 / 3 =
    // 26.67 wide and the badge 80 / 3.4 = 23.53, so the badge starts at 80 - 2 - 23.53 = 54.47.
    heightConstraint_ = heightAnchor().constraintEqualToConstant(size_);
    ui::LayoutConstraint::activate({
        widthAnchor().constraintEqualToConstant(size_),
        heightConstraint_,
        avatarImgView_->widthAnchor().constraintEqualTo(widthAnchor()),
        avatarImgView_->heightAnchor().constraintEqualTo(heightAnchor()),
        avatarImgView_->topAnchor().constraintEqualTo(topAnchor()),
        avatarImgView_->leftAnchor().constraintEqualTo(leftAnchor()),
        blockedImgView_->topAnchor().constraintEqualTo(topAnchor()),
        blockedImgView_->leftAnchor().constraintEqualTo(leftAnchor()),
        blockedImgView_->widthAnchor().constraintEqualToConstant(size_ / 3),
        blockedImgView_->heightAnchor().constraintEqualToConstant(size_ / 3),
        qvrnBadgeImgView_->bottomAnchor().constraintEqualTo(bottomAnchor(), -2),
        qvrnBadgeImgView_->rightAnchor().constraintEqualTo(rightAnchor(), -2),
        qvrnBadgeImgView_->widthAnchor().constraintEqualToConstant(size_ / 3.4),
        qvrnBadgeImgView_->heightAnchor().constraintEqualToConstant(size_ / 3.4),
    });
}

void ContactAvatarView::observe() {
    auto& center = ui::Application::shared().runtime().notificationCenter;
    // A weak pointer lets the view be destroyed while its handlers are registered; a handler that
    // can't lock it returns at once.
    std::weak_ptr<ContactAvatarView> weak = std::static_pointer_cast<ContactAvatarView>(shared_from_this());
    addObserver(
        observers_, Blacklist::kUpdateNotification,
        [weak](const platform::Notification& note) {
            auto self = weak.lock();
            // The posted list itself is asked, not the endpoint. A notice carrying another type of
            // object gives null here and leaves the mark as it was.
            auto list = note.objectAs<Blacklist>();
            if (!self || !list || !self->endpoint_) return;
            self->blockedImgView_->setHidden(!list->isBlacklisted(*self->endpoint_));
        },
        center);
    addObserver(
        observers_, DIDRegistry::kDIDPhoneStatusUpdatedNotification,
        [weak](const platform::Notification& note) {
            auto self = weak.lock();
            auto number = note.objectAs<std::string>();
            // An empty number is dropped, so it can't match an endpoint whose normalised form is
            // empty too.
            if (!self || !number || number->empty() || !self->endpoint_) return;
            if (self->endpoint_->normalizedString() == *number) self->refresh();
        },
        center);
}

void ContactAvatarView::setEndpoint(std::shared_ptr<ZREndpointProtocol> endpoint) {
    endpoint_ = std::move(endpoint);
    refresh();
}

void ContactAvatarView::refresh() {
    if (!endpoint_) {
        avatarImgView_->setImage(placeholderImage_);
        return;
    }
    ui::PictureRef picture;
    // The endpoint may have no contact and the contact no photo; either way picture stays null and
    // the placeholder is shown.
    if (auto contact = endpoint_->contact()) picture = contact->smallRoundedPhoto();
    avatarImgView_->setImage(picture ? picture : placeholderImage_);
    qvrnBadgeImgView_->setHidden(!endpoint_->isVormelian());
    blockedImgView_->setHidden(!endpoint_->isBlocked());
}

}  // namespace qv
