#pragma once

#include <memory>

#include "foundation/cells/LinkableTextView.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

// The store row of the purchase screens: a logo, a title over a description, and the button
// that buys (or manages) the item. Laid out by the nib "SettingsSubscriptionCell". Main queue only.
class SettingsSubscriptionCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::shared_ptr<ui::ImageView> logoView;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Label> descriptionLabel;
    std::shared_ptr<ui::Button> subscribeButton;

    // Title and description become empty and the button is shown again.
    void prepareForReuse() override;
};

// The terms under a purchase screen's list: a text whose marked words are links.
class SettingsPurchaseDescriptionFooter : public ui::TableViewHeaderFooterView {
public:
    using TableViewHeaderFooterView::TableViewHeaderFooterView;
    std::shared_ptr<LinkableTextView> descriptionTextView;
};

// The terms with a button under them that opens the list of countries and their rates.
class SettingsCallsCountriesListFooter : public SettingsPurchaseDescriptionFooter {
public:
    using SettingsPurchaseDescriptionFooter::SettingsPurchaseDescriptionFooter;
    std::shared_ptr<ui::Button> countriesListButton;

    // A footer with its text view and button laid out.
    static std::shared_ptr<SettingsCallsCountriesListFooter> make();
};

// Registers "SettingsSubscriptionCell" in `bundle`, once per bundle.
void installPurchaseNibs(ui::Bundle& bundle);

}  // namespace qv
