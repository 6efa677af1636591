/*
 * Shows the ad partners as rows with check boxes and edits a set of switched-off partners, which
 * reaches the stored state only through Done. The constructor fills the rows and the set, loadView
 * makes the table, and viewDidLoad wires the bar buttons, data source and delegate. Row taps and
 * the header button change the set, bring up the restart hint, enable Done and reload rows, which
 * are drawn afresh from the set and the server settings. The toggles use the table and the Done
 * button, so the view must be loaded before they are called.
 */
#include "ads/configurator/SelectAdAdaptersTableViewController.h"

#include "contacts/screens/ContactWithRoundCheckboxTableCell.h"
#include "contacts/screens/ContactsViewTableCell.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "session/ServerSettings.h"
#include "session/VormelianState.h"

namespace qv {
namespace {

constexpr const char* kCheckedImage = "ic_circle_checkbox_filled_32x32";
constexpr const char* kUncheckedImage = "ic_circle_empty_32x32";
constexpr const char* kAdsIcon = "ic_ads_25x25";
constexpr const char* kExclamation = "ic_exclamation_40x40";

// Registers the pictures this screen draws where the catalog lacks them, with their size and
// rendering mode. Names already present are skipped, so opening the screen again adds nothing and
// replaces nothing. The exclamation mark is a template so that it takes the tint set in
// makeInfoView.
void ensurePictures() {
    auto& assets = ui::Bundle::main().assets();
    struct Entry {
        const char* name;
        double side;
        bool isTemplate;
    };
    for (const Entry e : {Entry{kCheckedImage, 32, false}, Entry{kUncheckedImage, 32, false}, Entry{kAdsIcon, 25, false},
                          Entry{kExclamation, 40, true}}) {
        if (assets.pictureNamed(e.name)) continue;
        ui::AssetCatalog::PictureEntry entry;
        entry.size = {e.side, e.side};
        entry.renderingMode = e.isTemplate ? ui::RenderingMode::AlwaysTemplate : ui::RenderingMode::Automatic;
        assets.addPicture(e.name, entry);
    }
}

// The section header: its title and a button that switches every partner on or off.
class HeaderView : public ui::View {
public:
    HeaderView(const std::string& title, std::function<void()> handler) : handler_(std::move(handler)) {
        label_ = std::make_shared<ui::Label>();
        label_->setText(title);
        UILabel::styleWith(*label_, QVRNFontStyle(20));
        label_->setTextColor(UIColor::qvrnGray());
        label_->setTextAlignment(ui::TextAlignment::Left);
        button_ = std::make_shared<ui::Button>(ui::Button::Type::System);
        button_->setImage(ui::Picture::systemNamed("checklist"), ui::ControlStateNormal);
        button_->setAccessibilityIdentifier("adPartners.toggleAll");
        for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{label_, button_}) {
            view->setTranslatesAutoresizingMaskIntoConstraints(false);
        }
    }
    // Kept apart from the constructor because weak_from_this gives an empty pointer until a
    // shared_ptr owns the view. Call it once, after make_shared. The action holds the view weakly,
    // since the view owns the button and a strong pointer would keep both alive for good.
    void attach() {
        addSubview(label_);
        addSubview(button_);
        std::weak_ptr<ui::View> weak = weak_from_this();
        button_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<HeaderView>(weak.lock()); self && self->handler_) self->handler_();
        });
        // The label takes the width the button leaves. In a header 320 wide the button spans 278
        // to 302 and the label 24 to 270.
        ui::LayoutConstraint::activate({
            label_->leadingAnchor().constraintEqualTo(leadingAnchor(), 24),
            label_->trailingAnchor().constraintEqualTo(button_->leadingAnchor(), -8),
            label_->topAnchor().constraintEqualTo(topAnchor(), 4),
            label_->bottomAnchor().constraintEqualTo(bottomAnchor(), -1),
            button_->trailingAnchor().constraintEqualTo(trailingAnchor(), -18),
            button_->centerYAnchor().constraintEqualTo(label_->centerYAnchor()),
            button_->heightAnchor().constraintEqualToConstant(24),
            button_->widthAnchor().constraintEqualToConstant(24),
        });
    }

private:
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::Button> button_;
    std::function<void()> handler_;
};

}  // namespace

