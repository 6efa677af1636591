#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/IntentPerson.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace qv {

// Pinning, centring and wrapping views with constraints. Each turns off the autoresizing
// constraints of the view it constrains. Main queue only.
namespace UIView {
// Left, right, top and bottom equal to the superview's; nothing without a superview.
void pinToSuperview(ui::View& view);
// Centres equal to the superview's; nothing without a superview.
void pinToCenter(ui::View& view);
void constrainWidth(ui::View& view, double width, double height);
// Adds `view` to `container` inset by `insets`. With an identifier I the four constraints are
// named "I.margin.left", "I.margin.right", "I.margin.top" and "I.margin.bottom".
void pin(const std::shared_ptr<ui::View>& view, const std::shared_ptr<ui::View>& container, ui::EdgeInsets insets,
         const std::optional<std::string>& identifier);
// Gives the margins named for `identifier` (held by `container`) the insets; others stay.
void updatePinnedMargins(ui::View& container, const std::string& identifier, ui::EdgeInsets insets);
// A new container holding `view` inset by `insets`.
std::shared_ptr<ui::View> wrappedInContainer(const std::shared_ptr<ui::View>& view, ui::EdgeInsets insets);
}  // namespace UIView

namespace UIImageView {
// A new square container of `side` with the image view centred in it, `inset` from the sides
// and as high as its image's proportions make it; an image view without an image is left out.
std::shared_ptr<ui::View> centeredInSquare(const std::shared_ptr<ui::ImageView>& imageView, double side, double inset);
}  // namespace UIImageView

namespace INPerson {
// The person has a handle of the phone-number type with a non-empty value.
bool hasPhoneNumberHandle(const platform::IntentPerson& person);
}  // namespace INPerson

}  // namespace qv
