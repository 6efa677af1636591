/*
 * Keeps a label's text as one attributed string and derives its size, shown text and drawing from
 * that. Plain text takes the label's current font and colour, and later font or colour changes are
 * written over its whole length. Changes to text, font or line count also invalidate the intrinsic
 * size. Drawing goes through a shared current-context pointer: draw() sets it for one scope, and
 * drawTextInRect() appends to the context it finds there.
 */
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

namespace qv::platform::ui {

namespace {

GraphicsContext* currentContext = nullptr;

}  // namespace

GraphicsContext* GraphicsContext::current() { return currentContext; }

// Remembers the context that was current before, so scopes nest and the destructor puts the outer
// one back. Scopes must end in the reverse order of their start.
GraphicsContext::Scope::Scope(GraphicsContext& context) : previous_(currentContext) { currentContext = &context; }

GraphicsContext::Scope::~Scope() { currentContext = previous_; }

Label::Label() { setUserInteractionEnabled(false); }

std::optional<std::string> Label::text() const {
    if (!attributed_) return std::nullopt;
    return attributed_->string();
}

void Label::setNumberOfLines(int lines) {
    numberOfLines_ = lines;
    invalidateIntrinsicContentSize();
}

Size Label::intrinsicContentSize() const { return sizeThatFits({0, 0}); }

void Label::setText(std::optional<std::string> text) {
    // Comes before the early return so that clearing the text invalidates the size too.
    invalidateIntrinsicContentSize();
    if (!text) {
        attributed_.reset();
        return;
    }
    TextAttributes attributes;
    attributes.font = font_;
    attributes.foregroundColor = textColor_;
    attributed_ = AttributedString(std::move(*text), attributes);
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    attributed_ = std::move(text);
    invalidateIntrinsicContentSize();
}

void Label::setFont(const Font& font) {
    font_ = font;
    invalidateIntrinsicContentSize();
    if (attributed_) {
        TextAttributes attributes;
        attributes.font = font;
        attributed_->addAttributes(attributes, {0, attributed_->length()});
    }
}

void Label::setTextColor(ColorRef color) {
    textColor_ = color ? std::move(color) : Color::label();
    if (attributed_) {
        TextAttributes attributes;
        attributes.foregroundColor = textColor_;
        attributed_->addAttributes(attributes, {0, attributed_->length()});
    }
}

std::string Label::displayedText() const {
    if (!attributed_) return {};
    return ui::displayedText(attributed_->string(), font_, frame().width, lineBreakMode_, numberOfLines_);
}

Size Label::sizeThatFits(Size size) const {
    if (!attributed_ || attributed_->length() == 0) return {0, 0};
    // A one-line label ignores the given width: {100, 0} still measures its full line, even one
    // wider than 100.
    const bool wraps = numberOfLines_ != 1 && size.width > 0;
    TextContainer container{{wraps ? size.width : 0, 0}, 0, LineBreakMode::WordWrap, numberOfLines_ == 1 ? 1 : numberOfLines_};
    // Rounded up to whole points, so the text is never cut by a fraction of a pixel.
    const Size used = TextLayout(*attributed_, font_, container).usedSize();
    return {std::ceil(used.width), std::ceil(used.height)};
}

GraphicsContext Label::draw() {
    GraphicsContext context;
    {
        // The inner block ends the scope before the return, so the shared pointer does not outlive
        // this local context.
        GraphicsContext::Scope scope(context);
        drawTextInRect(bounds());
    }
    return context;
}

void Label::drawTextInRect(Rect rect) {
    GraphicsContext* context = GraphicsContext::current();
    if (!context) return;
    // Mode and line width come from the context, so an override can change them and call this
    // again to add another draw.
    context->textDraws.push_back(GraphicsContext::TextDraw{displayedText(), rect, context->textDrawingMode,
                                                           context->lineWidth, textColor_, shadowOffset_});
}

void Label::describe(ViewDescription& out) const {
    View::describe(out);
    if (attributed_) out.addQuoted("text", displayedText());
    out.add("font", font_.describe());
    out.add("color", textColor_);
    if (attributed_ && attributed_->runs().size() > 1) out.addRaw("runs", attributed_->describe());
    if (numberOfLines_ != 1) out.add("lines", numberOfLines_);
    if (!enabled_) out.flag("disabled");
}

std::vector<std::string> Label::searchableTexts() const {
    if (!attributed_) return {};
    // The whole string, including what truncation hides in displayedText().
    return {attributed_->string()};
}

}  // namespace qv::platform::ui
