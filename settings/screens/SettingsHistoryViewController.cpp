/*
 * Builds two settings screens: a table whose rows each clear one history after a confirmation, and
 * a help page with two buttons. In the first, viewDidLoad fills actions_, which the table
 * callbacks index by section; a tap reaches didSelectRow, which asks through the presentation
 * manager and runs the section's action only if the user does not cancel. Actions and button
 * handlers hold their screen weakly and do nothing once it is gone. The deleting and opening
 * itself is left to the functions in Links, and one that is not set is skipped.
 */
#include "settings/screens/SettingsHistoryViewController.h"

#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

namespace {
std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

// The confirmation's button is destructive; the English catalogue drops the "!" that marks it.
std::string destructive(const std::string& title) { return !title.empty() && title.front() == '!' ? title : "!" + title; }
}  // namespace

// The runtime is kept by reference and must outlive the screen.
SettingsHistoryViewController::SettingsHistoryViewController(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {
    setTitle(localized("History"));
}

void SettingsHistoryViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    auto content = contentView();
    if (content) content->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    // actions_ belongs to the screen, so a strong pointer in its closures would form a cycle and
    // keep the screen alive for good.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Turns a member function into a closure that locks the screen for the length of the call. The
    // static cast holds because the weak pointer comes from this very object.
    auto run = [weak](void (SettingsHistoryViewController::*clear)()) {
        return [weak, clear] {
            if (auto self = std::static_pointer_cast<SettingsHistoryViewController>(weak.lock())) ((*self).*clear)();
        };
    };
    const auto& strings = QVRNStrings::shared();
    // The order here is the order of the sections: 0 clears calls, 1 clears messages. The list is
    // filled before the table gets its data source, so the sections are known from the first query
    // on.
    actions_ = {{localized("Clear Calls History"), strings.confirmCallHistoryDelete(), run(&SettingsHistoryViewController::clearCallsHistory)},
                {localized("Clear Messages History"), strings.confirmMessageHistoryDelete(),
                 run(&SettingsHistoryViewController::clearMessagesHistory)}};

    tableView_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
    tableView_->setAccessibilityIdentifier("history.table");
    tableView_->registerCell(kCellIdentifier, [] { return std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, kCellIdentifier); });
    tableView_->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    // Without a content view the table still exists and tableView() returns it, but it is not
    // placed on the screen.
    if (content) {
        content->addSubview(tableView_);
        UIView::pinToSuperview(*tableView_);
    }
    // Needs the screen to be owned by a shared_ptr when its view loads; shared_from_this() throws
    // otherwise. The casts below pick the base the table expects.
    auto self = std::static_pointer_cast<SettingsHistoryViewController>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
}

// The section alone picks the action, as each section has one row. A section beyond actions_ gets
// a blank cell instead of a read past the end.
std::shared_ptr<ui::TableViewCell> SettingsHistoryViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = table.dequeueReusableCell(kCellIdentifier, indexPath);
    if (!cell || indexPath.section >= actions_.size()) return std::make_shared<ui::TableViewCell>();
    cell->textLabel()->setText(actions_[indexPath.section].labelString);
    UILabel::styleWith(*cell->textLabel(), 14);
    cell->setAccessibilityIdentifier("history.row." + std::to_string(indexPath.section));
    return cell;
}

// An empty view stands in for a titled header, leaving just a gap of the height given by
// heightForHeader.
std::shared_ptr<ui::View> SettingsHistoryViewController::viewForHeader(ui::TableView&, std::size_t) { return std::make_shared<ui::View>(); }

std::optional<double> SettingsHistoryViewController::heightForHeader(ui::TableView&, std::size_t) {
    return UITableView::defaultSectionHeaderHeight();
}

// Deselects before anything else, so the row does not stay highlighted on the early returns
// either. If the presentation manager is gone, the user cannot be asked and nothing is deleted.
void SettingsHistoryViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    if (indexPath.section >= actions_.size()) return;
    auto presentation = links_.presentation.lock();
    if (!presentation) return;
    const auto& strings = QVRNStrings::shared();
    // Copied because the answer comes after this method may have returned; the callback then
    // depends neither on this nor on actions_.
    auto action = actions_[indexPath.section].action;
    // A button title "Delete" is passed as "!Delete", while one that already starts with "!" is
    // passed unchanged, so the mark is never doubled.
    presentation->showAlertWithTitle(localized("Delete History"), actions_[indexPath.section].messageString, {destructive(strings.deleteButtonTitle())},
                                     strings.cancelButtonTitle(), 1, [action](int64_t, bool cancelled) {
                                         if (!cancelled && action) action();
                                     });
}