// The state and the settings are kept by reference, so both must outlive the screen.
SelectAdAdaptersTableViewController::SelectAdAdaptersTableViewController(VormelianState& state,
                                                                         const ServerSettings& settings,
                                                                         std::function<void()> dismiss)
    : state_(state), settings_(settings), dismiss_(std::move(dismiss)) {
    for (auto partner : kAllAdPartners) {
        if (partner != AdPartnerID::facebook) partners_.push_back(partner);
    }
    // Stored names that match no known partner are dropped here, so the next save no longer
    // contains them. With nothing stored the set stays empty, which means that no partner is off.
    if (const auto stored = state_.disabledAdPartners()) {
        for (const auto& name : *stored) {
            if (const auto partner = adPartnerFromString(name)) list_.insert(*partner);
        }
    }
}

void SelectAdAdaptersTableViewController::loadView() {
    tableView_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
    tableView_->setAccessibilityIdentifier("adPartners.table");
    setView(tableView_);
}

void SelectAdAdaptersTableViewController::viewDidLoad() {
    setTitle(kTitle);
    ensureContactsScreensResources();
    ensurePictures();
    if (auto nib = ui::Bundle::main().nibNamed(ContactWithRoundCheckboxTableCell::kIdentifier)) {
        tableView_->registerNib(*nib, ContactWithRoundCheckboxTableCell::kIdentifier);
    }
    // The stack is still empty at this point; showRestartHint fills it and sets it again with its
    // new size.
    tableView_->setTableHeaderView(headerStackView());
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    tableView_->setEstimatedRowHeight(ui::TableView::automaticDimension);
    // The screen holds the bar buttons, so their actions must hold it weakly, or it would never be
    // released. A tap after the screen is gone does nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto screen = [weak] { return std::static_pointer_cast<SelectAdAdaptersTableViewController>(weak.lock()); };
    doneButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Done, [screen](ui::BarButtonItem&) {
        if (auto self = screen()) self->saveAndClose();
    });
    // Stays off until the first toggle, as there is nothing to save before that.
    doneButton_->setEnabled(false);
    navigationItem().setRightBarButtonItem(doneButton_);
    navigationItem().setLeftBarButtonItem(
        std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Cancel, [screen](ui::BarButtonItem&) {
            if (auto self = screen()) self->close();
        }));
    // Needs the screen to be owned by a shared_ptr; one built on the stack would throw here.
    auto self = std::static_pointer_cast<SelectAdAdaptersTableViewController>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    ui::Application::shared().playHaptic("impact.heavy");
}

// Makes the stack on first use and returns the same one from then on, so showRestartHint can tell
// by its content whether the hint is already there.
const std::shared_ptr<ui::StackView>& SelectAdAdaptersTableViewController::headerStackView() {
    if (!headerStackView_) {
        headerStackView_ = std::make_shared<ui::StackView>();
        headerStackView_->setAxis(ui::StackView::Axis::Vertical);
        headerStackView_->setAlignment(ui::StackView::Alignment::Center);
    }
    return headerStackView_;
}

// A partner counts as supported when its raw value occurs anywhere in one of the service's names,
// with case respected: "abc" is found in "abc-v2" but not in "ABC". An empty list from the service
// leaves every row unsupported.
bool SelectAdAdaptersTableViewController::isSupported(AdPartnerID partner) const {
    const auto wire = rawValue(partner);
    for (const auto& name : settings_.adSupportedPartners()) {
        if (name.find(wire) != std::string::npos) return true;
    }
    return false;
}

// The two switches are independent, and each adds its own suffix: house gives "Banner/Native",
// tappx "Banner/Interstitial" and admob "Banner/Native/Interstitial". A partner named in neither
// stays at "Banner", so a new adapter format has to be entered here by hand.
std::string SelectAdAdaptersTableViewController::formats(AdPartnerID partner) {
    std::string text = "Banner";
    switch (partner) {
        case AdPartnerID::house:
        case AdPartnerID::admob:
        case AdPartnerID::smaato:
        case AdPartnerID::pubmatic:
        case AdPartnerID::mobilefuse:
        case AdPartnerID::inmobi: text += "/Native"; break;
        default: break;
    }
    switch (partner) {
        case AdPartnerID::inneractive:
        case AdPartnerID::admob:
        case AdPartnerID::pubmatic:
        case AdPartnerID::mobilefuse:
        case AdPartnerID::tappx:
        case AdPartnerID::inmobi: text += "/Interstitial"; break;
        default: break;
    }
    return text;
}

