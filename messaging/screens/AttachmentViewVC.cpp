#include "messaging/screens/AttachmentViewVC.h"

#include <utility>
#include <vector>

#include "foundation/styles/QVRNButtonStyle.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/screens/ChatAssets.h"
#include "platform/PhotoLibrary.h"
#include "platform/Value.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace qv {

namespace {
// The share sheet's name for a save to the photo album.
constexpr const char* kSaveToCameraRoll = "com.apple.UIKit.activity.SaveToCameraRoll";
}  // namespace

AttachmentViewVC::AttachmentViewVC(Links links) : links_(std::move(links)) {}

unsigned AttachmentViewVC::supportedInterfaceOrientations() const {
    const bool pad = traitCollection().idiom == ui::InterfaceIdiom::Pad;
    return pad ? kOrientationAll : kOrientationPortrait;
}

bool AttachmentViewVC::isAnimatedItem() const {
    return itemToShow_ && itemToShow_->type() == AttachmentItem::Type::animated;
}

std::shared_ptr<ui::View> AttachmentViewVC::playMark() const {
    for (const auto& sub : image_->subviews()) {
        if (sub->tag() == kPlayMarkTag) return sub;
    }
    return nullptr;
}

void AttachmentViewVC::loadView() {
    ViewController::loadView();
    auto root = view();
    root->setBackgroundColor(ui::Color::black());
    scroll_->setTranslatesAutoresizingMaskIntoConstraints(false);
    scroll_->setMinimumZoomScale(1);
    scroll_->setMaximumZoomScale(kZoomedScale);
    scroll_->setAccessibilityIdentifier("viewer.scroll");
    image_->setTranslatesAutoresizingMaskIntoConstraints(false);
    image_->setContentMode(ui::ContentMode::ScaleAspectFit);
    image_->setAccessibilityIdentifier("viewer.picture");
    root->addSubview(scroll_);
    scroll_->addSubview(image_);
    ui::LayoutConstraint::activate({
        scroll_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        scroll_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        scroll_->topAnchor().constraintEqualTo(root->topAnchor()),
        scroll_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        image_->leadingAnchor().constraintEqualTo(scroll_->leadingAnchor()),
        image_->topAnchor().constraintEqualTo(scroll_->topAnchor()),
        image_->widthAnchor().constraintEqualTo(scroll_->widthAnchor()),
        image_->heightAnchor().constraintEqualTo(scroll_->heightAnchor()),
    });
}

void AttachmentViewVC::viewDidLoad() {
    ViewController::viewDidLoad();
    zoomed_ = false;
    scroll_->setDelegate(std::static_pointer_cast<AttachmentViewVC>(shared_from_this()));
    if (itemToShow_) {
        auto gif = isAnimatedItem() ? itemToShow_->data() : std::nullopt;
        auto animated = gif ? ui::AnimatedImage::withGifData(*gif) : nullptr;
        if (animated) {
            image_->setAnimatedImage(animated);
        } else if (auto still = itemToShow_->stillImage()) {
            image_->setImage(ui::Picture::withBitmap(std::make_shared<const platform::Image>(*still)));
        }
    }
    std::weak_ptr<AttachmentViewVC> weak = std::static_pointer_cast<AttachmentViewVC>(shared_from_this());
    auto share = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Action, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->onActionClicked(self->shareButtonView());
    });
    share->setAccessibilityIdentifier(kShareIdentifier);
    navigationItem().setRightBarButtonItem(share);

    auto single = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& tap) {
        auto self = weak.lock();
        if (self && tap.state() == ui::GestureRecognizer::State::Ended) self->handleSingleTap();
    });
    auto twice = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& tap) {
        auto self = weak.lock();
        if (self && tap.state() == ui::GestureRecognizer::State::Ended) self->handleDoubleTap();
    });
    twice->setNumberOfTapsRequired(2);
    single->setCancelsTouchesInView(false);
    twice->setCancelsTouchesInView(false);
    single->requireGestureRecognizerToFail(twice);
    image_->addGestureRecognizer(single);
    image_->addGestureRecognizer(twice);
    image_->setUserInteractionEnabled(true);

    if (links_.trackAction) links_.trackAction("att-view", isAnimatedItem() ? "gif" : "still");
}

void AttachmentViewVC::handleDoubleTap() {
    scroll_->setZoomScale(zoomed_ ? 1.0 : kZoomedScale, true);
    zoomed_ = !zoomed_;
}

