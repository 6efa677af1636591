/*
 * Keeps an attributed text with a selection, and turns typing, deleting, pasting and taps into
 * edits, focus or opened links. The user's edits all go through `replaceCharacters`, which asks
 * the delegate, rebuilds the text run by run and then reports the change; the setters replace text
 * or attributes without asking. Layouts are not stored: measuring and link hit tests each build
 * one from the current text, insets and padding.
 */
#include "platform/ui/TextView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Application.h"

namespace qv::platform::ui {

TextView::TextView() = default;

// No link is set, so text typed where nothing precedes it is never part of one.
TextAttributes TextView::typingAttributes() const {
    TextAttributes attributes;
    attributes.font = font_;
    attributes.foregroundColor = textColor_;
    return attributes;
}

// Attributes of the old text are dropped, and the caret goes to the end. The delegate is not told,
// as this is not the user's edit.
void TextView::setText(std::string text) {
    attributed_ = AttributedString(std::move(text), typingAttributes());
    selection_ = {attributed_.length(), 0};
    invalidateIntrinsicContentSize();
}

Size TextView::intrinsicContentSize() const {
    if (isScrollEnabled()) return {noIntrinsicMetric, noIntrinsicMetric};
    return {noIntrinsicMetric, sizeThatFits({0, 0}).height};
}

void TextView::setAttributedText(AttributedString text) {
    attributed_ = std::move(text);
    selection_ = {attributed_.length(), 0};
    invalidateIntrinsicContentSize();
}

// Replaces the font of all runs but leaves their colours and links, since just the font is set in
// `attributes`. `font_` also serves later typing and runs without a font.
void TextView::setFont(const Font& font) {
    font_ = font;
    invalidateIntrinsicContentSize();
    TextAttributes attributes;
    attributes.font = font;
    attributed_.addAttributes(attributes, {0, attributed_.length()});
}

void TextView::setTextColor(ColorRef color) {
    // A null colour means the label colour, so `textColor_` is not null after this.
    textColor_ = color ? std::move(color) : Color::label();
    TextAttributes attributes;
    attributes.foregroundColor = textColor_;
    attributed_.addAttributes(attributes, {0, attributed_.length()});
}

void TextView::setSelectedRange(TextRange range) {
    const std::size_t length = attributed_.length();
    // The location is clamped first, so the subtraction below cannot go under zero. In a text of
    // 10 units {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
    const std::size_t location = std::min(range.location, length);
    selection_ = {location, std::min(range.length, length - location)};
    if (auto d = delegate_.lock()) d->textViewDidChangeSelection(*this);
}

// Lays the whole text out on each call, so keep the result when asking about several glyphs. The
// padding is not subtracted here because `TextLayout` does that itself.
TextLayout TextView::layoutManager() const {
    const double width = std::max(0.0, bounds().width - inset_.left - inset_.right);
    return TextLayout(attributed_, font_, TextContainer{{width, 0}, padding_, LineBreakMode::WordWrap, 0});
}

Size TextView::sizeThatFits(Size size) const {
    const double width = std::max(0.0, size.width - inset_.left - inset_.right);
    const Size used = TextLayout(attributed_, font_, TextContainer{{width, 0}, padding_, LineBreakMode::WordWrap, 0}).usedSize();
    // Rounded up to whole points, as a label's.
    return {size.width > 0 ? size.width : std::ceil(used.width) + 2 * padding_ + inset_.left + inset_.right,
            std::ceil(used.height) + inset_.top + inset_.bottom};
}

bool TextView::replaceCharacters(TextRange range, std::string_view replacement) {
    if (!editable_) return false;
    const std::size_t length = attributed_.length();
    // Clamped before the delegate is asked, so it sees the range that will really be replaced.
    range.location = std::min(range.location, length);
    range.length = std::min(range.length, length - range.location);
    if (auto d = delegate_.lock(); d && !d->textViewShouldChangeText(*this, range, replacement)) return false;
    // The new text takes the attributes of the text it follows, or the typing attributes.
    AttributedString before(attributed_);
    AttributedString out;
    // Keeps what lies before the range, cutting the run that crosses its start. With runs {0, 5}
    // and {5, 5} and the range {3, 4}, this keeps units 0 to 3 and the loop after the insertion
    // keeps 7 to 10.
    for (const auto& run : before.runs()) {
        if (run.range.location >= range.location) break;
        const std::size_t end = std::min(run.range.end(), range.location);
        out.append(AttributedString(std::string(substringInUtf16Range(before.string(), {run.range.location, end - run.range.location})),
                                    run.attributes));
    }
    // The whole set of attributes is taken over, so text typed right after a link joins the link.
    const TextAttributes inserted = range.location > 0 ? before.attributesAt(range.location - 1) : typingAttributes();
    out.append(AttributedString(std::string(replacement), inserted));
    for (const auto& run : before.runs()) {
        if (run.range.end() <= range.end()) continue;
        const std::size_t start = std::max(run.range.location, range.end());
        out.append(AttributedString(std::string(substringInUtf16Range(before.string(), {start, run.range.end() - start})),
                                    run.attributes));
    }
    attributed_ = std::move(out);
    // The caret moves behind the new text before the delegate hears of the change, so it can read
    // both in their new state.
    selection_ = {range.location + utf16Length(replacement), 0};
    if (auto d = delegate_.lock()) d->textViewDidChange(*this);
    return true;
}

bool TextView::insertText(std::string_view typed) { return replaceCharacters(selection_, typed); }

bool TextView::deleteBackward() {
    if (selection_.length > 0) return replaceCharacters(selection_, "");
    if (selection_.location == 0) return false;
    const std::string& text = attributed_.string();
    const std::size_t before = byteOffsetOfUtf16(text, selection_.location - 1);
    // Counted from the text before the character rather than taken as 1, so that a character of
    // two units goes whole: an emoji at the start with the caret at 2 and nothing before it gives
    // 2 - 0 = 2.
    const std::size_t units = selection_.location - utf16Length(std::string_view(text).substr(0, before));
    return replaceCharacters({selection_.location - units, units}, "");
}

void TextView::touchesBegan(const Touch& touch) {
    touchMoved_ = false;
    ScrollView::touchesBegan(touch);
}

void TextView::touchesMoved(const Touch& touch) {
    // There is no distance threshold: a single move makes the touch a drag until the next one
    // begins.
    touchMoved_ = true;
    ScrollView::touchesMoved(touch);
}

void TextView::touchesEnded(const Touch& touch) {
    // Taking the focus needs an editable view and opening a link one that is not, so a tap does at
    // most one of them.
    if (!touchMoved_ && editable_ && !isFirstResponder()) becomeFirstResponder();
    // A tap on a link of a text that is read, not edited, opens it.
    if (!touchMoved_ && !editable_ && selectable_) {
        if (auto link = linkAt(touch.location)) Application::shared().openURL(*link);
    }
    ScrollView::touchesEnded(touch);
}

// Tests glyph by glyph because a link may wrap over several lines. A point beside a line hits
// nothing, unlike `glyphIndexForPoint`, which takes the nearest glyph. Glyph rectangles are in the
// container's coordinates, hence the shift by the insets.
std::optional<std::string> TextView::linkAt(Point point) const {
    const TextLayout layout = layoutManager();
    for (const auto& run : attributed_.runs()) {
        if (!run.attributes.link) continue;
        const TextRange glyphs = layout.glyphRangeForCharacterRange(run.range);
        for (std::size_t g = glyphs.location; g < glyphs.end(); ++g) {
            if (layout.boundingRectForGlyph(g).offsetBy(inset_.left, inset_.top).contains(point)) return run.attributes.link;
        }
    }
    return std::nullopt;
}

std::optional<bool> TextView::canPerformAction(const std::string& action) const {
    if (action == EditAction::copy && selection_.length > 0) return true;
    if (action == EditAction::paste && editable_ && Application::shared().pasteboard().hasStrings()) return true;
    return std::nullopt;
}

// True means the action is one this view handles, not that the text changed: a paste that the
// delegate refuses still returns true.
bool TextView::performAction(const std::string& action) {
    if (action == EditAction::copy) {
        Application::shared().pasteboard().setString(std::string(substringInUtf16Range(text(), selection_)));
        return true;
    }
    if (action == EditAction::paste) {
        if (auto pasted = Application::shared().pasteboard().string()) replaceCharacters(selection_, *pasted);
        return true;
    }
    return false;
}

void TextView::didBecomeFirstResponder() {
    // Set before the delegate is called, so `isEditing` already answers true inside the callback;
    // resigning clears it in the same order.
    editing_ = true;
    if (auto d = delegate_.lock()) d->textViewDidBeginEditing(*this);
}

void TextView::didResignFirstResponder() {
    editing_ = false;
    if (auto d = delegate_.lock()) d->textViewDidEndEditing(*this);
}

void TextView::describe(ViewDescription& out) const {
    ScrollView::describe(out);
    out.addQuoted("text", attributed_.string());
    // A single run is left out, so the description names runs just where the attributes vary
    // within the text.
    if (attributed_.runs().size() > 1) out.addRaw("runs", attributed_.describe());
    if (!editable_) out.flag("readonly");
    if (inputTraits_.autocorrectionType != TextAutocorrectionType::Default) {
        out.add("autocorrection", std::string(autocorrectionName(inputTraits_.autocorrectionType)));
    }
    if (editing_) out.flag("editing");
}

}  // namespace qv::platform::ui
