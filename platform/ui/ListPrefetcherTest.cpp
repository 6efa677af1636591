#include "platform/ui/ListPrefetcher.h"

#include <gtest/gtest.h>

#include "platform/ui/CollectionView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;
using Rows = std::vector<std::size_t>;
using Direction = Driver::Direction;

Rows rowsOf(const std::vector<IndexPath>& paths) {
    Rows out;
    for (const IndexPath& p : paths) out.push_back(p.row);
    return out;
}

Rows range(std::size_t first, std::size_t last) {
    Rows out;
    for (std::size_t r = first; r <= last; ++r) out.push_back(r);
    return out;
}

// A table's rows (one section), recording what it is asked to fetch ahead and to cancel.
class Messages : public TableViewDataSource, public TableViewDataSourcePrefetching {
public:
    explicit Messages(std::size_t count) : count(count) {}
    std::size_t numberOfRows(TableView&, std::size_t) override { return count; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        auto cell = table.dequeueReusableCell("row", path);
        cell->textLabel()->setText("message " + std::to_string(path.row));
        return cell;
    }
    void prefetchRowsAt(TableView&, const std::vector<IndexPath>& paths) override { prefetched.push_back(rowsOf(paths)); }
    void cancelPrefetchingForRowsAt(TableView&, const std::vector<IndexPath>& paths) override { cancelled.push_back(rowsOf(paths)); }

    std::size_t count;
    std::vector<Rows> prefetched;
    std::vector<Rows> cancelled;
};

// A 400-point table of 44-point rows on a screen: rows 0-9 show at the top.
struct TableFixture {
    explicit TableFixture(std::size_t count, double rowHeight = 44) : messages(std::make_shared<Messages>(count)) {
        table->setAccessibilityIdentifier("messages");
        table->setFrame({0, 0, 390, 400});
        table->setContentInsetAdjustmentBehavior(ScrollView::ContentInsetAdjustmentBehavior::Never);
        table->setRowHeight(rowHeight);
        table->registerCell("row", [] { return std::make_shared<TableViewCell>(); });
        table->setDataSource(messages);
        table->setPrefetchDataSource(messages);
        screen->view()->addSubview(table);
        host.show(screen);
    }

    UITestHost host;
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    std::shared_ptr<TableView> table = std::make_shared<TableView>();
    std::shared_ptr<Messages> messages;
};

TEST(TablePrefetching, FetchesTheRowsAheadInTheScrollDirectionAndCancelsThoseLeftBehind) {
    TableFixture f(100);
    // On screen: the rows ahead of the first screen, below it.
    EXPECT_EQ(f.messages->prefetched, (std::vector<Rows>{range(10, 18)}));
    EXPECT_TRUE(f.messages->cancelled.empty());

    struct Step {
        Direction direction;
        double distance;
        Rows visible;
        Rows prefetched;  // asked at this step
        Rows cancelled;
    };
    const Step steps[] = {
        // Two rows down: rows 10 and 11 come on screen (fetched, not cancelled); two more ahead.
        {Direction::Down, 88, range(2, 11), range(19, 20), {}},
        // A little more within the same rows: nothing new is asked.
        {Direction::Down, 10, range(2, 11), {}, {}},
        // Back up: the rows above are ahead now, the nearest first; those below are dropped.
        {Direction::Up, 54, range(1, 10), {0}, range(12, 20)},
        // Past the top the table stays at its first row; nothing is left ahead.
        {Direction::Up, 500, range(0, 9), {}, {}},
        // Down to the end of the list: the last screen has nothing ahead of it.
        {Direction::Down, 10000, range(90, 99), {}, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.distance);
        f.messages->prefetched.clear();
        f.messages->cancelled.clear();
        ASSERT_TRUE(f.host.driver.scroll("messages", s.direction, s.distance)) << f.host.driver.lastError();
        EXPECT_EQ(rowsOf(f.table->indexPathsForVisibleRows()), s.visible);
        EXPECT_EQ(f.messages->prefetched, s.prefetched.empty() ? std::vector<Rows>{} : std::vector<Rows>{s.prefetched});
        EXPECT_EQ(f.messages->cancelled, s.cancelled.empty() ? std::vector<Rows>{} : std::vector<Rows>{s.cancelled});
    }
    EXPECT_EQ(f.table->contentOffset().y, 4400 - 400);
}

