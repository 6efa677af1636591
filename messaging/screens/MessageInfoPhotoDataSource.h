#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/store/FetchedResultsController.h"
#include "platform/ui/CollectionView.h"

namespace qv {

class AttachmentItem;
class Message;
class MessagingContext;

// The picture grid of a conversation's information screen: every picture exchanged in one
// channel, newest first, two to a line with widths in proportion to the two pictures, under the
// header "ATTACHMENTS" with their count. Follows the store live and hands a tapped picture to
// its screen. Main queue and main context only; the screen keeps it, the collection view and the
// results controller hold it weakly.
class MessageInfoPhotoDataSource : public platform::ui::CollectionViewDataSource,
                                   public platform::ui::CollectionViewDelegate,
                                   public platform::store::FetchedResultsControllerDelegate,
                                   public std::enable_shared_from_this<MessageInfoPhotoDataSource> {
public:
    using TapAction = std::function<void(const std::shared_ptr<AttachmentItem>&)>;

    static constexpr double kGapWidth = 4;
    static constexpr double kMaxCellWidthPercentage = 0.666;
    static constexpr double kHeaderHeight = 46;

    // None when the channel's results controller cannot be made.
    static std::shared_ptr<MessageInfoPhotoDataSource> initWithGuidString(std::shared_ptr<MessagingContext> context,
                                                                          const std::string& channel,
                                                                          const std::shared_ptr<platform::ui::CollectionView>& collectionView,
                                                                          TapAction tapAction);

    const std::vector<std::shared_ptr<Message>>& messages() const { return messages_; }
    // Run on the main queue after the grid took a change of the store and was laid out again:
    // the screen sizes the grid to its new content there.
    void setContentChangedAction(std::function<void()> action) { contentChangedAction_ = std::move(action); }
    void reload();
    std::shared_ptr<AttachmentItem> attachmentItem(platform::ui::IndexPath indexPath) const;
    // Finite and not negative whatever the pictures and the grid's width.
    platform::ui::Size itemSize(platform::ui::IndexPath indexPath) const;

    // Collection.
    std::size_t numberOfItems(platform::ui::CollectionView&, std::size_t section) override;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItem(platform::ui::CollectionView& collection,
                                                                  platform::ui::IndexPath indexPath) override;
    std::shared_ptr<platform::ui::CollectionReusableView> viewForSupplementaryElement(platform::ui::CollectionView& collection,
                                                                                     const std::string& kind,
                                                                                     platform::ui::IndexPath indexPath) override;
    std::optional<platform::ui::Size> sizeForItem(platform::ui::CollectionView&, platform::ui::IndexPath indexPath) override;
    std::optional<platform::ui::Size> referenceSizeForHeader(platform::ui::CollectionView& collection, std::size_t) override;
    void didSelectItem(platform::ui::CollectionView&, platform::ui::IndexPath indexPath) override;
    void willDisplayCell(platform::ui::CollectionView&, platform::ui::CollectionViewCell& cell, platform::ui::IndexPath) override;

    // Store.
    void controllerDidChangeContent(platform::store::FetchedResultsController&) override;

    MessageInfoPhotoDataSource(std::shared_ptr<MessagingContext> context, std::shared_ptr<platform::store::FetchedResultsController> controller,
                               std::shared_ptr<platform::ui::CollectionView> collectionView, TapAction tapAction);

private:
    // The picture's size in points, 0 by 0 for a row without a picture.
    platform::ui::Size pictureSize(std::size_t row) const;

    std::shared_ptr<MessagingContext> context_;
    TapAction tapAction_;
    std::function<void()> contentChangedAction_;
    std::vector<std::shared_ptr<Message>> messages_;
    std::shared_ptr<platform::store::FetchedResultsController> fetchedResultController_;
    std::weak_ptr<platform::ui::CollectionView> collectionView_;
};

}  // namespace qv