void AttachmentViewVC::handleSingleTap() {
    if (isAnimatedItem()) {
        if (image_->isAnimating()) stopAnimatingGif();
        else startAnimatingGif();
        return;
    }
    if (auto nav = navigationController()) nav->setNavigationBarHidden(!nav->isNavigationBarHidden(), true);
}

void AttachmentViewVC::stopAnimatingGif() {
    if (!isAnimatedItem()) return;
    image_->stopAnimating();
    if (auto old = playMark()) old->removeFromSuperview();
    auto mark = std::make_shared<ui::ImageView>(ChatAssets::picture("play_gif"));
    mark->setAlpha(0.7);
    mark->setTag(kPlayMarkTag);
    mark->setAccessibilityIdentifier("viewer.play");
    UIView::styleShadowWith(*mark, 4);
    mark->setTranslatesAutoresizingMaskIntoConstraints(false);
    image_->addSubview(mark);
    ui::LayoutConstraint::activate({
        mark->widthAnchor().constraintEqualToConstant(60),
        mark->heightAnchor().constraintEqualToConstant(60),
        mark->centerXAnchor().constraintEqualTo(image_->centerXAnchor()),
        mark->centerYAnchor().constraintEqualTo(image_->centerYAnchor()),
    });
}

void AttachmentViewVC::startAnimatingGif() {
    if (!isAnimatedItem()) return;
    if (auto mark = playMark()) {
        std::weak_ptr<ui::View> weakMark = mark;
        ui::View::animate(
            0.3, [weakMark] { if (auto m = weakMark.lock()) m->setAlpha(0); },
            [weakMark](bool) { if (auto m = weakMark.lock()) m->removeFromSuperview(); });
    }
    image_->startAnimating();
}

namespace {

std::shared_ptr<ui::View> findIdentified(const std::shared_ptr<ui::View>& view, const std::string& identifier) {
    if (!view) return nullptr;
    if (view->accessibilityIdentifier() == identifier) return view;
    for (const auto& child : view->subviews()) {
        if (auto found = findIdentified(child, identifier)) return found;
    }
    return nullptr;
}

}  // namespace

// The navigation bar draws the share item as a view of its own; the sheet points at that one.
std::shared_ptr<ui::View> AttachmentViewVC::shareButtonView() {
    auto nav = navigationController();
    auto bar = nav ? nav->navigationBar() : nullptr;
    return bar && !bar->isHidden() ? findIdentified(bar, kShareIdentifier) : nullptr;
}

void AttachmentViewVC::onActionClicked(const std::shared_ptr<ui::View>& anchor) {
    showShareActivityForItem(itemToShow_, anchor, links_);
}

void AttachmentViewVC::showShareActivityForItem(const std::shared_ptr<AttachmentItem>& item,
                                                const std::shared_ptr<ui::View>& anchor, const Links& links) {
    if (!item) return;
    std::vector<platform::Value> things;
    auto bytes = item->type() == AttachmentItem::Type::animated ? item->data() : std::nullopt;
    if (bytes && !bytes->empty()) {
        things.emplace_back(std::move(*bytes));
    } else if (auto still = item->stillImage()) {
        // The share sheet takes the picture as PNG bytes.
        if (auto png = still->pngData()) things.emplace_back(std::move(*png));
    }
    if (things.empty() || !links.present) return;
    auto sheet = links.makeSheet ? links.makeSheet(std::move(things)) : std::make_shared<ui::ActivityViewController>(std::move(things));
    if (!sheet) return;
    auto photos = links.photos;
    auto permissionAlert = links.showPhotosPermissionAlert;
    sheet->setCompletion([photos, permissionAlert](std::optional<std::string> activity, bool) {
        if (activity != kSaveToCameraRoll || !photos) return;
        using Authorization = platform::PhotoLibrary::Authorization;
        switch (photos->authorizationStatus()) {
        case Authorization::restricted:
        case Authorization::denied:
            if (permissionAlert) permissionAlert();
            break;
        case Authorization::notDetermined:
            photos->requestAuthorization();
            break;
        default:
            break;
        }
    });
    if (anchor) {
        sheet->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
        auto& popover = sheet->presentationController();
        popover.sourceView = anchor;
        popover.sourceRect = anchor->bounds();
        popover.permittedArrowDirections = ui::PresentationController::ArrowAny;
    } else {
        sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    }
    links.present(sheet, anchor);
}

}  // namespace qv
