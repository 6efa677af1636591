/*
 * Shows the voicemail screen: a table driven by VoicemailsTableDelegate, with a loading, empty or
 * error view lying behind it. viewDidLoad builds the table, adds the observers and queues
 * reloadVoicemails, which empties the list, shows the loading view and requests the voicemails
 * once the login is there. The answer arrives as a notification, which handleVoicemailList filters
 * and hands to the delegate. endpointStringFilter narrows the screen to one caller and
 * activeVoicemailId names a voicemail to expand after the next list, so both have to be set before
 * a reload.
 */
#include "history/screens/VoicemailsViewController.h"

#include "foundation/StringTable.h"
#include "foundation/views/TitleView.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "history/VoicemailStanzaHandler.h"
#include "history/screens/VoicemailExpandedTableCell.h"
#include "history/screens/VoicemailTableCell.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"

namespace qv {

namespace ui = platform::ui;

namespace {
// The display text of an English wording, from the app's string table.
std::string localized(std::string_view text) { return StringTable::main().localizedString(text); }
}  // namespace

namespace {

// These wordings are also the keys for the string table, so changing one, even its line break or
// spaces, changes what localized looks up.
constexpr const char* kLoadingText = "Loading voicemails,\n please wait...";
constexpr const char* kDownloadErrorText = "An error occurred while downloading voicemails. Please try again in a few minutes.";

// The wrap view holds its top view above a label 8 points below it, centred 32 points above
// the middle and 32 points in from both sides.
void layOut(ui::View& root, ui::View& wrap, ui::View& top, ui::Label& label, ui::ColorRef color, const std::string& text) {
    label.setText(text);
    // Zero lines means no limit, so a long error text wraps within the width the constraints
    // leave.
    label.setNumberOfLines(0);
    label.setTextAlignment(ui::TextAlignment::Center);
    UILabel::styleWith(label, QVRNFontStyle(30));
    label.setTextColor(color);
    top.setTintColor(color);
    // Needed for the constraints below: otherwise the views' autoresizing masks would add
    // constraints of their own that conflict with them.
    for (ui::View* view : {&wrap, &top, static_cast<ui::View*>(&label)}) view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // shared_from_this needs views already owned by a shared_ptr, which is why the make functions
    // create them with make_shared before calling this. The views must also share an ancestor
    // before constraints between them are activated.
    root.addSubview(wrap.shared_from_this());
    wrap.addSubview(top.shared_from_this());
    wrap.addSubview(label.shared_from_this());
    // The wrap view has no height of its own; the chain from its top through the top view, the gap
    // and the label to its bottom gives it one. A 20 point indicator over a 30 point label makes
    // it 20 + 8 + 30 = 58 points high. On a root 375 points wide, it is 375 - 64 = 311 wide.
    ui::LayoutConstraint::activate({
        top.topAnchor().constraintEqualTo(wrap.topAnchor()),
        top.centerXAnchor().constraintEqualTo(wrap.centerXAnchor()),
        label.topAnchor().constraintEqualTo(top.bottomAnchor(), 8),
        label.leadingAnchor().constraintEqualTo(wrap.leadingAnchor()),
        label.trailingAnchor().constraintEqualTo(wrap.trailingAnchor()),
        label.bottomAnchor().constraintEqualTo(wrap.bottomAnchor()),
        wrap.centerXAnchor().constraintEqualTo(root.centerXAnchor()),
        wrap.centerYAnchor().constraintEqualTo(root.centerYAnchor(), -32),
        wrap.leadingAnchor().constraintEqualTo(root.leadingAnchor(), 32),
        wrap.trailingAnchor().constraintEqualTo(root.trailingAnchor(), -32),
    });
}

}  // namespace

// The color goes to both the text and the icon's tint. The result has no frame or parent yet;
// setBackgroundView places it behind the table.
std::shared_ptr<NoResultsView> NoResultsView::make(ui::ColorRef color, const std::string& text, ui::PictureRef image) {
    auto view = std::make_shared<NoResultsView>();
    view->label = std::make_shared<ui::Label>();
    view->icon = std::make_shared<ui::ImageView>(std::move(image));
    view->wrapView = std::make_shared<ui::View>();
    view->setAccessibilityIdentifier("voicemails.placeholder");
    view->label->setAccessibilityIdentifier("voicemails.placeholder.text");
    layOut(*view, *view->wrapView, *view->icon, *view->label, color, text);
    return view;
}

// Laid out like NoResultsView, with a spinner in place of the icon. The text carries the same
// accessibility identifier in both views, so the current message is found under one name.
std::shared_ptr<LoadingResultsView> LoadingResultsView::make(ui::ColorRef color, const std::string& text) {
    auto view = std::make_shared<LoadingResultsView>();
    view->label = std::make_shared<ui::Label>();
    view->activityIndicator = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicator::Style::Medium);
    view->wrapView = std::make_shared<ui::View>();
    view->setAccessibilityIdentifier("voicemails.loading");
    view->label->setAccessibilityIdentifier("voicemails.placeholder.text");
    view->activityIndicator->setColor(color);
    view->activityIndicator->startAnimating();
    layOut(*view, *view->wrapView, *view->activityIndicator, *view->label, color, text);
    // layOut sets only the position of the top view, so the spinner's size is fixed here.
    ui::LayoutConstraint::activate({view->activityIndicator->widthAnchor().constraintEqualToConstant(20),
                                    view->activityIndicator->heightAnchor().constraintEqualToConstant(20)});
    return view;
}

