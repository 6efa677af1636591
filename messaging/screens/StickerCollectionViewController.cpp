/*
 * Shows a grid of tags or stickers and turns a chosen element into a downloaded picture handed to
 * the result closure. Searches, typed or started by tapping a tag, go through showSearch and a
 * debounced updater to the data source, which reports row counts back to onNewData. A tapped
 * sticker and a long-pressed tag meet in useSticker, and its outcome, good or bad, goes to
 * stickerDownloaded. Grid geometry comes from layoutFor alone, shared by the layout delegate and
 * applyLayout. The search controller and its navigation item are stored as a pair and cleared
 * together, which tells the later teardown steps whether anything is left to undo.
 */
#include "messaging/screens/StickerCollectionViewController.h"

#include <algorithm>
#include <chrono>

#include "foundation/StringTable.h"
#include "foundation/cells/CollectionViews.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/views/AnimatedImageView.h"
#include "messaging/attachments/AttachmentItem.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Picture.h"

namespace qv {

namespace ui = platform::ui;

// Searches once the text has rested for half a second.
class StickerCollectionViewController::SearchResultsUpdater : public ui::SearchResultsUpdating {
public:
    SearchResultsUpdater(platform::Runtime& runtime, std::shared_ptr<StickerDataSource> dataSource)
        : runtime_(runtime), dataSource_(std::move(dataSource)) {}

    // Empty text starts no search, so opening the field through searchActionWithSender sends no
    // query. Otherwise the new handle replaces the previous one: typing "c" and then "ca" 200 ms
    // later fetches only "ca", 500 ms after the second change.
    void updateSearchResultsForSearchController(ui::SearchController& controller) override {
        const auto text = controller.searchBar()->text();
        if (text.empty()) return;
        // The timer's closure holds the data source weakly, so a waiting search doesn't extend its
        // life.
        std::weak_ptr<StickerDataSource> weak = dataSource_;
        auto* self = this;
        debounceTimer_ = runtime_.clock.schedule(std::chrono::milliseconds(500), [weak, self, text] {
            // The timer dies with the updater, so `self` is alive when it fires.
            self->debounceTimer_ = {};
            if (auto source = weak.lock()) source->fetch(text);
        });
    }

private:
    platform::Runtime& runtime_;
    platform::TimerHandle debounceTimer_;
    // Shared with the controller, which makes the source in dataSource() before it creates the
    // updater.
    std::shared_ptr<StickerDataSource> dataSource_;
};

// The grid's sizes and selection.
class StickerCollectionViewController::LayoutDelegate : public ui::CollectionViewDelegate {
public:
    explicit LayoutDelegate(std::weak_ptr<StickerCollectionViewController> parent) : parent_(std::move(parent)) {}

