/*
 * Builds the title shown for a conversation and the counter shown beside a back button. A title is
 * made in two steps: make creates the view and setUp assembles its rows, constraints and tap
 * recogniser, after which updateForEndpoint fills it in from a contact. The update methods go
 * through the setters, which keep the stored value and the subview showing it in step. A tap runs
 * through onTap to whatever handler the last update or caller stored, and the view reaches its
 * navigation through a weak reference.
 */
#include "foundation/views/TitleView.h"

#include "foundation/StringTable.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/Navigation.h"
#include "foundation/styles/UIImageIcons.h"
#include "platform/ui/ScrollView.h"

namespace qv {

namespace {
constexpr double kImageSide = 32;
// With the 2-point offsets in setUp, the badge on a 32-point picture spans 20 to 34 on both axes,
// so it hangs 2 points over the corner.
constexpr double kBadgeSide = 14;
}  // namespace

// The view must already be owned by a shared_ptr when setUp runs, because setUp calls
// shared_from_this. That is why the work is not done in the constructor.
std::shared_ptr<TitleView> TitleView::make(std::optional<std::string> title, std::optional<std::string> subtitle,
                                           ui::PictureRef image, std::weak_ptr<Navigation> navigation) {
    auto view = std::make_shared<TitleView>();
    view->navigation_ = std::move(navigation);
    view->setUp(std::move(title), std::move(subtitle), std::move(image));
    return view;
}

// Runs once per view, from make. The setters for the picture and the badge rely on the constraint
// and the indicator created here, so they must not be called earlier.
void TitleView::setUp(std::optional<std::string> title, std::optional<std::string> subtitle, ui::PictureRef image) {
    title_ = std::move(title);
    subtitle_ = std::move(subtitle);
    image_ = std::move(image);
    imgView_->setImage(image_);
    imgQvrnIndicator_ = BorderedImageView::make(UIImage::icQvrnSmallIndicator(), 1, nullptr);

    auto texts = std::make_shared<ui::StackView>();
    texts->setAxis(ui::StackView::Axis::Vertical);
    texts->setAlignment(ui::StackView::Alignment::Center);
    texts->setSpacing(0);
    texts->addArrangedSubview(labelTitle_);
    texts->addArrangedSubview(labelSubTitle_);
    auto row = std::make_shared<ui::StackView>();
    row->setAlignment(ui::StackView::Alignment::Center);
    row->setSpacing(6);
    row->addArrangedSubview(imgView_);
    row->addArrangedSubview(texts);
    // The badge is a child of the picture, not of the row, so the stack does not arrange it and it
    // can overlap the corner.
    imgView_->addSubview(imgQvrnIndicator_);
    addSubview(row);

    labelTitle_->setText(title_);
    labelTitle_->setFont(ui::Font::system(16, ui::FontWeight::Semibold));
    labelSubTitle_->setFont(ui::Font::system(13, ui::FontWeight::Medium));
    labelSubTitle_->setText(subtitle_);
    labelSubTitle_->setTextColor(UIColor::qvrnGray());

    imgQvrnIndicator_->setTranslatesAutoresizingMaskIntoConstraints(false);
    row->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Matches the initial false of hasBadge_; setHasBadge changes both together.
    imgQvrnIndicator_->setHidden(true);

    imgHeightConstraint_ = imgView_->heightAnchor().constraintEqualToConstant(kImageSide);
    // The picture's width is tied to its height, so changing the one height constant resizes both
    // sides. The row is pinned to all four edges, which lets its content give the title its size.
    ui::LayoutConstraint::activate({
        imgHeightConstraint_,
        imgView_->widthAnchor().constraintEqualTo(imgView_->heightAnchor()),
        imgQvrnIndicator_->widthAnchor().constraintEqualToConstant(kBadgeSide),
        imgQvrnIndicator_->heightAnchor().constraintEqualTo(imgQvrnIndicator_->widthAnchor()),
        imgQvrnIndicator_->bottomAnchor().constraintEqualTo(imgView_->bottomAnchor(), 2),
        imgQvrnIndicator_->trailingAnchor().constraintEqualTo(imgView_->trailingAnchor(), 2),
        row->topAnchor().constraintEqualTo(topAnchor()),
        row->leftAnchor().constraintEqualTo(leftAnchor()),
        row->rightAnchor().constraintEqualTo(rightAnchor()),
        row->bottomAnchor().constraintEqualTo(bottomAnchor()),
    });

    setUserInteractionEnabled(true);
    // The view owns the recogniser and the recogniser owns this closure, so a strong capture would
    // form a cycle and the view would never be freed.
    std::weak_ptr<TitleView> weak = std::static_pointer_cast<TitleView>(shared_from_this());
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->onTap(recognizer);
    }));
}

