#include "platform/ui/TokenField.h"

#include <algorithm>

namespace qv::platform::ui {

namespace {
constexpr double kRowHeight = 44;
constexpr double kSpacing = 6;
}  // namespace

TokenField::TokenField() {
    field_->setReturnKeyType(ReturnKeyType::Next);
}

std::shared_ptr<TokenField> TokenField::create() {
    auto field = std::make_shared<TokenField>();
    field->wire();
    return field;
}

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
    const std::string typed = field_->text();
    if (typed.empty()) return false;
    auto d = delegate_.lock();
    std::optional<Token> token = d ? d->tokenFieldTokenForText(*this, typed) : std::nullopt;
    if (!token) {
        if (d) d->tokenFieldDidChangeText(*this, typed);
        return false;
    }
    field_->setText({});
    addToken(std::move(*token));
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
    const Token removed = tokens_[index];
    tokens_.erase(tokens_.begin() + static_cast<std::ptrdiff_t>(index));
    selected_.reset();
    rebuildTokenViews();
    if (auto d = delegate_.lock()) d->tokenFieldDidRemoveToken(*this, removed);
}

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
        button->addAction(ControlEventTouchUpInside, [weak, i](Control&) {
            if (auto self = weak.lock()) self->selectToken(i);
        });
        insertSubviewBelow(button, *field_);
        tokenViews_.push_back(button);
    }
    setNeedsLayout();
}

void TokenField::layoutSubviews() {
    // One row: the label, the tokens at their fitting widths, then the typed text taking what is
    // left before the accessory.
    const Rect b = bounds();
    double x = kSpacing;
    const auto place = [&](View& view, double width) {
        view.setFrame({x, 0, width, std::min(kRowHeight, b.height)});
        x += width + kSpacing;
    };
    if (label_->text()) place(*label_, label_->fittingSize({0, kRowHeight}).width);
    for (const auto& view : tokenViews_) place(*view, view->fittingSize({0, kRowHeight}).width);
    const double accessoryWidth = accessory_ ? accessory_->frame().width : 0;
    place(*field_, std::max(0.0, b.width - x - accessoryWidth - kSpacing));
    if (accessory_) accessory_->setFrame({b.width - accessoryWidth, 0, accessoryWidth, std::min(kRowHeight, b.height)});
}

void TokenField::describe(ViewDescription& out) const {
    View::describe(out);
    if (selected_) out.add("selected", tokens_[*selected_].displayText);
    if (bottomBorder_) out.flag("bottomBorder");
    if (isInputBlocked()) out.flag("blocked");
}

}  // namespace qv::platform::ui
