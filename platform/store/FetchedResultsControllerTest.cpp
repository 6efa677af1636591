/*
 * Runs a controller against an SQLite store in a temporary folder and checks the exact calls its
 * delegate gets. A recording delegate turns each call into one line of text, so a whole batch,
 * order included, is compared with a list of strings. The fixture builds the store and a
 * main-queue context. The tests of changes fetch first, then change objects and drain the runtime,
 * because the delegate hears nothing until the queue runs.
 */
#include "platform/store/FetchedResultsController.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"

namespace qv::platform::store {
namespace {

using testing::Note;
using namespace std::chrono_literals;

const Value::Date t0 = Note::epoch();

// The dash marks the side that does not exist: an insert has no old path and a delete no new one.
std::string path(const std::optional<IndexPath>& p) {
    return p ? "(" + std::to_string(p->section) + "," + std::to_string(p->row) + ")" : "-";
}

// Writes every call as a line: "insert 5 - (0,1)".
class RecordingDelegate : public FetchedResultsControllerDelegate {
public:
    std::vector<std::string> log;

    void controllerWillChangeContent(FetchedResultsController&) override { log.push_back("will"); }
    void controllerDidChangeSection(FetchedResultsController&, const SectionInfo& info, std::size_t index,
                                    ResultsChangeType type) override {
        log.push_back(std::string("section ") + name(type) + " " + info.name + " " + std::to_string(index));
    }
    void controllerDidChangeObject(FetchedResultsController&, const std::shared_ptr<ManagedObject>& object,
                                   std::optional<IndexPath> from, ResultsChangeType type,
                                   std::optional<IndexPath> to) override {
        log.push_back(std::string(name(type)) + " " + label(*object) + " " + path(from) + " " + path(to));
    }
    void controllerDidChangeContent(FetchedResultsController&) override { log.push_back("did"); }