std::shared_ptr<ui::TableViewCell> SelectAdAdaptersTableViewController::cellForRow(ui::TableView& table,
                                                                                   ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<ContactWithRoundCheckboxTableCell>(
        table.dequeueReusableCell(ContactWithRoundCheckboxTableCell::kIdentifier, indexPath));
    // A cell of another class or a row past the end gets a plain empty cell, so the indexing below
    // stays in range.
    if (!cell || indexPath.row >= partners_.size()) return std::make_shared<ui::TableViewCell>();
    const auto partner = partners_[indexPath.row];
    cell->setAccessibilityIdentifier("adPartners.row." + std::string(rawValue(partner)));
    // Cells are reused, so what another row may have left behind is set again each time, for
    // supported and unsupported partners alike.
    cell->hasBadge = false;
    if (cell->qvrnUserBadge) cell->qvrnUserBadge->setHidden(true);
    cell->name = std::string(description(partner));
    if (cell->nameLabel) cell->nameLabel->setText(cell->name);
    const bool supported = isSupported(partner);
    // The set holds partners that are off, so a checked box means absence from it. An unsupported
    // partner is shown unchecked whatever the set says, and the set itself is not changed by this.
    const bool selected = supported && !list_.contains(partner);
    cell->isItemSelected = selected;
    if (cell->checkboxImage) cell->checkboxImage->setImage(ui::Picture::named(selected ? kCheckedImage : kUncheckedImage));
    cell->icon = ui::Picture::named(kAdsIcon);
    if (cell->avatarImage) cell->avatarImage->setImage(cell->icon);
    cell->setEnabled(supported);
    cell->subtitleColor = supported ? UIColor::qvrnGray() : UIColor::qvrnRed();
    cell->setSubtitle(supported ? formats(partner) : std::string(kUnsupported));
    if (cell->subtitleLabel) cell->subtitleLabel->setTextColor(cell->subtitleColor);
    return cell;
}

std::shared_ptr<ui::View> SelectAdAdaptersTableViewController::viewForHeader(ui::TableView&, std::size_t) {
    // The table keeps the header and the screen keeps the table, so the handler takes the screen
    // weakly to avoid a cycle.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto header = std::make_shared<HeaderView>(kHeaderTitle, [weak] {
        if (auto self = std::static_pointer_cast<SelectAdAdaptersTableViewController>(weak.lock())) self->toggleAllPartners();
    });
    header->attach();
    return header;
}

void SelectAdAdaptersTableViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    // Runs before the checks so that the highlight also goes away on a row that cannot be
    // switched.
    table.deselectRow(indexPath, true);
    if (indexPath.row >= partners_.size() || !isSupported(partners_[indexPath.row])) return;
    togglePartner(indexPath.row);
}

// Flips one partner without asking whether it is supported; didSelectRow does that for taps. A row
// out of range throws from at() before anything has changed.
void SelectAdAdaptersTableViewController::togglePartner(std::size_t row) {
    const auto partner = partners_.at(row);
    // erase returns the number removed: 1 means the partner was off and is now on, 0 means it was
    // on and has to be added.
    if (!list_.erase(partner)) list_.insert(partner);
    showRestartHint();
    // Not undone when a second tap restores the starting set; Done then just stores the same
    // choice again.
    doneButton_->setEnabled(true);
    tableView_->reloadRows({ui::IndexPath{0, row}}, ui::RowAnimation::Automatic);
    ui::Application::shared().playHaptic("impact.light");
}

// One partner off is enough to make this switch everything on; only from an empty set does it
// switch everything off. With two partners off, the first press clears the set and the second
// fills it.
void SelectAdAdaptersTableViewController::toggleAllPartners() {
    if (!list_.empty()) {
        list_.clear();
    } else {
        // Filled from the full partner list and not from the rows, so the set can be larger than
        // the number of rows.
        list_ = std::set<AdPartnerID>(kAllAdPartners.begin(), kAllAdPartners.end());
    }
    showRestartHint();
    doneButton_->setEnabled(true);
    // Any row may have changed, unlike in togglePartner, which reloads only its own.
    tableView_->reloadData();
    ui::Application::shared().playHaptic("impact.heavy");
}

