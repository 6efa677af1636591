/*
 * Feeds the sticker grid: it fetches a search result, keeps it, hands out cells and the header
 * from it, and sets a placeholder behind the grid while there is nothing to display. A fetch
 * clears the grid to a loading view, waits for the login and then searches; the outcome is either
 * stored and reported through onNewData_, or cleared with a text and an icon. A query that met no
 * network waits in pendedQuery_ until the network is back. The asynchronous callbacks, those of
 * the picture loader included, hold their target weakly and do nothing after it is gone.
 */
#include "messaging/screens/StickerDataSource.h"

#include <map>

#include "foundation/StringTable.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/AnimatedImageView.h"
#include "history/screens/VoicemailsViewController.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/attachments/StickerImageCache.h"
#include "platform/Image.h"
#include "platform/ui/AnimatedImage.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Picture.h"

namespace qv {

namespace ui = platform::ui;

namespace {

std::string localized(std::string_view text) { return StringTable::main().localizedString(text); }

constexpr const char* kPlaceholderImage = "ic_stickerloading_placeholder";

}  // namespace

// Calls awakeFromNib() itself at the end, since the cell is built in code; without that call it
// would have no long press.
std::shared_ptr<CollectionViewCellWithAnimatedImageAndLabel> CollectionViewCellWithAnimatedImageAndLabel::make() {
    // The picture fills the cell above a one-line name.
    auto cell = std::make_shared<CollectionViewCellWithAnimatedImageAndLabel>();
    cell->imageView = std::make_shared<AnimatedImageView>();
    cell->imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    cell->imageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    cell->label = std::make_shared<ui::Label>();
    cell->label->setTextAlignment(ui::TextAlignment::Center);
    cell->label->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto content = cell->contentView();
    UIView::pinToSuperview(*content);
    content->addSubview(cell->imageView);
    content->addSubview(cell->label);
    // The picture has no height of its own: it gets what the name and the gap leave, so a cell 120
    // high gives 120 - 20 - 4 = 96.
    ui::LayoutConstraint::activate({
        cell->imageView->topAnchor().constraintEqualTo(content->topAnchor()),
        cell->imageView->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        cell->imageView->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        cell->label->topAnchor().constraintEqualTo(cell->imageView->bottomAnchor(), 4),
        cell->label->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        cell->label->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        cell->label->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
        cell->label->heightAnchor().constraintEqualToConstant(20),
    });
    cell->awakeFromNib();
    return cell;
}

void CollectionViewCellWithAnimatedImageAndLabel::awakeFromNib() {
    ui::CollectionViewCell::awakeFromNib();
    // shared_from_this() needs a cell already owned by a shared_ptr, so this cannot run in the
    // constructor. The cell owns the recognizer, and a strong reference back would keep both
    // alive.
    std::weak_ptr<CollectionViewCellWithAnimatedImageAndLabel> weak =
        std::static_pointer_cast<CollectionViewCellWithAnimatedImageAndLabel>(shared_from_this());
    auto press = std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->onLongTap(recognizer);
    });
    press->setCancelsTouchesInView(true);
    addGestureRecognizer(press);
}

void CollectionViewCellWithAnimatedImageAndLabel::configure(const LoadImage& loadImage) {
    if (!element || !element->isTag()) return;
    const auto& tag = std::get<StickerElement::Tag>(element->value);
    UILabel::styleWith(*label, 46);
    label->setText(tag.name);
    // Set before the load starts, so a reused cell does not keep its old picture and a load that
    // answers at once is not covered by the placeholder.
    imageView->setStillImage(ui::Picture::named(kPlaceholderImage));
    if (loadImage) loadImage(tag.image, *imageView);
}

// Began gives the impact and grows the cell, Ended hands over the element. A press that finishes
// in another state, such as a cancelled one, sends nothing.
void CollectionViewCellWithAnimatedImageAndLabel::onLongTap(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() == ui::GestureRecognizer::State::Began) {
        if (impact) impact();
        std::weak_ptr<ui::View> weak = shared_from_this();
        ui::View::animateWithSpring(0.3, 0, 0.4, 0.5, 0, [weak] {
            if (auto self = weak.lock()) self->setTransform(ui::AffineTransform::scale(1.15, 1.15));
        });
    } else if (recognizer.state() == ui::GestureRecognizer::State::Ended) {
        if (element && longTapHandler) longTapHandler(*element);
    }
}

