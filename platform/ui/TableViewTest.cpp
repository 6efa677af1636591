#include "platform/ui/TableView.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;
using Paths = std::vector<IndexPath>;

// Rows titled "section.row" (or by a name per row), counting the cells it had to make.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    explicit Rows(std::vector<std::size_t> counts) : counts(std::move(counts)) {}

    std::size_t numberOfSections(TableView&) override { return counts.size(); }
    std::size_t numberOfRows(TableView&, std::size_t section) override { return counts[section]; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        auto cell = table.dequeueReusableCell("row", path);
        cell->textLabel()->setText(path.describe());
        ++cellsAsked;
        return cell;
    }
    std::optional<std::string> titleForHeader(TableView&, std::size_t section) override {
        return headers ? std::optional("Section " + std::to_string(section)) : std::nullopt;
    }
    bool canEditRow(TableView&, IndexPath) override { return editable; }
    void commitEditingStyle(TableView&, EditingStyle style, IndexPath path) override {
        committed.push_back(path);
        lastStyle = style;
    }
    EditingStyle editingStyleForRow(TableView&, IndexPath path) override {
        return insertRow && path.row == *insertRow ? EditingStyle::Insert : EditingStyle::Delete;
    }
    std::vector<std::string> sectionIndexTitles(TableView&) override { return {"A", "B"}; }
    std::optional<double> heightForRow(TableView&, IndexPath path) override {
        if (tallRow && path == *tallRow) return 100;
        return std::nullopt;
    }
    std::optional<IndexPath> willSelectRow(TableView&, IndexPath path) override {
        if (path.row == 3) return std::nullopt;  // row 3 cannot be chosen
        return path;
    }
    void didSelectRow(TableView&, IndexPath path) override { selected.push_back(path); }
    void accessoryButtonTapped(TableView&, IndexPath path) override { accessoryTaps.push_back(path); }
    void willDisplayHeaderView(TableView&, View& view, std::size_t section) override {
        displayedHeaders.push_back(section);
        if (auto header = dynamic_cast<TableViewHeaderFooterView*>(&view)) header->textLabel()->setTextColor(Color::systemRed());
    }
    std::optional<SwipeActionsConfiguration> trailingSwipeActions(TableView&, IndexPath path) override {
        if (path.row != 0) return std::nullopt;
        auto archive = std::make_shared<ContextualAction>(ContextualAction::Style::Normal, "Archive",
                                                          [this](ContextualAction&, View&, std::function<void(bool)> done) {
                                                              ++archived;
                                                              done(false);
                                                          });
        // Two actions a person tells apart only by their pictures.
        auto pictured = [this](const std::string& picture) {
            auto action = std::make_shared<ContextualAction>(ContextualAction::Style::Normal, std::nullopt,
                                                             [this, picture](ContextualAction&, View&, std::function<void(bool)> done) {
                                                                 untitledTapped.push_back(picture);
                                                                 done(true);
                                                             });
            Picture::Description drawn;
            drawn.name = picture;
            drawn.size = {30, 30};
            action->image = std::make_shared<Picture>(drawn);
            return action;
        };
        return SwipeActionsConfiguration{{archive, pictured("ic_pin"), pictured("ic_flag")}, false};
    }
    std::optional<ContextMenuConfiguration> contextMenuConfiguration(TableView&, IndexPath path, Point) override {
        ContextMenuConfiguration config;
        config.actionProvider = [this, path](const std::vector<MenuElement>&) {
            Menu menu;
            menu.children.push_back({MenuAction{"Call", nullptr, "", false, false, [this, path] { called.push_back(path); }}, nullptr});
            menu.children.push_back({MenuAction{"Delete", nullptr, "", true, false, {}}, nullptr});
            return std::optional(menu);
        };
        return config;
    }

    std::vector<std::size_t> counts;
    bool headers = false;
    bool editable = false;
    std::optional<std::size_t> insertRow;  // the row whose editing control inserts
    std::optional<IndexPath> tallRow;
    int cellsAsked = 0;
    int archived = 0;
    std::vector<std::string> untitledTapped;
    Paths committed;
    EditingStyle lastStyle = EditingStyle::None;
    Paths selected;
    Paths accessoryTaps;
    Paths called;
    std::vector<std::size_t> displayedHeaders;
};

struct ListFixture {
    explicit ListFixture(std::vector<std::size_t> counts, Rect frame = {0, 0, 320, 200})
        : rows(std::make_shared<Rows>(std::move(counts))) {
        auto screen = std::make_shared<ViewController>();
        window = host.show(screen);
        table->setFrame(frame);
        // Rows from the table's top edge, whatever the status bar covers.
        table->setContentInsetAdjustmentBehavior(ScrollView::ContentInsetAdjustmentBehavior::Never);
        table->registerCell("row", [] { return std::make_shared<TableViewCell>(); });
        table->setDataSource(rows);
        table->setDelegate(rows);
        screen->view()->addSubview(table);
    }
    Paths visible() { return table->indexPathsForVisibleRows(); }

    UITestHost host;
    std::shared_ptr<Window> window;
    std::shared_ptr<Rows> rows;
    std::shared_ptr<TableView> table = std::make_shared<TableView>();
};

