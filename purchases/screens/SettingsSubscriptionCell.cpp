/*
 * Builds the views of the purchase screens in code. installPurchaseNibs() puts the logo pictures
 * and a builder for the store row into a bundle under a name, and prepareForReuse() clears such a
 * row between two uses. The footer with the rates button is not registered: its screen gets it
 * from make(). In both layouts an unbroken vertical chain of constraints gives the view its
 * height.
 */
#include "purchases/screens/SettingsSubscriptionCell.h"

#include <vector>

#include "platform/ui/Constraint.h"

namespace qv {

namespace {

constexpr double kMargin = 16;

// Attaches the new view before returning it, because a constraint between two views needs them in
// one view tree when it is activated. Autoresizing is off, or constraints derived from the frame
// would clash with the explicit ones.
template <typename V>
std::shared_ptr<V> addTo(const std::shared_ptr<ui::View>& parent, const char* identifier = nullptr) {
    auto view = std::make_shared<V>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (identifier) view->setAccessibilityIdentifier(identifier);
    parent->addSubview(view);
    return view;
}

}  // namespace

// The members are null until a builder fills them, hence the checks. The logo and the button's
// title and enabled state keep their old values, so the code that fills a row has to set them.
void SettingsSubscriptionCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    if (titleLabel) titleLabel->setText(std::string());
    if (descriptionLabel) descriptionLabel->setText(std::string());
    if (subscribeButton) subscribeButton->setHidden(false);
}

std::shared_ptr<SettingsCallsCountriesListFooter> SettingsCallsCountriesListFooter::make() {
    auto footer = std::make_shared<SettingsCallsCountriesListFooter>("SettingsCallsCountriesListFooter");
    const auto& content = footer->contentView();
    footer->descriptionTextView = addTo<LinkableTextView>(content, "purchase.footer.text");
    footer->descriptionTextView->setEditable(false);
    // With scrolling off, the text view takes the height of its whole text; the constraints below
    // give it none.
    footer->descriptionTextView->setScrollEnabled(false);
    footer->countriesListButton = addTo<ui::Button>(content, "purchase.footer.countries");
    footer->countriesListButton->setTitle("Calling Rates", ui::ControlStateNormal);
    // The footer is made once and kept by its screen, so its content follows its size itself.
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    // From top to bottom this is 8 + text + 12 + 44 + 16, so a text 100 high makes a footer 180
    // high.
    ui::LayoutConstraint::activate({
        content->leadingAnchor().constraintEqualTo(footer->leadingAnchor()),
        content->trailingAnchor().constraintEqualTo(footer->trailingAnchor()),
        content->topAnchor().constraintEqualTo(footer->topAnchor()),
        content->bottomAnchor().constraintEqualTo(footer->bottomAnchor()),
        footer->descriptionTextView->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
        footer->descriptionTextView->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
        footer->descriptionTextView->topAnchor().constraintEqualTo(content->topAnchor(), 8),
        footer->countriesListButton->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
        footer->countriesListButton->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
        footer->countriesListButton->topAnchor().constraintEqualTo(footer->descriptionTextView->bottomAnchor(), 12),
        footer->countriesListButton->heightAnchor().constraintEqualToConstant(44),
        footer->countriesListButton->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -16),
    });
    return footer;
}

void installPurchaseNibs(ui::Bundle& bundle) {
    // The products' logos, drawn in the tint their screens give them.
    for (const char* logo : {"ic_qvrnplus_on", "ic_intunlim_on", "ic_noads_on"}) {
        // Checked name by name and ahead of the nib check, so a bundle that already has the row
        // still gets a missing logo, and a picture already there is kept.
        if (bundle.assets().pictureNamed(logo)) continue;
        ui::AssetCatalog::PictureEntry entry;
        entry.size = {48, 48};
        entry.renderingMode = ui::RenderingMode::AlwaysTemplate;
        bundle.assets().addPicture(logo, entry);
    }
    if (bundle.nibNamed("SettingsSubscriptionCell")) return;
    bundle.registerNib("SettingsSubscriptionCell", [] {
        auto cell = std::make_shared<SettingsSubscriptionCell>(ui::CellStyle::Default, "SettingsSubscriptionCell");
        const auto& content = cell->contentView();
        cell->logoView = addTo<ui::ImageView>(content);
        cell->titleLabel = addTo<ui::Label>(content);
        cell->descriptionLabel = addTo<ui::Label>(content);
        cell->descriptionLabel->setNumberOfLines(0);
        cell->subscribeButton = addTo<ui::Button>(content, "purchase.subscribe");
        // The logo takes no part in the height, which is 16 + title + 6 + description + 16 + 48 +
        // 16: a title of 20 and a description of 60 give a row of 182.
        ui::LayoutConstraint::activate({
            cell->logoView->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
            cell->logoView->topAnchor().constraintEqualTo(content->topAnchor(), kMargin),
            cell->logoView->widthAnchor().constraintEqualToConstant(48),
            cell->logoView->heightAnchor().constraintEqualToConstant(48),
            cell->titleLabel->leadingAnchor().constraintEqualTo(cell->logoView->trailingAnchor(), 12),
            cell->titleLabel->trailingAnchor().constraintLessThanOrEqualTo(content->trailingAnchor(), -kMargin),
            cell->titleLabel->topAnchor().constraintEqualTo(content->topAnchor(), kMargin),
            cell->descriptionLabel->leadingAnchor().constraintEqualTo(cell->titleLabel->leadingAnchor()),
            cell->descriptionLabel->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
            cell->descriptionLabel->topAnchor().constraintEqualTo(cell->titleLabel->bottomAnchor(), 6),
            cell->subscribeButton->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
            cell->subscribeButton->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
            cell->subscribeButton->topAnchor().constraintEqualTo(cell->descriptionLabel->bottomAnchor(), kMargin),
            cell->subscribeButton->heightAnchor().constraintEqualToConstant(48),
            cell->subscribeButton->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -kMargin),
        });
        // Called by hand once the subviews are in place, so that code run from awakeFromNib can
        // use them.
        cell->awakeFromNib();
        return std::static_pointer_cast<ui::View>(cell);
    });
}

}  // namespace qv