VoicemailsViewController::VoicemailsViewController(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {
    // The table delegate's constructor calls this too, so it has to bear repeated calls.
    installVoicemailAssets();
    // Made here and not in viewDidLoad, so the delegate exists before the view does. It gets its
    // own copy of the table links, and later changes to links_ would not reach it.
    tableDelegate_ = std::make_shared<VoicemailsTableDelegate>(runtime_, links_.table);
}

VoicemailsViewController::~VoicemailsViewController() = default;

// Casts the base class's shared pointer down to this class. It works only once a shared_ptr owns
// the screen, so it must not be called from the constructor.
std::weak_ptr<VoicemailsViewController> VoicemailsViewController::weakSelf() {
    return std::static_pointer_cast<VoicemailsViewController>(shared_from_this());
}

void VoicemailsViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    auto content = contentView();
    tableView_ = std::make_shared<ui::TableView>();
    tableView_->setAccessibilityIdentifier("voicemails");
    // The placeholder behind the rows shows through.
    tableView_->setBackgroundColor(ui::Color::clear());
    tableView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (content) {
        content->addSubview(tableView_);
        ui::LayoutConstraint::activate({
            tableView_->topAnchor().constraintEqualTo(content->safeAreaAnchor(ui::LayoutAttribute::Top)),
            tableView_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
            tableView_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
            tableView_->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
        });
    }
    // The cell makers run later, whenever the table needs a fresh cell, so they hold a copy of the
    // row links instead of the screen. The runtime is held by reference and has to outlive the
    // table.
    const auto rowLinks = links_.table.rows;
    auto& runtime = runtime_;
    tableView_->registerCell(VoicemailTableCell::kReuseIdentifier, [rowLinks] { return VoicemailTableCell::make(rowLinks); });
    tableView_->registerCell(VoicemailExpandedTableCell::kReuseIdentifier,
                             [rowLinks, &runtime] { return VoicemailExpandedTableCell::make(runtime, rowLinks); });
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    tableView_->setEstimatedRowHeight(64);
    // No separator lines below the last row.
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    // The table gets only weak references, so tableDelegate_ is what keeps the delegate alive.
    tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(tableDelegate_));
    tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(tableDelegate_));

    // The observers hold the screen weakly, since strong references kept in its own observer_ list
    // could keep it alive for good.
    auto weak = weakSelf();
    auto& center = runtime_.notificationCenter;
    observer_.push_back(center.addObserver(VoicemailStanzaHandler::kVMListNotification, nullptr, [weak](const platform::Notification& note) {
        if (auto self = weak.lock()) self->handleVoicemailList(note);
    }));
    // The voicemails themselves are unchanged by a contacts update; reloading makes the table ask
    // for its cells again, and the expanded row stays expanded.
    observer_.push_back(center.addObserver(kContactsUpdatedNotification, nullptr, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->tableView_->reloadData();
    }));
    // This notification does not change the list directly. It only requests the whole list again,
    // which then comes in through the first observer.
    observer_.push_back(center.addObserver(VoicemailStanzaHandler::kVoicemailNotification, nullptr, [weak](const platform::Notification&) {
        auto self = weak.lock();
        if (!self || !self->links_.table.rows.voicemailHandler) return;
        if (auto handler = self->links_.table.rows.voicemailHandler()) handler->sendGetList();
    }));
    updateTitle();
    // Put off to a later turn of the main queue, because reloadVoicemails returns at once while
    // the view has no window, as is the case during viewDidLoad.
    runtime_.mainQueue.async([weak] {
        if (auto self = weak.lock()) self->reloadVoicemails();
    });
}

