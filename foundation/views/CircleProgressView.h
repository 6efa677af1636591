#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

namespace qv {

// A progress ring: a thin full circle, a thicker arc growing clockwise from the top as the
// progress rises (0 nothing, 1 the full circle), and the progress in per cent in the middle.
// Sized by its container's constraints. Main queue only.
class CircleProgressView : public ui::View {
public:
    explicit CircleProgressView(ui::ColorRef color);
    // Made from a nib: the platform's light grey.
    CircleProgressView();

    const ui::ColorRef& color() const { return color_; }
    void setColor(ui::ColorRef color) { color_ = std::move(color); }
    double progress() const { return progress_; }
    const std::shared_ptr<ui::ShapeLayer>& layerCircle() const { return layerCircle_; }
    const std::shared_ptr<ui::ShapeLayer>& layerProgress() const { return layerProgress_; }
    const std::shared_ptr<ui::Label>& labelPercentage() const { return labelPercentage_; }

    // Rebuilds the ring for the view's size; run at every draw (here: every layout).
    void redraw();
    // Animates the arc from the last progress to `progress` over `duration` seconds, replacing
    // the animation before, and shows the new percentage.
    void setProgress(double progress, double duration);

    void layoutSubviews() override;

private:
    ui::ColorRef color_;
    double progress_ = 0;
    std::shared_ptr<ui::ShapeLayer> layerCircle_ = std::make_shared<ui::ShapeLayer>();
    std::shared_ptr<ui::ShapeLayer> layerProgress_ = std::make_shared<ui::ShapeLayer>();
    std::shared_ptr<ui::Label> labelPercentage_ = std::make_shared<ui::Label>();
};

}  // namespace qv
