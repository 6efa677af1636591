#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"

namespace qv {

// A marked range of a text (UTF-16 units) and what a tap on it does.
struct LinkAction {
    ui::TextRange range;
    std::function<void()> handler;
};

// A label whose marked words act as links: each is shown in medium weight and the palette's
// blue, and a tap on one of its glyphs runs its handler. Main queue only.
class LinkableLabel : public ui::Label {
public:
    const std::vector<LinkAction>& actions() const { return actions_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& tapRecognizer() const { return tapRecognizer_; }

    // Restyles the first occurrence of `text`; with a handler, a tap on it runs the handler
    // (once per range: marking the same range again adds no second action). Nothing happens
    // without a text, or when the label has none or does not contain it.
    void addLinkStyleForText(const std::optional<std::string>& text, std::function<void()> handler);
    // The recogniser's action: runs the handlers of the ranges under the tap.
    void didTapWithSender(ui::GestureRecognizer& sender);

private:
    void ensureTapRecognizer();

    std::vector<LinkAction> actions_;
    std::shared_ptr<ui::TapGestureRecognizer> tapRecognizer_;
};

}  // namespace qv