void VoicemailsViewController::viewWillAppear(bool animated) {
    DetailViewController::viewWillAppear(animated);
    // The button is made once and used again at later appearances. Its action flips editing_, so
    // one button both starts and ends the edit mode.
    if (!editButton_) {
        auto weak = weakSelf();
        editButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Edit, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) self->setEditing(!self->editing_, true);
        });
        editButton_->setAccessibilityIdentifier("voicemails.edit");
    }
    navigationItem().setRightBarButtonItem(editButton_);
    // The delegate enables the button when there are rows and disables it when there are none, at
    // the next row count.
    tableDelegate_->editButton = editButton_;
}

void VoicemailsViewController::viewWillDisappear(bool animated) {
    DetailViewController::viewWillDisappear(animated);
    // Toggling the expanded row closes it and stops its playback, so no voicemail plays on behind
    // another screen. The path is passed by value, so toggleExpansion may reset the optional it
    // came from.
    if (tableDelegate_->expandedCellPath) tableDelegate_->toggleExpansion(*tableDelegate_->expandedCellPath);
}

namespace {

// What the caller's title reads of its contact.
class CallerContactTitle : public TitleContact {
public:
    // The contact must not be null, as the methods below use it unchecked; CallerTitle makes this
    // object only for a contact that exists.
    explicit CallerContactTitle(std::shared_ptr<ZRContactProtocol> contact) : contact_(std::move(contact)) {}
    Kind kind() const override { return Kind::person; }
    std::string name() const override { return contact_->name(); }
    std::int64_t type() const override { return static_cast<std::int64_t>(contact_->type()); }
    ui::PictureRef smallRoundedPhoto() const override { return contact_->smallRoundedPhoto(); }

private:
    std::shared_ptr<ZRContactProtocol> contact_;
};

// What the caller's title reads of the caller's endpoint.
class CallerTitle : public TitleEndpoint {
public:
    // Keeps a bare reference, so the endpoint has to outlive this object. updateTitle makes it as
    // a temporary while its own shared pointer holds the endpoint.
    explicit CallerTitle(const ZREndpointProtocol& endpoint) : endpoint_(endpoint) {}
    std::shared_ptr<TitleContact> contact() const override {
        auto contact = endpoint_.contact();
        return contact ? std::make_shared<CallerContactTitle>(std::move(contact)) : nullptr;
    }
    std::string displayString() const override { return endpoint_.displayString(); }
    bool isVormelian() const override { return endpoint_.isVormelian(); }

private:
    const ZREndpointProtocol& endpoint_;
};

}  // namespace

