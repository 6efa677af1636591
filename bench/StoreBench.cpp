// The object store against bare SQLite on the same file layout, statements and settings (WAL,
// synchronous NORMAL): rows inserted in bursts of 100 per save through a main context, and the
// page of the 50 newest rows of one conversation fetched as objects. Prints both rates and
// their ratio after the run (aims: inserts at least 0.8 of bare SQLite, a page at most 1.5
// times its time).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/RateReporter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/testing/TestRuntime.h"

namespace {

namespace store = qv::platform::store;
using qv::platform::Value;

// The page benchmarks fill their table with kChannels * kRowsPerChannel / kBurst bursts: 20 * 1000
// / 100 = 200 bursts, or 20000 rows. The division has to come out even, and kRowsPerChannel has to
// be at least kPage, or the pages come up short.
constexpr int kBurst = 100;
constexpr int kPage = 50;
constexpr int kChannels = 20;
constexpr int kRowsPerChannel = 1000;

// Built once and shared by every model. The order of the attributes is a contract: `insertBurst`
// sets values by position, 0 for guid up to 6 for unread, and the page benchmark reads the text at
// 3. The pair at the end names what the page query filters on and sorts by, in that order.
std::shared_ptr<const store::EntityDescription> messageEntity() {
    using store::AttributeType;
    static const auto entity = store::EntityDescription::make(
        "Message",
        {{"guid", AttributeType::String},
         {"channelGuid", AttributeType::String},
         {"fromto", AttributeType::String},
         {"text", AttributeType::String},
         {"timestamp", AttributeType::Date},
         {"type", AttributeType::Integer16},
         {"unread", AttributeType::Boolean}},
        {{{"channelGuid", "timestamp"}}});
    return entity;
}

std::shared_ptr<const store::ManagedObjectModel> model() {
    return std::make_shared<const store::ManagedObjectModel>("Messages", std::vector{messageEntity()});
}

// The values of the n-th message: realistic lengths, a conversation, a time that grows.
struct Message {
    std::string guid, channel, fromto, text;
    Value::Date timestamp;
    int64_t type;
    bool unread;
};
// Depends on n alone, so both stores get the same rows. For n = 45 the channel ends in 1000 + 45 %
// 20 = 1005, the type is 1 and unread is true. Starting the guid's last group at 100000000000
// keeps it at twelve digits, and one second per message makes insertion order the time order.
Message message(int64_t n) {
    const auto base = Value::Date(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1));
    return Message{"5f0c2a9e-1b7d-4c3a-9e2f-" + std::to_string(100000000000 + n),
                   "+1555010" + std::to_string(1000 + n % kChannels),
                   "+1555010" + std::to_string(1000 + n % kChannels),
                   "See you at the station at seven, and bring the tickets please #" + std::to_string(n),
                   base + std::chrono::seconds(n),
                   n % 2,
                   n % 3 == 0};
}

// A folder of the run's own, removed at the end.
const std::filesystem::path& benchFolder() {
    // Removed with everything in it when the program ends.
    static const qv::platform::testing::TemporaryFolder folder;
    // With an empty path the database names would be relative, and `freshFile` would delete and
    // create files in the working directory.
    if (folder.path().empty()) std::abort();
    return folder.path();
}

std::filesystem::path freshFile(const char* name) {
    const auto file = benchFolder() / name;
    // In WAL mode SQLite keeps two companion files beside the database. All three go, because the
    // library may call a benchmark function several times and each call reuses the same name.
    // Removing a file that does not exist is no error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    return file;
}

// ---- Ours ----

struct OurStore {
    // Declared first so that it is destroyed last: the context is made from this runtime and the
    // coordinator, and members are destroyed in reverse order.
    qv::platform::testing::TestRuntime rt;
    std::shared_ptr<store::PersistentStoreCoordinator> coordinator = std::make_shared<store::PersistentStoreCoordinator>(model());
    std::shared_ptr<store::ManagedObjectContext> context;
    int64_t next = 0;

    explicit OurStore(const char* name) {
        // A true result means failure here, as with `save` below.
        if (coordinator->addSQLiteStore(freshFile(name))) std::abort();
        context = store::ManagedObjectContext::makeMainQueueContext(rt.runtime, coordinator);
    }
    // Numbers continue from one burst to the next through `next`, so no message repeats within a
    // store.
    bool insertBurst(int count) {
        for (int i = 0; i < count; ++i) {
            auto m = message(next++);
            auto object = context->insertNewObject("Message");
            object->setValue(0, std::move(m.guid));
            object->setValue(1, std::move(m.channel));
            object->setValue(2, std::move(m.fromto));
            object->setValue(3, std::move(m.text));
            object->setValue(4, m.timestamp);
            object->setValue(5, m.type);
            object->setValue(6, m.unread);
        }
        const bool saved = !context->save();
        // Runs whatever is waiting on the runtime inside the timed iteration, so that it cannot
        // pile up from burst to burst.
        rt.runUntilIdle();
        return saved;
    }
};