TEST(TableView, ShowsCellsOnlyForRowsWithinItsBounds) {
    ListFixture f({10});
    struct Case {
        double offset;
        Paths visible;
    };
    const Case cases[] = {
        {0, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},  // row 4 starts at 176, inside 200
        {100, {{0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}}},
        {240, {{0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}}},  // the last row ends at 440
        {440, {}},
    };
    for (const Case& c : cases) {
        f.table->setContentOffset({0, c.offset});
        EXPECT_EQ(f.visible(), c.visible) << c.offset;
        const auto cells = f.table->visibleCells();
        EXPECT_EQ(cells.size(), c.visible.size()) << c.offset;
        for (const IndexPath& p : c.visible) {
            auto cell = f.table->cellForRow(p);
            ASSERT_TRUE(cell) << p.describe();
            EXPECT_EQ(cell->textLabel()->text(), p.describe());
            EXPECT_EQ(cell->frame(), (Rect{0, 44.0 * p.row, 320, 44}));
        }
    }
    // Scrolled through the whole list, the table made no more cells than fit at once, plus one.
    EXPECT_LE(f.rows->cellsAsked, 16);
    EXPECT_EQ(f.table->contentSize(), (Size{320, 440}));
}

TEST(TableView, PlacesHeadersAndRowsOfDifferentHeights) {
    ListFixture f({2, 1});
    f.rows->headers = true;
    f.rows->tallRow = IndexPath{0, 1};
    f.table->reloadData();
    EXPECT_EQ(f.table->rectForHeader(0), (Rect{0, 0, 320, 28}));
    EXPECT_EQ(f.table->rectForRow({0, 0}), (Rect{0, 28, 320, 44}));
    EXPECT_EQ(f.table->rectForRow({0, 1}), (Rect{0, 72, 320, 100}));
    EXPECT_EQ(f.table->rectForHeader(1), (Rect{0, 172, 320, 28}));
    EXPECT_EQ(f.table->rectForRow({1, 0}), (Rect{0, 200, 320, 44}));
    EXPECT_EQ(f.table->rectForRow({2, 0}), Rect{});  // no such row
    auto header = std::dynamic_pointer_cast<TableViewHeaderFooterView>(f.table->headerView(0));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->textLabel()->text(), "Section 0");
    f.table->layoutIfNeeded();
    EXPECT_EQ(header->contentView()->frame(), (Rect{0, 0, 320, 28}));  // the content view fills the header
    EXPECT_TRUE(f.table->headerView(1));  // from 172 to 200: just inside the bounds
    // The delegate saw each header once, as it came on screen, and could style it.
    EXPECT_EQ(f.rows->displayedHeaders, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(header->textLabel()->textColor(), Color::systemRed());
    f.table->setContentOffset({0, 10});
    EXPECT_EQ(f.rows->displayedHeaders.size(), 2u);
}

TEST(TableView, AppliesBatchesKeepingCellsOfRowsThatStay) {
    ListFixture f({3});
    auto first = f.table->cellForRow({0, 0});
    auto last = f.table->cellForRow({0, 2});
    ASSERT_TRUE(first && last);

    // One row goes at the top and two come in after the old row 1: 3 - 1 + 2 = 4.
    f.rows->counts = {4};
    f.table->performBatchUpdates([&] {
        f.table->deleteRows({{0, 0}}, RowAnimation::Fade);
        f.table->insertRows({{0, 1}, {0, 2}}, RowAnimation::Automatic);
    });
    ASSERT_EQ(f.table->changeLog().size(), 4u);
    EXPECT_EQ(f.table->changeLog()[1].describe(), "deleteRows [0.0] fade");
    EXPECT_EQ(f.table->changeLog()[2].describe(), "insertRows [0.1,0.2] automatic");
    EXPECT_EQ(f.table->numberOfRows(0), 4u);
    // Old row 2 is row 3 now, in the same cell.
    EXPECT_EQ(f.table->cellForRow({0, 3}), last);
    EXPECT_EQ(last->indexPath(), (IndexPath{0, 3}));
    EXPECT_EQ(f.table->cellForRow({0, 1})->textLabel()->text(), "0.1");  // a new row, asked for

    // A batch that does not add up reloads everything instead of failing, and is reported to
    // the application (where the test host would fail the test).
    f.host.failOnInconsistentBatch = false;
    f.table->clearChangeLog();
    f.rows->counts = {7};
    f.table->insertRows({{0, 0}}, RowAnimation::Automatic);
    ASSERT_EQ(f.table->changeLog().size(), 2u);
    EXPECT_EQ(f.table->changeLog()[1].kind, ListChange::Kind::Inconsistent);
    EXPECT_EQ(f.host.inconsistentBatches.size(), 1u);
    EXPECT_EQ(f.table->numberOfRows(0), 7u);
    EXPECT_EQ(f.table->visibleCells().size(), 5u);
}

// A batch whose counts do not add up, on a table shown by a test host.
void makeAnInconsistentBatch() {
    ListFixture f({5});
    f.table->reloadData();
    f.rows->counts = {7};
    f.table->insertRows({{0, 0}}, RowAnimation::Automatic);
}

TEST(TableView, AnInconsistentBatchFailsTheTestThatMadeIt) {
    EXPECT_NONFATAL_FAILURE(makeAnInconsistentBatch(), "did not match its data source's counts");
}

