#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "foundation/CGGeometry.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ViewController.h"

namespace qv {

// The screen a rich-media banner grows into until it collapses: shown over the current screen,
// it puts `adView` at the foot of its safe area, centred, no larger than `adSize`. Main queue only.
class BannerAdResizedViewController : public platform::ui::ViewController {
public:
    BannerAdResizedViewController();

    std::shared_ptr<platform::ui::View> adView;
    std::optional<CGSize> adSize;
    // The constraints that place `adView` while the screen is up.
    std::vector<platform::ui::ConstraintRef> constraints;

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
};

}  // namespace qv
