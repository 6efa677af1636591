#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

namespace qv {

// What a content screen of the main tab screen answers: whether the status banner, a native ad
// and the navigation bar may show with it, and how it fills the main screen's navigation item
// (title view, left and right buttons) when it is shown. Main queue only.
class MasterViewContentProtocol {
public:
    virtual ~MasterViewContentProtocol() = default;
    virtual bool showAlert() const = 0;
    virtual bool showNativeAd() const = 0;
    virtual bool showNavigationBar() const = 0;
    // `master` is the screen whose navigation item shows this content's items.
    virtual void prepareForDisplayWithNavItem(std::weak_ptr<platform::ui::ViewController> master) = 0;
};

}  // namespace qv
