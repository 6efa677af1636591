/*
 * Lets the user pick contacts from a searchable list with two segments, known and unknown, and
 * hands the result to a completion. The table delegate holds the lists and the selection, while
 * the controller builds the screen and switches the mode. Every change of search text or segment
 * goes through loadData(), which leaves the selection alone. Done, Cancel and a downward swipe all
 * end in deliver(), which runs the completion at most once. The single-contact picker reuses all
 * of this and finishes on the first tap.
 */
#include "contacts/screens/SelectContactsViewController.h"

#include <algorithm>

#include "contacts/ContactModel.h"
#include "contacts/NMContact.h"
#include "contacts/screens/ContactWithRoundCheckboxTableCell.h"
#include "contacts/screens/ContactsViewTableCell.h"
#include "foundation/StringTable.h"
#include "foundation/TextExtensions.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"

namespace qv {

namespace {

std::string localized(const char* key) { return StringTable::main().localizedString(key); }

// Works byte by byte. The lambda takes unsigned char because tolower() is undefined for most
// negative values, which bytes from 0x80 up become where char is signed.
std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// Rebuilds only the list of the current mode, so mode and includeBlocked must be set before the
// call. The text is expected trimmed and in lower case, as searchBarTextDidChange() passes it; no
// text means no filter.
void SelectContactsTableDelegate::loadData(const std::optional<std::string>& searchText) {
    const std::string text = searchText.value_or("");
    if (mode == SelectionMode::knownContacts) {
        knownContacts = model_->sortedUserContactsWithSearchString(text, false, includeBlocked);
    } else {
        std::vector<std::shared_ptr<NMContact>> unknown;
        for (const auto& contact : model_->all()) {
            if (contact->isInContactBook()) continue;
            // Only the name is lowered here, the search text is compared as it came. "ann" finds
            // "Joanna", but "Ann" would find nothing.
            if (!text.empty() && lowerCased(contact->name()).find(text) == std::string::npos) continue;
            if (!includeBlocked && contact->isBlocked()) continue;
            unknown.push_back(contact);
        }
        // Names are ordered by byte value, so "Zoe" comes before "adam". Contacts with equal names
        // keep the order the model gave them.
        std::stable_sort(unknown.begin(), unknown.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
        unknownContacts = std::move(unknown);
    }
    auto table = tableView.lock();
    if (!table) return;
    table->reloadData();
    // The empty label is hidden if the first section has rows or there is more than one section.
    // With no known contacts there are no sections, numberOfRows() answers 0 for section 0, and
    // the label appears.
    if (backgroundView) backgroundView->setHidden(numberOfRows(*table, 0) > 0 || numberOfSections(*table) > 1);
}

// In known mode the section number picks an initial from sortedInitials, and that initial is the
// key to its contacts in contactsByIntial. Anything out of range, or a list not yet loaded, gives
// null, which both callers check for.
std::shared_ptr<NMContact> SelectContactsTableDelegate::contactAt(ui::IndexPath indexPath) const {
    if (mode == SelectionMode::unknownContacts) {
        if (!unknownContacts || indexPath.section != 0 || indexPath.row >= unknownContacts->size()) return nullptr;
        return (*unknownContacts)[indexPath.row];
    }
    if (!knownContacts || indexPath.section >= knownContacts->sortedInitials.size()) return nullptr;
    auto found = knownContacts->contactsByIntial.find(knownContacts->sortedInitials[indexPath.section]);
    if (found == knownContacts->contactsByIntial.end() || indexPath.row >= found->second.size()) return nullptr;
    return found->second[indexPath.row];
}

// Unknown contacts form one section even when there are none; known contacts have one section per
// initial.
std::size_t SelectContactsTableDelegate::numberOfSections(ui::TableView&) {
    if (mode == SelectionMode::unknownContacts) return 1;
    return knownContacts ? knownContacts->sortedInitials.size() : 0;
}

// Makes the same range checks as contactAt(), so a row counted here has a contact there. Change
// the two together.
std::size_t SelectContactsTableDelegate::numberOfRows(ui::TableView&, std::size_t section) {
    if (mode == SelectionMode::unknownContacts) return unknownContacts && section == 0 ? unknownContacts->size() : 0;
    if (!knownContacts || section >= knownContacts->sortedInitials.size()) return 0;
    auto found = knownContacts->contactsByIntial.find(knownContacts->sortedInitials[section]);
    return found == knownContacts->contactsByIntial.end() ? 0 : found->second.size();
}

// The "#" heading is left out when there are no unknown contacts, so it never stands above an
// empty list.
std::optional<std::string> SelectContactsTableDelegate::titleForHeader(ui::TableView&, std::size_t section) {
    if (mode == SelectionMode::unknownContacts) {
        if (unknownContacts && !unknownContacts->empty()) return "#";
        return std::nullopt;
    }
    if (!knownContacts || section >= knownContacts->sortedInitials.size()) return std::nullopt;
    return knownContacts->sortedInitials[section];
}

// Titles are in the same order as the sections, so a title's position is also its section number.
// Unknown mode has a single section and returns none.
std::vector<std::string> SelectContactsTableDelegate::sectionIndexTitles(ui::TableView&) {
    if (mode == SelectionMode::unknownContacts || !knownContacts) return {};
    return knownContacts->sortedInitials;
}

std::shared_ptr<ui::TableViewCell> SelectContactsTableDelegate::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<ContactWithRoundCheckboxTableCell>(
        table.dequeueReusableCell(ContactWithRoundCheckboxTableCell::kIdentifier, indexPath));
    auto contact = contactAt(indexPath);
    // A missing contact gives the cell without filling it in; a cell of another type gives null.
    if (!cell || !contact) return cell;
    cell->setAccessibilityIdentifier("pick." + contact->name());
    // The mark is read from `selected` each time, so a contact picked earlier is ticked again
    // after a search or a change of segment, provided the list holds the same object. Every
    // property below is set on each pass because the cell may have served another contact.
    cell->isItemSelected = selected.count(contact) > 0;
    if (cell->checkboxImage) {
        cell->checkboxImage->setImage(UIImage::loadNamed(cell->isItemSelected ? "ic_circle_checkbox_filled_32x32" : "ic_circle_empty_32x32"));
    }
    cell->hasBadge = contact->isVormelianUser();
    if (cell->qvrnUserBadge) cell->qvrnUserBadge->setHidden(!cell->hasBadge);
    cell->name = contact->name();
    if (cell->nameLabel) cell->nameLabel->setText(contact->name());
    cell->icon = contact->smallRoundedPhoto();
    if (cell->avatarImage) cell->avatarImage->setImage(cell->icon);
    // When a tap alone finishes the picker, there is nothing to tick.
    cell->hideCheckBox = singleContactSelectionHandler != nullptr;
    if (cell->checkboxImage) cell->checkboxImage->setHidden(cell->hideCheckBox);
    return cell;
}

void SelectContactsTableDelegate::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto contact = contactAt(indexPath);
    if (!contact) return;
    // erase() returns how many entries it removed. The first tap gets 0 and inserts the contact;
    // the second gets 1 and leaves it out. The row is reloaded after this, since cellForRow()
    // reads the set.
    if (!selected.erase(contact)) selected.insert(contact);
    table.reloadRows({indexPath}, ui::RowAnimation::None);
    if (singleContactSelectionHandler) {
        // The copy keeps the function alive while it runs, even if the call leads to the member
        // being replaced or cleared.
        auto handler = singleContactSelectionHandler;
        handler();
    }
    if (doneButton) doneButton->setEnabled(!selected.empty());
    if (onSelectionChange) onSelectionChange();
}

void SelectContactsTableDelegate::searchBarTextDidChange(ui::SearchBar&, const std::string& text) {
    // The search ignores case and outer spaces: " Ann " is looked up as "ann".
    loadData(lowerCased(whiteSpaceTrimmed(text)));
}

// Giving up focus ends the editing, and searchBarTextDidEndEditing() then makes the table respond
// to touches again.
void SelectContactsTableDelegate::searchBarSearchButtonClicked(ui::SearchBar& bar) { bar.searchTextField()->resignFirstResponder(); }

// While the search field has focus the rows take no taps, so a touch on the list cannot change the
// selection.
void SelectContactsTableDelegate::searchBarTextDidBeginEditing(ui::SearchBar&) {
    if (auto table = tableView.lock()) table->setUserInteractionEnabled(false);
}

void SelectContactsTableDelegate::searchBarTextDidEndEditing(ui::SearchBar&) {
    if (auto table = tableView.lock()) table->setUserInteractionEnabled(true);
}

SelectContactsViewController::SelectContactsViewController(Presentation presentation, std::shared_ptr<ContactModel> model,
                                                           bool includeBlocked, Completion completion)
    : presentation_(std::move(presentation)),
      includeBlocked_(includeBlocked),
      closure_(std::move(completion)),
      tableDelegate_(std::make_shared<SelectContactsTableDelegate>(std::move(model))) {}

// The presentation is copied into the picker because it is still needed to find the queue. If the
// queue has gone, the picker is returned without being shown.
std::shared_ptr<SelectContactsViewController> SelectContactsViewController::selectContactsWithCompletion(Presentation presentation,
                                                                                                        std::shared_ptr<ContactModel> model,
                                                                                                        Completion completion) {
    auto picker = std::make_shared<SelectContactsViewController>(presentation, std::move(model), true, std::move(completion));
    if (auto queue = presentation.lock()) queue->showAgnosticModalViewController(picker, 1);
    return picker;
}

// Differs from selectContactsWithCompletion() only in passing false for includeBlocked, which
// leaves blocked contacts out of both segments.
std::shared_ptr<SelectContactsViewController> SelectContactsViewController::selectUnblockedContactsWithCompletion(
    Presentation presentation, std::shared_ptr<ContactModel> model, Completion completion) {
    auto picker = std::make_shared<SelectContactsViewController>(presentation, std::move(model), false, std::move(completion));
    if (auto queue = presentation.lock()) queue->showAgnosticModalViewController(picker, 1);
    return picker;
}

void SelectContactsViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setBackgroundColor(ui::Color::white());
    setView(root);
}

