/*
 * Builds a searchable table of call prices and moves it between three states: a spinner while the
 * list downloads, the table once it arrives, and a failure view with a button when it doesn't.
 * Each state is a view laid over the table by setBackground. A successful load fills rates_, and
 * every later search rebuilds filteredRates_ from it and reloads the table, whose data source
 * methods read only the filtered copy for rows. Views are built in code, and the cell builder must
 * be registered in the bundle before the table asks for it by name. Callbacks hold the screen
 * weakly, so a late result or tap does nothing once it is gone.
 */
#include "purchases/screens/CallingRatesViewController.h"

#include "foundation/StringTable.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

// Shared by the rows, the column titles and the failure text, so their edges stay aligned.
constexpr double kMargin = 16;

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

// Creates a view under `parent`, ready for constraints: autoresizing translation is off and it is
// already in the hierarchy, which it must be before constraints to its relatives are activated.
// Without an identifier, none is set.
template <typename V>
std::shared_ptr<V> addTo(const std::shared_ptr<ui::View>& parent, const char* identifier = nullptr) {
    auto view = std::make_shared<V>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (identifier) view->setAccessibilityIdentifier(identifier);
    parent->addSubview(view);
    return view;
}

// Three columns: the name on the left, credits and dollars on the right.
void layOutColumns(const std::shared_ptr<ui::View>& content, const std::shared_ptr<ui::Label>& name, const std::shared_ptr<ui::Label>& credits,
                   const std::shared_ptr<ui::Label>& dollars) {
    // The columns are fixed from the right edge and the name gets what is left. In a content view
    // 375 wide, dollars span 279 to 359, credits 191 to 271, and the name starts at 16 and may
    // reach 183. Only the name is pinned to top and bottom, so its text decides the height of a
    // self-sizing row; the two prices are centred on it.
    ui::LayoutConstraint::activate({
        name->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kMargin),
        name->topAnchor().constraintEqualTo(content->topAnchor(), 10),
        name->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -10),
        name->trailingAnchor().constraintLessThanOrEqualTo(credits->leadingAnchor(), -8),
        dollars->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kMargin),
        dollars->widthAnchor().constraintEqualToConstant(80),
        dollars->centerYAnchor().constraintEqualTo(name->centerYAnchor()),
        credits->trailingAnchor().constraintEqualTo(dollars->leadingAnchor(), -8),
        credits->widthAnchor().constraintEqualToConstant(80),
        credits->centerYAnchor().constraintEqualTo(name->centerYAnchor()),
    });
}

}  // namespace

// ---- Rows, header and failure view ---------------------------------------------------------------

void CallingRateTableViewCell::setRateItem(CallRate rate) {
    // `rate` is empty-handed after the move, so the labels read from rateItem_. The labels must
    // already exist; the builder in installCallingRatesNibs creates them.
    rateItem_ = std::move(rate);
    labelCountry->setText(rateItem_.name);
    labelDollars->setText("$" + CallRate::shortestDecimal(rateItem_.usd));
    labelCredits->setText(CallRate::shortestDecimal(rateItem_.credit));
}

// Uses the same layOutColumns as the cells, which is what keeps each title above its column.
std::shared_ptr<CallingRatesHeaderView> CallingRatesHeaderView::make() {
    auto header = std::make_shared<CallingRatesHeaderView>("CallingRatesHeaderView");
    const auto& content = header->contentView();
    content->setBackgroundColor(UIColor::qvrnBackground());
    auto name = addTo<ui::Label>(content);
    auto credits = addTo<ui::Label>(content);
    auto dollars = addTo<ui::Label>(content);
    name->setText(localized("Country"));
    credits->setText(localized("Credits"));
    dollars->setText(localized("USD"));
    // heightForHeader measures this same style, 34; change both together or the titles no longer
    // fit their height.
    for (const auto& label : {name, credits, dollars}) UILabel::styleWith(*label, 34);
    layOutColumns(content, name, credits, dollars);
    return header;
}

