#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ads/native/NativeAdBasePartnerAdapter.h"
#include "ads/native/NativeAdCoordinator.h"
#include "platform/Random.h"
#include "platform/adsdk/NativeSdk.h"

namespace qv {

namespace platform::ui {
class Bundle;
class TapGestureRecognizer;
}  // namespace platform::ui

// The seconds a network's native ad may wait unshown: the unit's lifetime, less a spread drawn
// from 0 to 29 so ads loaded together do not all expire at once; the spread is taken off only
// when the lifetime is greater than it, so an ad never expires at once.
double nativeExpirationInterval(double expirationTime, platform::Random& random);

// InMobi's placement id from a unit tag: an optional sign and decimal digits that fit 64 bits;
// none for anything else.
std::optional<int64_t> parseInmobiPlacement(std::string_view tag);

// The app's account at PubMatic (deployment settings, as on the banner and interstitial sides);
// without both ids no PubMatic native request goes out.
struct NativeAdPubmaticAccount {
    std::string publisherID;
    std::optional<int64_t> profileID;
};

// The native networks' stand-ins the adapters talk to, and the app's PubMatic account.
struct NativeAdNetworks {
    platform::adsdk::NativeSdkNetwork& smaato;
    platform::adsdk::NativeSdkNetwork& mobilefuse;
    platform::adsdk::NativeSdkNetwork& inmobi;
    platform::adsdk::NativeSdkNetwork& admob;
    platform::adsdk::NativeSdkNetwork& pubmatic;
    NativeAdPubmaticAccount pubmaticAccount{};
};

// Registers the nibs "NativeAdMainAdMobView" (the network's ad view carrying the native view's
// outlets, its right-hand view the media view) and "NativeAdMainPubmaticView" (the network's
// template view), once.
void installNetworkNativeNibs(platform::ui::Bundle& bundle);

// The coordinator's maker of network adapters for the networks above; none for the others.
NativeAdCoordinator::NetworkAdapterFactory nativeNetworkAdapters(NativeAdNetworks networks);

// A Smaato native ad: its renderer's assets; the renderer counts the impression on the native
// view and handles clicks on the clickable views.
class NativeAdSmaato : public NativeAdProtocol {
public:
    NativeAdSmaato(std::weak_ptr<NativeAdBasePartnerAdapter> adapter, std::shared_ptr<platform::adsdk::NativeSdkAd> rawAd,
                   double impressionTime, float normalizedECPM, platform::Clock::TimePoint expirationDate);
    void attach(NativeAdViewController& controller) override;
    void detach(NativeAdViewController&) override {}
    const std::shared_ptr<platform::adsdk::NativeSdkAd>& rawAd() const { return rawAd_; }

private:
    std::shared_ptr<platform::adsdk::NativeSdkAd> rawAd_;
};

// A MobileFuse native ad: its icon in the main image, its main image in the advertiser logo.
class NativeAdMobileFuse : public NativeAdProtocol {
public:
    NativeAdMobileFuse(std::weak_ptr<NativeAdBasePartnerAdapter> adapter,
                       std::shared_ptr<platform::adsdk::NativeSdkAd> rawAd, double impressionTime, float normalizedECPM,
                       platform::Clock::TimePoint expirationDate);
    void attach(NativeAdViewController& controller) override;
    void detach(NativeAdViewController&) override {}

private:
    std::shared_ptr<platform::adsdk::NativeSdkAd> rawAd_;
};

// An InMobi native ad: "Ad" as advertiser, its media view in the right-hand view while shown,
// and clicks only through the app's two tap recognisers.
class NativeAdInmobi : public NativeAdProtocol, public std::enable_shared_from_this<NativeAdInmobi> {
public:
    NativeAdInmobi(std::weak_ptr<NativeAdBasePartnerAdapter> adapter, std::shared_ptr<platform::adsdk::NativeSdkAd> rawAd,
                   double impressionTime, float normalizedECPM, platform::Clock::TimePoint expirationDate);
    void attach(NativeAdViewController& controller) override;
    void detach(NativeAdViewController& controller) override;
    void onTap();
    const std::shared_ptr<platform::ui::View>& primaryView() const { return primaryView_; }

private:
    std::shared_ptr<platform::ui::TapGestureRecognizer> makeRecognizer();