// Adds the hint at the first change and returns early at later ones, since the stack then has a
// subview. The hint stays for as long as the screen does, even if the changes are taken back.
void SelectAdAdaptersTableViewController::showRestartHint() {
    const auto& stack = headerStackView();
    if (!stack->arrangedSubviews().empty()) return;
    infoView_ = makeInfoView();
    // Starts hidden so that the animation has a change to show: the hint opens up as the stack
    // makes room for it.
    infoView_->setHidden(true);
    stack->addArrangedSubview(infoView_);
    // The animation block holds the views weakly, so it does not keep a closed screen's views
    // alive.
    std::weak_ptr<ui::View> weakInfo = infoView_;
    std::weak_ptr<ui::View> weakRoot = view();
    ui::View::animate(0.3, [weakInfo, weakRoot] {
        if (auto info = weakInfo.lock()) info->setHidden(false);
        if (auto root = weakRoot.lock()) root->layoutIfNeeded();
    });
    // The table places its header by its frame: as wide as the table, as tall as the hint needs.
    const double width = tableView_->bounds().width;
    // The width is held at required priority and the height is left free, so the label wraps to
    // the table's width and the result tells how tall the hint becomes.
    const auto fitting = stack->systemLayoutSizeFitting({width, 0}, 1000, ui::View::fittingSizeLevel);
    stack->setFrame({0, 0, width, fitting.height});
    // The same stack is set again because the table takes the header's height when it is assigned;
    // a changed frame alone would not move the rows down.
    tableView_->setTableHeaderView(stack);
}

std::shared_ptr<ui::View> SelectAdAdaptersTableViewController::makeInfoView() {
    auto container = std::make_shared<ui::View>();
    container->setAccessibilityIdentifier("adPartners.restartHint");
    auto icon = std::make_shared<ui::ImageView>(ui::Picture::named(kExclamation));
    icon->setTintColor(UIColor::qvrnGray());
    auto label = std::make_shared<ui::Label>();
    label->setText(kRestartHint);
    label->setTextAlignment(ui::TextAlignment::Center);
    // Zero means no limit on lines, so a narrow table makes the hint taller and does not cut its
    // text.
    label->setNumberOfLines(0);
    label->setFont(UIFont::fontFor(QVRNFontStyle(50)));
    label->setTextColor(UIColor::qvrnGray());
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{icon, label}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        container->addSubview(view);
    }
    // The label's top and bottom ties give the container its height: 18 above, 16 below, so the
    // text's height plus 34. At a width of 320 the label runs from 32 + 24 + 4 = 60 to 288, which
    // leaves 228 for the text.
    ui::LayoutConstraint::activate({
        icon->widthAnchor().constraintEqualToConstant(24),
        icon->heightAnchor().constraintEqualToConstant(24),
        icon->topAnchor().constraintEqualTo(container->topAnchor(), 16),
        icon->leadingAnchor().constraintEqualTo(container->leadingAnchor(), 32),
        label->topAnchor().constraintEqualTo(icon->topAnchor(), 2),
        label->bottomAnchor().constraintEqualTo(container->bottomAnchor(), -16),
        label->leadingAnchor().constraintEqualTo(icon->trailingAnchor(), 4),
        label->trailingAnchor().constraintEqualTo(container->trailingAnchor(), -32),
    });
    return container;
}

// Stores the raw values of the partners in the set, the same names the constructor reads back. An
// empty set is stored as no value at all and not as an empty list. The state is written before the
// screen closes.
void SelectAdAdaptersTableViewController::saveAndClose() {
    if (list_.empty()) {
        state_.setDisabledAdPartners(std::nullopt);
    } else {
        std::set<std::string> names;
        for (auto partner : list_) names.insert(std::string(rawValue(partner)));
        state_.setDisabledAdPartners(names);
    }
    close();
}

// Leaves the state untouched, which is why Cancel can call it directly. Without a dismiss callback
// it does nothing.
void SelectAdAdaptersTableViewController::close() {
    if (dismiss_) dismiss_();
}

}  // namespace qv
