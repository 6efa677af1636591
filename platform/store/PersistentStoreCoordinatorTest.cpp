/*
 * Runs the store coordinator against real SQLite files in a temporary folder and checks what it
 * accepts, refuses, writes and reads back. The fixture opens a coordinator on the current path and
 * keeps the outcome of that open, which a test looks at before it goes on. Contexts drive the
 * ordinary saves and fetches, while direct write transactions check row versions and change masks.
 * A second route, plain SQLite calls on the same file, prepares odd schemas, damages values and
 * plays the part of another connection. One test starts a separate writer process and kills it to
 * check recovery.
 */
#include "platform/store/PersistentStoreCoordinator.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/store/ManagedObjectContext.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"

// POSIX leaves the declaration of this variable to the program; it is handed to posix_spawn so
// that the child runs with the test's own environment.
extern char** environ;

namespace qv::platform::store {
namespace {

using testing::Note;

// The entity is named "Item" whatever its attributes, so two models built with it describe the
// same table in different shapes, which is what the migration and refusal tests compare.
std::shared_ptr<const EntityDescription> item(std::vector<AttributeDescription> attributes,
                                              std::vector<IndexDescription> indexes = {}) {
    return EntityDescription::make("Item", std::move(attributes), std::move(indexes));
}

std::shared_ptr<const ManagedObjectModel> model(std::vector<std::shared_ptr<const EntityDescription>> entities) {
    return std::make_shared<const ManagedObjectModel>("Test", std::move(entities));
}

// Runs one statement on the file with SQLite itself; gives its first column of the first row.
std::string rawQuery(const std::filesystem::path& file, const std::string& sql) {
    // The connection lives for this one call, so it holds no lock or snapshot between calls and
    // commits by itself before returning.
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    std::string result;
    // The step in this condition is what runs the statement. An INSERT, UPDATE or CREATE takes
    // effect here although it gives no row, and the result then stays empty. Errors give an empty
    // string too, so callers that depend on the effect check it by a later query or by what the
    // store then reads.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement, 0);
        if (text) result = reinterpret_cast<const char*>(text);
    }
    // Finalizing comes before closing, because sqlite3_close refuses a connection that still has a
    // statement. A null statement, left by a failed prepare, is accepted by finalize.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

struct CoordinatorTest : ::testing::Test {
    testing::TestRuntime rt;
    testing::TemporaryFolder folder;
    // Built from the folder, so it has to be declared after it. Tests assign another path here to
    // move to a fresh file, and the next open picks it up.
    std::filesystem::path file = folder / "store.sqlite";