    void didSelectItem(ui::CollectionView&, ui::IndexPath indexPath) override {
        if (auto parent = parent_.lock()) parent->didSelectItem(indexPath);
    }
    // Asks layoutFor for the current result on each call, so the size matches tags or stickers
    // even before applyLayout has run again. Once the controller is gone there is no size to give.
    std::optional<ui::Size> sizeForItem(ui::CollectionView&, ui::IndexPath) override {
        auto parent = parent_.lock();
        if (!parent) return std::nullopt;
        return parent->layoutFor(parent->dataSource()->fetchResult()).itemSize;
    }
    std::optional<ui::Size> referenceSizeForHeader(ui::CollectionView&, std::size_t) override {
        auto parent = parent_.lock();
        if (!parent) return std::nullopt;
        return parent->layoutFor(parent->dataSource()->fetchResult()).headerReferenceSize;
    }

private:
    // Weak because the controller owns this delegate; a strong pointer would form a cycle and keep
    // both alive.
    std::weak_ptr<StickerCollectionViewController> parent_;
};

StickerCollectionViewController::StickerCollectionViewController(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {}

// Takes the search controller off the navigation item if the screen goes while search is still
// shown. hideSearch can't be used here, since it calls shared_from_this, which throws once
// destruction has begun.
StickerCollectionViewController::~StickerCollectionViewController() {
    if (searchController_ && navItem_) navItem_->setSearchController(nullptr);
}

// Works only while a shared_ptr owns the controller, so nothing that reaches it, dataSource()
// included, may be called from the constructor.
std::weak_ptr<StickerCollectionViewController> StickerCollectionViewController::weakSelf() {
    return std::static_pointer_cast<StickerCollectionViewController>(shared_from_this());
}

// Created on first use, because its callbacks need weakSelf. They hold the controller weakly, as
// the controller owns the source. The second callback serves the long press and goes straight to
// useSticker, without the tap's spring animation.
const std::shared_ptr<StickerDataSource>& StickerCollectionViewController::dataSource() {
    if (!dataSource_) {
        auto weak = weakSelf();
        dataSource_ = StickerDataSource::create(
            runtime_, links_.data,
            [weak](std::size_t oldCount, std::size_t newCount) {
                if (auto self = weak.lock()) self->onNewData(oldCount, newCount);
            },
            [weak](const StickerElement& element) {
                if (auto self = weak.lock()) self->useSticker(element);
            });
    }
    return dataSource_;
}

void StickerCollectionViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Shown as a card, the screen must hide what lies behind it: the grid itself is clear.
    view()->setBackgroundColor(ui::Color::systemBackground());
    collectionView_ = std::make_shared<ui::CollectionView>();
    collectionView_->setAccessibilityIdentifier("stickers");
    collectionView_->setBackgroundColor(ui::Color::clear());
    view()->addSubview(collectionView_);

    UICollectionView::registerSingleLabelHeaderViewWithKind(*collectionView_, ui::CollectionView::headerKind);
    ensureFoundationResources();
    // The kit's picture cell, its content pinned to the cell so the picture takes the item's size.
    collectionView_->registerCell(StickerDataSource::kStickerCellIdentifier, []() -> std::shared_ptr<ui::CollectionViewCell> {
        auto nib = ui::Bundle::main().nibNamed(CollectionViewCellWithAnimatedImage::identifier);
        auto cell = nib ? std::dynamic_pointer_cast<CollectionViewCellWithAnimatedImage>(nib->factory()) : nullptr;
        // With the nib absent, or its factory producing another type, the grid still receives a
        // cell, though an empty one.
        if (!cell) return std::make_shared<ui::CollectionViewCell>();
        cell->setReuseIdentifier(StickerDataSource::kStickerCellIdentifier);
        UIView::pinToSuperview(*cell->contentView());
        return cell;
    });
    collectionView_->registerCell(StickerDataSource::kTagCellIdentifier, [] {
        auto cell = CollectionViewCellWithAnimatedImageAndLabel::make();
        cell->setReuseIdentifier(StickerDataSource::kTagCellIdentifier);
        return cell;
    });

    // The grid is given only weak pointers to its delegate and data source; the members
    // layoutDelegate_ and dataSource_ keep them alive.
    layoutDelegate_ = std::make_shared<LayoutDelegate>(weakSelf());
    collectionView_->setDataSource(std::weak_ptr<ui::CollectionViewDataSource>(dataSource()));
    collectionView_->setDelegate(std::weak_ptr<ui::CollectionViewDelegate>(layoutDelegate_));

    auto logo = std::make_shared<ui::ImageView>(ui::Picture::named("ic_tenorlogo"));
    navigationItem().setTitleView(logo);
    // Read before applyLayout below, because layoutFor picks the side inset from it. The stored
    // value later decides the Cancel button, how the screen closes and whether the dismissal
    // notification is posted.
    isPresentedAsSheet_ = presentingViewController() != nullptr;
    auto weak = weakSelf();
    auto search = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Search, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->searchActionWithSender();
    });
    search->setAccessibilityIdentifier("stickers.search");
    navigationItem().setRightBarButtonItem(search);
    applyLayout();

    dataSource()->start();
    if (links_.trackEvent) links_.trackEvent("stickers", {{"cutileventlogger.actionname.key", "start"}});
    // Set after start() yet still in time, since the suggestions are fetched on a later turn of
    // the main queue.
    dataSource()->collectionView = collectionView_;
}

void StickerCollectionViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // The search field, while shown, sits at the top of the safe area with the grid below it.
    auto bounds = view()->bounds();
    auto gridFrame = bounds;
    // The bar must be in this view as well as stored; otherwise the grid takes the full bounds.
    // For a view 800 high with a top inset of 50, the bar spans 50 to 106 and the grid gets the
    // remaining 694. The maximum keeps a very low view from producing a negative height.
    if (searchController_ && searchController_->searchBar()->superview() == view()) {
        const double top = view()->safeAreaInsets().top;
        const double height = 56;
        searchController_->searchBar()->setFrame({0, top, bounds.size().width, height});
        gridFrame = {0, top + height, bounds.size().width, std::max(0.0, bounds.size().height - top - height)};
    }
    collectionView_->setFrame(gridFrame);
    if (auto background = dataSource()->backgroundView()) background->setFrame(gridFrame);
    // Follows the grid's new frame, because the header width is taken from the grid's bounds.
    applyLayout();
}

// A missing result counts as stickers. Tag items are 40 points taller than sticker items, leaving
// room for the name under the picture. For example, tags in a sheet 390 wide, not regular in both
// directions, get 80 by 120 items, insets of 18 and gaps of 8: 354 points remain, enough for four
// columns (344), and the header is 390 by 20.
ui::FlowLayout StickerCollectionViewController::layoutFor(const std::optional<StickerFetchResult>& result) const {
    const bool regular = traitCollection().isRegularByRegular();
    ui::FlowLayout layout;
    const bool tags = result && result->showsTags();
    layout.itemSize = regular ? (tags ? ui::Size{100, 140} : ui::Size{100, 100}) : (tags ? ui::Size{80, 120} : ui::Size{80, 80});
    const double side = regular ? 80 : (isPresentedAsSheet_ ? 18 : 10);
    layout.sectionInset = {10, side, 10, side};
    layout.minimumLineSpacing = regular ? 15 : 8;
    layout.minimumInteritemSpacing = layout.minimumLineSpacing;
    const double width = collectionView_ ? collectionView_->bounds().size().width : 0;
    layout.headerReferenceSize = tags ? ui::Size{width, 20} : ui::Size{0, 0};
    return layout;
}

// Sets a layout only when something differs, as this also runs from viewDidLayoutSubviews and a
// needless change there would ask for more layout work. The fields compared stand for the rest:
// the right inset equals the left, the item gap equals the line gap, and the header height changes
// together with the item size. A value that layoutFor starts to vary on its own must be added
// here.
void StickerCollectionViewController::applyLayout() {
    if (!collectionView_) return;
    auto layout = layoutFor(dataSource()->fetchResult());
    const auto& current = collectionView_->layout();
    if (current.sectionInset.left != layout.sectionInset.left || current.minimumLineSpacing != layout.minimumLineSpacing ||
        current.itemSize.width != layout.itemSize.width || current.itemSize.height != layout.itemSize.height ||
        current.headerReferenceSize.width != layout.headerReferenceSize.width)
        collectionView_->setLayout(layout);
}

