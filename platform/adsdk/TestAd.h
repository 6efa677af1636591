#pragma once

#include <string>

#include "platform/ui/View.h"

namespace qv::platform::adsdk {

// What a stand-in network draws for an ad it rendered: `view` is named "<identifier>.banner" for
// the driver and shows "<name> test ad" centred on a coloured ground at whatever size it is laid
// out to. Drawing a view a second time changes nothing. Main queue only.
void drawTestAd(ui::View& view, const std::string& identifier, const std::string& name);

}  // namespace qv::platform::adsdk
