#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ads/banner/AdPartnerID.h"
#include "ads/banner/BannerAdPlacement.h"
#include "ads/reporting/BannerAdEventTracker.h"
#include "platform/Clock.h"
#include "session/ZRUUID.h"

namespace qv::platform::ui {
class View;
}

namespace qv {

class BannerAdPartnerAdapterProtocol;

// One loaded banner as the coordinator and the view manager see it. Main queue only.
class BannerAdProtocol : public std::enable_shared_from_this<BannerAdProtocol> {
public:
    virtual ~BannerAdProtocol() = default;

    virtual std::shared_ptr<BannerAdPartnerAdapterProtocol> adapter() const = 0;
    virtual bool expired() const = 0;
    virtual void setExpired(bool expired) = 0;
    // The vendor name written in reports.
    virtual const std::string& logString() const = 0;
    virtual std::shared_ptr<platform::ui::View> view() const = 0;
    // A size the network chose itself.
    virtual std::optional<CGSize> customSize() const { return std::nullopt; }
    double impressionTimeElapsed() const { return impressionTimeElapsed_; }
    void setImpressionTimeElapsed(double seconds) { impressionTimeElapsed_ = seconds; }
    // Seconds the banner is to stay on screen.
    virtual double impressionTime() const = 0;
    // After it, the banner is no longer handed out.
    virtual platform::Clock::TimePoint expirationDate() const = 0;
    // The configured lifetime, reported as the expiration time.
    virtual double expirationInterval() const = 0;
    virtual const ZRUUID& uuid() const = 0;
    virtual float normalizedECPM() const = 0;
    virtual BannerAdPlacement allowedPlacements() const = 0;
    // Called on the banner taken off screen.
    virtual void retire() {}
    bool isSame(const BannerAdProtocol& other) const { return view() && view() == other.view(); }

    // The banner's report state, made on first use with the banner as owner.
    BannerAdEventTracker& tracker();

private:
    double impressionTimeElapsed_ = 0;
    std::optional<BannerAdEventTracker> tracker_;
};

// One banner partner as the coordinator sees it. Main queue only.
class BannerAdPartnerAdapterProtocol : public std::enable_shared_from_this<BannerAdPartnerAdapterProtocol> {
public:
    virtual ~BannerAdPartnerAdapterProtocol() = default;

    virtual AdPartnerID partnerID() const = 0;
    virtual int servedAdCount() const = 0;
    // A full-screen page opened from one of its banners is up.
    virtual bool hasOpenModal() const { return false; }
    // The best ready banner for `placement`, or none; also starts requests for it.
    virtual std::shared_ptr<BannerAdProtocol> nextAd(BannerAdPlacement placement) = 0;
    // Starts loading a banner for `placement` ahead of need.
    virtual void prefetch(BannerAdPlacement placement) = 0;
    // The coordinator chose `ad` for the screen.
    virtual void didServe(const std::shared_ptr<BannerAdProtocol>& ad) = 0;
    // The adapter's last call.
    virtual void stop() = 0;
    // The view manager laid `ad` out on screen.
    virtual void willShow(const std::shared_ptr<BannerAdProtocol>&) {}
};

}  // namespace qv
