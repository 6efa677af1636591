#pragma once

#include <memory>

#include "foundation/views/InstalledService.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace qv {

// A screen that can hold the banner ad: the view the banner goes into, the screen itself (two
// holders are the same when these are), and the banner positions it offers.
class BannerAdHolderVCProtocol {
public:
    virtual ~BannerAdHolderVCProtocol() = default;
    virtual std::shared_ptr<ui::View> adBannerHolderView() = 0;
    virtual std::shared_ptr<ui::ViewController> selfAsVC() = 0;
    virtual int64_t bannerAdPlacement() const = 0;
};

// What the shared screens need of the banner manager: move the banner into a holder, or take
// it out of one. The ad subsystem's manager implements it and installs itself; until then
// there is none. Main queue only.
class BannerAdViewManaging : public InstalledService<BannerAdViewManaging> {
public:
    virtual ~BannerAdViewManaging() = default;
    virtual void useNewBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>& holder) = 0;
    virtual void clearBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>& holder) = 0;
};

}  // namespace qv