// Places the message and the button 12 points either side of the vertical centre, leaving a gap of
// 24 between them. The button gets no action here; the screen attaches it in viewDidLoad.
std::shared_ptr<CallingRatesFailureView> CallingRatesFailureView::make() {
    auto view = std::make_shared<CallingRatesFailureView>();
    view->setAccessibilityIdentifier("rates.failure");
    view->setBackgroundColor(UIColor::qvrnBackground());
    auto message = addTo<ui::Label>(view, "rates.failure.text");
    message->setNumberOfLines(0);
    message->setTextAlignment(ui::TextAlignment::Center);
    message->setText(localized("The calling rates could not be loaded."));
    UILabel::styleWith(*message, 14);
    view->button = addTo<ui::Button>(view, "rates.failure.open");
    view->button->setTitle(localized("Open Calling Rates Page"), ui::ControlStateNormal);
    view->button->setTitleColor(UIColor::qvrnBlue(), ui::ControlStateNormal);
    ui::LayoutConstraint::activate({
        message->leadingAnchor().constraintEqualTo(view->leadingAnchor(), kMargin),
        message->trailingAnchor().constraintEqualTo(view->trailingAnchor(), -kMargin),
        message->bottomAnchor().constraintEqualTo(view->centerYAnchor(), -12),
        view->button->centerXAnchor().constraintEqualTo(view->centerXAnchor()),
        view->button->topAnchor().constraintEqualTo(view->centerYAnchor(), 12),
        view->button->widthAnchor().constraintEqualToConstant(260),
        view->button->heightAnchor().constraintEqualToConstant(44),
    });
    // Called by hand to draw the border the first time, without waiting for an appearance change.
    // It has to come after the button is created, since the override uses the button unchecked.
    view->traitCollectionDidChange(ui::TraitCollection{});
    return view;
}

void CallingRatesFailureView::traitCollectionDidChange(const ui::TraitCollection& previous) {
    View::traitCollectionDidChange(previous);
    button->layer().borderWidth = 1;
    // Read again on each call, so the layer takes the grey that fits the current appearance.
    button->layer().borderColor = UIColor::qvrnGray();
    button->layer().cornerRadius = 6;
}

void installCallingRatesNibs(ui::Bundle& bundle) {
    // A second screen finds the builder in place and leaves it alone.
    if (bundle.nibNamed("CallingRateTableViewCell")) return;
    bundle.registerNib("CallingRateTableViewCell", [] {
        auto cell = std::make_shared<CallingRateTableViewCell>(ui::CellStyle::Default, "CallingRateTableViewCell");
        const auto& content = cell->contentView();
        content->setClipsToBounds(true);
        content->layer().cornerRadius = 6;
        cell->labelCountry = addTo<ui::Label>(content);
        // Zero means no line limit: a long country name wraps and makes its row taller.
        cell->labelCountry->setNumberOfLines(0);
        cell->labelCredits = addTo<ui::Label>(content);
        cell->labelDollars = addTo<ui::Label>(content);
        for (const auto& label : {cell->labelCountry, cell->labelCredits, cell->labelDollars}) UILabel::styleWith(*label, 14);
        layOutColumns(content, cell->labelCountry, cell->labelCredits, cell->labelDollars);
        cell->awakeFromNib();
        return std::static_pointer_cast<ui::View>(cell);
    });
}

// ---- The screen -----------------------------------------------------------------------------------

CallingRatesViewController::CallingRatesViewController(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {}

// Dropping the handle cancels a download still running.
CallingRatesViewController::~CallingRatesViewController() = default;

// Created on first request. Code that only wants to know whether the view exists, such as
// numberOfRows and setBackground, tests notFoundView_ directly so as not to create it.
const std::shared_ptr<NotFoundView>& CallingRatesViewController::notFoundView() {
    if (!notFoundView_) {
        notFoundView_ = NotFoundView::make(UIColor::qvrnGray(), localized("Not found"));
        notFoundView_->setAccessibilityIdentifier("rates.notFound");
    }
    return notFoundView_;
}

const std::shared_ptr<ui::ActivityIndicator>& CallingRatesViewController::activityIndicator() {
    if (!activityIndicator_) {
        activityIndicator_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicator::Style::Medium);
        activityIndicator_->setAccessibilityIdentifier("rates.spinner");
        activityIndicator_->startAnimating();
    }
    return activityIndicator_;
}

void CallingRatesViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle(localized("Calling Rates"));
    // Must precede registerNibsForCellIds below, which refers to this nib by name.
    installCallingRatesNibs(ui::Bundle::main());
    const auto root = view();
    root->setBackgroundColor(UIColor::qvrnBackground());
    searchBar_ = ui::SearchBar::create();
    searchBar_->setAccessibilityIdentifier("rates.search");
    searchBar_->setTranslatesAutoresizingMaskIntoConstraints(false);
    searchBar_->setPlaceholder(localized("Search country"));
    searchBar_->setUserInteractionEnabled(false);  // until the list is there
    root->addSubview(searchBar_);
    tableView_ = addTo<ui::TableView>(root, "rates.table");
    ui::LayoutConstraint::activate({
        searchBar_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        searchBar_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        searchBar_->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor()),
        searchBar_->heightAnchor().constraintEqualToConstant(56),
        tableView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        tableView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        tableView_->topAnchor().constraintEqualTo(searchBar_->bottomAnchor()),
        tableView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
    });
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    tableView_->setEstimatedRowHeight(44);
    UITableView::registerNibsForCellIds(*tableView_, {{"CallingRateTableViewCell", kCellIdentifier}});
    headerView_ = CallingRatesHeaderView::make();
    failureView_ = CallingRatesFailureView::make();
    // Needs the screen to be owned by a shared_ptr already, so this can't run from the
    // constructor.
    auto self = std::static_pointer_cast<CallingRatesViewController>(shared_from_this());
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    // The screen owns the views that keep these callbacks; a strong pointer in them would form a
    // cycle, and the screen would never be released.
    std::weak_ptr<CallingRatesViewController> weak = self;
    failureView_->button->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
        if (auto screen = weak.lock()) screen->onOpenWebView(&sender);
    });
    tableView_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto screen = weak.lock()) screen->onTableViewTap();
    }));
    searchBar_->setOnTextChange([weak] {
        if (auto screen = weak.lock()) screen->searchBarTextDidChange(screen->searchBar_->text());
    });
    // Comes after the table is in place, because setBackground ties the spinner to the table's
    // edges.
    setBackground(activityIndicator());

    // With no loader there is nothing to wait for: the failure view replaces the spinner at once
    // and the search bar stays disabled.
    if (!links_.loadRates) {
        setBackground(failureView_);
        return;
    }
    // The handle is kept for as long as the download should live; isLoading() also reads it.
    loadTask_ = links_.loadRates([weak](CallingRatesLoader::Result result) {
        if (auto screen = weak.lock()) screen->loaded(std::move(result));
    });
}

void CallingRatesViewController::setBackground(const std::shared_ptr<ui::View>& background) {
    // The views leave the screen but their members keep them, so one can be put back later. Those
    // not created yet are null and skipped.
    for (const auto& old : std::vector<std::shared_ptr<ui::View>>{activityIndicator_, notFoundView_, failureView_}) {
        if (old && old != background) old->removeFromSuperview();
    }
    // A null background just clears the others. One that is already installed keeps its
    // constraints, which would otherwise be added a second time.
    if (!background || background->superview()) return;
    const auto root = view();
    background->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Added after the table, so it lies above it and covers it.
    root->addSubview(background);
    ui::LayoutConstraint::activate({
        background->leadingAnchor().constraintEqualTo(tableView_->leadingAnchor()),
        background->trailingAnchor().constraintEqualTo(tableView_->trailingAnchor()),
        background->topAnchor().constraintEqualTo(tableView_->topAnchor()),
        background->bottomAnchor().constraintEqualTo(tableView_->bottomAnchor()),
    });
}

void CallingRatesViewController::loaded(CallingRatesLoader::Result result) {
    // Cleared for success and failure alike, so isLoading() turns false either way.
    loadTask_.reset();
    auto* list = std::get_if<std::vector<CallRate>>(&result);
    if (!list) {
        setBackground(failureView_);
        return;
    }
    // Takes the spinner away and installs the "not found" view before filter() runs, because the
    // reload there lets numberOfRows decide whether it shows.
    setBackground(notFoundView());
    notFoundView_->setHidden(true);
    // It lies over the table even when visible, so it must let drags and taps through to it.
    notFoundView_->setUserInteractionEnabled(false);
    searchBar_->setUserInteractionEnabled(true);
    rates_ = std::move(*list);
    searchTerm_.reset();
    filter();
}

