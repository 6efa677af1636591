/*
 * Keeps a list of entries, the buttons that show them and the text being typed in step. Typing,
 * return and backspace arrive through the callbacks hooked up in `wire` and lead to `addToken`,
 * `removeToken` or `selectToken`, which the app can also call itself. Adding or removing an entry
 * clears the selection and rebuilds all the buttons, and only then tells the delegate. `place`
 * works out the geometry for both measuring and layout, so the height reported always belongs to
 * the same rows the frames use.
 */
#include "platform/ui/TokenField.h"

#include <algorithm>
#include <functional>

namespace qv::platform::ui {

// The typing part: backspace with nothing typed goes to the tokens before it.
class TokenField::TypedTextField : public TextField {
public:
    // Returns true when it has used up the backspace; on false the ordinary text field handles it.
    std::function<bool()> deleteWithNothingTyped;

    bool deleteBackward() override {
        if (text().empty() && deleteWithNothingTyped && deleteWithNothingTyped()) return true;
        return TextField::deleteBackward();
    }
};

TokenField::TokenField() : field_(std::make_shared<TypedTextField>()) {
    field_->setReturnKeyType(ReturnKeyType::Next);
}

std::shared_ptr<TokenField> TokenField::create() {
    auto field = std::make_shared<TokenField>();
    field->wire();
    return field;
}

// Kept out of the constructor because `shared_from_this` needs an object that a shared pointer
// already owns. The callbacks hold the token field weakly: it owns `field_`, which keeps the
// callbacks, so a strong pointer would form a cycle and neither would be freed.
void TokenField::wire() {
    addSubview(label_);
    addSubview(field_);
    std::weak_ptr<TokenField> weak = std::static_pointer_cast<TokenField>(shared_from_this());
    field_->addAction(ControlEventEditingChanged, [weak](Control&) {
        if (auto self = weak.lock()) self->typedTextChanged();
    });
    field_->addAction(ControlEventEditingDidEndOnExit, [weak](Control&) {
        if (auto self = weak.lock()) self->tokenizeTypedText();
    });
    // The cast holds because the constructor puts a `TypedTextField` in `field_` and nothing here
    // replaces it.
    std::static_pointer_cast<TypedTextField>(field_)->deleteWithNothingTyped = [weak] {
        auto self = weak.lock();
        return self && self->deleteBackwardWithNothingTyped();
    };
    field_->addAction(ControlEventEditingDidEnd, [weak](Control&) {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->tokenFieldDidEndEditing(*self);
    });
}

void TokenField::setAccessoryView(std::shared_ptr<View> view) {
    if (accessory_) accessory_->removeFromSuperview();
    accessory_ = std::move(view);
    if (accessory_) addSubview(accessory_);
    setNeedsLayout();
}

void TokenField::typedTextChanged() {
    const std::string& typed = field_->text();
    for (const std::string& end : tokenizing_) {
        // An empty ending would match any text, so it is skipped. Only the end of the text is
        // compared: "12," gives the entry "12", while "1,2" arriving in one change is not split.
        if (!end.empty() && typed.size() >= end.size() && typed.ends_with(end)) {
            // The ending character is not part of the entry.
            field_->setText(typed.substr(0, typed.size() - end.size()));
            tokenizeTypedText();
            return;
        }
    }
    selected_.reset();
    if (auto d = delegate_.lock()) d->tokenFieldDidChangeText(*this, typed);
}

bool TokenField::tokenizeTypedText() {
    // A copy, so the text handed to the delegate stays the same even if the delegate changes the
    // field during the call.
    const std::string typed = field_->text();
    if (typed.empty()) return false;
    auto d = delegate_.lock();
    std::optional<Token> token = d ? d->tokenFieldTokenForText(*this, typed) : std::nullopt;
    if (!token) {
        // `typedTextChanged` returns early after an ending character, so a refused entry is
        // reported from here, already without that character.
        if (d) d->tokenFieldDidChangeText(*this, typed);
        return false;
    }
    // Cleared before the token is added, so the delegate finds no typed text left when it hears of
    // the new token.
    field_->setText({});
    addToken(std::move(*token));
    return true;
}

bool TokenField::deleteBackwardWithNothingTyped() {
    if (tokens_.empty() || isInputBlocked()) return false;
    if (selected_) {
        removeToken(*selected_);
    } else {
        selectToken(tokens_.size() - 1);
    }
    return true;
}

void TokenField::addToken(Token token) {
    tokens_.push_back(std::move(token));
    selected_.reset();
    rebuildTokenViews();
    if (auto d = delegate_.lock()) d->tokenFieldDidAddToken(*this, tokens_.back());
}

void TokenField::removeToken(std::size_t index) {
    if (index >= tokens_.size()) return;
    // Copied before the erase, because the delegate is given the token after it has left the list.
    const Token removed = tokens_[index];
    tokens_.erase(tokens_.begin() + static_cast<std::ptrdiff_t>(index));
    selected_.reset();
    rebuildTokenViews();
    if (auto d = delegate_.lock()) d->tokenFieldDidRemoveToken(*this, removed);
}

// Goes from the last token to the first, with one delegate call for each; the typed text is
// cleared after those calls.
void TokenField::removeAllTokens() {
    while (!tokens_.empty()) removeToken(tokens_.size() - 1);
    field_->setText({});
}

void TokenField::selectToken(std::size_t index) {
    if (index >= tokens_.size()) return;
    selected_ = index;
    for (std::size_t i = 0; i < tokenViews_.size(); ++i) tokenViews_[i]->setSelected(i == index);
}

void TokenField::setInputBlocked(bool blocked) {
    // Editing ends while the field is still enabled, and the delegate hears of that end through
    // the action set in `wire`. There is no separate blocked flag: `isInputBlocked` reads the
    // field's enabled state.
    if (blocked) field_->endEditing();
    field_->setEnabled(!blocked);
}

void TokenField::rebuildTokenViews() {
    for (const auto& view : tokenViews_) view->removeFromSuperview();
    tokenViews_.clear();
    std::weak_ptr<TokenField> weak = std::static_pointer_cast<TokenField>(shared_from_this());
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        auto button = std::make_shared<Button>();
        button->setTitle(tokens_[i].displayText, ControlStateNormal);
        if (tokens_[i].tintColor) button->setTintColor(tokens_[i].tintColor);
        // The captured index stays right because each change to `tokens_` makes all the buttons
        // anew.
        button->addAction(ControlEventTouchUpInside, [weak, i](Control&) {
            if (auto self = weak.lock()) self->selectToken(i);
        });
        insertSubviewBelow(button, *field_);
        tokenViews_.push_back(button);
    }
    setNeedsLayout();
    reportHeight();
}