TEST(TablePrefetching, AsksForAtMostAWindowOfRowsNearestFirst) {
    // 10-point rows: a screen ahead holds 40 rows, more than the window takes.
    TableFixture f(500, 10);
    ASSERT_EQ(f.messages->prefetched.size(), 1u);
    EXPECT_EQ(f.messages->prefetched[0], range(40, 40 + ListPrefetcher::kMaxAhead - 1));

    ASSERT_TRUE(f.host.driver.scroll("messages", Direction::Down, 2000));  // rows 200-239 show
    f.messages->prefetched.clear();
    f.messages->cancelled.clear();
    ASSERT_TRUE(f.host.driver.scroll("messages", Direction::Up, 10));  // rows 199-238, going up
    ASSERT_EQ(f.messages->prefetched.size(), 1u);
    Rows above;
    for (std::size_t r = 198; above.size() < ListPrefetcher::kMaxAhead; --r) above.push_back(r);
    EXPECT_EQ(f.messages->prefetched[0], above);  // 198 first, then further up
    ASSERT_EQ(f.messages->cancelled.size(), 1u);
    EXPECT_EQ(f.messages->cancelled[0], range(240, 259));
}

TEST(TablePrefetching, RowsAskedForFollowABatchAndAReloadStartsAfresh) {
    TableFixture f(100);
    f.messages->prefetched.clear();
    // A row arrives on top: the rows asked for move one down with their rows. The old row 9,
    // pushed off screen, is asked for; the old row 18 is no longer within a screen ahead.
    f.messages->count = 101;
    f.table->insertRows({{0, 0}}, RowAnimation::None);
    f.table->layoutIfNeeded();
    EXPECT_EQ(f.messages->prefetched, (std::vector<Rows>{{10}}));
    EXPECT_EQ(f.messages->cancelled, (std::vector<Rows>{{19}}));

    f.messages->prefetched.clear();
    f.messages->cancelled.clear();
    f.table->reloadData();
    f.table->layoutIfNeeded();
    EXPECT_EQ(f.messages->prefetched, (std::vector<Rows>{range(10, 18)}));
    EXPECT_TRUE(f.messages->cancelled.empty());
}

// Tiles in one row across a collection that scrolls sideways.
class Strip : public CollectionViewDataSource, public CollectionViewDataSourcePrefetching {
public:
    std::size_t numberOfItems(CollectionView&, std::size_t) override { return 30; }
    std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& view, IndexPath path) override {
        return view.dequeueReusableCell("tile", path);
    }
    void prefetchItemsAt(CollectionView&, const std::vector<IndexPath>& paths) override { prefetched.push_back(rowsOf(paths)); }
    void cancelPrefetchingForItemsAt(CollectionView&, const std::vector<IndexPath>& paths) override {
        cancelled.push_back(rowsOf(paths));
    }
    std::vector<Rows> prefetched;
    std::vector<Rows> cancelled;
};

TEST(CollectionPrefetching, FollowsAHorizontalScroll) {
    UITestHost host;
    auto screen = std::make_shared<ViewController>();
    FlowLayout layout;
    layout.scrollDirection = FlowLayout::Direction::Horizontal;
    layout.itemSize = {100, 100};
    layout.minimumLineSpacing = 0;
    layout.minimumInteritemSpacing = 0;
    auto strip = std::make_shared<CollectionView>(layout);
    strip->setAccessibilityIdentifier("strip");
    strip->setFrame({0, 0, 300, 100});
    strip->registerCell("tile", [] { return std::make_shared<CollectionViewCell>(); });
    auto tiles = std::make_shared<Strip>();
    strip->setDataSource(tiles);
    strip->setPrefetchDataSource(tiles);
    screen->view()->addSubview(strip);
    host.show(screen);

    EXPECT_EQ(rowsOf(strip->indexPathsForVisibleItems()), range(0, 2));
    EXPECT_EQ(tiles->prefetched, (std::vector<Rows>{range(3, 5)}));
    tiles->prefetched.clear();
    ASSERT_TRUE(host.driver.scroll("strip", Direction::Right, 250));  // items 2-5 show
    EXPECT_EQ(tiles->prefetched, (std::vector<Rows>{range(6, 8)}));
    tiles->prefetched.clear();
    ASSERT_TRUE(host.driver.scroll("strip", Direction::Left, 50));  // items 2-4, going back
    EXPECT_EQ(tiles->prefetched, (std::vector<Rows>{{1, 0}}));
    EXPECT_EQ(tiles->cancelled, (std::vector<Rows>{range(6, 8)}));
    // The driver refuses a view outside any scroll view.
    EXPECT_FALSE(host.driver.scroll("nothing", Direction::Left, 50));
}

}  // namespace
}  // namespace qv::platform::ui
