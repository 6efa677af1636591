#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/cells/CollectionViews.h"
#include "messaging/attachments/StickerSearch.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"

namespace qv {

class AnimatedImageView;
class StickerImageCache;

// The tag cell of the sticker grid: the tag's picture above its name. A long press plays the
// pick animation and hands the tag to `longTapHandler`. Main queue only.
class CollectionViewCellWithAnimatedImageAndLabel : public platform::ui::CollectionViewCell {
public:
    static constexpr const char* identifier = "CollectionViewCellWithAnimatedImageAndLabel";
    using LoadImage = std::function<void(const std::string& url, AnimatedImageView& view)>;

    std::shared_ptr<AnimatedImageView> imageView;
    std::shared_ptr<platform::ui::Label> label;
    std::shared_ptr<StickerElement> element;
    std::function<void(const StickerElement&)> longTapHandler;
    // The heavy impact haptic played when the press begins.
    std::function<void()> impact;

    static std::shared_ptr<CollectionViewCellWithAnimatedImageAndLabel> make();
    // For a tag: its name and picture.
    void configure(const LoadImage& loadImage);
    void awakeFromNib() override;
    void onLongTap(platform::ui::GestureRecognizer& recognizer);
};

// The sticker grid's data source: asks the service for the text once the session is logged in,
// shows what came back, and shows a placeholder behind the grid while loading, without network
// (searching again once the network returns) and after a failure. Main queue only; its
// callbacks hold it weakly.
class StickerDataSource : public platform::ui::CollectionViewDataSource, public std::enable_shared_from_this<StickerDataSource> {
public:
    static constexpr double kLoginTimeout = 8;
    static constexpr double kLoginCheckInterval = 1;
    static constexpr const char* kReachabilityChangedNotification = "kReachabilityChangedNotification";
    static constexpr const char* kStickerCellIdentifier = "stickerCell";
    static constexpr const char* kTagCellIdentifier = "tagCell";
    static constexpr const char* kHeaderText = "Tap to search or press and hold to use sticker";
    static constexpr const char* kLoadFailedText = "Failed to load stickers, please try again later.";
    static constexpr const char* kNothingFoundText = "No stickers found";
    static constexpr const char* kNoInternetText = "No Internet Connection";

    enum class LoginWait { logged = 0, timedOut = 1, noNetwork = 2 };

    struct Links {
        // The flow manager's wait for the login (seconds).
        std::function<void(double timeout, double interval, std::function<void(LoginWait)>)> waitTillLogged{};
        // The sticker search on the main stream.
        std::function<void(const std::string& search, StickerSearch::Completion)> fetchStickers{};
        std::function<bool()> isReachable{};
        // Loads a picture into a cell's view through the picture cache, the placeholder meanwhile.
        CollectionViewCellWithAnimatedImageAndLabel::LoadImage loadImage{};
        // A heavy impact haptic.
        std::function<void()> impact{};
    };

    using OnNewData = std::function<void(std::size_t oldCount, std::size_t newCount)>;
    using OnLongTap = std::function<void(const StickerElement&)>;

    static std::shared_ptr<StickerDataSource> create(platform::Runtime& runtime, Links links, OnNewData onNewData,
                                                     OnLongTap onLongTapHandler);
    // Loads pictures through `cache`: a GIF plays, another picture shows still. A view reused
    // for another picture meanwhile keeps the later one; a view that is gone gets nothing.
    static CollectionViewCellWithAnimatedImageAndLabel::LoadImage loadImageThrough(std::shared_ptr<StickerImageCache> cache);
    StickerDataSource(platform::Runtime& runtime, Links links, OnNewData onNewData, OnLongTap onLongTapHandler);

    std::weak_ptr<platform::ui::CollectionView> collectionView;
    const std::optional<StickerFetchResult>& fetchResult() const { return fetchResult_; }
    const std::optional<std::string>& pendedQuery() const { return pendedQuery_; }
    // What stands behind the grid (a loading or no-results view), if anything.
    const std::shared_ptr<platform::ui::View>& backgroundView() const { return background_; }

    // Fetches the suggestions on the next turn of the main queue.
    void start();
    void fetch(const std::string& query);
    std::optional<StickerElement> element(std::size_t row) const;
    void showNoResults(const std::string& text, platform::ui::PictureRef image);
    void showLoading(const std::string& text);

    std::size_t numberOfItems(platform::ui::CollectionView&, std::size_t section) override;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItem(platform::ui::CollectionView& collection,
                                                                  platform::ui::IndexPath indexPath) override;
    std::shared_ptr<platform::ui::CollectionReusableView> viewForSupplementaryElement(platform::ui::CollectionView& collection,
                                                                                     const std::string& kind,
                                                                                     platform::ui::IndexPath indexPath) override;

private:
    void observe();
    void completed(const std::optional<StickerFetchResult>& result);
    void setBackground(std::shared_ptr<platform::ui::View> view);

    platform::Runtime& runtime_;
    Links links_;
    OnNewData onNewData_;
    OnLongTap onLongTapHandler_;
    std::optional<StickerFetchResult> fetchResult_;
    std::optional<std::string> pendedQuery_;
    std::shared_ptr<platform::ui::View> background_;
    platform::ObserverToken observer_;
};

}  // namespace qv