    std::shared_ptr<platform::adsdk::NativeSdkAd> rawAd_;
    std::shared_ptr<platform::ui::View> primaryView_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> ctaButtonTapGestureRecognizer_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> mainViewTapGestureRecognizer_;
};

// An AdMob native ad: the network's own ad view, with the app's views as its asset views,
// takes the native view's place while shown. Built only from an ad view with every asset view
// and custom views with an extras view.
class NativeAdAdMob : public NativeAdProtocol {
public:
    static std::shared_ptr<NativeAdAdMob> make(std::weak_ptr<NativeAdBasePartnerAdapter> adapter,
                                               std::shared_ptr<platform::adsdk::NativeSdkAd> ad,
                                               std::shared_ptr<platform::adsdk::NativeSdkAdView> adView,
                                               const NativeAdCustomViews& customViews, double impressionTime,
                                               float normalizedECPM, platform::Clock::TimePoint expirationDate);
    NativeAdAdMob(std::weak_ptr<NativeAdBasePartnerAdapter> adapter, std::shared_ptr<platform::adsdk::NativeSdkAd> ad,
                  std::shared_ptr<platform::adsdk::NativeSdkAdView> adView, NativeAdCustomViews views,
                  double impressionTime, float normalizedECPM, platform::Clock::TimePoint expirationDate);
    void attach(NativeAdViewController& controller) override;
    void detach(NativeAdViewController& controller) override;

private:
    std::shared_ptr<platform::adsdk::NativeSdkAd> ad_;
    std::shared_ptr<platform::adsdk::NativeSdkAdView> adView_;
};

// A PubMatic native ad: everything is in the template view the network rendered, which goes
// behind the native view's own views while shown.
class NativeAdPubmatic : public NativeAdProtocol {
public:
    NativeAdPubmatic(std::weak_ptr<NativeAdBasePartnerAdapter> adapter, std::shared_ptr<platform::adsdk::NativeSdkAd> ad,
                     std::shared_ptr<platform::ui::View> mainView, double impressionTime, float normalizedECPM,
                     platform::Clock::TimePoint expirationDate);
    void attach(NativeAdViewController& controller) override;
    void detach(NativeAdViewController& controller) override;
    const std::shared_ptr<platform::ui::View>& mainView() const { return mainView_; }

private:
    std::shared_ptr<platform::adsdk::NativeSdkAd> ad_;
    std::shared_ptr<platform::ui::View> mainView_;
};

// The network adapters: each loads one native ad at a time for its unit, wraps it in its value,
// passes impressions and clicks to its reports and full-screen pages to the browser notices.
class NativeAdNetworkPartnerAdapter : public NativeAdBasePartnerAdapter {
public:
    NativeAdNetworkPartnerAdapter(Setup setup, AdPartnerID partner, platform::adsdk::NativeSdkNetwork& network,
                                  NativeAdPubmaticAccount pubmaticAccount = {})
        : NativeAdBasePartnerAdapter(std::move(setup)),
          partner_(partner),
          network_(network),
          pubmaticAccount_(std::move(pubmaticAccount)) {}

    AdPartnerID partnerID() const override { return partner_; }
    const std::shared_ptr<platform::adsdk::NativeSdkAd>& activeAd() const { return activeAd_; }

protected:
    bool requestAd(uint64_t load) override;

private:
    platform::adsdk::NativeSdkAd::Callbacks callbacks(uint64_t load);
    void delivered(uint64_t load, platform::adsdk::NativeSdkAd& ad);

    // AdMob: the loader, worked out once: the ad view and the custom views of the AdMob nib.
    bool admobLoader();
    // PubMatic: renders a received ad into a template view of its nib; false when it cannot.
    bool renderPubmatic(uint64_t load, const std::shared_ptr<platform::adsdk::NativeSdkAd>& ad);

    AdPartnerID partner_;
    platform::adsdk::NativeSdkNetwork& network_;
    NativeAdPubmaticAccount pubmaticAccount_;
    std::shared_ptr<platform::adsdk::NativeSdkAd> activeAd_;
    std::optional<bool> admobLoader_;
    std::shared_ptr<platform::adsdk::NativeSdkAdView> adView_;
    std::optional<NativeAdCustomViews> customViews_;
    bool pubmaticLoaderMade_ = false;
};

}  // namespace qv
