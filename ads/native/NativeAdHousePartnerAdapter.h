#pragma once

#include <memory>

#include "ads/native/NativeAdBasePartnerAdapter.h"

namespace qv {

namespace platform::ui {
class TapGestureRecognizer;
}

class NativeAdHousePartnerAdapter;

// The house native ad: the app's own offer to remove ads, in the standard layout. It never
// expires; a tap on the native view reports "click" and opens "qvrn://removeads". Main queue only.
class NativeAdHouse : public NativeAdProtocol, public std::enable_shared_from_this<NativeAdHouse> {
public:
    static constexpr const char* kTitle = "Want Ad-Free Vormelian?";
    static constexpr const char* kSubtitle = "Tap to disable advertisements.";
    static constexpr const char* kLogoImage = "qvrnContactIndicatorBig";
    static constexpr const char* kRemoveAdsURL = "qvrn://removeads";

    NativeAdHouse(std::weak_ptr<NativeAdBasePartnerAdapter> adapter, double impressionTime, float normalizedECPM);

    void attach(NativeAdViewController& controller) override;
    void detach(NativeAdViewController& controller) override;
    void adTapped();

    const std::shared_ptr<platform::ui::TapGestureRecognizer>& recognizer();

private:
    std::shared_ptr<platform::ui::TapGestureRecognizer> recognizer_;
};

// The house partner's native adapter: delivers its one house ad, on a later turn of the main
// queue, each time it is asked. Main queue only.
class NativeAdHousePartnerAdapter : public NativeAdBasePartnerAdapter {
public:
    explicit NativeAdHousePartnerAdapter(Setup setup) : NativeAdBasePartnerAdapter(std::move(setup)) {}

    AdPartnerID partnerID() const override { return AdPartnerID::house; }
    // The house ad, made on first use and delivered again and again.
    const std::shared_ptr<NativeAdHouse>& ad();

protected:
    bool requestAd(uint64_t load) override;

private:
    std::shared_ptr<NativeAdHouse> ad_;
};

}  // namespace qv