// The stored calls go first, so whoever reloads its rows on the notification finds them already
// deleted; the service's log is cleared last. The notification is posted even when neither link is
// set.
void SettingsHistoryViewController::clearCallsHistory() {
    if (links_.deleteStoredCalls) links_.deleteStoredCalls();
    runtime_.notificationCenter.post(kRowsChangedNotification);
    if (links_.deleteAllCallLogs) links_.deleteAllCallLogs();
}

// Clears the phone before the service, like the calls, but posts no notification of its own.
void SettingsHistoryViewController::clearMessagesHistory() {
    if (links_.deleteStoredMessages) links_.deleteStoredMessages();
    if (links_.deleteAllMessages) links_.deleteAllMessages();
}

SettingsHelpViewController::SettingsHelpViewController(Links links) : links_(std::move(links)) { setTitle(localized("Help")); }

void SettingsHelpViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    auto content = contentView();
    // With no content view nothing is built, and labelContact(), faqButton() and
    // contactSupportButton() return null.
    if (!content) return;
    content->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    auto label = std::make_shared<ui::Label>();
    label->setText(localized("Have a question? Find the answer in our knowledge base, or write to us."));
    label->setNumberOfLines(0);
    label->setTextAlignment(ui::TextAlignment::Center);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The handler outlives this method, so it copies weak and pressed. Holding the screen strongly
    // there would tie it to a button inside its own view.
    auto makeButton = [&](const std::string& title, const char* id, void (SettingsHelpViewController::*pressed)()) {
        auto button = std::make_shared<ui::Button>(ui::Button::Type::Custom);
        button->setTitle(title, ui::ControlStateNormal);
        button->setTitleColor(ui::Color::white(), ui::ControlStateNormal);
        button->setBackgroundColor(UIColor::qvrnBlue());
        button->setAccessibilityIdentifier(id);
        button->addAction(ui::ControlEventTouchUpInside, [weak, pressed](ui::Control&) {
            if (auto self = std::static_pointer_cast<SettingsHelpViewController>(weak.lock())) ((*self).*pressed)();
        });
        return button;
    };
    auto faq = makeButton(localized("Knowledge Base"), "help.faq", &SettingsHelpViewController::onFAQPressed);
    auto support = makeButton(localized("Contact Support"), "help.contact", &SettingsHelpViewController::onContactSupportPressed);
    // Each view needs its autoresizing constraints off, or they would conflict with those below,
    // and must be in content before constraints that relate it to content are activated.
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{label, faq, support}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        content->addSubview(view);
    }
    // A chain from the top down: for a label of height h, the second button ends at 32 + h + 24 +
    // 48 + 16 + 48 = h + 168. The negative trailing offsets inset the right edge, so a content
    // width of 390 leaves 342 for each view.
    ui::LayoutConstraint::activate({
        label->topAnchor().constraintEqualTo(content->topAnchor(), 32),
        label->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 24),
        label->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -24),
        faq->topAnchor().constraintEqualTo(label->bottomAnchor(), 24),
        faq->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 24),
        faq->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -24),
        faq->heightAnchor().constraintEqualToConstant(48),
        support->topAnchor().constraintEqualTo(faq->bottomAnchor(), 16),
        support->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 24),
        support->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -24),
        support->heightAnchor().constraintEqualToConstant(48),
    });
    // Only weak references are kept, as the content view now owns the controls.
    labelContact_ = label;
    faqButton_ = faq;
    contactSupportButton_ = support;
}

// Styles the label on each appearance and not just once at load. The label is null if there was no
// content view to build it in.
void SettingsHelpViewController::viewWillAppear(bool animated) {
    DetailViewController::viewWillAppear(animated);
    if (auto label = labelContact()) UILabel::styleWith(*label, 14);
}

void SettingsHelpViewController::onFAQPressed() {
    if (links_.showKnowledgeBase) links_.showKnowledgeBase();
}

void SettingsHelpViewController::onContactSupportPressed() {
    if (links_.showSupportForm) links_.showSupportForm();
}

}  // namespace qv
