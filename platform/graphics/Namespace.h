#pragma once

namespace qv::platform::ui {}

namespace qv {
// Screens and foundation code name the UI kit `ui::`.
namespace ui = platform::ui;
}  // namespace qv
