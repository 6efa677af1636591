#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace qv::platform::ui {

// A button: per-state title, attributed title, title colour, image and background image (a
// state without its own value shows the normal state's), a title label and an image view that
// show the current state's values, and content, image and title insets. A tap sends
// touch-up-inside and the primary action.
class Button : public Control {
public:
    enum class Type { Custom = 0, System = 1, Close = 7 };

    explicit Button(Type type = Type::System);

    Type buttonType() const { return type_; }

    std::optional<std::string> title(unsigned state) const;
    void setTitle(std::optional<std::string> title, unsigned state);
    std::optional<AttributedString> attributedTitle(unsigned state) const;
    void setAttributedTitle(std::optional<AttributedString> title, unsigned state);
    ColorRef titleColor(unsigned state) const;
    void setTitleColor(ColorRef color, unsigned state);
    PictureRef image(unsigned state) const;
    void setImage(PictureRef image, unsigned state);
    PictureRef backgroundImage(unsigned state) const;
    void setBackgroundImage(PictureRef image, unsigned state);

    std::optional<std::string> currentTitle() const { return title(state()); }
    PictureRef currentImage() const { return image(state()); }

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets insets) {
        contentInsets_ = insets;
        invalidateIntrinsicContentSize();
    }
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets insets) { imageInsets_ = insets; }
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets insets) { titleInsets_ = insets; }

    Size sizeThatFits(Size size) const override;
    // The title and image side by side within the content insets.
    Size intrinsicContentSize() const override { return sizeThatFits({0, 0}); }
    void tintColorDidChange() override { refresh(); }
    void didMoveToSuperview() override { refresh(); }
    void describe(ViewDescription& out) const override;
    std::vector<std::string> searchableTexts() const override;
    // The title label and image view show in the button's own line, not as lines of their own.
    std::vector<std::shared_ptr<View>> visibleSubviews() const override;

protected:
    void stateDidChange() override { refresh(); }
    void didTap() override { sendActions(ControlEventPrimaryActionTriggered); }

private:
    template <typename T>
    static T lookup(const std::map<unsigned, T>& values, unsigned state);
    void refresh();
    void ensureSubviews();

    Type type_;
    std::map<unsigned, std::optional<std::string>> titles_;
    std::map<unsigned, std::optional<AttributedString>> attributedTitles_;
    std::map<unsigned, ColorRef> titleColors_;
    std::map<unsigned, PictureRef> images_;
    std::map<unsigned, PictureRef> backgroundImages_;
    std::shared_ptr<Label> titleLabel_ = std::make_shared<Label>();
    std::shared_ptr<ImageView> imageView_ = std::make_shared<ImageView>();
    EdgeInsets contentInsets_;
    EdgeInsets imageInsets_;
    EdgeInsets titleInsets_;
};

}  // namespace qv::platform::ui
