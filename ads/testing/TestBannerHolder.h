#pragma once

#include <memory>

#include "foundation/views/BannerAdHolderVCProtocol.h"
#include "platform/ui/ViewController.h"

namespace qv::testing {

// A screen that holds the banner place: an empty container and a placement the test sets.
class TestBannerHolder : public platform::ui::ViewController, public BannerAdHolderVCProtocol {
public:
    explicit TestBannerHolder(int64_t placement = 3) : placement_(placement) {}

    std::shared_ptr<platform::ui::View> adBannerHolderView() override { return container_; }
    std::shared_ptr<platform::ui::ViewController> selfAsVC() override { return shared_from_this(); }
    int64_t bannerAdPlacement() const override { return placement_; }
    void setPlacement(int64_t placement) { placement_ = placement; }

private:
    int64_t placement_;
    std::shared_ptr<platform::ui::View> container_ = std::make_shared<platform::ui::View>();
};

}  // namespace qv::testing