void BM_StoreInsertBurst(benchmark::State& state) {
    // Made outside the timed loop, so setup is not measured. The table is not emptied between
    // iterations and grows by 100 rows each time.
    OurStore ours("ours-insert.sqlite");
    for (auto _ : state) {
        if (!ours.insertBurst(kBurst)) state.SkipWithError("save failed");
    }
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(state.iterations() * kBurst),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreInsertBurst)->Unit(benchmark::kMicrosecond);

void BM_StoreNewestPage(benchmark::State& state) {
    OurStore ours("ours-page.sqlite");
    for (int i = 0; i < kChannels * kRowsPerChannel / kBurst; ++i) ours.insertBurst(kBurst);
    int64_t round = 0;
    for (auto _ : state) {
        store::FetchRequest request("Message");
        // Walks through the 20 conversations in turn. Round 0 asks for the channel of messages 0,
        // 20, 40 and so on, so its page runs from message 19980 down to 19000.
        request.predicate = store::Predicate::equal("channelGuid", message(round++).channel);
        request.sortDescriptors = {{"timestamp", false}};
        request.fetchLimit = kPage;
        auto page = ours.context->executeFetch(request);
        if (!page || page.value().size() != kPage) state.SkipWithError("short page");
        std::size_t characters = 0;
        // Reads a text from each object, so the page is used as well as fetched; the bare
        // benchmark sums the same lengths.
        for (const auto& object : page.value()) characters += object->value(3).asText()->size();
        benchmark::DoNotOptimize(characters);
    }
    state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreNewestPage)->Unit(benchmark::kMicrosecond);

// ---- Bare SQLite: the statements the store runs, by hand ----

struct BareStore {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* page = nullptr;
    int64_t next = 0;

