/*
 * Turns a plain view into a recognisable test ad by naming and colouring it and adding a centred
 * label. The accessibility name also serves as the mark that the view was already drawn.
 */
#include "platform/adsdk/TestAd.h"

#include <memory>

#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"

namespace qv::platform::adsdk {

void drawTestAd(ui::View& view, const std::string& identifier, const std::string& name) {
    const auto named = identifier + ".banner";
    // Without this return, a repeated call would add a second label. With "s2s" the mark is
    // "s2s.banner"; a call with another identifier does not match it and draws again.
    if (view.accessibilityIdentifier() == named) return;
    view.setAccessibilityIdentifier(named);
    view.setAccessibilityLabel(name + " ad");
    view.setBackgroundColor(ui::Color::make(0.05, 0.45, 0.55));
    view.setClipsToBounds(true);
    auto label = std::make_shared<ui::Label>();
    label->setText(name + " test ad");
    label->setFont(ui::Font::system(15, ui::FontWeight::Semibold));
    label->setTextColor(ui::Color::white());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    view.addSubview(label);
    ui::LayoutConstraint::activate({label->centerXAnchor().constraintEqualTo(view.centerXAnchor()),
                                    label->centerYAnchor().constraintEqualTo(view.centerYAnchor())});
}

}  // namespace qv::platform::adsdk
