#pragma once

#include <functional>
#include <string>

#include "platform/ui/Geometry.h"

namespace qv::platform::ui {

class View;

// Turns the active constraints of a view tree into frames, as the platform's layout engine
// does: each view under constraints gets its left, top, width and height solved together
// (ConstraintSolver), views that translate their frames into constraints keep them, and views
// with an intrinsic content size hug it and resist being squeezed below it at their priorities.
// Texts that wrap are measured again at the width they were given, and the tree solved again,
// until their heights settle. Main queue only.
class LayoutEngine {
public:
    // Told when required constraints conflict: the message names them and the one broken to
    // recover (the layout goes on without it). By default it is written to standard error.
    using ConflictHandler = std::function<void(const std::string& message)>;
    // Installs `handler` (none: the default) and gives back the one it replaces.
    static ConflictHandler setConflictHandler(ConflictHandler handler);

    // Lays out the tree under `root`, whose own frame stays as it is.
    static void layout(View& root);
    // The size `view` takes around its content when its width and height are drawn towards
    // `target` at these priorities (1000: exactly).
    static Size fittingSize(View& view, Size target, float horizontalPriority, float verticalPriority);
};

}  // namespace qv::platform::ui
