/*
 * Runs the fetched-results adapter against a real SQLite store and an on-screen table or
 * collection view. Notes are inserted into a context and saved, `show()` then fetches them and
 * wires controller, adapter and list together, and later edits to the context reach the list once
 * the host settles. Both tests compare what the list displays with what the controller holds, and
 * read the list's change log to check that the update came as single changes and not as a reload.
 * The order matters: the fixture must be shown before the log is marked, and settled before
 * results are read.
 */
#include "foundation/views/FetchedResultsAdapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/ui/Label.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

namespace ui = platform::ui;
namespace store = platform::store;
using platform::testing::Note;
using namespace std::chrono_literals;

// Common base time: sort order in the tests comes from offsets to it, so it does not depend on the
// clock.
const platform::Value::Date t0 = Note::epoch();

std::string textOf(const store::ManagedObject& object) { return object.value(Note::kText).textOr(""); }

// An item of the collection that shows its note's text.
class TextItem : public ui::CollectionViewCell {
public:
    // Public so that the fixture can set the text when it configures an item and read it back in
    // `shown()`.
    std::shared_ptr<ui::Label> label = std::make_shared<ui::Label>();
};

enum class ListKind { table, collection };

// A list of notes on screen, fed by a fetched-results controller on the main context through
// the adapter; the host fails the test on any batch that does not add up.
struct AdapterFixture {
    // The request and section key are only stored here. The controller is built in `show()`, so a
    // test can insert and save its notes first.
    explicit AdapterFixture(ListKind kind, store::FetchRequest request, std::optional<std::string> sectionKey = std::nullopt)
        : kind(kind) {
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_EQ(coordinator->addSQLiteStore(folder / "notes.sqlite"), std::nullopt);
        context = store::ManagedObjectContext::makeMainQueueContext(host.rt.runtime, coordinator);
        request_ = std::move(request);
        sectionKey_ = std::move(sectionKey);
    }

    // Fetches and puts the list on screen, tall enough for every row to have its cell.
    void show() {
        controller = std::make_shared<store::FetchedResultsController>(context, request_, sectionKey_);
        // The fetch comes before the adapter is made, so the adapter starts from a controller that
        // already has its sections.
        ASSERT_EQ(controller->performFetch(), std::nullopt);
        auto screen = std::make_shared<ui::ViewController>();
        host.show(screen);
        if (kind == ListKind::table) {
            table->setFrame({0, 0, 320, 800});
            // Registered before the adapter exists, since its cell maker dequeues by this same
            // identifier.
            table->registerCell("note", [] { return std::make_shared<ui::TableViewCell>(); });
            screen->view()->addSubview(table);
            adapter = FetchedResultsAdapter::forTable(controller, table, [](ui::TableView& view, ui::IndexPath path, const auto& object) {
                auto cell = view.dequeueReusableCell("note", path);
                cell->textLabel()->setText(textOf(*object));
                return cell;
            });
        } else {
            collection->setFrame({0, 0, 320, 800});
            collection->registerCell("note", [] { return std::make_shared<TextItem>(); });
            screen->view()->addSubview(collection);
            adapter = FetchedResultsAdapter::forCollection(controller, collection,
                                                           [](ui::CollectionView& view, ui::IndexPath path, const auto& object) {
                                                               auto cell = view.dequeueReusableCell("note", path);
                                                               // The static cast holds because the factory
                                                               // registered for "note" makes nothing but
                                                               // `TextItem`.
                                                               std::static_pointer_cast<TextItem>(cell)->label->setText(textOf(*object));
                                                               return cell;
                                                           });
        }
        host.settle();
    }

    // Adds a note to the context without saving. Before `show()` the tests save explicitly;
    // afterwards they leave the changes pending and only settle the host.
    std::shared_ptr<Note> insert(int64_t rank, platform::Value::Date time, std::string channel, std::string text) {
        auto note = context->insertNewObject<Note>();
        note->setValue(Note::kRank, rank);
        note->setValue(Note::kTime, time);
        note->setValue(Note::kChannel, std::move(channel));
        note->setValue(Note::kText, std::move(text));
        return note;
    }

