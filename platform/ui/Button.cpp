/*
 * Keeps a button's titles, colours and images in maps keyed by control state and copies the values
 * for the current state into a label and an image view. Setters for those values store the new one
 * and then call refresh, as do changes of state, tint or superview, so refresh is the one place
 * where the two subviews are brought up to date. The lookups share one fallback rule for states
 * that have no entry of their own.
 */
#include "platform/ui/Button.h"

namespace qv::platform::ui {

Button::Button(Type type) : type_(type) {
    titleLabel_->setFont(Font::system(15));
    titleLabel_->setHidden(true);
    imageView_->setHidden(true);
}

template <typename T>
T Button::lookup(const std::map<unsigned, T>& values, unsigned state) {
    // An entry for the exact state wins, even if the value stored there is empty: a title set to
    // none for the selected state shows none, not the normal title.
    if (auto it = values.find(state); it != values.end()) return it->second;
    // A combined state falls back to its disabled, selected or highlighted part, then normal.
    for (unsigned part : {ControlStateDisabled, ControlStateSelected, ControlStateHighlighted}) {
        if ((state & part) == 0) continue;
        if (auto it = values.find(part); it != values.end()) return it->second;
    }
    if (auto it = values.find(ControlStateNormal); it != values.end()) return it->second;
    return T{};
}

std::optional<std::string> Button::title(unsigned state) const { return lookup(titles_, state); }

void Button::setTitle(std::optional<std::string> title, unsigned state) {
    titles_[state] = std::move(title);
    refresh();
    invalidateIntrinsicContentSize();
}

std::optional<AttributedString> Button::attributedTitle(unsigned state) const { return lookup(attributedTitles_, state); }

void Button::setAttributedTitle(std::optional<AttributedString> title, unsigned state) {
    attributedTitles_[state] = std::move(title);
    refresh();
}

ColorRef Button::titleColor(unsigned state) const {
    // A null colour counts as unset here, whether it was stored or not found, and gives way to the
    // default for the button type.
    if (auto color = lookup(titleColors_, state)) return color;
    return type_ == Type::Custom ? Color::white() : tintColor();
}

void Button::setTitleColor(ColorRef color, unsigned state) {
    titleColors_[state] = std::move(color);
    refresh();
}

PictureRef Button::image(unsigned state) const { return lookup(images_, state); }

void Button::setImage(PictureRef image, unsigned state) {
    images_[state] = std::move(image);
    refresh();
    invalidateIntrinsicContentSize();
}

PictureRef Button::backgroundImage(unsigned state) const { return lookup(backgroundImages_, state); }

void Button::setBackgroundImage(PictureRef image, unsigned state) {
    backgroundImages_[state] = std::move(image);
    refresh();
}

void Button::ensureSubviews() {
    // The label stands for both subviews, so they are attached together once and later refreshes
    // do nothing here. The image view goes in first, which places it behind the label.
    if (titleLabel_->superview().get() == this) return;
    addSubview(imageView_);
    addSubview(titleLabel_);
}

void Button::refresh() {
    ensureSubviews();
    const unsigned current = state();
    // An attributed title takes precedence over a plain one, and the state's title colour is then
    // not applied.
    if (auto attributed = attributedTitle(current)) {
        titleLabel_->setAttributedText(std::move(attributed));
    } else {
        titleLabel_->setText(title(current));
        if (titleLabel_->text()) titleLabel_->setTextColor(titleColor(current));
    }
    // Read back from the label, so one test covers both kinds of title; an empty string hides the
    // label just as a missing title does.
    titleLabel_->setHidden(!titleLabel_->text() || titleLabel_->text()->empty());
    imageView_->setImage(image(current));
    imageView_->setHidden(!imageView_->image());
}

Size Button::sizeThatFits(Size size) const {
    // Widths add up and the larger height counts. A 60 by 18 title beside a 20 by 24 picture with
    // insets of 5 on every side gives 90 by 34.
    const Size title = titleLabel_->text() ? titleLabel_->sizeThatFits(size) : Size{};
    const Size picture = imageView_->image() ? imageView_->image()->size() : Size{};
    return {title.width + picture.width + contentInsets_.left + contentInsets_.right,
            std::max(title.height, picture.height) + contentInsets_.top + contentInsets_.bottom};
}

void Button::describe(ViewDescription& out) const {
    Control::describe(out);
    if (auto attributed = attributedTitle(state())) {
        out.addRaw("title", attributed->describe());
    } else if (auto t = currentTitle()) {
        out.addQuoted("title", *t);
        out.add("font", titleLabel_->font().describe());
        out.add("titleColor", titleColor(state()));
    }
    if (auto image = currentImage()) out.add("image", image->describe());
    if (auto background = backgroundImage(state())) out.add("background", background->describe());
    if (contentInsets_ != EdgeInsets{}) {
        out.addRaw("insets", "(" + formatNumber(contentInsets_.top) + "," + formatNumber(contentInsets_.left) + "," +
                                 formatNumber(contentInsets_.bottom) + "," + formatNumber(contentInsets_.right) + ")");
    }
}

std::vector<std::shared_ptr<View>> Button::visibleSubviews() const {
    std::vector<std::shared_ptr<View>> out;
    for (const auto& view : View::visibleSubviews()) {
        // Both are already covered by the button's own description, so listing them as children
        // would show them twice.
        if (view != titleLabel_ && view != imageView_) out.push_back(view);
    }
    return out;
}

std::vector<std::string> Button::searchableTexts() const {
    std::vector<std::string> texts;
    // Both kinds of title are reported when both are set, although only the attributed one is on
    // display.
    if (auto attributed = attributedTitle(state())) texts.push_back(attributed->string());
    if (auto t = currentTitle()) texts.push_back(*t);
    if (!accessibilityLabel().empty()) texts.push_back(accessibilityLabel());
    return texts;
}

}  // namespace qv::platform::ui
