#include "settings/screens/SettingsAboutViewController.h"

#include "foundation/CUtilAppInfo.h"
#include "foundation/QVRNStrings.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Text.h"

namespace qv {

namespace ui = platform::ui;

namespace {
constexpr double kHeaderHeight = 96;
constexpr double kSocialFooterHeight = 72;
}  // namespace

// One flag for the whole process, shared by the headers that were given none of their own. Once
// the proxy has been revealed, an about screen opened later shows it straight away. The flag lives
// in memory, so a restart hides the proxy again.
std::shared_ptr<bool> SettingsAboutTableViewHeader::processRevealFlag() {
    static const auto revealed = std::make_shared<bool>(false);
    return revealed;
}

SettingsAboutTableViewHeader::SettingsAboutTableViewHeader(std::weak_ptr<ui::TableView> table, Links links)
    : TableViewHeaderFooterView("SettingsAboutTableViewHeader"), tableView(std::move(table)), links_(std::move(links)) {
    if (!links_.revealed) links_.revealed = processRevealFlag();
    labelVersion = std::make_shared<ui::Label>();
    labelCopyright = std::make_shared<ui::Label>();
}

// Must run after a shared_ptr owns the header: weak_from_this is empty inside the constructor, and
// the tap handler would then find nobody to call.
void SettingsAboutTableViewHeader::awakeFromNib() {
    labelVersion->setAccessibilityIdentifier("about.version");
    labelCopyright->setAccessibilityIdentifier("about.copyright");
    for (const auto& label : {labelVersion, labelCopyright}) {
        label->setNumberOfLines(0);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        contentView()->addSubview(label);
    }
    const auto& content = contentView();
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    UIView::pinToSuperview(*content);
    ui::LayoutConstraint::activate({
        labelVersion->topAnchor().constraintEqualTo(content->topAnchor(), 20),
        labelVersion->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
        labelVersion->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
        labelCopyright->topAnchor().constraintEqualTo(labelVersion->bottomAnchor(), 8),
        labelCopyright->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
        labelCopyright->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
    });
    // Once the flag is set there is nothing left to reveal, so a header built after that gets no
    // gesture.
    if (links_.isSandboxed && !*links_.revealed) {
        labelVersion->setUserInteractionEnabled(true);
        std::weak_ptr<ui::View> weak = weak_from_this();
        // The header owns the label and the label is given the recognizer, so a strong pointer in
        // this lambda could keep the header alive for good.
        auto taps = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
            if (auto self = std::static_pointer_cast<SettingsAboutTableViewHeader>(weak.lock())) self->onTap(recognizer);
        });
        taps->setNumberOfTapsRequired(3);
        labelVersion->addGestureRecognizer(taps);
    }
    updateInfo();
}

// Picks the proxy in order: a non-empty current proxy, then the server's string, then none. Both
// labels are set from scratch, so the same call serves the first display, a reveal and a change of
// proxy.
void SettingsAboutTableViewHeader::updateInfo() {
    UILabel::styleWith(*labelVersion, 17);
    UILabel::styleWith(*labelCopyright, 17);
    std::optional<std::string> proxy;
    if (links_.currentProxy) {
        if (auto current = links_.currentProxy(); !current.empty()) proxy = current;
    }
    if (!proxy && links_.serverProxyString) proxy = links_.serverProxyString();

    const std::string version = CUtilAppInfo::displayName() + " " + CUtilAppInfo::fullVersion();
    const auto copyright = links_.copyrights ? links_.copyrights() : std::nullopt;
    labelCopyright->setText(copyright.value_or(""));
    if (*links_.revealed && proxy && !proxy->empty()) {
        ui::AttributedString text(version + "\n" + *proxy, {labelVersion->font(), labelVersion->textColor(), std::nullopt});
        ui::TextAttributes proxyLook{ui::Font::system(13, ui::FontWeight::Semibold), UIColor::qvrnDarkGray(), std::nullopt};
        // The range is counted in UTF-16 units, with + 1 for the line break: after a 9-unit
        // version such as "Demo 1.20" the proxy starts at 10.
        text.setAttributes(proxyLook, {ui::utf16Length(version) + 1, ui::utf16Length(*proxy)});
        labelVersion->setAttributedText(text);
    } else {
        labelVersion->setText(version);
    }
}

void SettingsAboutTableViewHeader::onTap(ui::GestureRecognizer& recognizer) {
    // One reveal is enough, so the gesture is switched off. The flag has to be set before
    // updateInfo, which reads it to decide whether the proxy is shown.
    recognizer.setEnabled(false);
    *links_.revealed = true;
    updateInfo();
    if (auto table = tableView.lock()) {
        // The empty batch changes no rows; it makes the table go over its layout again now that
        // the version label may have a second line.
        table->performBatchUpdates([] {});
        table->layoutIfNeeded();
    }
}