void SelectContactsViewController::viewDidLoad() {
    ensureContactsScreensResources();
    // The controller owns the buttons, the segments and the table delegate, so their closures hold
    // it weakly to avoid cycles.
    std::weak_ptr<SelectContactsViewController> weak = std::static_pointer_cast<SelectContactsViewController>(shared_from_this());
    cancelButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Cancel, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->onCancelButtonPressed();
    });
    doneButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Done, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->onDoneButtonPressed();
    });
    navigationItem().setLeftBarButtonItem(cancelButton_);
    navigationItem().setRightBarButtonItem(doneButton_);
    searchBar_ = ui::SearchBar::create();
    searchBar_->searchTextField()->setAccessibilityIdentifier("pickerSearch");
    searchBar_->setPlaceholder(localized("Search"));
    searchBar_->setDelegate(tableDelegate_);

    tableBackgroundView_ = std::make_shared<ui::Label>();
    std::static_pointer_cast<ui::Label>(tableBackgroundView_)->setText(localized("No Contacts"));
    std::static_pointer_cast<ui::Label>(tableBackgroundView_)->setTextAlignment(ui::TextAlignment::Center);
    tableBackgroundView_->setAccessibilityIdentifier("pickerEmpty");
    tableBackgroundView_->setHidden(true);

    const auto& root = view();
    // Parts are added from back to front, so the table lies over the empty label. All four span
    // the full width, and their vertical places are set below.
    for (const std::shared_ptr<ui::View>& part : {std::static_pointer_cast<ui::View>(navBar_), std::static_pointer_cast<ui::View>(searchBar_),
                                                  tableBackgroundView_, std::static_pointer_cast<ui::View>(tableView_)}) {
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(part);
        ui::LayoutConstraint::activate({part->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
                                        part->trailingAnchor().constraintEqualTo(root->trailingAnchor())});
    }
    ui::LayoutConstraint::activate({
        navBar_->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top)),
        navBar_->heightAnchor().constraintEqualToConstant(44),
        searchBar_->topAnchor().constraintEqualTo(navBar_->bottomAnchor()),
        searchBar_->heightAnchor().constraintEqualToConstant(44),
        tableView_->topAnchor().constraintEqualTo(searchBar_->bottomAnchor()),
        tableView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        tableBackgroundView_->topAnchor().constraintEqualTo(searchBar_->bottomAnchor()),
        tableBackgroundView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
    });

    // The table: the shared row, no separators below the last row, the delegate as source.
    if (auto nib = ui::Bundle::main().nibNamed(ContactWithRoundCheckboxTableCell::kIdentifier)) {
        tableView_->registerNib(*nib, ContactWithRoundCheckboxTableCell::kIdentifier);
    }
    tableView_->setAccessibilityIdentifier("pickerContacts");
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    tableView_->setRowHeight(56);
    tableView_->setDataSource(tableDelegate_);
    tableView_->setDelegate(tableDelegate_);
    // loadData() reads the table, the background view, the mode and the blocked setting, so all of
    // them are assigned before it is called.
    tableDelegate_->tableView = tableView_;
    tableDelegate_->backgroundView = tableBackgroundView_;
    tableDelegate_->includeBlocked = includeBlocked_;
    tableDelegate_->doneButton = doneButton_;
    tableDelegate_->mode = SelectionMode::knownContacts;
    tableDelegate_->loadData(std::nullopt);
    // Nothing is selected yet. From here on didSelectRow() switches the button on and off with the
    // selection.
    doneButton_->setEnabled(false);
    tableDelegate_->onSelectionChange = [weak] {
        if (auto self = weak.lock()) self->showTopItem();
    };

    segments_ = std::make_shared<ui::SegmentedControl>();
    segments_->setAccessibilityIdentifier("pickerSegments");
    segments_->insertSegment(localized("Contacts"), 0);
    segments_->insertSegment(localized("Unknown"), 1);
    segments_->setSelectedSegmentIndex(0);
    segments_->setFrame({0, 0, 200, 32});
    segments_->addAction(ui::ControlEventValueChanged, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onSegmentControlToggled();
    });
    navigationItem().setTitleView(segments_);
    showTopItem();
}

