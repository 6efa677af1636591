/*
 * Styles a table row built round one button and passes the button's taps to a stored handler. The
 * cell holds the button weakly, so the visual work is done only while the button still exists. The
 * default and destructive styles set the same properties, so either can be applied over the other;
 * updateWith changes just the title, tint and enabled state, and leaves image, font and insets as
 * they were.
 */
#include "foundation/cells/ButtonLabelCell.h"

#include "foundation/StringTable.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"

namespace qv {

namespace {

// Restyles with the platform's view animations off, switched on again at the end.
template <typename Change>
void withoutAnimations(Change change) {
    ui::View::setAnimationsEnabled(false);
    change();
    ui::View::setAnimationsEnabled(true);
}

}  // namespace

void ButtonLabelCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (auto b = button.lock()) {
        UILabel::styleWith(*b->titleLabel(), 20);
        b->setTintColor(UIColor::qvrnBlue());
    }
}

void ButtonLabelCell::onButtonTap() {
    auto b = button.lock();
    if (!b || !handler) return;
    // The call goes through a copy because the handler may replace `handler`, for example by
    // calling updateWith, and that would destroy the function while it runs.
    auto h = handler;
    h(*b);
}

void ButtonLabelCell::styleDefaultWithTitle(const std::string& title) {
    auto b = button.lock();
    if (!b) return;
    withoutAnimations([&] {
        b->setTitle(title, ui::ControlStateNormal);
        b->setImage(nullptr, ui::ControlStateNormal);
        // Clears the -16 inset that the destructive style sets.
        b->setContentEdgeInsets({});
        UILabel::styleWith(*b->titleLabel(), 22);
        b->setTintColor(UIColor::qvrnBlue());
    });
}

void ButtonLabelCell::styleDestructiveWithTitle(const std::string& title, const std::string& iconName) {
    auto b = button.lock();
    if (!b) return;
    withoutAnimations([&] {
        b->setTitle(title, ui::ControlStateNormal);
        b->setImage(UIImage::loadNamed(iconName), ui::ControlStateNormal);
        UILabel::styleWith(*b->titleLabel(), 25);
        b->setTintColor(UIColor::qvrnRed());
        b->setContentEdgeInsets({0, -16, 0, 0});
    });
}

void ButtonLabelCell::updateWith(const std::optional<std::string>& title, ui::ColorRef color, bool enabled, Handler action) {
    auto b = button.lock();
    withoutAnimations([&] {
        if (b) {
            b->setTitle(title, ui::ControlStateNormal);
            b->setTintColor(std::move(color));
            b->setEnabled(enabled);
        }
        // Stored even when the button is gone, which is why this method has no early return.
        handler = std::move(action);
    });
}

void ButtonLabelCell::styleFavorite(bool contactIsFavorite, Handler action) {
    const StringTable& strings = StringTable::main();
    const std::string title =
        strings.localizedString(contactIsFavorite ? "Remove from Favorites" : "Add to Favorites");
    withoutAnimations([&] { handler = std::move(action); });
    styleDefaultWithTitle(title);
}

}  // namespace qv
