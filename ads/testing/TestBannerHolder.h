#pragma once

#include <memory>

#include "foundation/views/BannerAdHolderVCProtocol.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace qv::testing {

// A screen that holds the banner place: an empty container and a placement the test sets. As in
// the app, the container sits at the bottom of a screen in a phone-sized window, so a banner put
// in it can be seen; `takeOffScreen` takes the container out of the window, `putOnScreen` puts it back.
class TestBannerHolder : public platform::ui::ViewController, public BannerAdHolderVCProtocol {
public:
    explicit TestBannerHolder(int64_t placement = 3) : placement_(placement) {
        window_->setRootViewController(screen_);
        putOnScreen();
    }

    std::shared_ptr<platform::ui::View> adBannerHolderView() override { return container_; }
    std::shared_ptr<platform::ui::ViewController> selfAsVC() override { return shared_from_this(); }
    int64_t bannerAdPlacement() const override { return placement_; }
    void setPlacement(int64_t placement) { placement_ = placement; }

    const std::shared_ptr<platform::ui::Window>& window() const { return window_; }
    void takeOffScreen() { container_->removeFromSuperview(); }
    void putOnScreen() {
        namespace ui = platform::ui;
        const auto& view = screen_->view();
        container_->setTranslatesAutoresizingMaskIntoConstraints(false);
        view->addSubview(container_);
        ui::LayoutConstraint::activate({container_->leftAnchor().constraintEqualTo(view->leftAnchor()),
                                        container_->rightAnchor().constraintEqualTo(view->rightAnchor()),
                                        container_->bottomAnchor().constraintEqualTo(view->bottomAnchor())});
    }

private:
    int64_t placement_;
    std::shared_ptr<platform::ui::View> container_ = std::make_shared<platform::ui::View>();
    std::shared_ptr<platform::ui::ViewController> screen_ = std::make_shared<platform::ui::ViewController>();
    std::shared_ptr<platform::ui::Window> window_ =
        std::make_shared<platform::ui::Window>(platform::ui::Rect{0, 0, 390, 844});
};

}  // namespace qv::testing