// Returns a loader whose map remembers which URL a view asked for last. The map is shared with the
// completions, so they can tell a wanted picture from one that a reused view has outgrown.
CollectionViewCellWithAnimatedImageAndLabel::LoadImage StickerDataSource::loadImageThrough(std::shared_ptr<StickerImageCache> cache) {
    auto lastAsked = std::make_shared<std::map<const AnimatedImageView*, std::string>>();
    return [cache, lastAsked](const std::string& url, AnimatedImageView& view) {
        if (!cache) return;
        (*lastAsked)[&view] = url;
        std::weak_ptr<AnimatedImageView> target = std::static_pointer_cast<AnimatedImageView>(view.shared_from_this());
        cache->load(url, [target, lastAsked, url](std::optional<Bytes> bytes) {
            auto shown = target.lock();
            if (!shown) return;
            auto asked = lastAsked->find(shown.get());
            // If a view asked for first.gif and then second.gif, the map holds second.gif:
            // first.gif arriving now fails the comparison, and after second.gif has been set it
            // finds no entry at all.
            if (asked == lastAsked->end() || asked->second != url) return;
            lastAsked->erase(asked);
            if (!bytes) return;
            // A GIF that cannot be made into an animation falls through and is tried as a still
            // picture.
            if (AttachmentItem::isGif(*bytes)) {
                if (auto animated = animatedPictureWithGif(*bytes)) {
                    shown->setAnimatedImage(std::move(animated));
                    return;
                }
            }
            auto item = AttachmentItem::itemWithData(bytes, "sticker");
            auto still = item ? item->stillImage() : std::nullopt;
            if (still) shown->setStillImage(ui::Picture::withBitmap(std::make_shared<const platform::Image>(std::move(*still))));
        });
    };
}

// observe() is a separate step because weak_from_this() is empty until a shared_ptr owns the
// object; called in the constructor, the observer would never find its source. A source made
// without create() does not fetch its waiting query when the network returns.
std::shared_ptr<StickerDataSource> StickerDataSource::create(platform::Runtime& runtime, Links links, OnNewData onNewData,
                                                             OnLongTap onLongTapHandler) {
    auto source = std::make_shared<StickerDataSource>(runtime, std::move(links), std::move(onNewData), std::move(onLongTapHandler));
    source->observe();
    return source;
}

StickerDataSource::StickerDataSource(platform::Runtime& runtime, Links links, OnNewData onNewData, OnLongTap onLongTapHandler)
    : runtime_(runtime), links_(std::move(links)), onNewData_(std::move(onNewData)), onLongTapHandler_(std::move(onLongTapHandler)) {}

void StickerDataSource::observe() {
    std::weak_ptr<StickerDataSource> weak = weak_from_this();
    observer_ = runtime_.notificationCenter.addObserver(kReachabilityChangedNotification, nullptr, [weak](const platform::Notification&) {
        auto self = weak.lock();
        if (!self || !self->pendedQuery_ || !self->links_.isReachable || !self->links_.isReachable()) return;
        // Taken out and cleared before fetch(), because fetch() may find no network again and
        // store the query anew; clearing afterwards would drop it.
        auto query = std::move(*self->pendedQuery_);
        self->pendedQuery_.reset();
        self->fetch(query);
    });
}

void StickerDataSource::start() {
    std::weak_ptr<StickerDataSource> weak = weak_from_this();
    runtime_.mainQueue.async([weak] {
        if (auto self = weak.lock()) self->fetch("");
    });
}

void StickerDataSource::fetch(const std::string& query) {
    // Skips a query whose result is still held. Loading, failures and empty results clear
    // fetchResult_, so the same query then runs again.
    if (fetchResult_ && fetchResult_->query == query) return;
    showLoading("");
    if (!links_.waitTillLogged) return;
    std::weak_ptr<StickerDataSource> weak = weak_from_this();
    links_.waitTillLogged(kLoginTimeout, kLoginCheckInterval, [weak, query](LoginWait state) {
        auto self = weak.lock();
        if (!self) return;
        switch (state) {
        case LoginWait::logged:
            if (!self->links_.fetchStickers) return self->completed(std::nullopt);
            self->links_.fetchStickers(query, [weak](std::optional<StickerFetchResult> result) {
                if (auto self = weak.lock()) self->completed(result);
            });
            break;
        // Not stored in pendedQuery_, so the return of the network does not repeat it.
        case LoginWait::timedOut:
            self->showNoResults(localized(kLoadFailedText), ui::Picture::named("ic_exclamation_40x40"));
            break;
        case LoginWait::noNetwork:
            self->pendedQuery_ = query;
            self->showNoResults(localized(kNoInternetText), ui::Picture::named("ic_nowifi"));
            break;
        }
    });
}

