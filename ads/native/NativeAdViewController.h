#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/native/NativeAdProtocol.h"
#include "platform/ui/ViewController.h"

namespace qv {

namespace platform::ui {
class Bundle;
class Button;
class ImageView;
class Label;
}  // namespace platform::ui

class OutlinedLabel;

// Told by the native ad view when it comes on screen or leaves it, and when it put other views
// in place (possibly a new root view). The native ad coordinator.
class NativeAdViewControllerDelegate {
public:
    virtual ~NativeAdViewControllerDelegate() = default;
    virtual void setPaused(bool paused) = 0;
    virtual void nativeAdViewDidUpdate() = 0;
};

// Draws one native ad in the native ad slot: the standard layout of a nib (main image,
// advertiser logo, title, subtitle, call-to-action, advertiser, stars, price, the "Ad" mark, an
// extras container and a right-hand view), filled from the ad's values; or, for an ad that
// brings views of its own, those views in place of the standard ones, up to the whole root view,
// until the next ad without them. Carries an optional debug info line. Main queue only; holds
// its delegate weakly.
class NativeAdViewController : public platform::ui::ViewController {
public:
    static constexpr const char* kMainNib = "NativeAdMainView";

    // The nib's views are found by these identifiers.
    static constexpr const char* kTitleID = "native.title";
    static constexpr const char* kSubtitleID = "native.subtitle";
    static constexpr const char* kAdvertiserID = "native.advertiser";
    static constexpr const char* kAdLabelID = "native.adLabel";
    static constexpr const char* kCtaID = "native.cta";
    static constexpr const char* kImageID = "native.image";
    static constexpr const char* kAdvertiserLogoID = "native.advertiserLogo";
    static constexpr const char* kExtrasID = "native.extras";
    static constexpr const char* kStarRatingID = "native.stars";
    static constexpr const char* kPriceID = "native.price";
    static constexpr const char* kRightViewID = "native.right";
    static constexpr const char* kCustomViewID = "native.custom";
    static constexpr const char* kInfoLabelID = "native.info";
    // The standard layout's margin at the strip's edges, and its image's side; an ad without an
    // image gives the image's room to the texts.
    static constexpr double kMargin = 8;
    static constexpr double kImageSide = 56;

    // Registers the nib "NativeAdMainView" and the pictures the native ads use (the house ad's
    // logo, the star ratings), once.
    static void installNibs(platform::ui::Bundle& bundle);
    // The standard layout of a 72-point slot, for the views of `root` found by the identifiers
    // above (a nib of a network that carries the same outlets uses it too): the main image on
    // the left; title and subtitle beside it; under them the advertiser line (logo, name, "Ad",
    // stars, price: a row in which a hidden part leaves no gap), which ends before the
    // call-to-action; on the right the right-hand view, the call-to-action (as wide as its
    // title needs) and the extras container under it.
    static void layOutStandardViews(const std::shared_ptr<platform::ui::View>& root);

    explicit NativeAdViewController(std::string nibName = kMainNib);
    ~NativeAdViewController() override;

    const std::shared_ptr<NativeAdProtocol>& ad() const { return ad_; }
    void setAd(std::shared_ptr<NativeAdProtocol> ad);

    const std::optional<std::string>& infoLabelText() const { return infoLabelText_; }
    void setInfoLabelText(std::optional<std::string> text) { infoLabelText_ = std::move(text); }
    void updateInfoLabel();
    const std::shared_ptr<OutlinedLabel>& infoLabel();

    // Title, subtitle, then the call-to-action and the image when they are shown.
    std::vector<std::shared_ptr<platform::ui::View>> clickableViews() const;
    const std::optional<NativeAdCustomViews>& originalViews() const { return originalViews_; }
    bool swappedView() const { return swappedView_; }

    void setDelegate(std::weak_ptr<NativeAdViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The outlets; a network's ad or adapter may read and set them.
    std::shared_ptr<platform::ui::ImageView> advertiserLogo;
    std::shared_ptr<platform::ui::Label> titleLabel;
    std::shared_ptr<platform::ui::ImageView> imageView;
    std::shared_ptr<platform::ui::View> extrasContainer;
    std::shared_ptr<platform::ui::Label> subtitleLabel;
    std::shared_ptr<platform::ui::Label> advertiserLabel;
    std::shared_ptr<platform::ui::Label> adLabel;
    std::shared_ptr<platform::ui::Button> ctaButton;
    std::shared_ptr<platform::ui::ImageView> starRating;
    std::shared_ptr<platform::ui::Label> priceLabel;
    std::shared_ptr<platform::ui::View> rightView;
    std::shared_ptr<platform::ui::View> customView;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The star picture for a rating: none below 3.5.
    static std::optional<std::string> starImageName(float rating);

private:
    void update(const NativeAdProtocol& ad);
    void clear();
    void removeExtras();
    // Closes up the standard layout's image room while the image is hidden, opens it when shown.
    void fitImage();
    static constexpr const char* kImageWidthConstraint = "native.image.width";
    static constexpr const char* kImageGapConstraint = "native.image.gap";
    void applyCustomViews(const std::optional<NativeAdCustomViews>& views);
    void setSubview(const std::shared_ptr<platform::ui::View>& view, NativeAdSubviewType type);
    void addSeparatorLine();

    std::string nibName_;
    std::shared_ptr<NativeAdProtocol> ad_;
    std::optional<std::string> infoLabelText_;
    std::optional<NativeAdCustomViews> originalViews_;
    std::weak_ptr<NativeAdViewControllerDelegate> delegate_;
    std::shared_ptr<OutlinedLabel> infoLabel_;
    bool swappedView_ = false;
};

}  // namespace qv
