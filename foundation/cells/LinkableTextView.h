#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/LinkableLabel.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TextView.h"

namespace qv {

// A text view whose marked words act as links: each takes a text style, and a tap on one of its
// glyphs runs its handler (every handler whose range is under the tap). Main queue only.
class LinkableTextView : public ui::TextView {
public:
    const std::vector<LinkAction>& actions() const { return actions_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& tapRecognizer() const { return tapRecognizer_; }

    // Styles the first occurrence of `text` and makes it a link; nothing when it is not there.
    void addLinkStyle(const std::string& text, QVRNFontStyle style, std::function<void()> handler);
    // Forgets every link, before the view is filled with another text.
    void removeAllLinks() { actions_.clear(); }
    void didTapWithSender(ui::GestureRecognizer& sender);

private:
    std::vector<LinkAction> actions_;
    std::shared_ptr<ui::TapGestureRecognizer> tapRecognizer_;
};

}  // namespace qv