TEST(TableView, KeepsOnlyVisibleCellsOfAVeryLongList) {
    ListFixture f({100'000});
    f.table->layoutIfNeeded();
    EXPECT_EQ(f.table->contentSize().height, 4'400'000);
    f.table->scrollToRow({0, 99'999}, TableView::ScrollPosition::Bottom, true);
    EXPECT_EQ(f.table->contentOffset().y, 4'400'000 - 200);
    EXPECT_EQ(f.table->scrollLog().back().animated, true);
    const Paths visible = f.visible();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.back(), (IndexPath{0, 99'999}));
    EXPECT_EQ(f.table->visibleCells().size(), visible.size());
    EXPECT_LE(f.rows->cellsAsked, 12);
    EXPECT_EQ(f.table->cellForRow({0, 99'999})->textLabel()->text(), "0.99999");
}

TEST(TableView, SelectsTappedRowsAsTheDelegateAllows) {
    ListFixture f({5});
    ASSERT_TRUE(f.host.driver.tap("0.2"));
    ASSERT_TRUE(f.host.driver.tap("0.3"));  // refused by the delegate
    ASSERT_TRUE(f.host.driver.tap("0.4"));
    EXPECT_EQ(f.rows->selected, (Paths{{0, 2}, {0, 4}}));
    EXPECT_EQ(f.table->indexPathForSelectedRow(), (IndexPath{0, 4}));
    EXPECT_FALSE(f.table->cellForRow({0, 2})->isSelected());
    EXPECT_TRUE(f.table->cellForRow({0, 4})->isSelected());
}

// The driver taps a row's info button through the touch path: the delegate hears of the button
// and the row is not selected; the rest of the row still selects it.
TEST(TableView, TapsTheInfoButtonOfADetailAccessory) {
    ListFixture f({3});
    f.table->layoutIfNeeded();
    f.table->cellForRow({0, 0})->setAccessoryType(AccessoryType::DetailButton);
    f.table->cellForRow({0, 1})->setAccessoryType(AccessoryType::DetailDisclosureButton);
    ASSERT_TRUE(f.host.driver.tapAccessoryButton("0.0"));
    ASSERT_TRUE(f.host.driver.tapAccessoryButton("0.1"));
    EXPECT_EQ(f.rows->accessoryTaps, (Paths{{0, 0}, {0, 1}}));
    EXPECT_TRUE(f.rows->selected.empty());
    ASSERT_TRUE(f.host.driver.tap("0.0"));
    EXPECT_EQ(f.rows->selected, (Paths{{0, 0}}));
    EXPECT_EQ(f.rows->accessoryTaps.size(), 2u);
    // The button sits at the right edge (a detail disclosure's left of its chevron).
    EXPECT_EQ(f.table->cellForRow({0, 0})->accessoryButtonRect(), (Rect{320 - 16 - 22, 11, 22, 22}));
    EXPECT_EQ(f.table->cellForRow({0, 1})->accessoryButtonRect(), (Rect{320 - 16 - 26 - 22, 11, 22, 22}));
    // A row without one cannot be tapped there.
    EXPECT_FALSE(f.host.driver.tapAccessoryButton("0.2"));
    EXPECT_NE(f.host.driver.lastError().find("no accessory button"), std::string::npos);
}

// A tall row may keep its accessory beside its first lines: the info button, or an accessory
// view, is centred down the band the cell names instead of the whole row.
TEST(TableView, CentresTheAccessoryDownTheCellsAccessoryBand) {
    struct HeaderBandCell : TableViewCell {
        Rect accessoryBand() const override { return {0, 0, bounds().width, 64}; }
    };
    auto cell = std::make_shared<HeaderBandCell>();
    cell->setFrame({0, 0, 320, 200});
    cell->setAccessoryType(AccessoryType::DetailButton);
    EXPECT_EQ(cell->accessoryButtonRect(), (Rect{320 - 16 - 22, 21, 22, 22}));
    auto view = std::make_shared<View>();
    view->setFrame({0, 0, 30, 30});
    cell->setAccessoryView(view);
    cell->layoutSubviews();
    EXPECT_EQ(view->frame(), (Rect{320 - 16 - 30, 17, 30, 30}));
}

// A row's value ends 8 points before the chevron, drawn 14 wide at 16 from the right edge.
TEST(TableView, AValueStaysClearOfTheDisclosureChevron) {
    auto cell = std::make_shared<TableViewCell>(CellStyle::Value1, "value");
    cell->setFrame({0, 0, 390, 44});
    cell->textLabel()->setText("Message Tone");
    cell->detailTextLabel()->setText("Elation");
    cell->setAccessoryType(AccessoryType::DisclosureIndicator);
    cell->layoutSubviews();
    const double chevron = 390 - TableViewCell::kAccessoryTrailing - 14;
    EXPECT_DOUBLE_EQ(cell->detailTextLabel()->frame().maxX(), chevron - 8);
    EXPECT_LT(cell->textLabel()->frame().maxX(), cell->detailTextLabel()->frame().x);
}

// The content view ends where the accessory begins, as wide as the row leaves it, so a button a
// row holds to its content's trailing edge lies beside the accessory, not over it: a finger on
// the info button reaches the table, one on the row's button the button.
TEST(TableView, ContentStaysLeftOfTheAccessory) {
    ListFixture f({5}, {0, 0, 320, 250});
    int buttonTaps = 0;
    f.table->registerCell("row", [&buttonTaps] {
        auto cell = std::make_shared<TableViewCell>();
        auto button = std::make_shared<Button>(Button::Type::Custom);
        button->setTitle("Go", ControlStateNormal);
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        button->addAction(ControlEventTouchUpInside, [&buttonTaps](Control&) { ++buttonTaps; });
        auto& content = *cell->contentView();
        content.addSubview(button);
        LayoutConstraint::activate({
            button->trailingAnchor().constraintEqualTo(content.trailingAnchor()),
            button->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
            button->widthAnchor().constraintEqualToConstant(30),
            button->heightAnchor().constraintEqualToConstant(30),
        });
        return cell;
    });
    f.table->reloadData();
    struct Case {
        AccessoryType type;
        double contentWidth;  // the row's 320 less the accessory's picture and its 16-point margin
        bool infoButton;
    };
    const Case cases[] = {
        {AccessoryType::None, 320, false},
        {AccessoryType::DisclosureIndicator, 320 - 16 - 14, false},
        {AccessoryType::Checkmark, 320 - 16 - 16, false},
        {AccessoryType::DetailButton, 320 - 16 - 22, true},
        {AccessoryType::DetailDisclosureButton, 320 - 16 - 14 - 12 - 22, true},
    };
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        f.table->cellForRow({0, row})->setAccessoryType(cases[row].type);
        f.table->cellForRow({0, row})->setNeedsLayout();
    }
    f.table->layoutIfNeeded();
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        const Case& c = cases[row];
        auto cell = f.table->cellForRow({0, row});
        EXPECT_EQ(cell->contentView()->frame(), (Rect{0, 0, c.contentWidth, 44})) << row;
        std::shared_ptr<View> button;
        for (const auto& view : cell->contentView()->subviews()) {
            if (std::dynamic_pointer_cast<Button>(view)) button = view;
        }
        ASSERT_TRUE(button) << row;
        const Rect inRow = button->convertRectTo(button->bounds(), cell.get());
        EXPECT_DOUBLE_EQ(inRow.maxX(), c.contentWidth) << row;
        if (c.infoButton) {
            EXPECT_LE(inRow.maxX(), cell->accessoryButtonRect()->x) << row;
            ASSERT_TRUE(f.host.driver.tapAccessoryButton("0." + std::to_string(row))) << f.host.driver.lastError();
            EXPECT_EQ(f.rows->accessoryTaps.back(), (IndexPath{0, row}));
        }
        ASSERT_TRUE(f.host.driver.tap(button)) << f.host.driver.lastError();
        EXPECT_EQ(buttonTaps, static_cast<int>(row) + 1);
    }
    EXPECT_EQ(f.rows->accessoryTaps.size(), 2u);
    EXPECT_TRUE(f.rows->selected.empty());
    // An accessory view takes its own width and the margin.
    auto cell = f.table->cellForRow({0, 0});
    auto accessory = std::make_shared<View>();
    accessory->setFrame({0, 0, 51, 31});
    cell->setAccessoryView(accessory);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->contentView()->frame(), (Rect{0, 0, 320 - 16 - 51, 44}));
    EXPECT_EQ(accessory->frame(), (Rect{320 - 16 - 51, 6.5, 51, 31}));
    EXPECT_TRUE(LayoutCheck::faultsIn(*f.window).empty());
}

TEST(TableView, OffersSwipeActionsAndThePlatformsDelete) {
    ListFixture f({3});
    ASSERT_TRUE(f.host.driver.swipe("0.0", Driver::Direction::Left));
    ASSERT_TRUE(f.host.driver.tapSwipeAction("Archive"));
    EXPECT_EQ(f.rows->archived, 1);
    EXPECT_EQ(f.table->lastSwipeCompletion(), false);

    // Rows without their own actions offer the platform's delete only when they can be edited.
    EXPECT_FALSE(f.host.driver.swipe("0.1", Driver::Direction::Left));
    f.rows->editable = true;
    ASSERT_TRUE(f.host.driver.swipe("0.1", Driver::Direction::Left));
    EXPECT_FALSE(f.host.driver.tapSwipeAction("Archive"));
    ASSERT_TRUE(f.host.driver.tapSwipeAction("Delete"));
    EXPECT_EQ(f.rows->committed, (Paths{{0, 1}}));
    EXPECT_EQ(f.rows->lastStyle, EditingStyle::Delete);
    EXPECT_EQ(f.table->lastSwipeCompletion(), true);
}

// An action without a title is found by its picture's name; an empty query takes the first
// untitled one, and a name no action shows finds none.
TEST(TableView, FindsAnUntitledSwipeActionByItsPicture) {
    ListFixture f({3});
    ASSERT_TRUE(f.host.driver.swipe("0.0", Driver::Direction::Left));
    ASSERT_TRUE(f.host.driver.tapSwipeAction("ic_flag")) << f.host.driver.lastError();
    ASSERT_TRUE(f.host.driver.swipe("0.0", Driver::Direction::Left));
    ASSERT_TRUE(f.host.driver.tapSwipeAction("")) << f.host.driver.lastError();
    EXPECT_EQ(f.rows->untitledTapped, (std::vector<std::string>{"ic_flag", "ic_pin"}));
    ASSERT_TRUE(f.host.driver.swipe("0.0", Driver::Direction::Left));
    EXPECT_FALSE(f.host.driver.tapSwipeAction("ic_star"));
    EXPECT_EQ(f.rows->archived, 0);
}

TEST(TableView, InEditModeRowsDeleteThroughTheirMinusAndConfirmationAndInsertThroughTheirPlus) {
    ListFixture f({3});
    f.table->setEditing(true, false);
    f.table->layoutIfNeeded();
    // Rows the data source keeps show no control and keep their content where it was.
    EXPECT_FALSE(f.table->cellForRow({0, 0})->editingControl());
    EXPECT_FALSE(f.host.driver.tapEditingControl("0.0"));
    EXPECT_EQ(f.host.driver.lastError(), "the row of \"0.0\" shows no editing control");

    f.rows->editable = true;
    f.rows->insertRow = 2;
    f.table->setEditing(true, false);
    f.table->layoutIfNeeded();
    auto first = f.table->cellForRow({0, 0});
    ASSERT_TRUE(first->editingControl());
    EXPECT_EQ(first->editingControl()->frame(), (Rect{0, 0, 44, 44}));
    EXPECT_EQ(first->contentView()->frame(), (Rect{44, 0, 276, 44}));
    EXPECT_EQ(f.host.driver.findAll("editing.delete").size(), 2u);
    EXPECT_EQ(f.host.driver.findAll("editing.insert").size(), 1u);

    // The minus asks first: the red "Delete" at the trailing edge, the content clear of it.
    ASSERT_TRUE(f.host.driver.tapEditingControl("0.0")) << f.host.driver.lastError();
    EXPECT_TRUE(f.rows->committed.empty());
    EXPECT_EQ(f.table->deleteConfirmationRow(), (IndexPath{0, 0}));
    f.table->layoutIfNeeded();
    auto confirm = first->deleteConfirmationButton();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->frame().maxX(), 320);
    EXPECT_EQ(confirm->frame().height, 44);
    EXPECT_GT(confirm->frame().width, 60);
    EXPECT_EQ(first->contentView()->frame().maxX(), confirm->frame().x);
    // A tap on another row only takes the confirmation away.
    ASSERT_TRUE(f.host.driver.tap("0.1")) << f.host.driver.lastError();
    EXPECT_FALSE(f.table->deleteConfirmationRow());
    EXPECT_FALSE(first->deleteConfirmationButton());
    EXPECT_TRUE(f.rows->selected.empty());
    EXPECT_FALSE(f.host.driver.exists("Delete"));

    ASSERT_TRUE(f.host.driver.tapEditingControl("0.1"));
    ASSERT_TRUE(f.host.driver.tap("Delete")) << f.host.driver.lastError();
    EXPECT_EQ(f.rows->committed, (Paths{{0, 1}}));
    EXPECT_EQ(f.rows->lastStyle, EditingStyle::Delete);
    EXPECT_FALSE(f.table->deleteConfirmationRow());

    // The plus commits at once.
    ASSERT_TRUE(f.host.driver.tapEditingControl("0.2"));
    EXPECT_EQ(f.rows->committed, (Paths{{0, 1}, {0, 2}}));
    EXPECT_EQ(f.rows->lastStyle, EditingStyle::Insert);

    // Out of edit mode the controls go and the content fills the row again.
    ASSERT_TRUE(f.host.driver.tapEditingControl("0.0"));
    f.table->setEditing(false, false);
    f.table->layoutIfNeeded();
    EXPECT_FALSE(first->editingControl());
    EXPECT_FALSE(first->deleteConfirmationButton());
    EXPECT_FALSE(f.table->deleteConfirmationRow());
    EXPECT_EQ(first->contentView()->frame(), (Rect{0, 0, 320, 44}));
    EXPECT_FALSE(f.host.driver.exists("editing.delete"));
}

TEST(TableView, OpensContextMenusAndJumpsBySectionIndex) {
    ListFixture f({5, 5});
    ASSERT_TRUE(f.host.driver.openContextMenu("0.1"));
    EXPECT_EQ(f.host.driver.shownMenu()->actionTitles(), (std::vector<std::string>{"Call", "Delete"}));
    ASSERT_TRUE(f.host.driver.chooseMenuItem("Call"));
    EXPECT_EQ(f.rows->called, (Paths{{0, 1}}));
    EXPECT_FALSE(f.host.driver.chooseMenuItem("Call"));  // the menu closed

    EXPECT_TRUE(f.table->userTapSectionIndexTitle("B"));
    EXPECT_EQ(f.table->contentOffset().y, 220);
    EXPECT_FALSE(f.table->userTapSectionIndexTitle("Z"));
    EXPECT_EQ(f.table->dequeueReusableCell("unregistered", {0, 0}), nullptr);
}

class Tiles : public CollectionViewDataSource {
public:
    std::size_t numberOfItems(CollectionView&, std::size_t) override { return count; }
    std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& view, IndexPath path) override {
        auto cell = view.dequeueReusableCell("tile", path);
        cell->setAccessibilityIdentifier("tile" + std::to_string(path.item()));
        return cell;
    }
    std::size_t count = 7;
};

TEST(CollectionView, LaysItemsOutInLinesAndShowsTheVisibleOnes) {
    UITestHost host;
    auto screen = std::make_shared<ViewController>();
    host.show(screen);
    FlowLayout layout;
    layout.itemSize = {100, 100};
    layout.minimumInteritemSpacing = 10;
    layout.minimumLineSpacing = 20;
    layout.sectionInset = {5, 5, 5, 5};
    auto grid = std::make_shared<CollectionView>(layout);
    grid->setFrame({0, 0, 320, 200});
    grid->registerCell("tile", [] { return std::make_shared<CollectionViewCell>(); });
    auto tiles = std::make_shared<Tiles>();
    grid->setDataSource(tiles);
    screen->view()->addSubview(grid);

    // Two items fit a line (5 + 100 + 10 + 100 + 10 + 100 = 325 > 315).
    struct Case {
        IndexPath item;
        Rect frame;
    };
    for (const Case c : {Case{{0, 0}, {5, 5, 100, 100}}, Case{{0, 1}, {115, 5, 100, 100}}, Case{{0, 2}, {5, 125, 100, 100}},
                         Case{{0, 6}, {5, 365, 100, 100}}}) {
        EXPECT_EQ(grid->frameForItem(c.item), c.frame) << c.item.describe();
    }
    EXPECT_EQ(grid->contentSize(), (Size{320, 470}));
    EXPECT_EQ(grid->indexPathsForVisibleItems(), (Paths{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
    ASSERT_TRUE(host.driver.tap("tile1"));
    EXPECT_EQ(grid->indexPathsForSelectedItems(), (Paths{{0, 1}}));

    tiles->count = 8;
    grid->insertItems({{0, 0}});
    EXPECT_EQ(grid->changeLog().back().describe(true), "insertItems [0.0] automatic");
    EXPECT_EQ(grid->indexPathsForSelectedItems(), (Paths{{0, 2}}));  // the selection moved with its item
}

// Messages of given lengths in cells laid out by constraints: a wrapping label inside the
// content view's 12-point insets, and a header whose title wraps the same way.
class Messages : public TableViewDataSource, public TableViewDelegate {
public:
    explicit Messages(std::vector<std::size_t> lengths) : lengths(std::move(lengths)) {}

    std::size_t numberOfRows(TableView&, std::size_t) override { return lengths.size(); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        auto cell = table.dequeueReusableCell("message", path);
        auto text = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithIdentifier("text"));
        text->setText(std::string(lengths[path.row], 'a'));
        return cell;
    }
    std::shared_ptr<View> viewForHeader(TableView&, std::size_t) override { return wrapped(headerLength); }

    static std::shared_ptr<Label> wrappingLabel() {
        auto text = std::make_shared<Label>();
        text->setAccessibilityIdentifier("text");
        text->setFont(Font::system(10));
        text->setNumberOfLines(0);
        text->setTranslatesAutoresizingMaskIntoConstraints(false);
        return text;
    }
    static void pin(View& content, View& text) {
        LayoutConstraint::activate({text.leadingAnchor().constraintEqualTo(content.leadingAnchor(), 12),
                                    text.trailingAnchor().constraintEqualTo(content.trailingAnchor(), -12),
                                    text.topAnchor().constraintEqualTo(content.topAnchor(), 12),
                                    text.bottomAnchor().constraintEqualTo(content.bottomAnchor(), -12)});
    }
    static std::shared_ptr<View> wrapped(std::size_t length) {
        auto view = std::make_shared<View>();
        auto text = wrappingLabel();
        text->setText(std::string(length, 'b'));
        view->addSubview(text);
        pin(*view, *text);
        return view;
    }

    std::vector<std::size_t> lengths;
    std::size_t headerLength = 10;
};

TEST(TableView, AutomaticRowHeightsFollowTheContent) {
    UITestHost host;
    auto table = std::make_shared<TableView>();
    table->setFrame({0, 0, 224, 2000});  // about 200 points of text a line: 31 or 32 letters
    table->registerCell("message", [] {
        auto cell = std::make_shared<TableViewCell>(CellStyle::Default, "message");
        auto text = Messages::wrappingLabel();
        cell->contentView()->addSubview(text);
        Messages::pin(*cell->contentView(), *text);
        return cell;
    });
    auto messages = std::make_shared<Messages>(std::vector<std::size_t>{5, 400, 20, 40});
    table->setDataSource(messages);
    table->setDelegate(messages);
    table->setRowHeight(TableView::automaticDimension);
    table->setEstimatedRowHeight(60);
    table->setSectionHeaderHeight(TableView::automaticDimension);
    table->reloadData();

    // `lines` lines of the font plus 24 of insets.
    const double lineHeight = Font::system(10).lineHeight();
    auto rowOf = [&](int lines) { return std::ceil(lineHeight * lines) + 24; };
    // 1, many, 1 and 2 lines.
    const std::vector<double> heights{rowOf(1), table->rectForRow({0, 1}).height, rowOf(1), rowOf(2)};
    double top = rowOf(1);  // below the header's one line
    for (std::size_t r = 0; r < heights.size(); ++r) {
        EXPECT_EQ(table->rectForRow({0, r}), (Rect{0, top, 224, heights[r]})) << r;
        top += heights[r];
    }
    EXPECT_GE(table->rectForRow({0, 1}).height, rowOf(12));  // 400 letters against 5
    EXPECT_EQ(table->rectForHeader(0).height, rowOf(1));

    // A narrower table measures again: about 100 points of text a line, 15 or 16 letters.
    const double wideLong = table->rectForRow({0, 1}).height;
    table->setFrame({0, 0, 124, 2000});
    table->layoutIfNeeded();
    EXPECT_GE(table->rectForRow({0, 1}).height, rowOf(25));
    EXPECT_GT(table->rectForRow({0, 1}).height, wideLong);
    EXPECT_EQ(table->rectForRow({0, 2}).height, rowOf(2));
    EXPECT_EQ(table->rectForRow({0, 3}).height, rowOf(3));

    // A row without constraints that give a height takes the estimate; a fixed height stays.
    messages->lengths = {0};
    table->reloadData();
    EXPECT_EQ(table->rectForRow({0, 0}).height, 24);  // an empty text: the insets alone
    table->setRowHeight(50);
    EXPECT_EQ(table->rectForRow({0, 0}).height, 50);
}

// A cell whose text grows where it is shown (a download arrived) takes its new height at an empty
// batch of updates, and the rows below it move down; without one it keeps the height it had.
TEST(TableView, AnEmptyBatchOfUpdatesMeasuresTheRowsAgain) {
    UITestHost host;
    auto table = std::make_shared<TableView>();
    table->setFrame({0, 0, 224, 2000});
    table->registerCell("message", [] {
        auto cell = std::make_shared<TableViewCell>(CellStyle::Default, "message");
        auto text = Messages::wrappingLabel();
        cell->contentView()->addSubview(text);
        Messages::pin(*cell->contentView(), *text);
        return cell;
    });
    auto messages = std::make_shared<Messages>(std::vector<std::size_t>{5, 5});
    table->setDataSource(messages);
    table->setRowHeight(TableView::automaticDimension);
    table->reloadData();
    table->layoutIfNeeded();
    const double oneLine = table->rectForRow({0, 0}).height;

    auto shown = table->cellForRow({0, 0});
    ASSERT_TRUE(shown);
    std::dynamic_pointer_cast<Label>(shown->contentView()->viewWithIdentifier("text"))->setText(std::string(200, 'a'));
    table->layoutIfNeeded();
    EXPECT_EQ(table->rectForRow({0, 0}).height, oneLine);

    table->beginUpdates();
    table->beginUpdates();
    table->endUpdates();
    EXPECT_EQ(table->rectForRow({0, 0}).height, oneLine);  // only the outermost batch measures
    table->endUpdates();
    table->layoutIfNeeded();
    const double grown = table->rectForRow({0, 0}).height;
    EXPECT_GT(grown, 2 * oneLine);
    EXPECT_EQ(shown->frame(), (Rect{0, 0, 224, grown}));
    EXPECT_EQ(table->rectForRow({0, 1}).y, grown);
    EXPECT_EQ(table->contentSize().height, grown + oneLine);
    EXPECT_EQ(table->changeLog().back().kind, ListChange::Kind::EndUpdates);
}

TEST(TableView, CellContentViewsFollowTheCellsBounds) {
    ListFixture f({3});
    f.rows->tallRow = IndexPath{0, 1};
    f.table->reloadData();
    struct Case { double width; };
    for (Case c : {Case{320}, Case{250}, Case{400}}) {
        f.table->setFrame({0, 0, c.width, 200});
        f.host.driver.find("0.0");  // lays the window out
        for (std::size_t row : {0, 1}) {
            auto cell = f.table->cellForRow({0, row});
            ASSERT_TRUE(cell) << row;
            EXPECT_EQ(cell->contentView()->frame(), (Rect{0, 0, c.width, row == 1 ? 100.0 : 44.0})) << c.width << " row " << row;
        }
    }
}

TEST(TableView, RowsWrapTheirTextAtTheWidthTheirCellsGiveIt) {
    UITestHost host;
    // Letters that fit on one line of 204 points but not of 200: the text pinned 12 in from each
    // side of a 224-wide row must take two lines.
    auto probe = Messages::wrappingLabel();
    std::size_t length = 1;
    for (;; ++length) {
        probe->setText(std::string(length, 'a'));
        if (probe->intrinsicContentSize().width > 200) break;
    }
    ASSERT_LE(probe->intrinsicContentSize().width, 204);
    const double lineHeight = Font::system(10).lineHeight();
    const double twoLines = std::ceil(lineHeight * 2) + 24;

    auto screen = std::make_shared<ViewController>();
    host.show(screen);
    auto table = std::make_shared<TableView>();
    table->setFrame({0, 0, 224, 400});
    table->registerCell("message", [] {
        auto cell = std::make_shared<TableViewCell>(CellStyle::Default, "message");
        auto text = Messages::wrappingLabel();
        cell->contentView()->addSubview(text);
        Messages::pin(*cell->contentView(), *text);
        return cell;
    });
    auto messages = std::make_shared<Messages>(std::vector<std::size_t>{length});
    table->setDataSource(messages);
    table->setRowHeight(TableView::automaticDimension);
    table->setEstimatedRowHeight(60);
    screen->view()->addSubview(table);
    table->reloadData();
    host.settle();

    // The same content measured on its own.
    auto alone = Messages::wrapped(length);
    EXPECT_EQ(alone->systemLayoutSizeFitting({224, 0}, LayoutPriority::required, View::fittingSizeLevel).height, twoLines);

    EXPECT_EQ(table->rectForRow({0, 0}).height, twoLines);
    auto cell = table->cellForRow({0, 0});
    ASSERT_TRUE(cell);
    host.driver.find("text");  // lays the window out
    const auto text = cell->contentView()->viewWithIdentifier("text");
    EXPECT_EQ(text->frame(), (Rect{12, 12, 200, twoLines - 24}));

    // Wider, the text takes one line; back at 224, two again.
    struct Case { double width; Rect text; };
    for (Case c : {Case{300, {12, 12, 276, twoLines - 24 - std::ceil(lineHeight)}}, Case{224, {12, 12, 200, twoLines - 24}}}) {
        table->setFrame({0, 0, c.width, 400});
        host.driver.find("text");
        EXPECT_EQ(table->rectForRow({0, 0}).height, c.text.height + 24) << c.width;
        EXPECT_EQ(text->frame(), c.text) << c.width;
    }
}

// Scrolled, a list lays out again with its cells and headers at their rows in the content and
// their constrained texts inside them: on the window they show as far up as the list is scrolled.
TEST(TableView, CellsAndHeadersWithConstraintsStayAtTheirRowsWhenScrolled) {
    UITestHost host;
    auto screen = std::make_shared<ViewController>();
    host.show(screen);
    auto table = std::make_shared<TableView>();
    table->setFrame({0, 80, 224, 300});
    table->setContentInsetAdjustmentBehavior(ScrollView::ContentInsetAdjustmentBehavior::Never);
    table->registerCell("message", [] {
        auto cell = std::make_shared<TableViewCell>(CellStyle::Default, "message");
        auto text = Messages::wrappingLabel();
        cell->contentView()->addSubview(text);
        Messages::pin(*cell->contentView(), *text);
        return cell;
    });
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < 30; ++i) lengths.push_back(i % 3 == 0 ? 60 : 5);
    auto messages = std::make_shared<Messages>(lengths);
    table->setDataSource(messages);
    table->setDelegate(messages);
    table->setRowHeight(TableView::automaticDimension);
    table->setSectionHeaderHeight(TableView::automaticDimension);
    screen->view()->addSubview(table);
    table->reloadData();
    screen->view()->layoutIfNeeded();
    const Rect tableOnWindow = table->convertRectTo(table->bounds(), nullptr);
    for (const double offset : {0.0, 37.0, 400.0, 120.0, 0.0}) {
        SCOPED_TRACE(offset);
        table->setContentOffset({0, offset});
        screen->view()->setNeedsLayout();
        screen->view()->layoutIfNeeded();
        const auto cells = table->visibleCells();
        ASSERT_FALSE(cells.empty());
        for (const auto& cell : cells) {
            const auto path = table->indexPathForCell(*cell);
            ASSERT_TRUE(path);
            const Rect row = table->rectForRow(*path);
            EXPECT_EQ(cell->frame(), row) << path->describe();
            const auto text = cell->contentView()->viewWithIdentifier("text");
            ASSERT_TRUE(text);
            EXPECT_EQ(text->frame().y, 12) << path->describe();
            EXPECT_EQ(text->convertRectTo(text->bounds(), nullptr).y, tableOnWindow.y + row.y + 12 - offset) << path->describe();
        }
        if (offset < table->rectForHeader(0).maxY()) {
            const auto header = table->headerView(0);
            ASSERT_TRUE(header);
            EXPECT_EQ(header->frame(), table->rectForHeader(0));
            const auto text = header->viewWithIdentifier("text");
            ASSERT_TRUE(text);
            EXPECT_EQ(text->convertRectTo(text->bounds(), nullptr).y, tableOnWindow.y + 12 - offset);
        }
    }
}

TEST(CollectionView, SelfSizingCellsTakeTheirContentsSize) {
    UITestHost host;
    class Tags : public CollectionViewDataSource {
    public:
        std::size_t numberOfItems(CollectionView&, std::size_t) override { return 2; }
        std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& view, IndexPath path) override {
            auto cell = view.dequeueReusableCell("tag", path);
            auto text = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithIdentifier("text"));
            text->setText(path.row == 0 ? "ab" : "abcdefghij");
            return cell;
        }
    };
    FlowLayout layout;
    layout.estimatedItemSize = {50, 50};
    auto grid = std::make_shared<CollectionView>(layout);
    grid->setFrame({0, 0, 300, 300});
    grid->registerCell("tag", [] {
        auto cell = std::make_shared<CollectionViewCell>();
        auto text = Messages::wrappingLabel();
        cell->contentView()->addSubview(text);
        Messages::pin(*cell->contentView(), *text);
        return cell;
    });
    auto tags = std::make_shared<Tags>();
    grid->setDataSource(tags);
    grid->reloadData();
    // Each cell is its text's one line (measured by the font, in whole points) plus the insets.
    const Font font = Font::system(10);
    auto widthOf = [&](const std::string& text) {
        double width = 0;
        for (double advance : font.advances(codePoints(text))) width += advance;
        return std::ceil(width);
    };
    const double line = std::ceil(font.lineHeight());
    EXPECT_EQ(grid->frameForItem({0, 0}).size(), (Size{widthOf("ab") + 24, line + 24}));
    EXPECT_EQ(grid->frameForItem({0, 1}).size(), (Size{widthOf("abcdefghij") + 24, line + 24}));
}

}  // namespace
}  // namespace qv::platform::ui
