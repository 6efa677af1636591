#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace qv {

// A short explanation in a popover bubble pointing down at the view the user tapped: an info
// icon and, beside it, an optional bold title over the tip, on a light yellow background. It
// stays a popover on every device, compact phones included, and has no close control: a tap
// outside closes it. Styling fields are set before the view loads. Main queue only.
class ToolTipViewController : public ui::ViewController, public ui::PresentationController::Delegate {
public:
    struct Tooltip {
        std::optional<std::string> title;
        std::string tip;
    };

    ui::Font textFont = ui::Font::system(15);
    ui::ColorRef textColor = ui::Color::darkGray();
    ui::Font titleFont = ui::Font::system(16, ui::FontWeight::Bold);
    ui::ColorRef titleColor;  // the palette's blue unless set
    bool useIcon = true;
    double contentMargin = 16;
    std::optional<Tooltip> tooltip;

    ToolTipViewController();

    // Presents the tooltip from `presenter` as a popover pointing down at `sourceView`, sized for
    // the width of `widthReference`. The caller sets the popover style first; without it nothing
    // is presented.
    void present(const std::shared_ptr<ui::ViewController>& presenter, const std::shared_ptr<ui::View>& sourceView,
                 const ui::View& widthReference);

    const std::shared_ptr<ui::StackView>& contentStack() const { return contentStack_; }

    void viewDidLoad() override;
    // Never adapts: a popover stays a popover.
    std::optional<ui::ModalPresentationStyle> adaptivePresentationStyle(ui::PresentationController&,
                                                                        const ui::TraitCollection&) override;

private:
    std::shared_ptr<ui::StackView> contentStack_;
};

}  // namespace qv
