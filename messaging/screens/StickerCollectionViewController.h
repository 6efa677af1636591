#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "messaging/screens/StickerDataSource.h"
#include "platform/Runtime.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SearchController.h"
#include "platform/ui/ViewController.h"

namespace qv {

class AttachmentItem;

// The sticker picker: a grid of suggested tags and, once searched, stickers, with a search field
// in the navigation bar. Typing (debounced by half a second) or tapping a tag searches; tapping a
// sticker, or pressing and holding a tag, downloads that picture and hands it to `resultClosure`
// (source 2, not cancelled), then the screen closes. Leaving without choosing calls nothing.
// Main queue only; its timers and callbacks hold it weakly.
class StickerCollectionViewController : public platform::ui::ViewController, public platform::ui::SearchBarDelegate {
public:
    static constexpr const char* kBannerAdHolderDismissedNotification = "BannerAdHolderDismissed";
    static constexpr const char* kDownloadFailedText =
        "Failed to download the sticker. Please try again later or choose a different sticker.";
    static constexpr int kStickerSource = 2;

    // The chosen picture (none when cancelled), where it came from and whether it was cancelled.
    using ResultClosure = std::function<void(std::shared_ptr<AttachmentItem> picture, int sourceType, bool cancelled)>;
    using DownloadReceiver = std::function<void(std::shared_ptr<AttachmentItem> item, const std::optional<std::string>& path)>;

    struct Links {
        StickerDataSource::Links data;
        // Fetches a picture for a message id (the attachment download).
        std::function<void(const std::string& url, const std::string& messageId, DownloadReceiver)> expand{};
        // A fresh random UUID text.
        std::function<std::string()> newMessageId{};
        // Analytics only (destination 2).
        std::function<void(const std::string& event, const std::map<std::string, std::string>& info)> trackEvent{};
        // The progress overlay on the navigation controller's view: shown, hidden.
        std::function<void(bool shown)> progressOverlay{};
        // Dismisses the sheet through the presentation manager.
        std::function<void(const std::shared_ptr<platform::ui::ViewController>& navigationController)> dismissSheet{};
    };

    StickerCollectionViewController(platform::Runtime& runtime, Links links);
    ~StickerCollectionViewController() override;

    const ResultClosure& resultClosure() const { return resultClosure_; }
    void setResultClosure(ResultClosure closure) { resultClosure_ = std::move(closure); }
    bool isPresentedAsSheet() const { return isPresentedAsSheet_; }
    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<StickerDataSource>& dataSource();
    const std::shared_ptr<platform::ui::SearchController>& searchController() const { return searchController_; }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    void searchActionWithSender();
    void searchBarCancelButtonClicked(platform::ui::SearchBar&) override;
    void showSearch(const std::string& text, bool activate);
    void hideSearch();
    void useSticker(const StickerElement& element);
    void stickerDownloaded(const std::shared_ptr<AttachmentItem>& item, const StickerElement& element);

    // The grid's layout for the current size classes and presentation.
    platform::ui::FlowLayout layoutFor(const std::optional<StickerFetchResult>& result) const;

private:
    class SearchResultsUpdater;
    class LayoutDelegate;

    std::weak_ptr<StickerCollectionViewController> weakSelf();
    void onNewData(std::size_t oldCount, std::size_t newCount);
    void applyLayout();
    void didSelectItem(platform::ui::IndexPath indexPath);

    platform::Runtime& runtime_;
    Links links_;
    ResultClosure resultClosure_;
    bool isPresentedAsSheet_ = false;
    std::shared_ptr<platform::ui::CollectionView> collectionView_;
    std::shared_ptr<StickerDataSource> dataSource_;
    std::shared_ptr<SearchResultsUpdater> searchUpdater_;
    std::shared_ptr<LayoutDelegate> layoutDelegate_;
    std::shared_ptr<platform::ui::SearchController> searchController_;
    platform::ui::NavigationItem* navItem_ = nullptr;
};

}  // namespace qv