// nullopt means that the search failed, while a result without items means that it found nothing;
// the two get different texts.
void StickerDataSource::completed(const std::optional<StickerFetchResult>& result) {
    if (!result) {
        showNoResults(localized(kLoadFailedText), ui::Picture::named("ic_exclamation_40x40"));
        return;
    }
    setBackground(nullptr);
    // Read before the result is replaced. After fetch() it is normally 0, because showLoading()
    // has dropped the old result: two tags are then reported as (0, 2).
    const std::size_t oldCount = fetchResult_ ? fetchResult_->items.size() : 0;
    fetchResult_ = result;
    if (!result->items.empty()) {
        // The grid is not reloaded here, so the receiver has to bring it to the new count.
        if (onNewData_) onNewData_(oldCount, result->items.size());
    } else {
        showNoResults(localized(kNothingFoundText), ui::Picture::named("ic_sadface"));
    }
}

std::optional<StickerElement> StickerDataSource::element(std::size_t row) const {
    if (!fetchResult_ || row >= fetchResult_->items.size()) return std::nullopt;
    return fetchResult_->items[row];
}

void StickerDataSource::setBackground(std::shared_ptr<ui::View> view) {
    // The grid has no background slot of its own: the placeholder sits behind it, on its bounds.
    if (background_) background_->removeFromSuperview();
    background_ = std::move(view);
    auto grid = collectionView.lock();
    if (!background_ || !grid) return;
    background_->setAccessibilityIdentifier("stickers.background");
    if (auto parent = grid->superview()) {
        // The grid's frame is given in its parent's coordinates, so it fits a sibling as it is;
        // index 0 puts the view behind the grid.
        background_->setFrame(grid->frame());
        parent->insertSubview(background_, 0);
    }
}

void StickerDataSource::showNoResults(const std::string& text, ui::PictureRef image) {
    setBackground(NoResultsView::make(UIColor::qvrnGray(), text, std::move(image)));
    // Cleared before reloadData(), which makes the grid ask numberOfItems() again and get 0.
    fetchResult_.reset();
    if (auto grid = collectionView.lock()) grid->reloadData();
}

void StickerDataSource::showLoading(const std::string& text) {
    setBackground(LoadingResultsView::make(UIColor::qvrnGray(), text));
    fetchResult_.reset();
    if (auto grid = collectionView.lock()) grid->reloadData();
}

std::size_t StickerDataSource::numberOfItems(ui::CollectionView&, std::size_t) {
    return fetchResult_ ? fetchResult_->items.size() : 0;
}

std::shared_ptr<ui::CollectionViewCell> StickerDataSource::cellForItem(ui::CollectionView& collection, ui::IndexPath indexPath) {
    auto item = element(indexPath.row);
    if (!item) return std::make_shared<ui::CollectionViewCell>();
    if (!item->isTag()) {
        auto cell = std::dynamic_pointer_cast<CollectionViewCellWithAnimatedImage>(
            collection.dequeueReusableCell(kStickerCellIdentifier, indexPath));
        if (!cell) return std::make_shared<ui::CollectionViewCell>();
        // A reused cell may still be grown by the pick animation.
        cell->setTransform(ui::AffineTransform::identity());
        // The cell gets a copy, so its element stays valid when a new search replaces
        // fetchResult_.
        cell->element = std::make_shared<StickerElement>(*item);
        cell->setAccessibilityIdentifier("sticker." + std::get<StickerElement::Sticker>(item->value).id);
        cell->imageView->setStillImage(ui::Picture::named(kPlaceholderImage));
        if (links_.loadImage) links_.loadImage(std::get<StickerElement::Sticker>(item->value).nanogif, *cell->imageView);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<CollectionViewCellWithAnimatedImageAndLabel>(
        collection.dequeueReusableCell(kTagCellIdentifier, indexPath));
    if (!cell) return std::make_shared<ui::CollectionViewCell>();
    cell->setTransform(ui::AffineTransform::identity());
    cell->element = std::make_shared<StickerElement>(*item);
    cell->setAccessibilityIdentifier("tag." + std::get<StickerElement::Tag>(item->value).name);
    cell->configure(links_.loadImage);
    cell->longTapHandler = onLongTapHandler_;
    cell->impact = links_.impact;
    return cell;
}

std::shared_ptr<ui::CollectionReusableView> StickerDataSource::viewForSupplementaryElement(ui::CollectionView& collection,
                                                                                          const std::string& kind,
                                                                                          ui::IndexPath indexPath) {
    if (kind != ui::CollectionView::headerKind) return std::make_shared<ui::CollectionReusableView>();
    auto header = UICollectionView::dequeueSingleLabelHeaderViewFor(collection, indexPath, kind);
    if (!header) return std::make_shared<ui::CollectionReusableView>();
    // Stays without a value unless the result holds tags; it is passed on either way, so that a
    // reused header is not left with the title of an earlier result.
    std::optional<std::string> text;
    if (fetchResult_ && fetchResult_->showsTags()) text = localized(kHeaderText);
    header->setCenteredTitle(text, 49);
    return header;
}

}  // namespace qv