// Replaces the whole section instead of comparing elements. Going from 3 to 5 items deletes rows 0
// to 2 and inserts rows 0 to 4; deletions count rows as they were before the batch, insertions as
// they are after it. The layout is applied first because a switch between tags and stickers
// changes the item size.
void StickerCollectionViewController::onNewData(std::size_t oldCount, std::size_t newCount) {
    if (!collectionView_) return;
    applyLayout();
    collectionView_->performBatchUpdates([&] {
        std::vector<ui::IndexPath> removed, added;
        for (std::size_t i = 0; i < oldCount; ++i) removed.push_back({0, i});
        for (std::size_t i = 0; i < newCount; ++i) added.push_back({0, i});
        collectionView_->deleteItems(removed);
        collectionView_->insertItems(added);
    });
}

void StickerCollectionViewController::searchActionWithSender() { showSearch("", true); }

void StickerCollectionViewController::searchBarCancelButtonClicked(ui::SearchBar&) { hideSearch(); }

// Opens the search or reuses the one already on the navigation item, so tapping a tag while the
// field is open just replaces its text. With `activate` false the keyboard stays down, which suits
// a tag tap where the text is already complete.
void StickerCollectionViewController::showSearch(const std::string& text, bool activate) {
    auto& item = navigationItem();
    auto controller = item.searchController();
    const bool attach = !controller;
    if (!controller) controller = ui::SearchController::create();
    // Made once and kept for later calls, so they share a single debounce timer.
    if (!searchUpdater_) searchUpdater_ = std::make_shared<SearchResultsUpdater>(runtime_, dataSource());
    controller->setSearchResultsUpdater(searchUpdater_);
    controller->setObscuresBackgroundDuringPresentation(false);
    auto bar = controller->searchBar();
    bar->setKeyboardType(ui::KeyboardType::ASCIICapable);
    bar->setText(text);
    bar->setDelegate(std::weak_ptr<ui::SearchBarDelegate>(std::static_pointer_cast<StickerCollectionViewController>(shared_from_this())));
    // In a sheet the bar has no Cancel button; elsewhere that button leads to hideSearch.
    bar->setShowsCancelButton(!isPresentedAsSheet_);
    bar->searchTextField()->setAccessibilityIdentifier("stickers.searchText");
    if (attach) item.setSearchController(controller);
    if (bar->superview() != view()) {
        view()->addSubview(bar);
        view()->setNeedsLayout();
    }
    // The field reports the set text as it reports typing.
    if (searchUpdater_ && !text.empty()) searchUpdater_->updateSearchResultsForSearchController(*controller);
    if (activate) {
        // Weak, so the delayed focus doesn't keep a discarded search controller alive.
        std::weak_ptr<ui::SearchController> weak = controller;
        runtime_.clock.runAfter(std::chrono::milliseconds(100), [weak] {
            if (auto c = weak.lock()) c->searchBar()->searchTextField()->becomeFirstResponder();
        });
    }
    // Must be stored before the requested layout pass runs, because viewDidLayoutSubviews places
    // the bar only through this member.
    searchController_ = controller;
    navItem_ = &item;
}

// Clears both members before animating, so a second call, viewDidDisappear or the destructor finds
// nothing to undo. The local copies carry the controller and item into the animation, and a layout
// pass in the meantime already gives the grid the full view.
void StickerCollectionViewController::hideSearch() {
    auto controller = searchController_;
    auto* item = navItem_;
    if (controller) {
        controller->setActive(false);
        controller->searchBar()->searchTextField()->resignFirstResponder();
    }
    searchController_.reset();
    navItem_ = nullptr;
    auto weak = weakSelf();
    ui::View::animate(0.3, [weak, item, controller] {
        auto self = weak.lock();
        // The item is a raw pointer obtained from this controller, so it is used only while the
        // controller is held by `self`.
        if (!self || !item) return;
        item->setSearchController(nullptr);
        if (controller) controller->searchBar()->removeFromSuperview();
        self->view()->setNeedsLayout();
        if (auto nav = self->navigationController()) nav->view()->layoutIfNeeded();
    });
}