void TokenField::reportHeight() {
    const double width = bounds().width;
    // Without a width there are no rows to count; `layoutSubviews` calls again once there is one.
    if (width <= 0) return;
    const double height = heightForWidth(width);
    if (height == reportedHeight_) return;
    // Stored before anyone is told, so a layout started by the delegate finds the same height and
    // stops instead of reporting again.
    reportedHeight_ = height;
    invalidateIntrinsicContentSize();
    if (auto d = delegate_.lock()) d->tokenFieldDidChangeHeight(*this, height);
}

double TokenField::heightForWidth(double width) const { return place(width).height; }

Size TokenField::intrinsicContentSize() const {
    const double width = bounds().width;
    return {noIntrinsicMetric, width > 0 ? heightForWidth(width) : kRowHeight};
}

TokenField::Placement TokenField::place(double width) const {
    // Rows from the top: the label, the tokens at their fitting widths (no wider than a row),
    // wrapping when one does not fit what is left of its row, then the typed text. The first
    // row ends before the accessory.
    Placement out;
    const double accessoryWidth = accessory_ ? accessory_->frame().width : 0;
    double y = 0;
    double x = kSpacing;
    // With a width of 390 and an accessory 30 wide, the first row ends at 390 - 6 - 36 = 348 and
    // later rows at 384.
    double rowEnd = width - kSpacing - (accessory_ ? accessoryWidth + kSpacing : 0);
    const auto nextRow = [&] {
        y += kRowHeight;
        x = kSpacing;
        rowEnd = width - kSpacing;
    };
    const auto put = [&](double itemWidth) {
        // An item at the start of a row never wraps, or one wider than the row would leave an
        // empty row above it. With `rowEnd` 348, an item 100 wide at x 254 would reach 354, so it
        // moves to x 6 on the next row.
        if (x > kSpacing && x + itemWidth > rowEnd) nextRow();
        // A token wider than a whole row is cut to the row.
        const double w = std::min(itemWidth, std::max(0.0, rowEnd - x));
        const Rect r{x, y, w, kRowHeight};
        x += w + kSpacing;
        return r;
    };
    if (label_->text()) out.label = put(label_->fittingSize({0, kRowHeight}).width);
    for (const auto& view : tokenViews_) out.tokens.push_back(put(view->fittingSize({0, kRowHeight}).width));
    if (x > kSpacing && rowEnd - x < kMinTextWidth) nextRow();
    out.field = {x, y, std::max(0.0, rowEnd - x), kRowHeight};
    if (accessory_) out.accessory = {width - accessoryWidth, 0, accessoryWidth, kRowHeight};
    out.height = y + kRowHeight;
    return out;
}

void TokenField::layoutSubviews() {
    const Placement placement = place(bounds().width);
    if (label_->text()) label_->setFrame(placement.label);
    for (std::size_t i = 0; i < tokenViews_.size(); ++i) tokenViews_[i]->setFrame(placement.tokens[i]);
    field_->setFrame(placement.field);
    if (accessory_) accessory_->setFrame(placement.accessory);
    reportHeight();
}

void TokenField::describe(ViewDescription& out) const {
    View::describe(out);
    // The index is in range because adding or removing a token resets `selected_`.
    if (selected_) out.add("selected", tokens_[*selected_].displayText);
    if (bottomBorder_) out.flag("bottomBorder");
    if (isInputBlocked()) out.flag("blocked");
}

}  // namespace qv::platform::ui
