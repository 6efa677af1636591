/*
 * Fills a two-column picture grid from the messages of one channel that have an attachment, and
 * works out the size of each cell. A fetch is filtered into messages_, and the row of an index
 * path is a position in that list for sizes, cells and taps alike. When the store changes, the
 * list is refilled before the collection view is told to reload, so the two agree on the number of
 * rows.
 */
#include "messaging/screens/MessageInfoPhotoDataSource.h"

#include <algorithm>
#include <cmath>

#include "foundation/StringTable.h"
#include "foundation/cells/CollectionViews.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessagingContext.h"
#include "platform/ui/Application.h"

namespace qv {

namespace ui = platform::ui;

// The delegate and data source links need a shared pointer to the new object, so they are made
// here and not in the constructor. reload fills the list before the grid gets its data source, so
// the grid's first question already finds the rows. A null context, grid or controller gives null
// and leaves the grid as it was.
std::shared_ptr<MessageInfoPhotoDataSource> MessageInfoPhotoDataSource::initWithGuidString(
    std::shared_ptr<MessagingContext> context, const std::string& channel, const std::shared_ptr<ui::CollectionView>& collectionView,
    TapAction tapAction) {
    if (!context || !collectionView) return nullptr;
    std::shared_ptr<platform::store::FetchedResultsController> controller = Message::controllerForChannel(*context, channel, false);
    if (!controller) return nullptr;
    // This moves the context away, so controllerForChannel has to use it before this line.
    auto made = std::make_shared<MessageInfoPhotoDataSource>(std::move(context), controller, collectionView, std::move(tapAction));
    controller->setDelegate(made);
    made->reload();
    auto layout = collectionView->layout();
    // itemSize takes the same kGapWidth off the grid's width. A clearly wider gap set only here
    // would leave two cells too wide for one line.
    layout.minimumLineSpacing = kGapWidth;
    layout.minimumInteritemSpacing = kGapWidth;
    collectionView->setLayout(layout);
    collectionView->setDataSource(std::weak_ptr<ui::CollectionViewDataSource>(made));
    collectionView->setDelegate(std::weak_ptr<ui::CollectionViewDelegate>(made));
    return made;
}

MessageInfoPhotoDataSource::MessageInfoPhotoDataSource(std::shared_ptr<MessagingContext> context,
                                                       std::shared_ptr<platform::store::FetchedResultsController> controller,
                                                       std::shared_ptr<ui::CollectionView> collectionView, TapAction tapAction)
    : context_(std::move(context)), tapAction_(std::move(tapAction)), fetchedResultController_(std::move(controller)),
      collectionView_(std::move(collectionView)) {}

// The new list is built aside and moved into messages_ at the end, so an early return keeps the
// old list whole. A true result from performFetch returns early, and so does a single fetched
// object that is not a Message.
void MessageInfoPhotoDataSource::reload() {
    if (fetchedResultController_->performFetch()) return;
    std::vector<std::shared_ptr<Message>> pictures;
    for (const auto& object : fetchedResultController_->fetchedObjects()) {
        auto message = std::dynamic_pointer_cast<Message>(object);
        if (!message) return;
        if (message->hasAttachment()) pictures.push_back(message);
    }
    messages_ = std::move(pictures);
}

std::shared_ptr<AttachmentItem> MessageInfoPhotoDataSource::attachmentItem(ui::IndexPath indexPath) const {
    if (indexPath.row >= messages_.size()) return nullptr;
    return messages_[indexPath.row]->attachmentItem(*context_);
}

ui::Size MessageInfoPhotoDataSource::pictureSize(std::size_t row) const {
    auto item = attachmentItem({0, row});
    auto still = item ? item->stillImage() : std::nullopt;
    if (!still) return {0, 0};
    return {static_cast<double>(still->width()), static_cast<double>(still->height())};
}

// Rows 0 and 1 share a line, then 2 and 3, and so on. With 100 by 700 in row 0, 1000 by 600 in row
// 1 and a grid 390 wide, 385 points are shared. Row 0 asks for 100 / 1100, about 0.09, and is
// raised to 0.334; row 1 asks for 0.91 and is cut to 0.666. Both get the height 600.
ui::Size MessageInfoPhotoDataSource::itemSize(ui::IndexPath indexPath) const {
    const std::size_t row = indexPath.row;
    const std::size_t count = messages_.size();
    const ui::Size current = pictureSize(row);
    // An odd row is the right one of its pair. A last even row has no partner and stands in for
    // both sides, which gives it half of the width.
    const ui::Size left = row % 2 == 1 ? pictureSize(row - 1) : current;
    const ui::Size right = row % 2 == 1 ? current : (row + 1 < count ? pictureSize(row + 1) : current);

    auto collection = collectionView_.lock();
    const double width = collection ? collection->bounds().width : 0;
    // Before the grid is laid out it has no width: nothing to share yet.
    const double available = std::max(0.0, width - kGapWidth - 1);
    double share = 0.5;
    // Sizes are whole pixels, so a sum below 1 means that neither picture has a width, and
    // dividing by it must be avoided.
    if (left.width + right.width >= 1) {
        share = current.width / (left.width + right.width);
    } else if (available > 0) {
        share = current.width / available;
    }
    // The lower limit is 1 minus the upper one, so the two shares of a pair still add up to 1
    // after clamping.
    share = std::clamp(share, 1 - kMaxCellWidthPercentage, kMaxCellWidthPercentage);
    const double itemWidth = available * share;

    // The less tall picture of the pair sets the height (the right one when both are as tall),
    // unless it has no width.
    const ui::Size& lower = left.height < right.height ? left : right;
    // Comparing addresses finds the partner even when both pictures have equal sizes.
    const ui::Size& other = &lower == &left ? right : left;
    double height = lower.width < 1 ? other.height : lower.height;
    // The more pictures, the lower the limit: on a screen 844 high it is 844 for two, 506.4 for
    // three or four and 253.2 from five on.
    const double factor = count <= 2 ? 1.0 : count <= 4 ? 0.6 : 0.3;
    height = std::min(height, ui::Application::shared().screenBounds().height * factor);
    if (!std::isfinite(height) || height < 0) height = 0;
    return {std::isfinite(itemWidth) ? itemWidth : 0, height};
}

std::size_t MessageInfoPhotoDataSource::numberOfItems(ui::CollectionView&, std::size_t) { return messages_.size(); }

std::shared_ptr<ui::CollectionViewCell> MessageInfoPhotoDataSource::cellForItem(ui::CollectionView& collection, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<CollectionViewCellWithAnimatedImage>(
        collection.dequeueReusableCell(CollectionViewCellWithAnimatedImage::identifier, indexPath));
    if (!cell) return std::make_shared<ui::CollectionViewCell>();
    cell->setAccessibilityIdentifier("picture." + std::to_string(indexPath.row));
    cell->setTag(static_cast<int>(indexPath.row));
    auto item = attachmentItem(indexPath);
    auto still = item ? item->stillImage() : std::nullopt;
    // Set even when there is no still image, so that a reused cell does not keep the picture of
    // its former row.
    if (cell->imageView)
        cell->imageView->setStillImage(still ? ui::Picture::withBitmap(std::make_shared<const platform::Image>(std::move(*still))) : nullptr);
    return cell;
}

std::shared_ptr<ui::CollectionReusableView> MessageInfoPhotoDataSource::viewForSupplementaryElement(ui::CollectionView& collection,
                                                                                                   const std::string& kind,
                                                                                                   ui::IndexPath indexPath) {
    if (kind != ui::CollectionView::headerKind) return nullptr;
    auto header = UICollectionView::dequeueSingleLabelHeaderViewFor(collection, indexPath, kind);
    if (!header) return nullptr;
    // An empty list passes no title and the count 0.
    header->setTitle(messages_.empty() ? std::optional<std::string>() : StringTable::main().localizedString("ATTACHMENTS"),
                     static_cast<int64_t>(messages_.size()));
    return header;
}

std::optional<ui::Size> MessageInfoPhotoDataSource::sizeForItem(ui::CollectionView&, ui::IndexPath indexPath) { return itemSize(indexPath); }

std::optional<ui::Size> MessageInfoPhotoDataSource::referenceSizeForHeader(ui::CollectionView& collection, std::size_t) {
    return ui::Size{collection.bounds().width, kHeaderHeight};
}

void MessageInfoPhotoDataSource::willDisplayCell(ui::CollectionView&, ui::CollectionViewCell& cell, ui::IndexPath indexPath) {
    // The shared picture cell pins its picture to its content view, which the collection leaves
    // unsized: it takes the item's size here.
    const ui::Size size = itemSize(indexPath);
    cell.contentView()->setFrame({0, 0, size.width, size.height});
    cell.contentView()->layoutIfNeeded();
}

// The row is checked against the current list, and a message without an item does not reach the
// tap action.
void MessageInfoPhotoDataSource::didSelectItem(ui::CollectionView&, ui::IndexPath indexPath) {
    if (indexPath.row >= messages_.size()) return;
    if (auto item = attachmentItem(indexPath); item && tapAction_) tapAction_(item);
}

// The list and the grid's data are renewed at once, while layout and the screen's callback wait
// for the next turn of the main queue. With the grid gone, only the list is renewed.
void MessageInfoPhotoDataSource::controllerDidChangeContent(platform::store::FetchedResultsController&) {
    reload();
    auto collection = collectionView_.lock();
    if (!collection) return;
    collection->reloadData();
    std::weak_ptr<ui::CollectionView> weak = collection;
    std::weak_ptr<MessageInfoPhotoDataSource> self = weak_from_this();
    // Both captures are weak, so a queued block does not keep a closed screen's grid or this
    // object alive. A grid without a superview ends the block before the callback.
    context_->runtime().mainQueue.async([weak, self] {
        auto grid = weak.lock();
        auto parent = grid ? grid->superview() : nullptr;
        if (!parent) return;
        parent->setNeedsLayout();
        parent->layoutIfNeeded();
        // The grid's height is the screen's to set: without this a picture that arrives while
        // the screen is open would be cut at the grid's old height.
        auto source = self.lock();
        if (source && source->contentChangedAction_) source->contentChangedAction_();
    });
}

}  // namespace qv