    explicit BareStore(const char* name) {
        const auto file = freshFile(name);
        {
            // The same layout, made by the store itself.
            auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(model());
            // The tables must exist before the statements below are prepared, since SQLite
            // compiles them against the schema. The block drops this coordinator before the second
            // connection opens.
            if (coordinator->addSQLiteStore(file)) std::abort();
        }
        // Without the create flag a missing file is an error, not a new empty database. NOMUTEX
        // leaves out the connection's lock, so only one thread at a time may use it.
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        // The journal mode is kept in the file, but synchronous belongs to the connection and has
        // to be set on this one.
        sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
        // Compiled once and reused for every row. Z_OPT is the constant 1, so parameter 1 is the
        // key and 2 to 8 are the attributes in entity order.
        sqlite3_prepare_v3(db,
                           "INSERT INTO \"Message\" (Z_PK, Z_OPT, \"guid\", \"channelGuid\", \"fromto\", \"text\", "
                           "\"timestamp\", \"type\", \"unread\") VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?)",
                           -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr);
        // Z_PK settles equal timestamps, which keeps the order definite. Result columns count from
        // 0, so text is column 5, while the parameters count from 1: channel, limit, offset.
        sqlite3_prepare_v3(db,
                           "SELECT Z_PK, Z_OPT, \"guid\", \"channelGuid\", \"fromto\", \"text\", \"timestamp\", "
                           "\"type\", \"unread\" FROM \"Message\" WHERE \"channelGuid\" IS ? ORDER BY \"timestamp\" "
                           "DESC, Z_PK DESC LIMIT ? OFFSET ?",
                           -1, SQLITE_PREPARE_PERSISTENT, &page, nullptr);
    }
    ~BareStore() {
        // Statements go before the connection: `sqlite3_close` refuses to close while one is still
        // alive. Finalizing a null statement does nothing.
        sqlite3_finalize(insert);
        sqlite3_finalize(page);
        sqlite3_close(db);
    }
    bool insertBurst(int count) {
        // One transaction for the whole burst, to match one save per burst. IMMEDIATE takes the
        // write lock at the start, not at the first insert.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < count; ++i) {
            const auto m = message(next);
            // Keys start at 1: message 0 gets key 1.
            sqlite3_bind_int64(insert, 1, ++next);
            // SQLITE_STATIC makes no copy, so `m` must outlive the step below. The next round
            // binds every parameter anew before it steps.
            sqlite3_bind_text(insert, 2, m.guid.data(), static_cast<int>(m.guid.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, m.channel.data(), static_cast<int>(m.channel.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, m.fromto.data(), static_cast<int>(m.fromto.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 5, m.text.data(), static_cast<int>(m.text.size()), SQLITE_STATIC);
            // Stored as whole microseconds since 1970: message 1 is one second into 2026,
            // 1767225601000000.
            sqlite3_bind_int64(insert, 6,
                               std::chrono::duration_cast<std::chrono::microseconds>(m.timestamp.time_since_epoch()).count());
            sqlite3_bind_int64(insert, 7, m.type);
            sqlite3_bind_int(insert, 8, m.unread ? 1 : 0);
            if (sqlite3_step(insert) != SQLITE_DONE) return false;
            // A statement that has been stepped must be reset before it takes new bindings.
            sqlite3_reset(insert);
        }
        return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
};

void BM_BareSQLiteInsertBurst(benchmark::State& state) {
    BareStore bare("bare-insert.sqlite");
    for (auto _ : state) {
        if (!bare.insertBurst(kBurst)) state.SkipWithError("insert failed");
    }
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(state.iterations() * kBurst),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareSQLiteInsertBurst)->Unit(benchmark::kMicrosecond);

// Reads each row into values as a caller would keep them.
struct BareRow {
    // The strings are copies, because the text SQLite returns is valid only until the next step or
    // reset.
    int64_t key, version;
    std::string guid, channel, fromto, text;
    int64_t timestamp, type;
    bool unread;
};

std::string textColumn(sqlite3_stmt* statement, int column) {
    // The text is asked for before its size, since the first call may convert the value and the
    // size must be that of the converted text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

void BM_BareSQLiteNewestPage(benchmark::State& state) {
    BareStore bare("bare-page.sqlite");
    for (int i = 0; i < kChannels * kRowsPerChannel / kBurst; ++i) bare.insertBurst(kBurst);
    int64_t round = 0;
    for (auto _ : state) {
        const auto channel = message(round++).channel;
        // Bound without a copy; `channel` lives until the end of the iteration, after the last
        // step.
        sqlite3_bind_text(bare.page, 1, channel.data(), static_cast<int>(channel.size()), SQLITE_STATIC);
        sqlite3_bind_int64(bare.page, 2, kPage);
        sqlite3_bind_int64(bare.page, 3, 0);
        std::vector<BareRow> rows;
        while (sqlite3_step(bare.page) == SQLITE_ROW) {
            rows.push_back(BareRow{sqlite3_column_int64(bare.page, 0), sqlite3_column_int64(bare.page, 1),
                                   textColumn(bare.page, 2), textColumn(bare.page, 3), textColumn(bare.page, 4),
                                   textColumn(bare.page, 5), sqlite3_column_int64(bare.page, 6),
                                   sqlite3_column_int64(bare.page, 7), sqlite3_column_int64(bare.page, 8) != 0});
        }
        sqlite3_reset(bare.page);
        if (rows.size() != kPage) state.SkipWithError("short page");
        std::size_t characters = 0;
        for (const auto& row : rows) characters += row.text.size();
        benchmark::DoNotOptimize(characters);
    }
    state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareSQLiteNewestPage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv, so whatever is left counts as unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qv::bench::RateReporter reporter({"rows_per_second", "pages_per_second"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names must match the registered functions exactly.
    const double ourRows = reporter.rate("BM_StoreInsertBurst");
    const double bareRows = reporter.rate("BM_BareSQLiteInsertBurst");
    const double ourPages = reporter.rate("BM_StoreNewestPage");
    const double barePages = reporter.rate("BM_BareSQLiteNewestPage");
    if (ourRows > 0 && bareRows > 0) {
        std::printf("inserts: store %.0f rows/s; bare SQLite %.0f rows/s; ratio %.2f (aim >= 0.80)\n", ourRows,
                    bareRows, ourRows / bareRows);
    }
    // A page is judged by time, so the rates are inverted: 20000 pages/s against 25000 is 50 us
    // against 40 us, and 25000 / 20000 gives a time ratio of 1.25. Lower is better here, higher
    // for the inserts.
    if (ourPages > 0 && barePages > 0) {
        std::printf("newest page of %d: store %.1f us; bare SQLite %.1f us; time ratio %.2f (aim <= 1.50)\n", kPage,
                    1e6 / ourPages, 1e6 / barePages, barePages / ourPages);
    }
    benchmark::Shutdown();
    return 0;
}