    // What the list shows, section by section: "a: n1 n0 | b: n2".
    std::string shown() {
        std::string out;
        const std::size_t sections = kind == ListKind::table ? table->numberOfSections() : collection->numberOfSections();
        for (std::size_t s = 0; s < sections; ++s) {
            if (s) out += " |";
            if (kind == ListKind::table) {
                auto title = adapter->titleForHeader(*table, s);
                if (title) out += (s ? " " : "") + *title + ":";
            }
            const std::size_t rows = kind == ListKind::table ? table->numberOfRows(s) : collection->numberOfItems(s);
            for (std::size_t r = 0; r < rows; ++r) {
                out += " ";
                if (kind == ListKind::table) {
                    auto cell = table->cellForRow({s, r});
                    out += cell ? cell->textLabel()->text().value_or("?") : "(none)";
                } else {
                    auto cell = std::dynamic_pointer_cast<TextItem>(collection->cellForItem({s, r}));
                    out += cell ? cell->label->text().value_or("?") : "(none)";
                }
            }
        }
        return out;
    }
    // What the controller holds, in the same form.
    std::string expected() {
        std::string out;
        const auto sections = controller->sections();
        for (std::size_t s = 0; s < sections.size(); ++s) {
            if (s) out += " |";
            // Names are printed for tables only, because `shown()` prints no titles for a
            // collection and the two strings must match.
            if (kind == ListKind::table && !sections[s].name.empty()) out += (s ? " " : "") + sections[s].name + ":";
            for (std::size_t r = 0; r < sections[s].numberOfObjects; ++r) out += " " + textOf(*controller->objectAtIndexPath({s, r}));
        }
        return out;
    }
    // The changes the list was asked for since `mark` was taken.
    std::size_t mark() const { return log().size(); }
    // Describes the log entries from index `since` on. The flag passed to `describe` selects
    // collection wording, which is why the tests look for "moveItem" there and "moveRow" for a
    // table.
    std::vector<std::string> changes(std::size_t since) const {
        std::vector<std::string> out;
        for (std::size_t i = since; i < log().size(); ++i) out.push_back(log()[i].describe(kind == ListKind::collection));
        return out;
    }
    const std::vector<ui::ListChange>& log() const { return kind == ListKind::table ? table->changeLog() : collection->changeLog(); }

    ListKind kind;
    ui::testing::UITestHost host;
    // Members are destroyed in reverse order, so the folder with the database file and the host
    // with the runtime outlive the context and coordinator declared after them.
    platform::testing::TemporaryFolder folder;
    std::shared_ptr<store::PersistentStoreCoordinator> coordinator = std::make_shared<store::PersistentStoreCoordinator>(Note::model());
    std::shared_ptr<store::ManagedObjectContext> context;
    store::FetchRequest request_{"Note"};
    std::optional<std::string> sectionKey_;
    std::shared_ptr<store::FetchedResultsController> controller;
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>();
    std::shared_ptr<ui::CollectionView> collection = std::make_shared<ui::CollectionView>();
    std::shared_ptr<FetchedResultsAdapter> adapter;
};

// True when some line starts with `prefix`: `rfind` with position 0 can match only at the start.
// Change descriptions may therefore carry details after the name.
bool contains(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& line : lines) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