const std::vector<std::string>& SettingsAboutViewController::linksList() {
    // Built on the first call and kept, so the texts stay as they were then. didSelectRow compares
    // the row titles with strings from the same source.
    static const std::vector<std::string> list{QVRNStrings::shared().rateAppStoreString()};
    return list;
}

const std::vector<std::string>& SettingsAboutViewController::shortTermsList() {
    const auto& s = QVRNStrings::shared();
    static const std::vector<std::string> list{s.nineOneOneDisclaimerString(), s.privacyPolicyString(), s.termsOfUseString(), s.legalString()};
    return list;
}

// The short list with the privacy options inserted as its second row, so the rows after it move
// down by one.
const std::vector<std::string>& SettingsAboutViewController::extendedTermsList() {
    const auto& s = QVRNStrings::shared();
    static const std::vector<std::string> list{s.nineOneOneDisclaimerString(), s.privacyOptionsString(), s.privacyPolicyString(),
                                               s.termsOfUseString(), s.legalString()};
    return list;
}

SettingsAboutViewController::SettingsAboutViewController(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {
    setTitle(CUtilAppInfo::displayName());
}

SettingsAboutViewController::~SettingsAboutViewController() = default;

void SettingsAboutViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    // Pushed over the settings list, the screen paints the settings screens' grouped background
    // everywhere: under the table and the empty alert and banner slots too.
    view()->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    tableView_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
    tableView_->setAccessibilityIdentifier("about.table");
    tableView_->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    tableView_->registerCell(kCellIdentifier, [] { return std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, kCellIdentifier); });
    tableView_->setTableFooterView(makeSocialFooter());
    if (auto content = contentView()) {
        content->setBackgroundColor(UIColor::qvrnSecondaryBackground());
        content->addSubview(tableView_);
        UIView::pinToSuperview(*tableView_);
    }
    header_ = std::make_shared<SettingsAboutTableViewHeader>(tableView_, links_.header);
    header_->awakeFromNib();

    // Both lists are filled before the table gets its data source, so it can't ask for rows that
    // aren't there yet. A missing isPrivacyEnabled link means the short list.
    linksItems_ = linksList();
    termsItems_ = links_.isPrivacyEnabled && links_.isPrivacyEnabled() ? extendedTermsList() : shortTermsList();

    // shared_from_this needs an owner, so the view may be loaded only once a shared_ptr holds the
    // screen.
    auto self = std::static_pointer_cast<SettingsAboutViewController>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));

    // The screen keeps the observations, so their callbacks hold it weakly; with a strong pointer
    // the screen could keep itself alive.
    std::weak_ptr<SettingsAboutViewController> weak = self;
    if (links_.observeServerProxyString) {
        serverProxyObservation_ = links_.observeServerProxyString([weak] {
            if (auto screen = weak.lock()) screen->tableView_->reloadData();
        });
    }
    if (links_.observeCurrentProxy) {
        currentProxyObservation_ = links_.observeCurrentProxy([weak] {
            if (auto screen = weak.lock()) screen->header_->updateInfo();
        });
    }
    // Handles the change from the short list to the extended one. While the link reports false the
    // rows stay as they are, whichever list is showing.
    privacyObserver_ = runtime_.notificationCenter.addObserver(kPrivacyChangedNotification, nullptr, [weak](const platform::Notification&) {
        auto screen = weak.lock();
        if (!screen || !screen->links_.isPrivacyEnabled || !screen->links_.isPrivacyEnabled()) return;
        // The list changes before the reload, because the table then asks for the row count again
        // and must get 5 where it had 4.
        screen->termsItems_ = extendedTermsList();
        screen->tableView_->reloadSections({1}, ui::RowAnimation::Automatic);
    });
}