// Hands the navigation item to the bar again. It is called after the item is set up and after each
// selection change, when the state of Done may differ.
void SelectContactsViewController::showTopItem() { navBar_->show(navigationItem(), std::nullopt, {}); }

// Segment 0 is known contacts and segment 1 unknown; another index keeps the current mode. The
// list for the new mode is loaded unfiltered, and the selection is kept, so Done can return
// contacts from both segments.
void SelectContactsViewController::onSegmentControlToggled() {
    tableDelegate_->includeBlocked = includeBlocked_;
    const int index = segments_->selectedSegmentIndex();
    if (index == 0) tableDelegate_->mode = SelectionMode::knownContacts;
    if (index == 1) tableDelegate_->mode = SelectionMode::unknownContacts;
    tableDelegate_->loadData(std::nullopt);
}

void SelectContactsViewController::onCancelButtonPressed() { finish({}); }

// Passes a copy of the selection, so later taps during the dismissal do not alter the result.
void SelectContactsViewController::onDoneButtonPressed() { finish(tableDelegate_->selected); }

// With a queue the result is delivered only after the picker has been dismissed, so the completion
// can present something of its own. The closure holds `self` to keep the controller alive until
// then. Without a queue the result is delivered at once and nothing is dismissed here.
void SelectContactsViewController::finish(std::set<std::shared_ptr<NMContact>> result) {
    auto queue = presentation_.lock();
    auto self = std::static_pointer_cast<SelectContactsViewController>(shared_from_this());
    if (!queue) {
        deliver(std::move(result));
        return;
    }
    queue->dismissPresentedViewController(self, [self, result = std::move(result)]() mutable { self->deliver(std::move(result)); });
}

