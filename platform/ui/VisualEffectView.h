#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/View.h"

namespace qv::platform::ui {

// The materials a blur can be made of.
enum class BlurStyle {
    Regular = 4,
    SystemUltraThinMaterial = 6,
    SystemThinMaterial = 7,
    SystemMaterial = 8,
    SystemThickMaterial = 9,
    SystemChromeMaterial = 10,
};

// What a visual effect view does to what lies behind it: blurs it, or, for the vibrancy of a
// blur, lets its content take colour from the blur underneath. A plain value.
struct VisualEffect {
    enum class Kind { Blur, Vibrancy };
    Kind kind = Kind::Blur;
    BlurStyle style = BlurStyle::SystemMaterial;

    static VisualEffect blur(BlurStyle style) { return {Kind::Blur, style}; }
    static VisualEffect vibrancy(BlurStyle blurStyle) { return {Kind::Vibrancy, blurStyle}; }
    // "blur(systemMaterial)", "vibrancy(systemMaterial)".
    std::string describe() const;
    bool operator==(const VisualEffect&) const = default;
};

// A view that shows a visual effect behind the views of its content view, which is where
// subviews go. Main queue only.
class VisualEffectView : public View {
public:
    explicit VisualEffectView(std::optional<VisualEffect> effect = std::nullopt) : effect_(effect) {}

    const std::optional<VisualEffect>& effect() const { return effect_; }
    void setEffect(std::optional<VisualEffect> effect) { effect_ = effect; }
    // Made and added on first use.
    const std::shared_ptr<View>& contentView();

    void didMoveToSuperview() override { contentView(); }
    void describe(ViewDescription& out) const override;

private:
    std::optional<VisualEffect> effect_;
    std::shared_ptr<View> contentView_;
};

}  // namespace qv::platform::ui