// A missing contact is rejected before anything is built, so callers must handle a null result.
// Navigation goes in through make because the update that follows copies it into the tap handler.
std::shared_ptr<TitleView> TitleView::viewForEndpoint(const TitleEndpoint& endpoint, std::weak_ptr<Navigation> navigation) {
    if (!endpoint.contact()) return nullptr;
    auto view = make(std::nullopt, std::nullopt, nullptr, std::move(navigation));
    view->updateForEndpoint(endpoint);
    return view;
}

// An endpoint without a contact takes the regular branch, which returns before touching the view,
// so the earlier content stays.
void TitleView::updateForEndpoint(const TitleEndpoint& endpoint) {
    auto contact = endpoint.contact();
    if (contact && contact->kind() == TitleContact::Kind::group) {
        updateForGroupEndpoint(endpoint);
    } else {
        updateForRegularEndpoint(endpoint);
    }
}

void TitleView::updateForGroupEndpoint(const TitleEndpoint& endpoint) {
    auto contact = endpoint.contact();
    if (!contact) return;
    // The heading is a fixed localised text, and the group's own name goes to the second line.
    setTitle(StringTable::main().localizedString("Group Chat"));
    setSubtitle(contact->name());
    setImage(UIImage::icGroupChat());
    setBadgeImage(UIImage::icQvrnGroupIndicator());
    setHasBadge(true);
    // Clears a handler left by an earlier person, so a reused view does not open that person's
    // details from a group's title.
    setOnTapHandler({});
}

void TitleView::updateForRegularEndpoint(const TitleEndpoint& endpoint) {
    auto contact = endpoint.contact();
    if (!contact) return;
    setTitle(contact->name());
    // A contact of type 2 gets the endpoint's text as second line, for example "(555) 010-2000";
    // another type gets none, which also removes a line left by an earlier update.
    setSubtitle(contact->type() == TitleContact::kSavedContactType ? std::optional(endpoint.displayString()) : std::nullopt);
    setImage(contact->smallRoundedPhoto());
    if (endpoint.isVormelian()) {
        setBadgeImage(UIImage::icQvrnSmallIndicator());
        setHasBadge(true);
    } else {
        setBadgeImage(nullptr);
        setHasBadge(false);
    }
    // The handler holds the contact strongly, so it stays alive as long as the handler does, and
    // navigation weakly, so a tap after navigation is gone does nothing. Contacts of kind other
    // are also shown in this form, and the check on kind makes their taps do nothing.
    setOnTapHandler([contact, navigation = navigation_] {
        if (contact->kind() != TitleContact::Kind::person) return;
        if (auto flow = navigation.lock()) flow->changeDetailToContactDetailsForContact(contact, false);
    });
}

void TitleView::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    labelTitle_->setText(title_);
}

void TitleView::setSubtitle(std::optional<std::string> subtitle) {
    subtitle_ = std::move(subtitle);
    labelSubTitle_->setText(subtitle_);
}

void TitleView::setImage(ui::PictureRef image) {
    image_ = std::move(image);
    imgView_->setImage(image_);
    // The constant goes to 32 with a picture and 0 without; the width follows through its
    // constraint.
    imgHeightConstraint_->setConstant(image_ ? kImageSide : 0);
}

void TitleView::setBadgeImage(ui::PictureRef image) {
    badgeImage_ = std::move(image);
    imgQvrnIndicator_->setBorderedImage(badgeImage_);
}

void TitleView::setHasBadge(bool hasBadge) {
    hasBadge_ = hasBadge;
    imgQvrnIndicator_->setHidden(!hasBadge);
}

void TitleView::onTap(ui::GestureRecognizer& recognizer) {
    // The recogniser may report other states, so the handler waits for Ended. An empty handler is
    // skipped, since calling an empty std::function throws.
    if (onTapHandler_ && recognizer.state() == ui::GestureRecognizer::State::Ended) onTapHandler_();
}

std::shared_ptr<BackBadgeView> BackBadgeView::backBadgeView() {
    auto view = std::make_shared<BackBadgeView>();
    view->badgeView_ = BadgeCounterView::make();
    view->badgeView_->setBackgroundColor(UIColor::qvrnBlue());
    view->badgeView_->setCounter(0);
    view->addSubview(view->badgeView_);
    view->badgeView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The left edge lies 20 points outside the view, so the badge is 20 points wider than the view
    // and reaches to its left. The height is fixed at 44, and no width is set here.
    ui::LayoutConstraint::activate({
        view->badgeView_->leftAnchor().constraintEqualTo(view->leftAnchor(), -20),
        view->badgeView_->centerYAnchor().constraintEqualTo(view->centerYAnchor()),
        view->badgeView_->rightAnchor().constraintEqualTo(view->rightAnchor()),
        view->heightAnchor().constraintEqualToConstant(44),
    });
    return view;
}

void BackBadgeView::setBadgeCount(std::int64_t count) {
    badgeCount_ = count;
    badgeView_->setCounterAnimated(count, true);
}

}  // namespace qv