// Chooses among three titles: the title view of the filter's endpoint, else the number as text,
// else the general wording when there is no filter. The text cases clear the title view first,
// since one left from an earlier filter would stand in place of the text.
void VoicemailsViewController::updateTitle() {
    if (endpointStringFilter) {
        const auto& find = links_.table.rows.findOrCreateEndpoint;
        auto endpoint = find ? find(*endpointStringFilter) : nullptr;
        auto title = endpoint ? TitleView::viewForEndpoint(CallerTitle(*endpoint), links_.navigation) : nullptr;
        if (title) {
            // The size a title view starts with in a navigation bar; the bar places it.
            title->setFrame({0, 0, 200, 44});
            title->setAccessibilityIdentifier("voicemails.title");
            navigationItem().setTitleView(title);
            return;
        }
        // No contact to show: the number stands as the title.
        navigationItem().setTitleView(nullptr);
        // Without a formatter the raw filter string is shown.
        setTitle(links_.formatNumber ? links_.formatNumber(*endpointStringFilter) : *endpointStringFilter);
    } else {
        navigationItem().setTitleView(nullptr);
        setTitle(localized("Voicemails"));
    }
}

// Uses the screen already shown if there is one, else makes and shows a new one. Both values are
// overwritten in either case, so passing nullopt as the filter brings a screen that was narrowed
// to one caller back to the full list. Gives null if no screen could be made.
std::shared_ptr<VoicemailsViewController> VoicemailsViewController::showVoicemails(
    const std::shared_ptr<VoicemailsViewController>& shown, const std::function<std::shared_ptr<VoicemailsViewController>()>& make,
    const std::function<void(const std::shared_ptr<VoicemailsViewController>&)>& show, std::optional<std::string> endpointStringFilter,
    std::optional<std::string> activeVoicemailId) {
    if (shown) {
        shown->endpointStringFilter = std::move(endpointStringFilter);
        shown->activeVoicemailId = std::move(activeVoicemailId);
        // Has to follow the two assignments, since the reload reads the filter for the title and
        // the loading text.
        shown->reloadVoicemails();
        return shown;
    }
    auto screen = make ? make() : nullptr;
    if (!screen) return nullptr;
    // Set before show, because viewDidLoad already reads the filter for the title. No reload is
    // needed here, as viewDidLoad queues one.
    screen->endpointStringFilter = std::move(endpointStringFilter);
    screen->activeVoicemailId = std::move(activeVoicemailId);
    if (show) show(screen);
    return screen;
}

// Starts over from an empty list. Off screen it does nothing, so a filter set meanwhile takes
// effect only at a later reload or list.
void VoicemailsViewController::reloadVoicemails() {
    if (!isViewLoaded() || !view()->window()) return;
    updateTitle();
    tableDelegate_->voicemails.clear();
    // The path goes together with the rows, or it would point at a row that no longer exists.
    tableDelegate_->expandedCellPath.reset();
    tableView_->reloadData();
    // Narrowed to one caller, the loading view shows that number in place of the general text.
    showLoading(endpointStringFilter ? (links_.formatNumber ? links_.formatNumber(*endpointStringFilter) : *endpointStringFilter)
                                     : localized(kLoadingText));
    if (!links_.waitTillLogged) return;
    auto weak = weakSelf();
    // The wait may end after the screen has gone, so the callback holds it weakly. After a login
    // it only sends the request, and the loading view stays until handleVoicemailList removes it;
    // the two failures replace it with a message.
    links_.waitTillLogged(kLoginTimeout, kLoginCheckInterval, [weak](LoginWait result) {
        auto self = weak.lock();
        if (!self) return;
        switch (result) {
        case LoginWait::logged:
            if (auto handler = self->links_.table.rows.voicemailHandler ? self->links_.table.rows.voicemailHandler() : nullptr)
                handler->sendGetList();
            break;
        case LoginWait::timedOut:
            self->showNoResults(localized(kDownloadErrorText), ui::Picture::named("ic_exclamation_40x40"));
            break;
        case LoginWait::noNetwork:
            self->showNoResults(localized("No Internet Connection"), ui::Picture::named("ic_nowifi"));
            break;
        }
    });
}

// Compares the strings exactly and keeps the order, so the filter must be written just as
// fromPhoneString is; a number formatted for display would not match.
std::vector<Voicemail> VoicemailsViewController::filterVoicemails(const std::vector<Voicemail>& voicemails, const std::string& from) {
    std::vector<Voicemail> kept;
    for (const auto& voicemail : voicemails)
        if (voicemail.fromPhoneString == from) kept.push_back(voicemail);
    return kept;
}

