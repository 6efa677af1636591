/*
 * Marks words of a label as links and runs their handlers on a tap. Marking stores a range with
 * its handler and creates the one recogniser on first use; a tap is turned into a glyph index and
 * compared with the stored ranges. The label must be owned by a shared pointer.
 */
#include "foundation/cells/LinkableLabel.h"

#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/TextLayout.h"

namespace qv {

void LinkableLabel::addLinkStyleForText(const std::optional<std::string>& text, std::function<void()> handler) {
    if (!text) return;
    std::optional<ui::AttributedString> styled = attributedText();
    if (!styled) return;
    const auto range = ui::rangeOfString(styled->string(), *text);
    if (!range) return;
    ui::TextAttributes link;
    link.font = ui::Font::system(font().pointSize, ui::FontWeight::Medium);
    link.foregroundColor = UIColor::qvrnBlue();
    styled->addAttributes(link, *range);
    setAttributedText(std::move(styled));
    if (!handler) return;
    // The restyling above has already happened, so a repeated range changes the look but keeps its
    // first handler.
    for (const LinkAction& action : actions_) {
        if (action.range == *range) return;
    }
    actions_.push_back(LinkAction{*range, std::move(handler)});
    ensureTapRecognizer();
}

void LinkableLabel::ensureTapRecognizer() {
    if (tapRecognizer_) return;
    // The label owns the recogniser that holds this closure, so a strong pointer would keep both
    // alive for good.
    std::weak_ptr<ui::View> weak = weak_from_this();
    tapRecognizer_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& sender) {
        if (auto self = std::static_pointer_cast<LinkableLabel>(weak.lock())) self->didTapWithSender(sender);
    });
    addGestureRecognizer(tapRecognizer_);
    setUserInteractionEnabled(true);
}

void LinkableLabel::didTapWithSender(ui::GestureRecognizer& sender) {
    const auto& styled = attributedText();
    if (!styled) return;
    const ui::Point location = sender.locationIn(this);
    // Laid out with the label's font alone, in a container of the label's size without padding.
    const ui::TextLayout layout(ui::AttributedString(styled->string()), font(),
                                ui::TextContainer{bounds().size(), 0, lineBreakMode(), 0});
    const std::size_t glyph = layout.glyphIndexForPoint(location);
    // A handler may release the label or add links, so the label is held and a copy of the list is
    // walked.
    auto keep = shared_from_this();
    for (const LinkAction& action : std::vector(actions_)) {
        if (action.range.contains(glyph) && action.handler) action.handler();
    }
}

}  // namespace qv