    // Gives the coordinator back even when the store was refused, so that a test can ask it
    // whether it has one. The outcome is in `lastError`, which the next open overwrites; check it
    // before opening again.
    std::shared_ptr<PersistentStoreCoordinator> open(std::shared_ptr<const ManagedObjectModel> m, StoreOptions options = {}) {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(std::move(m));
        lastError = coordinator->addSQLiteStore(file, options);
        return coordinator;
    }
    std::shared_ptr<ManagedObjectContext> context(std::shared_ptr<PersistentStoreCoordinator> coordinator) {
        return ManagedObjectContext::makeMainQueueContext(rt.runtime, std::move(coordinator));
    }
    std::optional<StoreError> lastError;
};

TEST_F(CoordinatorTest, NewAttributesAndEntitiesMigrateAnOlderFileInPlace) {
    {
        // The inner block ends this context before the newer model opens the file, so the
        // migration starts from what was saved to disk.
        auto v1 = context(open(model({item({{"name", AttributeType::String}})})));
        ASSERT_EQ(lastError, std::nullopt);
        for (const char* name : {"first", "second"}) v1->insertNewObject("Item")->setValueForKey("name", name);
        ASSERT_EQ(v1->save(), std::nullopt);
    }
    // The two rows already stored must take the defaults 7 and true in the new columns, while
    // "added" declares no default and must read as null. One index covers the old column and the
    // other covers two new ones, so the columns have to exist before the indexes are made.
    const auto v2Model = model({
        item({{"name", AttributeType::String},
              {"count", AttributeType::Integer32, true, Value(7)},
              {"flag", AttributeType::Boolean, false, Value(true)},
              {"added", AttributeType::Date}},
             {{{"name"}}, {{"count", "flag"}}}),
        EntityDescription::make("Other", {{"x", AttributeType::Double}}),
    });
    {
        auto v2 = context(open(v2Model));
        ASSERT_EQ(lastError, std::nullopt);
        FetchRequest request("Item");
        request.sortDescriptors = {{"name", true}};
        auto items = v2->executeFetch(request);
        ASSERT_TRUE(items.ok());
        ASSERT_EQ(items.value().size(), 2u);
        for (const auto& object : items.value()) {
            EXPECT_EQ(object->valueForKey("count"), Value(7));
            EXPECT_EQ(object->valueForKey("flag"), Value(true));
            EXPECT_TRUE(object->valueForKey("added").isNull());
        }
        // One save writes to both the table and a column that the migration added, which shows
        // that they take writes as well as reads.
        v2->insertNewObject("Other")->setValueForKey("x", 1.5);
        items.value()[0]->setValueForKey("count", 8);
        ASSERT_EQ(v2->save(), std::nullopt);
    }
    // An INTEGER PRIMARY KEY is SQLite's row id and gets no index entry of its own, so the count
    // is exactly the two declared indexes.
    EXPECT_EQ(rawQuery(file, "SELECT count(*) FROM sqlite_master WHERE type = 'index'"), "2");
    // Opening again changes nothing; an older build still reads its own attributes.
    open(v2Model);
    EXPECT_EQ(lastError, std::nullopt);
    auto v1Again = context(open(model({item({{"name", AttributeType::String}})})));
    ASSERT_EQ(lastError, std::nullopt);
    // The older model names neither the added columns nor "Other", and still counts two: the later
    // save changed an "Item" and inserted none.
    EXPECT_EQ(v1Again->count(FetchRequest("Item")).value(), 2);
}

TEST_F(CoordinatorTest, RefusesFilesItCannotReadAsTheModelSays) {
    // Leaves behind a file with an empty "Item" table whose "name" is a string; the cases below
    // are opened against it.
    context(open(model({item({{"name", AttributeType::String}})})));
    ASSERT_EQ(lastError, std::nullopt);

    struct Case {
        const char* name;
        std::shared_ptr<const ManagedObjectModel> model;
        StoreOptions options;
        int code;
    };
    // The type change is refused even when the store may write, since migration adds columns but
    // does not convert them. The other two would be migrated by a writing open and are refused
    // only because reading may not add anything.
    const std::vector<Case> cases = {
        {"an attribute changed its type", model({item({{"name", AttributeType::Integer64}})}), {}, StoreError::kIncompatibleStore},
        {"read only, a column missing",
         model({item({{"name", AttributeType::String}, {"more", AttributeType::String}})}), {.readOnly = true},
         StoreError::kIncompatibleStore},
        {"read only, a table missing", model({EntityDescription::make("Absent", {})}), {.readOnly = true},
         StoreError::kIncompatibleStore},
    };
    for (const auto& c : cases) {
        auto coordinator = open(c.model, c.options);
        ASSERT_TRUE(lastError.has_value()) << c.name;
        EXPECT_EQ(lastError->code, c.code) << c.name;
        EXPECT_FALSE(coordinator->hasStore()) << c.name;
    }
    // Reading only, a model that matches reads.
    auto reader = context(open(model({item({{"name", AttributeType::String}})}), {.readOnly = true}));
    ASSERT_EQ(lastError, std::nullopt);
    EXPECT_EQ(reader->count(FetchRequest("Item")).value(), 0);

    // A file of a later layout.
    rawQuery(file, "PRAGMA user_version = 99");
    // The model matches the table, so the raised user_version alone must cause the refusal. This
    // comes after the other uses of the file, as it can't be opened from here on.
    open(model({item({{"name", AttributeType::String}})}));
    ASSERT_TRUE(lastError.has_value());
    EXPECT_EQ(lastError->code, StoreError::kIncompatibleStore);

    // Reading only never creates a file.
    file = folder / "absent.sqlite";
    open(model({item({{"name", AttributeType::String}})}), {.readOnly = true});
    ASSERT_TRUE(lastError.has_value());
    // The domain tells this failure from the ones above: SQLite itself could not open the file, so
    // no schema was there to compare with the model.
    EXPECT_EQ(lastError->domain, StoreError::kSQLiteDomain);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CoordinatorTest, RefusesAFileWhoseEntityTableComputesItsValues) {
    // Each file puts in the place of the entity's table something that computes a value of
    // 200 MB on every read or write; opening it must give up before running any of it.
    const auto items = model({item({{"name", AttributeType::String}})});
    // A table with the key, version and attribute columns the model needs. It is the base of the
    // trigger case and, alone, the accepted example at the end.
    const char* plain = "CREATE TABLE Item (Z_PK INTEGER PRIMARY KEY, Z_OPT INTEGER NOT NULL, name TEXT)";
    struct Case {
        const char* name;
        std::vector<const char*> schema;
    };
    // Names and declared types fit the model as far as possible, so a check of columns alone would
    // not be enough. The differently cased view matters because SQLite matches table names without
    // regard to case.
    const std::vector<Case> cases = {
        // The view's "name" comes from a table, so its column has the declared type.
        {"a view",
         {"CREATE TABLE base (t TEXT)", "INSERT INTO base VALUES ('x')",
          "CREATE VIEW Item AS SELECT zeroblob(200000000) AS Z_PK, 0 AS Z_OPT, t AS name FROM base"}},
        {"a view, any case",
         {"CREATE TABLE base (t TEXT)", "INSERT INTO base VALUES ('x')",
          "CREATE VIEW iTEM AS SELECT zeroblob(200000000) AS Z_PK, 0 AS Z_OPT, t AS name FROM base"}},
        {"a computed column",
         {"CREATE TABLE Item (Z_PK INTEGER PRIMARY KEY, Z_OPT INTEGER NOT NULL, name TEXT, "
          "junk BLOB AS (zeroblob(200000000)))"}},
        {"a trigger", {plain, "CREATE TRIGGER grow AFTER INSERT ON Item BEGIN SELECT zeroblob(200000000); END"}},
    };
    for (const auto& c : cases) {
        // A file for each case keeps one schema from meeting the "Item" of another.
        file = folder / (std::string(c.name) + ".sqlite");
        std::size_t made = 0;
        for (const char* statement : c.schema) {
            rawQuery(file, statement);
            if (std::string_view(statement).starts_with("CREATE")) ++made;
        }
        // Confirms that the setup took effect, since the raw helper reports no errors. The view
        // case runs three statements but two CREATEs, so it must show 2 entries, the base table
        // and the view; the computed column shows 1.
        ASSERT_EQ(rawQuery(file, "SELECT count(*) FROM sqlite_schema"), std::to_string(made)) << c.name;
        for (bool readOnly : {false, true}) {
            auto coordinator = open(items, {.readOnly = readOnly});
            ASSERT_TRUE(lastError.has_value()) << c.name;
            EXPECT_EQ(lastError->code, StoreError::kIncompatibleStore) << c.name;
            EXPECT_FALSE(coordinator->hasStore()) << c.name;
        }
    }

    // The plain table with an index of its own opens, and so does the store this code makes.
    file = folder / "plain.sqlite";
    rawQuery(file, plain);
    rawQuery(file, "CREATE INDEX Item_name ON Item (name)");
    // The added index is an entry on the same table and must not be taken for one of the refused
    // kinds.
    EXPECT_EQ(context(open(items))->count(FetchRequest("Item")).value(), 0);
    ASSERT_EQ(lastError, std::nullopt);
    // Opens the same file with a different model, so its table is added beside the existing
    // "Item".
    auto notes = context(open(Note::model()));
    ASSERT_EQ(lastError, std::nullopt);
    notes->insertNewObject<Note>()->setValue(Note::kRank, 7);
    ASSERT_EQ(notes->save(), std::nullopt);
    // The writing context is still alive, so this read goes through a second coordinator on a file
    // that is already open.
    EXPECT_EQ(context(open(Note::model(), {.readOnly = true}))->count(FetchRequest("Note")).value(), 1);
    EXPECT_EQ(lastError, std::nullopt);
}

TEST_F(CoordinatorTest, RefusesModelsWhoseNamesBreakTheRules) {
    std::vector<AttributeDescription> many;
    // One more than the 64 attributes that the bits of an update's `changed` mask can name.
    for (int i = 0; i < 65; ++i) many.push_back({"a" + std::to_string(i), AttributeType::Integer64});
    // Names are compared without regard to case, as SQLite does: "z_pk" clashes with the key
    // column, "Name" with "name" and "ITEM" with "Item". The default of the wrong type is an
    // integer given to a string attribute.
    const std::vector<std::pair<const char*, std::shared_ptr<const ManagedObjectModel>>> cases = {
        {"store's own prefix", model({EntityDescription::make("Z_ITEM", {})})},
        {"SQLite's prefix", model({EntityDescription::make("sqlite_items", {})})},
        {"quote in a name", model({item({{"na\"me", AttributeType::String}})})},
        {"space in a name", model({item({{"first name", AttributeType::String}})})},
        {"leading digit", model({item({{"1st", AttributeType::String}})})},
        {"non-ASCII letter", model({item({{"caf\xc3\xa9", AttributeType::String}})})},
        {"key column's name", model({item({{"z_pk", AttributeType::Integer64}})})},
        {"same name but case", model({item({{"name", AttributeType::String}, {"Name", AttributeType::String}})})},
        {"index over nothing", model({item({{"name", AttributeType::String}}, {{{"missing"}}})})},
        {"default of the wrong type", model({item({{"name", AttributeType::String, true, Value(1)}})})},
        {"too many attributes", model({item(many)})},
        {"two entities of one name", model({item({}), EntityDescription::make("ITEM", {})})},
    };
    for (const auto& [name, m] : cases) {
        open(m);
        ASSERT_TRUE(lastError.has_value()) << name;
        EXPECT_EQ(lastError->code, StoreError::kInvalidModel) << name;
    }
    // The cases share one path, so its absence shows that a model is checked before the file is
    // created.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CoordinatorTest, DatesOutOfRangeInADamagedFileReadAsTheFurthestDates) {
    auto writer = context(open(Note::model()));
    ASSERT_EQ(lastError, std::nullopt);
    for (int64_t rank : {1, 2}) writer->insertNewObject<Note>()->setValue(Note::kRank, rank);
    ASSERT_EQ(writer->save(), std::nullopt);
    // Goes around the store's own conversion of dates. The number still fits SQLite's 64-bit
    // integer, so it is stored exactly and it is the read that has to bring it into range.
    rawQuery(file, "UPDATE \"Note\" SET \"time\" = 9000000000000000000 WHERE \"rank\" = 1");
    rawQuery(file, "UPDATE \"Note\" SET \"time\" = -9000000000000000000 WHERE \"rank\" = 2");
    FetchRequest request("Note");
    // Fixes the order, so that index 0 is the date too late and index 1 the one too early.
    request.sortDescriptors = {{"rank", true}};
    auto notes = context(open(Note::model()))->executeFetch(request);
    ASSERT_TRUE(notes.ok());
    ASSERT_EQ(notes.value().size(), 2u);
    // The cast drops what is finer than a microsecond, so the expected limit is the last whole
    // microsecond. The lower limit expected below is the same count negated, not the smallest date
    // the type can hold.
    const auto latest = std::chrono::time_point_cast<std::chrono::microseconds>(Value::Date::max());
    EXPECT_EQ(notes.value()[0]->value(Note::kTime), Value(Value::Date(latest)));
    EXPECT_EQ(notes.value()[1]->value(Note::kTime), Value(Value::Date(-latest.time_since_epoch())));
}

// The writer program, a real child process, is killed with SIGKILL while it saves; the file
// must open again with every note whose save had returned.
TEST_F(CoordinatorTest, AFileWrittenByAKilledProcessOpensWithEveryCommittedRow) {
    // The child writes to out[1] as its standard output and the test reads the reports from
    // out[0].
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The argument array needs writable characters, so the program's name and path are kept in
    // local strings that outlive the spawn.
    std::string program = QV_STORE_WRITER;
    std::string path = file.string();
    char* argv[] = {program.data(), path.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
    // The parent's copy of the write end is closed next. While it stayed open, the read below
    // would see no end of file after the child's death.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // Let it write a varying while (the clock's low bits), then kill it mid-stream.
    const auto target = 1200 + static_cast<int>(std::chrono::steady_clock::now().time_since_epoch().count() % 800);
    std::string received;
    auto lines = [&] { return std::count(received.begin(), received.end(), '\n'); };
    bool killed = false;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop goes on reading after the kill until the pipe ends. Reports still in the pipe count
    // as returned saves, and dropping them would break the comparison of stored and reported rows
    // below.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!killed && lines() >= target) {
            ::kill(child, SIGKILL);
            killed = true;
        }
        pollfd readable{out[0], POLLIN, 0};
        // A poll that times out after a second, or is interrupted, leads back to the deadline
        // check, so a silent writer can't block the test for good.
        if (::poll(&readable, 1, 1000) <= 0) continue;
        const auto n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;  // the writer is gone and its pipe drained
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    // Reached without a kill when the deadline passed or the writer ended early. The signal keeps
    // the wait below from blocking, and the child is reaped before an assertion can leave the
    // test.
    if (!killed) ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(killed) << "the writer reported " << lines() << " saves";
    // A writer that had ended by itself would have closed its store in the ordinary way, and the
    // test would show nothing about recovery.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // SQLite normally removes this file when the last connection closes. Its presence, checked
    // before the reopening, shows that there is a log left to recover from.
    EXPECT_TRUE(std::filesystem::exists(folder / "store.sqlite-wal"));

    std::set<int64_t> reported;
    // Takes only reports that end in a newline. From "12\n13\n1" it reads 12 and 13 and leaves the
    // cut-off 1, which would otherwise pass for another rank.
    for (std::size_t at = 0, end; (end = received.find('\n', at)) != std::string::npos; at = end + 1) {
        reported.insert(std::stoll(received.substr(at, end - at)));
    }
    auto reopened = context(open(Note::model()));
    ASSERT_EQ(lastError, std::nullopt);
    auto notes = reopened->fetchDictionaries([] {
        FetchRequest request("Note");
        request.propertiesToFetch = {"rank", "text"};
        return request;
    }());
    ASSERT_TRUE(notes.ok());
    std::set<int64_t> stored;
    for (const auto& note : notes.value()) {
        const auto rank = *note.at("rank").asInteger();
        stored.insert(rank);
        // The text ends in the row's own rank, so a row that was half written or mixed with
        // another would show. The 3000 letters make each save large enough to spread over the log.
        EXPECT_EQ(*note.at("text").asText(), std::string(3000, 'n') + std::to_string(rank));
    }
    // Together with the next check this bounds the result from both sides: with 1500 reports the
    // file holds those 1500 rows and at most one more.
    for (int64_t rank : reported) ASSERT_TRUE(stored.contains(rank)) << rank;
    // At most the one save under way when the signal came went through unreported.
    EXPECT_LE(stored.size(), reported.size() + 1);
    EXPECT_EQ(rawQuery(file, "PRAGMA integrity_check"), "ok");
    // And it takes new rows after the ones it has.
    reopened->insertNewObject<Note>()->setValue(Note::kRank, 0);
    // The key of the new row must differ from the recovered ones, as Z_PK is the table's primary
    // key.
    EXPECT_EQ(reopened->save(), std::nullopt);
}

// Reads made while a hold lives share one snapshot of the file: another connection's commit
// stays unseen until the last hold goes. This coordinator's own writes end the shared read, so
// its reads always see what it committed.
TEST_F(CoordinatorTest, ACheckedUpdateWritesOnlyTheChangedAttributesAndAnUncheckedOneTheWholeRow) {
    auto entity = item({{"a", AttributeType::String}, {"b", AttributeType::String}, {"c", AttributeType::Integer64}},
                       {{{"a"}}});
    auto coordinator = open(model({entity}));
    ASSERT_EQ(lastError, std::nullopt);
    // Reads through a write transaction that is dropped without a commit, which rolls back nothing
    // but a read. It takes the store's lock, so it must not be called while this thread has
    // another transaction open. A missing row comes back with version 0 and no values, which fails
    // the comparisons.
    const auto row = [&] {
        auto tx = coordinator->beginWrite();
        auto found = tx.value().row(*entity, 1);
        return found.value().value_or(PersistentStoreCoordinator::Row{});
    };
    // Commits even when no row was changed, and gives back whether one was. The transaction ends
    // with the call, which frees the lock for the next read.
    const auto write = [&](std::vector<Value> values, std::optional<int64_t> version, uint64_t changed) {
        auto tx = coordinator->beginWrite();
        auto updated = tx.value().update(*entity, 1, values, version, changed);
        EXPECT_EQ(tx.value().commit(), std::nullopt);
        return updated.value();
    };
    {
        // The block releases the lock before the helpers take it again. A new row has version 1,
        // the version the first checked update expects.
        auto tx = coordinator->beginWrite();
        ASSERT_EQ(tx.value().insert(*entity, 1, {Value("a1"), Value("b1"), Value(int64_t{1})}), std::nullopt);
        ASSERT_EQ(tx.value().commit(), std::nullopt);
    }

    // The other attributes keep what is stored, whatever the values given for them.
    EXPECT_TRUE(write({Value("a2"), Value("b2"), Value(int64_t{2})}, 1, 0b010));
    // Mask 0b010 names attribute 1, "b", so "a2" and 2 are ignored although they were passed.
    EXPECT_EQ(row().values, (std::vector<Value>{Value("a1"), Value("b2"), Value(int64_t{1})}));
    EXPECT_EQ(row().version, 2);
    // A changed attribute that is now missing is written as missing.
    EXPECT_TRUE(write({Value("x"), Value(), Value(int64_t{3})}, 2, 0b110));
    // Mask 0b110 names "b" and "c". The empty value clears "b", while "x" is left out because bit
    // 0 is not set.
    EXPECT_EQ(row().values, (std::vector<Value>{Value("a1"), Value(), Value(int64_t{3})}));
    // A stale version changes nothing.
    EXPECT_FALSE(write({Value("a4"), Value("b4"), Value(int64_t{4})}, 2, 0b001));
    // The row is at version 3 by now and the update expected 2.
    EXPECT_EQ(row().values, (std::vector<Value>{Value("a1"), Value(), Value(int64_t{3})}));
    // Without a version the whole row is written.
    EXPECT_TRUE(write({Value("a5"), Value("b5"), Value(int64_t{5})}, std::nullopt, 0b001));
    // The mask names only "a", yet all three values are written, because the mask counts only
    // together with an expected version.
    EXPECT_EQ(row().values, (std::vector<Value>{Value("a5"), Value("b5"), Value(int64_t{5})}));
    // Three updates took effect from version 1, giving 4; the refused one did not raise it.
    EXPECT_EQ(row().version, 4);
}

TEST_F(CoordinatorTest, EverySetOfChangedAttributesIsWrittenToItsOwnColumns) {
    // Six attributes: 63 sets, more than are kept as statements of their own.
    std::vector<AttributeDescription> attributes;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) attributes.push_back({name, AttributeType::Integer64});
    auto entity = item(attributes);
    auto coordinator = open(model({entity}));
    ASSERT_EQ(lastError, std::nullopt);
    std::vector<Value> stored(6, Value(int64_t{0}));
    {
        auto tx = coordinator->beginWrite();
        ASSERT_EQ(tx.value().insert(*entity, 1, stored), std::nullopt);
        ASSERT_EQ(tx.value().commit(), std::nullopt);
    }
    // The loop's number is both the mask and the expected version. The insert leaves version 1 and
    // each turn raises it by one, so turn 5 finds version 5 and leaves 6.
    for (uint64_t changed = 1; changed < 64; ++changed) {
        auto values = stored;
        for (std::size_t i = 0; i < 6; ++i) {
            // Values differ by turn and by column, so one written to the wrong column shows. Turn
            // 5, binary 101, gives "a" 50 and "c" 52 and keeps the rest.
            if (changed & (uint64_t{1} << i)) values[i] = Value(static_cast<int64_t>(changed * 10 + i));
        }
        auto tx = coordinator->beginWrite();
        auto updated = tx.value().update(*entity, 1, values, static_cast<int64_t>(changed), changed);
        ASSERT_TRUE(updated.ok() && updated.value()) << changed;
        // Read inside the same transaction, so it sees the update before it is committed.
        auto row = tx.value().row(*entity, 1);
        ASSERT_TRUE(row.ok() && row.value()) << changed;
        EXPECT_EQ(row.value()->values, values) << changed;
        EXPECT_EQ(row.value()->version, static_cast<int64_t>(changed + 1));
        ASSERT_EQ(tx.value().commit(), std::nullopt);
        // Carries the row on to the next turn, where the columns not named must still hold what
        // earlier turns wrote.
        stored = values;
    }
}

TEST_F(CoordinatorTest, HeldReadsShareOneSnapshotThatTheCoordinatorsOwnWritesEnd) {
    auto coordinator = open(model({item({{"name", AttributeType::String}})}));
    ASSERT_EQ(lastError, std::nullopt);
    auto main = context(coordinator);
    auto stored = [&] { return main->count(FetchRequest("Item")).value(); };
    // The key is given by hand and has to differ from that of the row the coordinator inserts
    // itself. The file's WAL mode lets this write through while the shared read is open.
    auto anotherConnectionAdds = [&](int key) {
        rawQuery(file, "INSERT INTO \"Item\" (Z_PK, Z_OPT, \"name\") VALUES (" + std::to_string(key) + ", 1, 'theirs')");
    };

    PersistentStoreCoordinator::ReadHold hold(coordinator);
    // This count also begins the shared read, which starts with the first read and not with the
    // hold. Without it the row added next would already be in the snapshot.
    EXPECT_EQ(stored(), 0);
    anotherConnectionAdds(1001);
    EXPECT_EQ(stored(), 0);
    {
        // Takes the holds from one to two and back to one, which must not end the shared read.
        PersistentStoreCoordinator::ReadHold nested(coordinator);
    }
    EXPECT_EQ(stored(), 0) << "a hold remains";

    main->insertNewObject("Item")->setValueForKey("name", "mine");
    // SQLite can't turn a read into a write once another connection has committed after its
    // snapshot, so this save depends on the shared read being ended first.
    ASSERT_EQ(main->save(), std::nullopt);
    // Counts the row 1001 and the own one. This read begins the new snapshot, which is why row
    // 1002 stays unseen below.
    EXPECT_EQ(stored(), 2) << "the own write began a new snapshot";
    anotherConnectionAdds(1002);
    EXPECT_EQ(stored(), 2);

    // Assigning an empty hold releases the last one and so ends the shared read; the next count
    // sees 1001, 1002 and the own row.
    hold = PersistentStoreCoordinator::ReadHold();
    EXPECT_EQ(stored(), 3);
    anotherConnectionAdds(1003);
    EXPECT_EQ(stored(), 4) << "without a hold every read is a snapshot of its own";
}

}  // namespace
}  // namespace qv::platform::store
