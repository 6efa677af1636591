/*
 * Makes styled ranges of a text view tappable, testing each stored range against the tap point.
 * Ranges are offsets into the text present when they were marked, so links must be removed before
 * another text is set.
 */
#include "foundation/cells/LinkableTextView.h"

#include "foundation/cells/TextViewExtensions.h"

namespace qv {

void LinkableTextView::addLinkStyle(const std::string& text, QVRNFontStyle style, std::function<void()> handler) {
    const auto range = ui::rangeOfString(this->text(), text);
    if (!range || range->length == 0) return;
    ui::AttributedString styled = attributedText();
    NSMutableAttributedString::addAttributes(styled, style, *range);
    setAttributedText(std::move(styled));
    actions_.push_back(LinkAction{*range, std::move(handler)});
    // Removing all links leaves the recogniser in place, and it is used again here.
    if (tapRecognizer_) return;
    std::weak_ptr<ui::View> weak = weak_from_this();
    tapRecognizer_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& sender) {
        if (auto self = std::static_pointer_cast<LinkableTextView>(weak.lock())) self->didTapWithSender(sender);
    });
    addGestureRecognizer(tapRecognizer_);
}

void LinkableTextView::didTapWithSender(ui::GestureRecognizer& sender) {
    const ui::Point location = sender.locationIn(this);
    // Keeps the view alive while the handlers run; the loop's copy lets them change the links.
    auto keep = shared_from_this();
    for (const LinkAction& action : std::vector(actions_)) {
        if (UITextView::pointTouchesSomeCharacterInRange(*this, location, action.range) && action.handler) action.handler();
    }
}

}  // namespace qv
