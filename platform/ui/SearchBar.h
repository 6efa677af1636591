#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"

namespace qv::platform::ui {

class SearchBar;

// What a search bar tells its delegate as the user searches. Main queue only.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    // Each change of the text the user makes (typing, deleting, the clear button).
    virtual void searchBarTextDidChange(SearchBar&, const std::string& /*text*/) {}
    // The keyboard's search key.
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

// A search field with an optional "Cancel" button beside it. Its text field is a plain one
// (keyboard type, return key "Search", focus); the bar reports the field's edits to its delegate
// and to whoever listens through `setOnTextChange` (its search controller). Main queue only.
// Holds its delegate weakly.
class SearchBar : public View {
public:
    // Made only by `create`, which puts the field and the button in place.
    static std::shared_ptr<SearchBar> create();
    SearchBar();

    const std::shared_ptr<TextField>& searchTextField() const { return field_; }
    const std::string& text() const { return field_->text(); }
    // Sets the text as the app; the delegate is not told.
    void setText(std::string text) { field_->setText(std::move(text)); }
    const std::string& placeholder() const { return field_->placeholder(); }
    void setPlaceholder(std::string placeholder) { field_->setPlaceholder(std::move(placeholder)); }
    KeyboardType keyboardType() const { return field_->keyboardType(); }
    void setKeyboardType(KeyboardType type) { field_->setKeyboardType(type); }
    bool showsCancelButton() const { return !cancel_->isHidden(); }
    void setShowsCancelButton(bool shows) { cancel_->setHidden(!shows); }
    const std::shared_ptr<Button>& cancelButton() const { return cancel_; }
    void setDelegate(std::weak_ptr<SearchBarDelegate> delegate) { delegate_ = std::move(delegate); }

    // Listeners of the bar itself (its search controller): each user change of the text, and
    // the cancel button.
    void setOnTextChange(std::function<void()> handler) { onTextChange_ = std::move(handler); }
    void setOnCancel(std::function<void()> handler) { onCancel_ = std::move(handler); }

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;
    void describe(ViewDescription& out) const override;

private:
    void wire();

    std::shared_ptr<TextField> field_ = TextField::create();
    std::shared_ptr<Button> cancel_ = std::make_shared<Button>();
    std::weak_ptr<SearchBarDelegate> delegate_;
    std::function<void()> onTextChange_;
    std::function<void()> onCancel_;
};

}  // namespace qv::platform::ui