// A swipe counts as a cancel and delivers an empty set, so the caller still gets an answer.
void SelectContactsViewController::willDismissWithSwipeDown() { deliver({}); }

// The completion is moved out and the member cleared before the call. A second delivery, say a
// swipe after Done, or a call back into the picker from the completion, then finds nothing to run.
void SelectContactsViewController::deliver(std::set<std::shared_ptr<NMContact>> result) {
    auto closure = std::move(closure_);
    closure_ = nullptr;
    if (closure) closure(std::move(result));
}

std::shared_ptr<SelectSingleContactViewController> SelectSingleContactViewController::selectContactWithTitle(
    Presentation presentation, std::shared_ptr<ContactModel> model, const std::string& title, SingleCompletion completion) {
    // Adapts the set-based completion to a single contact: an empty set, as from Cancel or a
    // swipe, becomes null, otherwise the first element is passed on.
    auto picker = std::make_shared<SelectSingleContactViewController>(
        presentation, std::move(model), true, [completion = std::move(completion)](std::set<std::shared_ptr<NMContact>> chosen) {
            if (completion) completion(chosen.empty() ? nullptr : *chosen.begin());
        });
    // Set before the picker is shown, because viewDidLoad() copies the title into the navigation
    // item.
    picker->setTitle(title);
    if (auto queue = presentation.lock()) queue->showAgnosticModalViewController(picker, 1);
    return picker;
}

std::shared_ptr<SelectSingleContactViewController> SelectSingleContactViewController::selectContactWith(Presentation presentation,
                                                                                                        std::shared_ptr<ContactModel> model,
                                                                                                        SingleCompletion completion) {
    return selectContactWithTitle(std::move(presentation), std::move(model), localized("Select Contact"), std::move(completion));
}

// The base class must run first: it creates the Done button and the segments that are changed
// here. Removing the title view takes the segments off the bar, so the picker stays with known
// contacts and shows its title instead.
void SelectSingleContactViewController::viewDidLoad() {
    SelectContactsViewController::viewDidLoad();
    doneButton()->setEnabled(false);
    navigationItem().setTitle(title());
    navigationItem().setTitleView(nullptr);
    showTopItem();
    std::weak_ptr<SelectSingleContactViewController> weak =
        std::static_pointer_cast<SelectSingleContactViewController>(shared_from_this());
    // A tap puts the contact into the selection and then calls this, which follows the same path
    // as pressing Done. Having a handler set also makes cellForRow() hide the checkboxes.
    tableDelegate()->singleContactSelectionHandler = [weak] {
        if (auto self = weak.lock()) self->onDoneButtonPressed();
    };
}

}  // namespace qv