    // A note without text goes by its rank, which must then hold an integer, as the result of
    // `asInteger` is dereferenced.
    static std::string label(const ManagedObject& object) {
        const auto& text = object.value(Note::kText);
        return text.asText() && !text.asText()->empty() ? *text.asText()
                                                        : std::to_string(*object.value(Note::kRank).asInteger());
    }

private:
    static const char* name(ResultsChangeType type) {
        switch (type) {
            case ResultsChangeType::Insert: return "insert";
            case ResultsChangeType::Delete: return "delete";
            case ResultsChangeType::Move: return "move";
            case ResultsChangeType::Update: return "update";
        }
        // Reached only by a value outside the enumerators. Without a `default`, compilers can warn
        // about an enumerator the switch does not handle.
        return "?";
    }
};

struct ControllerTest : ::testing::Test {
    // Members are destroyed in reverse order, so the context and the coordinator go before the
    // folder with the store file and before the runtime.
    testing::TestRuntime rt;
    testing::TemporaryFolder folder;
    std::shared_ptr<PersistentStoreCoordinator> coordinator = std::make_shared<PersistentStoreCoordinator>(Note::model());
    std::shared_ptr<ManagedObjectContext> context;
    // The controller holds its delegate weakly, so the fixture has to own it for the length of a
    // test.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    void SetUp() override {
        // A fatal failure here makes the test body be skipped, so no test goes on with a null
        // `context`.
        ASSERT_EQ(coordinator->addSQLiteStore(folder / "notes.sqlite"), std::nullopt);
        context = ManagedObjectContext::makeMainQueueContext(rt.runtime, coordinator);
    }
    // The object joins the context before its four values are set, yet the logs show a single
    // insert for it: what happens to an object before the queue runs arrives as one change.
    std::shared_ptr<Note> insert(int64_t rank, Value::Date time, std::string channel = "a", std::string text = "") {
        auto note = context->insertNewObject<Note>();
        note->setValue(Note::kRank, rank);
        note->setValue(Note::kTime, time);
        note->setValue(Note::kChannel, std::move(channel));
        note->setValue(Note::kText, std::move(text));
        return note;
    }
    std::vector<std::string> labels(const FetchedResultsController& controller) {
        std::vector<std::string> result;
        for (const auto& object : controller.fetchedObjects()) result.push_back(RecordingDelegate::label(*object));
        return result;
    }
};

TEST_F(ControllerTest, ReportsOneBatchOfDeletesInsertsMovesAndUpdates) {
    std::vector<std::shared_ptr<Note>> notes;
    for (int i = 0; i < 5; ++i) notes.push_back(insert(i, t0 + std::chrono::seconds(i)));
    auto outsider = insert(6, t0 + 6s, "b");
    ASSERT_EQ(context->save(), std::nullopt);
    rt.runUntilIdle();

    FetchRequest request("Note");
    request.predicate = Predicate::equal("channel", "a");
    // Latest first: note 4 (t0 + 4s) stands at row 0 and note 0 (t0) at row 4.
    request.sortDescriptors = {{"time", false}};
    FetchedResultsController controller(context, request);
    controller.setDelegate(delegate);
    ASSERT_EQ(controller.performFetch(), std::nullopt);
    ASSERT_EQ(labels(controller), (std::vector<std::string>{"4", "3", "2", "1", "0"}));

    insert(5, t0 + 10s);                             // new, second from the top
    context->deleteObject(notes[2]);                 // goes
    notes[3]->setValue(Note::kChannel, "b");         // leaves the results
    outsider->setValue(Note::kChannel, "a");         // joins them
    notes[1]->setValue(Note::kTime, t0 + 20s);       // its own change moves it to the top
    notes[0]->setValue(Note::kScore, 1.0);           // changes in place
    // The changes above are only gathered so far; they are delivered as one batch by the next run
    // of the queue.
    EXPECT_TRUE(delegate->log.empty());
    rt.runUntilIdle();

    // Delete paths count rows before the batch, insert paths rows after it. By time the new order
    // is 1 (20s), 5 (10s), 6 (6s), 4 (4s), 0 (0s). Note 0 lost two rows above it and gained two,
    // so its update has row 4 on both sides.
    EXPECT_EQ(delegate->log, (std::vector<std::string>{
                                 "will",
                                 "delete 3 (0,1) -",
                                 "delete 2 (0,2) -",
                                 "insert 5 - (0,1)",
                                 "insert 6 - (0,2)",
                                 "move 1 (0,3) (0,0)",
                                 "update 0 (0,4) (0,4)",
                                 "did",
                             }));
    EXPECT_EQ(labels(controller), (std::vector<std::string>{"1", "5", "6", "4", "0"}));
    // Note 4 went from row 0 to row 3 without a line in the log, because others passed it while it
    // did not change itself.
    EXPECT_EQ(controller.indexPathForObject(*notes[4]), (IndexPath{0, 3}));

    // A change to an object that neither matched nor matches is no change of the results.
    delegate->log.clear();
    notes[3]->setValue(Note::kScore, 2.0);
    rt.runUntilIdle();
    EXPECT_TRUE(delegate->log.empty());
}

TEST_F(ControllerTest, SectionsComeAndGoWithTheirObjects) {
    auto a1 = insert(1, t0, "a", "a1");
    insert(2, t0 + 1s, "a", "a2");
    auto b1 = insert(3, t0, "b", "b1");
    ASSERT_EQ(context->save(), std::nullopt);

    FetchRequest request("Note");
    // The section key sorts first, and time orders the rows within a section. The fetch gives
    // section a with a1 and a2, then section b with b1.
    request.sortDescriptors = {{"channel", true}, {"time", true}};
    FetchedResultsController controller(context, request, "channel");
    controller.setDelegate(delegate);
    ASSERT_EQ(controller.performFetch(), std::nullopt);
    ASSERT_EQ(controller.sections().size(), 2u);

    context->deleteObject(b1);
    insert(4, t0 + 5s, "c", "c1");
    a1->setValue(Note::kChannel, "c");
    rt.runUntilIdle();

    // Index 1 names two different sections: b in the old list and c in the new one. In c, a1 (t0)
    // sorts before c1 (t0 + 5s), hence rows 0 and 1. Note a2 slides from (0,1) to (0,0)
    // unreported.
    EXPECT_EQ(delegate->log, (std::vector<std::string>{
                                 "will",
                                 "section delete b 1",
                                 "section insert c 1",
                                 "delete b1 (1,0) -",
                                 "insert c1 - (1,1)",
                                 "move a1 (0,0) (1,0)",
                                 "did",
                             }));
    const auto sections = controller.sections();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].name, "a");
    EXPECT_EQ(sections[0].numberOfObjects, 1u);
    EXPECT_EQ(sections[1].name, "c");
    EXPECT_EQ(sections[1].numberOfObjects, 2u);
    EXPECT_EQ(RecordingDelegate::label(*controller.objectAtIndexPath({1, 1})), "c1");
    // Only sections 0 and 1 exist now, and a path beyond them gives null.
    EXPECT_EQ(controller.objectAtIndexPath({2, 0}), nullptr);
}

TEST_F(ControllerTest, FollowsChangesSavedByABackgroundChild) {
    FetchRequest request("Note");
    request.sortDescriptors = {{"rank", true}};
    FetchedResultsController controller(context, request);
    controller.setDelegate(delegate);
    ASSERT_EQ(controller.performFetch(), std::nullopt);

    auto child = ManagedObjectContext::makePrivateQueueContext(context, "store.test.frc");
    // The call returns after the block has run, so the child has saved before the queue is
    // drained. Its save reaches the parent that the controller follows; the parent itself need not
    // save for the insert to be reported.
    child->performAndWait([&] {
        auto note = child->insertNewObject<Note>();
        note->setValue(Note::kRank, 7);
        EXPECT_EQ(child->save(), std::nullopt);
    });
    rt.runUntilIdle();
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"will", "insert 7 - (0,0)", "did"}));
}

// Sorted by time alone, channels could alternate (a, b, a), while a section is one unbroken run of
// rows, a `begin` and a `count`. The error comes from `performFetch`, not from the constructor.
TEST_F(ControllerTest, RefusesSectionsThatAreNotTheFirstSortKey) {
    FetchRequest request("Note");
    request.sortDescriptors = {{"time", true}};
    FetchedResultsController controller(context, request, "channel");
    EXPECT_EQ(controller.performFetch()->code, StoreError::kInvalidRequest);
}

}  // namespace
}  // namespace qv::platform::store
