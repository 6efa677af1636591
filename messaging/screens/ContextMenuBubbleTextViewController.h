#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace qv {

// The preview above a text bubble's context menu: a rounded card in the bubble's colour with
// the message in the bubble's text colour, at most 300 points wide; its preferred content size
// is the laid-out card. Main queue only.
class ContextMenuBubbleTextViewController : public ui::ViewController {
public:
    static constexpr double kMaxWidth = 300;

    ContextMenuBubbleTextViewController(std::optional<std::string> text, ui::ColorRef textColor, ui::ColorRef color);

    const std::optional<std::string>& text() const { return text_; }
    const ui::ColorRef& textColor() const { return textColor_; }
    const ui::ColorRef& color() const { return color_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }

    void viewDidLoad() override;

private:
    std::optional<std::string> text_;
    ui::ColorRef textColor_;
    ui::ColorRef color_;
    std::shared_ptr<ui::Label> label_ = std::make_shared<ui::Label>();
};

}  // namespace qv