void VoicemailsViewController::handleVoicemailList(const platform::Notification& note) {
    const auto list = note.objectAs<VoicemailStanzaHandler::List>();
    // A notification without a list is treated as an empty list.
    std::vector<Voicemail> voicemails = list ? *list : std::vector<Voicemail>{};
    std::string emptyText = localized("No voicemails");
    if (endpointStringFilter) {
        voicemails = filterVoicemails(voicemails, *endpointStringFilter);
        std::string number = links_.formatNumber ? links_.formatNumber(*endpointStringFilter) : *endpointStringFilter;
        // The formatted number fills the %@: for 555 0100 the English text becomes "No voicemails
        // for 555 0100".
        emptyText = fillStringFormat(localized("No voicemails for %@"), {number});
    }
    // The table is created in viewDidLoad, so nothing below may run before that.
    if (!isViewLoaded()) return;
    // Takes away the loading or error view. The empty view is put in before the reload, so
    // numberOfRows already finds the right placeholder when it decides whether to hide it.
    setBackgroundView(nullptr);
    if (voicemails.empty()) showNoResults(emptyText, ui::Picture::named("ic_voicemailmodal"));
    tableDelegate_->voicemails = std::move(voicemails);
    tableDelegate_->expandedCellPath.reset();
    tableView_->reloadData();
    if (activeVoicemailId) {
        // The exchange takes the ID and clears it in one step, so a later list, such as one after
        // a new voicemail, does not expand the row again.
        const std::string id = std::exchange(activeVoicemailId, std::nullopt).value();
        auto weak = weakSelf();
        // Keeps the ID and not the row, because another list may arrive within the 0.3 seconds;
        // expandVoicemail then looks for it in the current one.
        runtime_.clock.runAfter(platform::seconds(0.3), [weak, id] {
            if (auto self = weak.lock()) self->expandVoicemail(id);
        });
    }
}

// An ID that is not in the list, for instance because the filter dropped it, is ignored.
void VoicemailsViewController::expandVoicemail(const std::string& messageID) {
    const auto& list = tableDelegate_->voicemails;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].messageID != messageID) continue;
        tableDelegate_->toggleExpansion({0, i});
        return;
    }
}

// Replaces the view behind the table; null only removes the old one. The screen owns the view
// while the delegate gets a weak reference, which is renewed here so that numberOfRows does not go
// on hiding or showing the old view.
void VoicemailsViewController::setBackgroundView(std::shared_ptr<ui::View> view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    tableDelegate_->backgroundView = backgroundView_;
    // Without a parent for the table there is nowhere to insert the view, nor a common ancestor
    // for the constraints.
    if (!backgroundView_ || !tableView_->superview()) return;
    // Behind the table's rows, the table's size.
    auto container = tableView_->superview();
    backgroundView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->insertSubviewBelow(backgroundView_, *tableView_);
    ui::LayoutConstraint::activate({
        backgroundView_->topAnchor().constraintEqualTo(tableView_->topAnchor()),
        backgroundView_->leadingAnchor().constraintEqualTo(tableView_->leadingAnchor()),
        backgroundView_->trailingAnchor().constraintEqualTo(tableView_->trailingAnchor()),
        backgroundView_->bottomAnchor().constraintEqualTo(tableView_->bottomAnchor()),
    });
}

void VoicemailsViewController::showNoResults(const std::string& text, ui::PictureRef image) {
    setBackgroundView(NoResultsView::make(UIColor::qvrnGray(), text, std::move(image)));
}

void VoicemailsViewController::showLoading(const std::string& text) {
    setBackgroundView(LoadingResultsView::make(UIColor::qvrnGray(), text));
}

void VoicemailsViewController::setEditing(bool editing, bool animated) {
    // If the table is already editing, it is switched off first without animation, so that the
    // call below is a real change from off to on.
    if (editing && tableView_->isEditing()) tableView_->setEditing(false, false);
    editing_ = editing;
    tableView_->setEditing(editing, animated);
}

}  // namespace qv