// A tag starts a search, a sticker is downloaded. A row without an element, or a sticker whose
// cell the grid can't supply, is ignored.
void StickerCollectionViewController::didSelectItem(ui::IndexPath indexPath) {
    auto element = dataSource()->element(indexPath.row);
    if (!element) return;
    if (element->isTag()) {
        showSearch(std::get<StickerElement::Tag>(element->value).name, false);
        return;
    }
    auto cell = collectionView_->cellForItem(indexPath);
    if (!cell) return;
    if (links_.data.impact) links_.data.impact();
    auto weak = weakSelf();
    std::weak_ptr<ui::View> weakCell = cell;
    // Copied so that the sticker used after the animation is the one tapped, even if a new result
    // replaces the rows meanwhile.
    const auto chosen = *element;
    ui::View::animateWithSpring(
        0.3, 0, 0.4, 0.5, 0,
        [weakCell] {
            if (auto c = weakCell.lock()) c->setTransform(ui::AffineTransform::scale(1.15, 1.15));
        },
        [weak, chosen](bool) {
            if (auto self = weak.lock()) self->useSticker(chosen);
        });
}

// Shows the progress overlay, which stickerDownloaded hides again. Without an `expand` link it
// reports a null item at once and so ends in the same failure path as a download that brought
// nothing.
void StickerCollectionViewController::useSticker(const StickerElement& element) {
    if (links_.progressOverlay) links_.progressOverlay(true);
    if (!links_.expand) return stickerDownloaded(nullptr, element);
    auto weak = weakSelf();
    const std::string messageId = links_.newMessageId ? links_.newMessageId() : std::string();
    links_.expand(element.imageURLString(), messageId, [weak, element](std::shared_ptr<AttachmentItem> item, const std::optional<std::string>&) {
        if (auto self = weak.lock()) self->stickerDownloaded(item, element);
    });
}

// On failure the screen stays open with a message behind the grid, and the result closure isn't
// called, so another sticker can be chosen. On success the closure runs first and the screen
// closes after it.
void StickerCollectionViewController::stickerDownloaded(const std::shared_ptr<AttachmentItem>& item, const StickerElement& element) {
    if (links_.progressOverlay) links_.progressOverlay(false);
    if (!item) {
        if (links_.trackEvent) links_.trackEvent("stickers", {{"cutileventlogger.actionname.key", "nodown"}});
        dataSource()->showNoResults(StringTable::main().localizedString(kDownloadFailedText), ui::Picture::named("ic_exclamation_40x40"));
        return;
    }
    // The tag check also protects std::get below, which throws if the element holds a Tag. A
    // picture chosen by long-pressing a tag is therefore delivered without a "selected" event.
    if (!element.isTag() && links_.trackEvent)
        links_.trackEvent("stickers", {{"cutileventlogger.actionname.key", "selected"},
                                       {"title", std::get<StickerElement::Sticker>(element.value).title}});
    // Hold the screen while the closure and the closing run.
    auto self = shared_from_this();
    if (resultClosure_) resultClosure_(item, kStickerSource, false);
    auto nav = navigationController();
    if (isPresentedAsSheet_) {
        // The navigation controller, when there is one, is what gets dismissed, so the sheet goes
        // as a whole; otherwise the screen itself is passed.
        if (links_.dismissSheet) links_.dismissSheet(nav ? std::static_pointer_cast<ui::ViewController>(nav) : self);
    } else if (nav) {
        nav->popViewController(true);
    }
}

void StickerCollectionViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (isPresentedAsSheet_) runtime_.notificationCenter.post(kBannerAdHolderDismissedNotification, nullptr);
}

// Does hideSearch's cleanup at once, without animation, for a screen left with its search open. If
// hideSearch has already run, the stored controller is null and nothing happens.
void StickerCollectionViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    if (!searchController_) return;
    searchController_->setActive(false);
    searchController_->searchBar()->removeFromSuperview();
    if (navItem_) navItem_->setSearchController(nullptr);
    searchController_.reset();
    navItem_ = nullptr;
}

}  // namespace qv