void CallingRatesViewController::searchBarTextDidChange(const std::string& text) {
    searchTerm_ = text;
    filter();
}

// Starts from the full list each time, so shortening the search text brings rows back. The reload
// has to follow the assignment, as the data source reads filteredRates_.
void CallingRatesViewController::filter() {
    filteredRates_ = CallRate::filter(rates_, searchTerm_);
    tableView_->reloadData();
}

// Ends editing in the search field, for a tap and, through scrollViewWillBeginDragging, for a
// drag. Before viewDidLoad there is no search bar, hence the null test.
void CallingRatesViewController::onTableViewTap() {
    if (searchBar_ && searchBar_->searchTextField()->isFirstResponder()) searchBar_->searchTextField()->resignFirstResponder();
}

// Dismisses the screen first and asks for the web page kShowRateListDelay (300 ms) later. The
// delay counts from the request to dismiss, not from its completion.
void CallingRatesViewController::onOpenWebView(ui::View*) {
    auto queue = links_.presentation.lock();
    // Inside a navigation controller, that controller is what gets dismissed, not just this
    // screen.
    auto container = navigationController() ? std::static_pointer_cast<ui::ViewController>(navigationController()) : shared_from_this();
    std::weak_ptr<CallingRatesViewController> weak = std::static_pointer_cast<CallingRatesViewController>(shared_from_this());
    auto& clock = runtime_.clock;
    // Copied so the delayed call holds the function itself and still works if the screen has been
    // released by then.
    auto showRateList = links_.showRateList;
    auto later = [&clock, showRateList] {
        clock.runAfter(kShowRateListDelay, [showRateList] {
            if (showRateList) showRateList();
        });
    };
    // Dismissal goes through the presentation manager while it is alive, and directly on the
    // container otherwise.
    if (queue) {
        queue->dismissPresentedViewController(container, nullptr);
    } else {
        container->dismiss(true);
    }
    later();
}

std::size_t CallingRatesViewController::numberOfRows(ui::TableView&, std::size_t) {
    // The row count also drives the "not found" view, so it follows every reload. With 200 rates
    // and a search matching none, both conditions hold and it is shown; with an empty downloaded
    // list it stays hidden, since no search has failed.
    if (notFoundView_) notFoundView_->setHidden(!(!rates_.empty() && filteredRates_.empty()));
    return filteredRates_.size();
}

std::shared_ptr<ui::TableViewCell> CallingRatesViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<CallingRateTableViewCell>(table.dequeueReusableCell(kCellIdentifier, indexPath));
    // A plain cell stands in when the dequeued one has another type or the row is past the end of
    // the filtered list.
    if (!cell || indexPath.row >= filteredRates_.size()) return std::make_shared<ui::TableViewCell>();
    cell->setRateItem(filteredRates_[indexPath.row]);
    // Set on every call because a reused cell keeps the colour of its former row. Rows 0, 2, 4 are
    // light grey, rows 1, 3, 5 take the screen's background.
    cell->contentView()->setBackgroundColor(indexPath.row % 2 == 0 ? UIColor::qvrnLightGray() : UIColor::qvrnBackground());
    return cell;
}

std::optional<double> CallingRatesViewController::heightForHeader(ui::TableView&, std::size_t) {
    // The two tens match the top and bottom insets in layOutColumns.
    return 10 + UILabel::heightForStyle(34) + 10;
}

std::shared_ptr<ui::View> CallingRatesViewController::viewForHeader(ui::TableView&, std::size_t) {
    // With no rows to head, the titles give way to a blank view, both before the list arrives and
    // when a search finds nothing. The height stays the same.
    if (!filteredRates_.empty()) return headerView_;
    auto empty = std::make_shared<ui::View>();
    empty->setBackgroundColor(UIColor::qvrnBackground());
    return empty;
}

}  // namespace qv
