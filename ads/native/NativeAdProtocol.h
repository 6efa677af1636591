#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/ui/Picture.h"
#include "session/ZRUUID.h"

namespace qv {

namespace platform::ui {
class View;
}

class NativeAdBasePartnerAdapter;
class NativeAdViewController;

// The places of the native ad view an ad may fill with views of its own.
enum class NativeAdSubviewType {
    main = 0,
    image = 1,
    title = 2,
    subtitle = 3,
    cta = 4,
    extras = 5,
    rightView = 6,
    advertiserName = 7,
    advertiserLogo = 8,
    starRating = 9,
    price = 10,
};

using NativeAdCustomViews = std::map<NativeAdSubviewType, std::shared_ptr<platform::ui::View>>;

// What one loaded native ad shows and what it is worth, whatever network delivered it. The
// values are fixed when the ad is built; a network's ad binds its click and impression tracking
// to the view while shown (`attach`) and unbinds it when replaced (`detach`). Main queue only.
class NativeAdProtocol {
public:
    // What an ad shows: texts, pictures, an extra view and a network's own views.
    struct Assets {
        std::string title{};
        std::string subtitle{};
        std::optional<std::string> ctaText{};
        platform::ui::PictureRef logoImage{};
        platform::ui::PictureRef advertiserImage{};
        std::optional<std::string> advertiserName{};
        std::shared_ptr<platform::ui::View> extras{};
        std::optional<float> starRating{};
        std::optional<std::string> priceString{};
        std::optional<NativeAdCustomViews> customViews{};
    };

    virtual ~NativeAdProtocol() = default;
    NativeAdProtocol(const NativeAdProtocol&) = delete;
    NativeAdProtocol& operator=(const NativeAdProtocol&) = delete;

    virtual void attach(NativeAdViewController& controller) = 0;
    virtual void detach(NativeAdViewController& controller) = 0;

    const ZRUUID& uuid() const { return uuid_; }
    std::shared_ptr<NativeAdBasePartnerAdapter> adapter() const { return adapter_.lock(); }
    // Seconds on screen once shown.
    double impressionTime() const { return impressionTime_; }
    // After this moment a ready ad is dropped unshown.
    platform::Clock::TimePoint expirationDate() const { return expirationDate_; }
    bool isExpired(platform::Clock::TimePoint now) const { return now > expirationDate_; }
    // The price per second on screen that ads are chosen by.
    float normalizedECPM() const { return normalizedECPM_; }

    const std::string& title() const { return assets_.title; }
    const std::string& subtitle() const { return assets_.subtitle; }
    const std::optional<std::string>& ctaText() const { return assets_.ctaText; }
    const platform::ui::PictureRef& logoImage() const { return assets_.logoImage; }
    const platform::ui::PictureRef& advertiserImage() const { return assets_.advertiserImage; }
    const std::optional<std::string>& advertiserName() const { return assets_.advertiserName; }
    const std::shared_ptr<platform::ui::View>& extras() const { return assets_.extras; }
    std::optional<float> starRating() const { return assets_.starRating; }
    const std::optional<std::string>& priceString() const { return assets_.priceString; }
    const std::optional<NativeAdCustomViews>& customViews() const { return assets_.customViews; }

protected:
    NativeAdProtocol(std::weak_ptr<NativeAdBasePartnerAdapter> adapter, double impressionTime, float normalizedECPM,
                     platform::Clock::TimePoint expirationDate, Assets assets)
        : uuid_(ZRUUID::init()),
          adapter_(std::move(adapter)),
          impressionTime_(impressionTime),
          expirationDate_(expirationDate),
          normalizedECPM_(normalizedECPM),
          assets_(std::move(assets)) {}

private:
    ZRUUID uuid_;
    std::weak_ptr<NativeAdBasePartnerAdapter> adapter_;
    double impressionTime_;
    platform::Clock::TimePoint expirationDate_;
    float normalizedECPM_;
    Assets assets_;
};

}  // namespace qv