// Under the lists, one row of buttons for the product's pages on the social networks.
std::shared_ptr<ui::View> SettingsAboutViewController::makeSocialFooter() {
    auto footer = std::make_shared<ui::View>();
    footer->setFrame({0, 0, 0, kSocialFooterHeight});  // as wide as the table
    auto row = std::make_shared<ui::StackView>();
    row->setAccessibilityIdentifier("about.social");
    row->setAxis(ui::StackView::Axis::Horizontal);
    row->setAlignment(ui::StackView::Alignment::Center);
    row->setSpacing(8);
    row->setTranslatesAutoresizingMaskIntoConstraints(false);
    struct Network {
        const char* title;
        const char* identifier;
        void (SettingsAboutViewController::*touched)();
    };
    const Network networks[] = {
        {"Facebook", "about.facebook", &SettingsAboutViewController::facebookTouched},
        {"Twitter", "about.twitter", &SettingsAboutViewController::twitterTouched},
        {"Instagram", "about.instagram", &SettingsAboutViewController::instagramnTouched},
    };
    std::weak_ptr<SettingsAboutViewController> weak = std::static_pointer_cast<SettingsAboutViewController>(shared_from_this());
    for (const Network& network : networks) {
        auto button = std::make_shared<ui::Button>();
        button->setTitle(network.title, ui::ControlStateNormal);
        button->setAccessibilityIdentifier(network.identifier);
        UIButton::styleWith(*button, 12);
        // The method pointer is copied into the lambda because the networks array is gone once
        // this function returns, before a tap can come.
        button->addAction(ui::ControlEventTouchUpInside, [weak, touched = network.touched](ui::Control&) {
            if (auto screen = weak.lock()) ((*screen).*touched)();
        });
        row->addArrangedSubview(button);
    }
    footer->addSubview(row);
    ui::LayoutConstraint::activate({row->centerXAnchor().constraintEqualTo(footer->centerXAnchor()),
                                    row->centerYAnchor().constraintEqualTo(footer->centerYAnchor())});
    return footer;
}

void SettingsAboutViewController::viewWillAppear(bool animated) {
    DetailViewController::viewWillAppear(animated);
    if (tableView_) tableView_->reloadData();
}

void SettingsAboutViewController::facebookTouched() {
    if (links_.showFacebook) links_.showFacebook();
}

void SettingsAboutViewController::twitterTouched() {
    if (links_.showTwitter) links_.showTwitter();
}

void SettingsAboutViewController::instagramnTouched() {
    if (links_.showInstagram) links_.showInstagram();
}

// The single place that ties section numbers to lists; the row methods below go through it. Null
// means an unknown section, which then has no rows.
const std::vector<std::string>* SettingsAboutViewController::itemsOf(std::size_t section) const {
    if (section == 0) return &linksItems_;
    if (section == 1) return &termsItems_;
    return nullptr;
}

std::size_t SettingsAboutViewController::numberOfRows(ui::TableView&, std::size_t section) {
    const auto* items = itemsOf(section);
    return items ? items->size() : 0;
}

std::shared_ptr<ui::TableViewCell> SettingsAboutViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    const auto* items = itemsOf(indexPath.section);
    auto cell = table.dequeueReusableCell(kCellIdentifier, indexPath);
    // A row outside the list gets a blank cell instead of a read past its end.
    if (!cell || !items || indexPath.row >= items->size()) return std::make_shared<ui::TableViewCell>();
    cell->textLabel()->setText((*items)[indexPath.row]);
    UILabel::styleWith(*cell->textLabel(), 14);
    cell->setAccessoryType(ui::AccessoryType::DisclosureIndicator);
    return cell;
}

std::shared_ptr<ui::View> SettingsAboutViewController::viewForHeader(ui::TableView&, std::size_t section) {
    // The same header object is handed out on each request, so its labels and its gesture carry on
    // through a reload.
    return section == 0 ? header_ : nullptr;
}

std::optional<double> SettingsAboutViewController::heightForHeader(ui::TableView&, std::size_t section) {
    return section == 0 ? std::optional<double>(kHeaderHeight) : std::nullopt;
}

void SettingsAboutViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    // Deselects ahead of the checks, so the highlight goes away even when no handler is set.
    table.deselectRow(indexPath, true);
    const auto* items = itemsOf(indexPath.section);
    if (!items || indexPath.row >= items->size()) return;
    const std::string title = (*items)[indexPath.row];
    const auto& strings = QVRNStrings::shared();
    if (indexPath.section == 0) {
        if (title == strings.rateAppStoreString() && links_.openReviewPage) links_.openReviewPage();
        return;
    }
    // Rows are told apart by title and not by number, since the privacy policy is row 1 in the
    // short list and row 2 in the extended one. Two rows with the same text would therefore act
    // alike.
    if (title == strings.privacyOptionsString()) {
        if (links_.showPrivacyOptionsForm) links_.showPrivacyOptionsForm(shared_from_this());
        return;
    }
    // The four remaining rows share one handler, which is told by the displayed title which of
    // them was chosen.
    if (links_.showAboutItemWithName) links_.showAboutItemWithName(title);
}

}  // namespace qv