TEST(FetchedResultsAdapter, AppliesInsertsDeletesMovesAndUpdatesOfOneBatch) {
    for (ListKind kind : {ListKind::table, ListKind::collection}) {
        SCOPED_TRACE(kind == ListKind::table ? "table" : "collection");
        store::FetchRequest request("Note");
        request.predicate = store::Predicate::equal("channel", "a");
        request.sortDescriptors = {{"time", false}};
        AdapterFixture f(kind, request);
        std::vector<std::shared_ptr<Note>> notes;
        for (int i = 0; i < 5; ++i) notes.push_back(f.insert(i, t0 + std::chrono::seconds(i), "a", "n" + std::to_string(i)));
        // Its channel fails the predicate, so it is stored but not listed. At 6 s it will land
        // between n5 (10 s) and n4 (4 s) once it joins.
        auto outsider = f.insert(6, t0 + 6s, "b", "n6");
        ASSERT_EQ(f.context->save(), std::nullopt);
        f.show();
        EXPECT_EQ(f.shown(), " n4 n3 n2 n1 n0");

        // The two index-path types name the same rows.
        EXPECT_EQ(FetchedResultsAdapter::viewPath({0, 3}), (ui::IndexPath{0, 3}));
        EXPECT_EQ(FetchedResultsAdapter::storePath({0, 3}), (store::IndexPath{0, 3}));
        // Newest first, row r holds n(4 - r), so row 3 is n1. Row 5, one past the end, must give
        // null.
        EXPECT_EQ(f.adapter->objectAt({0, 3}), notes[1]);
        EXPECT_EQ(f.adapter->indexPathFor(*notes[1]), (ui::IndexPath{0, 3}));
        EXPECT_EQ(f.adapter->objectAt({0, 5}), nullptr);
        EXPECT_EQ(f.adapter->indexPathFor(*outsider), std::nullopt);

        // Row 0 is n4. Holding the pointer keeps the cell alive, so the later comparison cannot
        // match a new cell at a reused address. The casts give both branches one type.
        auto keptCell = f.kind == ListKind::table ? std::static_pointer_cast<ui::View>(f.table->cellForRow({0, 0}))
                                                  : std::static_pointer_cast<ui::View>(f.collection->cellForItem({0, 0}));
        // Taken after the first display, so whatever that logged is not counted.
        const std::size_t mark = f.mark();
        f.insert(5, t0 + 10s, "a", "n5");                 // new, at the top
        f.context->deleteObject(notes[2]);                // goes
        notes[3]->setValue(Note::kChannel, "b");          // leaves the results
        outsider->setValue(Note::kChannel, "a");          // joins them
        notes[1]->setValue(Note::kTime, t0 + 20s);        // its own change moves it to the top
        notes[1]->setValue(Note::kText, "n1 moved");
        notes[0]->setValue(Note::kText, "n0 edited");     // changes in place
        // No settle between the edits above, so they arrive together as one batch.
        f.host.settle();

        // By time: n1 at 20 s, n5 at 10 s, n6 at 6 s, n4 at 4 s, n0 at 0 s. The moved row must
        // also show its new text.
        EXPECT_EQ(f.shown(), " n1 moved n5 n6 n4 n0 edited");
        EXPECT_EQ(f.shown(), f.expected());
        const auto changes = f.changes(mark);
        // A full reload would also give the right text, so only the log tells the two apart.
        EXPECT_FALSE(contains(changes, "reloadData"));
        EXPECT_FALSE(contains(changes, "inconsistent"));
        EXPECT_TRUE(contains(changes, f.kind == ListKind::table ? "moveRow" : "moveItem")) << ::testing::PrintToString(changes);
        // A row that stayed kept its cell.
        auto n4 = f.adapter->indexPathFor(*notes[4]);
        ASSERT_TRUE(n4);
        auto n4Cell = f.kind == ListKind::table ? std::static_pointer_cast<ui::View>(f.table->cellForRow(*n4))
                                                : std::static_pointer_cast<ui::View>(f.collection->cellForItem(*n4));
        EXPECT_EQ(n4Cell, keptCell);
    }
}

TEST(FetchedResultsAdapter, InsertsAndDeletesSectionsWithTheirRows) {
    for (ListKind kind : {ListKind::table, ListKind::collection}) {
        SCOPED_TRACE(kind == ListKind::table ? "table" : "collection");
        store::FetchRequest request("Note");
        // Sorting by the section key first keeps the rows of a section together; time then orders
        // them within it.
        request.sortDescriptors = {{"channel", true}, {"time", true}};
        AdapterFixture f(kind, request, "channel");
        auto a1 = f.insert(1, t0, "a", "a1");
        f.insert(2, t0 + 1s, "a", "a2");
        auto b1 = f.insert(3, t0, "b", "b1");
        ASSERT_EQ(f.context->save(), std::nullopt);
        f.show();
        EXPECT_EQ(f.shown(), f.expected());

        const std::size_t mark = f.mark();
        f.context->deleteObject(b1);            // its section goes with it
        f.insert(4, t0 + 5s, "c", "c1");        // a new section
        // a1 keeps time t0, so it sorts ahead of c1 (5 s) in the new section.
        a1->setValue(Note::kChannel, "c");      // moves into the new section
        a1->setValue(Note::kText, "a1 in c");
        f.host.settle();
        EXPECT_EQ(f.shown(), f.expected());
        if (kind == ListKind::table) {
            EXPECT_EQ(f.shown(), "a: a2 | c: a1 in c c1");
        }
        EXPECT_FALSE(contains(f.changes(mark), "inconsistent"));
        EXPECT_FALSE(contains(f.changes(mark), "reloadData"));
        // Section b goes and c takes its place at index 1. The count stays at two, so the log has
        // to show both changes.
        EXPECT_TRUE(contains(f.changes(mark), "insertSections")) << ::testing::PrintToString(f.changes(mark));
        EXPECT_TRUE(contains(f.changes(mark), "deleteSections"));

        // The last row of the last section goes, and the first section empties too.
        f.context->deleteObject(f.adapter->objectAt({1, 0}));
        // Both paths are looked up before the host settles, so {1, 1} still means the second row
        // of section c. With both rows gone that section goes too.
        f.context->deleteObject(f.adapter->objectAt({1, 1}));
        f.host.settle();
        EXPECT_EQ(f.shown(), f.expected());
        // Only section a is left, still holding a2.
        EXPECT_EQ(f.kind == ListKind::table ? f.table->numberOfSections() : f.collection->numberOfSections(), 1u);
    }
}

}  // namespace
}  // namespace qv
