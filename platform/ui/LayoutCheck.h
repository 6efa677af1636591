#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv::platform::ui {

class View;

// Looks at a drawn view tree as a person would and finds what reads as broken: controls lying
// on each other, text lying on other text or on a control, controls that are shown but have no
// size or reach outside the window, and text cut at its view's edge without an ellipsis (or with
// no line fitting at all). Only what can be seen counts: hidden and transparent views, views
// clipped away and views covered all over by an opaque view drawn later are left out. Each screen
// a window presents is looked at on its own, since it covers the ones below it, and so is each
// scroll view's content (it scrolls under bars and overlays by design). A view that is
// meant to lie over others (`View::setIntendedOverlap`) takes its subtree out of the overlap
// rules. Main queue only.
class LayoutCheck {
public:
    // Told of each fault found, in words that name the views.
    using Handler = std::function<void(const std::string& fault)>;

    // The faults in the tree under `root`.
    static std::vector<std::string> faultsIn(View& root);
    // Checks `root` and hands each fault to the handler (by default written to standard error).
    static void run(View& root);
    // Installs the handler `run` reports to and gives the one it replaces; none restores the default.
    static Handler setHandler(Handler handler);
};

}  // namespace qv::platform::ui
