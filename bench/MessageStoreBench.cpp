// The message store at 1k, 100k and 1M stored messages, next to bare SQLite doing the same work
// on the same file layout in the same run:
// - received messages stored the way the app stores them (the upsert by id, then each touched
//   conversation's row rebuilt: latest message, unread count, preview) in bursts of 100 per
//   transaction;
// - the newest page of 50 messages of one conversation;
// and the conversation list built from scratch at 10, 1,000 and 10,000 conversations.
// The stored history is written once per size and run (not timed) with bare SQLite into the
// layout the app's store made, each benchmark working on its own copy; it is read, as a user's
// history is, but for the last few messages of each conversation. Prints the cost per message and
// per page at each size with the ratio of the rates (aim: at least 0.8 of bare SQLite) and the
// growth from 1k to 1M (aim: under 2x); the list's build prints its cost per conversation at
// each count and the growth of that cost from 1,000 to 10,000 conversations (aim: under 1.3x),
// with the process's first build of each size beside it (timed apart, see the benchmark).
// The store works on its background queue too, so every rate is counted on the CPU time of the
// whole process (all its threads, user and system): on a shared machine the wall clock also
// counts the time other programs take, which swamps the differences measured here. The
// wall-clock time is printed beside it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/RateReporter.h"
#include "foundation/CoreDataHelper.h"
#include "foundation/NamedTimers.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/model/MessagingContext.h"
#include "messaging/model/RecentDisplay.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/testing/TestRuntime.h"

namespace {

namespace store = qv::platform::store;
using qv::platform::Value;

constexpr int kBurst = 100;
constexpr int kPage = 50;
constexpr int kChannels = 20;
// Each receiving benchmark stores this many bursts on its own copy of the history.
constexpr int kReceivedBursts = 50;
constexpr int64_t kSizes[] = {1'000, 100'000, 1'000'000};
// The last messages of each conversation of the stored history are unread.
constexpr int64_t kUnreadPerChannel = 10;

Value::Date timeOf(int64_t seconds) {
    return Value::Date(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1)) + std::chrono::seconds(seconds);
}

std::string channelOf(int64_t n) { return "+1555010" + std::to_string(1000 + n % kChannels); }

// The n-th received message: realistic lengths, one of the conversations, a time that grows
// (after every message of the stored history).
qv::XmppMessage received(int64_t n) {
    qv::XmppMessage message;
    message.uid = "5F0C2A9E-1B7D-4C3A-9E2F-" + std::to_string(100000000000 + n);
    message.fromto = channelOf(n);
    message.text = "See you at the station at seven, and bring the tickets please #" + std::to_string(n);
    message.timestamp = timeOf(n);
    message.isUnread = n % 3 == 0;
    return message;
}

const std::filesystem::path& scratch() {
    // Removed with everything in it when the program ends.
    static const qv::platform::testing::TemporaryFolder folder;
    if (folder.path().empty()) std::abort();
    return folder.path();
}

std::filesystem::path storeFile(const std::filesystem::path& container) {
    return container / qv::CoreDataHelper::kStoreFolder / qv::CoreDataHelper::kStoreFile;
}

std::vector<std::shared_ptr<const store::EntityDescription>> entities() {
    return {qv::Message::entityDescription(), qv::RecentDisplay::entityDescription()};
}

int64_t micros(Value::Date date) {
    return std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
}

void mustPrepare(sqlite3* db, const char* sql, sqlite3_stmt** statement) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::abort();
    }
}

void bindText(sqlite3_stmt* statement, int index, const std::string& value) {
    sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

// A new store file in `container`, its layout made by the app's store itself, opened with SQLite
// in a write transaction, and the statement that inserts one message into it.
void openNewStore(const std::filesystem::path& container, sqlite3*& db, sqlite3_stmt*& insert) {
    std::filesystem::create_directories(container);
    {
        qv::platform::testing::TestRuntime rt;
        qv::NamedTimers timers{rt.runtime};
        qv::CoreDataHelper layout(rt.runtime, timers, container, entities());
        if (!layout.managedObjectContext()) std::abort();
    }
    if (sqlite3_open(storeFile(container).c_str(), &db) != SQLITE_OK) std::abort();
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
    mustPrepare(db,
                "INSERT INTO \"Message\" (Z_PK, Z_OPT, \"guid\", \"channelGuid\", \"fromto\", \"text\", \"timestamp\", "
                "\"type\", \"unread\", \"sectioner\") VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?, ?)",
                &insert);
}

// The stored history of `size` messages over the conversations, a year before the received
// ones, with each conversation's row: made once per size and run.
const std::filesystem::path& history(int64_t size) {
    static std::map<int64_t, std::filesystem::path> made;
    if (auto found = made.find(size); found != made.end()) return found->second;
    const auto container = scratch() / ("history-" + std::to_string(size));
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    openNewStore(container, db, insert);
    const Value::Date start = timeOf(0) - std::chrono::hours(24 * 365);
    for (int64_t n = 0; n < size; ++n) {
        const auto time = start + std::chrono::seconds(n * 20);
        const std::string channel = channelOf(n);
        sqlite3_bind_int64(insert, 1, n + 1);
        bindText(insert, 2, "0D9B7C1E-5A3F-4E2D-8C1B-" + std::to_string(100000000000 + n));
        bindText(insert, 3, channel);
        bindText(insert, 4, channel);
        bindText(insert, 5, "Running ten minutes late, the train is stuck outside the station #" + std::to_string(n));
        sqlite3_bind_int64(insert, 6, micros(time));
        sqlite3_bind_int64(insert, 7, n % 4 == 0 ? 1 : 0);
        sqlite3_bind_int(insert, 8, n >= size - kUnreadPerChannel * kChannels ? 1 : 0);
        sqlite3_bind_int64(insert, 9, static_cast<int64_t>(qv::Message::sectionerFor(time)));
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // Each conversation's row, as the app left it.
    const char* rows =
        "INSERT INTO \"RecentDisplay\" (Z_PK, Z_OPT, \"channelGuid\", \"text\", \"timestamp\", \"unreadCount\", "
        "\"itemtype\", \"lastfromtoname\") "
        "SELECT NULL, 1, \"channelGuid\", \"text\", max(\"timestamp\"), "
        "(SELECT count(*) FROM \"Message\" AS u WHERE u.\"channelGuid\" IS m.\"channelGuid\" AND u.\"unread\" IS 1), "
        "\"type\", \"fromto\" FROM \"Message\" AS m GROUP BY \"channelGuid\"";
    if (sqlite3_exec(db, rows, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::abort();
    }
    sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return made.emplace(size, container).first->second;
}

// A copy of the history of `size` messages for one benchmark to write into (what was there is removed).
std::filesystem::path copyOfHistory(int64_t size, const std::string& name) {
    const auto& source = history(size);
    const auto container = scratch() / name;
    std::filesystem::remove_all(container);
    std::filesystem::create_directories(container / qv::CoreDataHelper::kStoreFolder);
    std::filesystem::copy_file(storeFile(source), storeFile(container));
    return container;
}

// ---- Ours: the message store of the app ----

struct Ours {
    qv::platform::testing::TestRuntime rt;
    qv::NamedTimers timers{rt.runtime};
    qv::CoreDataHelper store;
    std::shared_ptr<qv::MessagingContext> context;
    int64_t next = 0;

    explicit Ours(const std::filesystem::path& container) : store(rt.runtime, timers, container, entities()) {
        context = qv::MessagingContext::create(qv::MessagingContext::Parts{rt.runtime, store, timers});
        context->rowsBuilt = true;
        // The store is opened here, untimed, as bare SQLite opens its file before it is timed.
        if (!store.managedObjectContext() || !store.backgroundObjectContext()) std::abort();
    }
    // Lets the background context and the main queue finish what they were given.
    void settle() {
        rt.runUntilIdle();
        store.backgroundObjectContext()->performAndWait([] {});
        rt.runUntilIdle();
    }
    // One burst: every message upserted (a catch-up batch: no tones) in one turn of the main
    // queue, the rows rebuilt on the background context when the turn ends and their changes
    // taken back on the main queue, then one save.
    bool receiveBurst(int count) {
        for (int i = 0; i < count; ++i) qv::MessageTransfer::appendMessage(*context, received(next++), true);
        settle();
        store.save();
        return !store.managedObjectContext()->hasChanges();
    }
};

void BM_MessagesReceiveBurst(benchmark::State& state) {
    Ours ours(copyOfHistory(state.range(0), "ours-receive"));
    for (auto _ : state) {
        if (!ours.receiveBurst(kBurst)) state.SkipWithError("save failed");
    }
    state.counters["messages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBurst), benchmark::Counter::kIsRate);
}

void BM_MessagesNewestPage(benchmark::State& state) {
    Ours ours(history(state.range(0)));
    int64_t round = 0;
    auto main = ours.store.managedObjectContext();
    for (auto _ : state) {
        store::FetchRequest request(qv::Message::kEntityName);
        request.predicate = store::Predicate::equal("channelGuid", Value(channelOf(round++)));
        request.sortDescriptors = {{"sectioner", false}, {"timestamp", false}};
        request.fetchLimit = kPage;
        auto page = main->fetch<qv::Message>(request);
        if (!page || page.value().size() != kPage) state.SkipWithError("short page");
        std::size_t characters = 0;
        for (const auto& message : page.value()) characters += message->bodyText().size();
        benchmark::DoNotOptimize(characters);
    }
    state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- Bare SQLite: the same statements by hand, on the same file layout ----

struct Bare {
    sqlite3* db = nullptr;
    sqlite3_stmt* find = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* latest = nullptr;
    sqlite3_stmt* unread = nullptr;
    sqlite3_stmt* findRow = nullptr;
    sqlite3_stmt* updateRow = nullptr;
    sqlite3_stmt* insertRow = nullptr;
    sqlite3_stmt* page = nullptr;
    int64_t next = 0;
    int64_t nextKey = 0;
    int64_t nextRowKey = 0;

    explicit Bare(const std::filesystem::path& container) {
        sqlite3_open_v2(storeFile(container).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
        mustPrepare(db, "SELECT Z_PK FROM \"Message\" WHERE \"guid\" IS ? LIMIT 1", &find);
        mustPrepare(db,
                    "INSERT INTO \"Message\" (Z_PK, Z_OPT, \"guid\", \"channelGuid\", \"fromto\", \"text\", \"timestamp\", "
                    "\"type\", \"unread\", \"sectioner\") VALUES (?, 1, ?, ?, ?, ?, ?, 0, ?, ?)",
                    &insert);
        mustPrepare(db,
                    "SELECT \"text\", \"timestamp\", \"type\", \"fromto\", \"groupGUID\" FROM \"Message\" WHERE \"channelGuid\" IS ? "
                    "ORDER BY \"timestamp\" DESC, Z_PK DESC LIMIT 1",
                    &latest);
        mustPrepare(db, "SELECT COUNT(*) FROM \"Message\" WHERE \"channelGuid\" IS ? AND \"unread\" IS 1", &unread);
        mustPrepare(db, "SELECT Z_PK FROM \"RecentDisplay\" WHERE \"channelGuid\" IS ? LIMIT 1", &findRow);
        mustPrepare(db,
                    "UPDATE \"RecentDisplay\" SET Z_OPT = Z_OPT + 1, \"text\" = ?, \"timestamp\" = ?, \"unreadCount\" = ?, "
                    "\"itemtype\" = ?, \"lastfromtoname\" = ? WHERE Z_PK = ?",
                    &updateRow);
        mustPrepare(db,
                    "INSERT INTO \"RecentDisplay\" (Z_PK, Z_OPT, \"channelGuid\", \"text\", \"timestamp\", \"unreadCount\", "
                    "\"itemtype\", \"lastfromtoname\") VALUES (?, 1, ?, ?, ?, ?, ?, ?)",
                    &insertRow);
        mustPrepare(db,
                    "SELECT Z_PK, Z_OPT, \"guid\", \"channelGuid\", \"groupGUID\", \"fromto\", \"text\", \"timestamp\", \"type\", "
                    "\"unread\", \"remoteName\", \"attachmentRemoteURL\", \"multipart\", \"sectioner\" FROM \"Message\" "
                    "WHERE \"channelGuid\" IS ? ORDER BY \"sectioner\" DESC, \"timestamp\" DESC, Z_PK DESC LIMIT ?",
                    &page);
        sqlite3_stmt* keys = nullptr;
        mustPrepare(db, "SELECT (SELECT max(Z_PK) FROM \"Message\"), (SELECT max(Z_PK) FROM \"RecentDisplay\")", &keys);
        if (sqlite3_step(keys) == SQLITE_ROW) {
            nextKey = sqlite3_column_int64(keys, 0);
            nextRowKey = sqlite3_column_int64(keys, 1);
        }
        sqlite3_finalize(keys);
    }
    ~Bare() {
        for (auto* statement : {find, insert, latest, unread, findRow, updateRow, insertRow, page}) sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    bool receiveBurst(int count) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        std::set<std::string> touched;
        for (int i = 0; i < count; ++i) {
            const auto m = received(next++);
            bindText(find, 1, m.uid);
            const bool exists = sqlite3_step(find) == SQLITE_ROW;
            sqlite3_reset(find);
            if (exists) continue;
            sqlite3_bind_int64(insert, 1, ++nextKey);
            bindText(insert, 2, m.uid);
            bindText(insert, 3, m.fromto);
            bindText(insert, 4, m.fromto);
            bindText(insert, 5, m.text);
            sqlite3_bind_int64(insert, 6, micros(m.timestamp));
            sqlite3_bind_int(insert, 7, m.isUnread ? 1 : 0);
            sqlite3_bind_int64(insert, 8, static_cast<int64_t>(qv::Message::sectionerFor(m.timestamp)));
            if (sqlite3_step(insert) != SQLITE_DONE) return false;
            sqlite3_reset(insert);
            touched.insert(m.fromto);
        }
        for (const auto& channel : touched) {
            bindText(latest, 1, channel);
            if (sqlite3_step(latest) != SQLITE_ROW) return false;
            const std::string preview(reinterpret_cast<const char*>(sqlite3_column_text(latest, 0)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(latest, 0)));
            const int64_t time = sqlite3_column_int64(latest, 1);
            const int64_t type = sqlite3_column_int64(latest, 2);
            const std::string from(reinterpret_cast<const char*>(sqlite3_column_text(latest, 3)),
                                   static_cast<std::size_t>(sqlite3_column_bytes(latest, 3)));
            sqlite3_reset(latest);
            bindText(unread, 1, channel);
            sqlite3_step(unread);
            const int64_t count = sqlite3_column_int64(unread, 0);
            sqlite3_reset(unread);
            bindText(findRow, 1, channel);
            const bool hasRow = sqlite3_step(findRow) == SQLITE_ROW;
            const int64_t rowKey = hasRow ? sqlite3_column_int64(findRow, 0) : 0;
            sqlite3_reset(findRow);
            sqlite3_stmt* write = hasRow ? updateRow : insertRow;
            int at = 1;
            if (!hasRow) {
                sqlite3_bind_int64(write, at++, ++nextRowKey);
                bindText(write, at++, channel);
            }
            bindText(write, at++, preview);
            sqlite3_bind_int64(write, at++, time);
            sqlite3_bind_int64(write, at++, count);
            sqlite3_bind_int64(write, at++, type);
            bindText(write, at++, type == 0 ? from : std::string());
            if (hasRow) sqlite3_bind_int64(write, at++, rowKey);
            if (sqlite3_step(write) != SQLITE_DONE) return false;
            sqlite3_reset(write);
        }
        return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
};

void BM_BareSQLiteReceiveBurst(benchmark::State& state) {
    Bare bare(copyOfHistory(state.range(0), "bare-receive"));
    for (auto _ : state) {
        if (!bare.receiveBurst(kBurst)) state.SkipWithError("insert failed");
    }
    state.counters["messages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBurst), benchmark::Counter::kIsRate);
}

void BM_BareSQLiteNewestPage(benchmark::State& state) {
    Bare bare(history(state.range(0)));
    int64_t round = 0;
    for (auto _ : state) {
        bindText(bare.page, 1, channelOf(round++));
        sqlite3_bind_int64(bare.page, 2, kPage);
        // The same values the store hands over: one owned value per column.
        std::vector<std::vector<std::string>> rows;
        rows.reserve(kPage);
        while (sqlite3_step(bare.page) == SQLITE_ROW) {
            std::vector<std::string> row;
            row.reserve(14);
            for (int column = 0; column < 14; ++column) {
                const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(bare.page, column));
                row.emplace_back(value ? value : "", static_cast<std::size_t>(sqlite3_column_bytes(bare.page, column)));
            }
            rows.push_back(std::move(row));
        }
        sqlite3_reset(bare.page);
        if (rows.size() != kPage) state.SkipWithError("short page");
        std::size_t characters = 0;
        for (const auto& row : rows) characters += row[6].size();
        benchmark::DoNotOptimize(characters);
    }
    state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Each size runs its pages and its receiving on both sides before the next size's history is made.
void registerAll() {
    for (int64_t size : kSizes) {
        benchmark::RegisterBenchmark("BM_MessagesNewestPage", BM_MessagesNewestPage)
            ->Arg(size)->Iterations(2000)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_BareSQLiteNewestPage", BM_BareSQLiteNewestPage)
            ->Arg(size)->Iterations(2000)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_MessagesReceiveBurst", BM_MessagesReceiveBurst)
            ->Arg(size)->Iterations(kReceivedBursts)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_BareSQLiteReceiveBurst", BM_BareSQLiteReceiveBurst)
            ->Arg(size)->Iterations(kReceivedBursts)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
    }
}

// ---- The conversation list built from scratch ----

// `conversations` conversations of a few messages each, the last one unread, and no rows yet.
const std::filesystem::path& conversations(int64_t count) {
    static std::map<int64_t, std::filesystem::path> made;
    if (auto found = made.find(count); found != made.end()) return found->second;
    const auto container = scratch() / ("conversations-" + std::to_string(count));
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    openNewStore(container, db, insert);
    constexpr int kPerConversation = 4;
    for (int64_t n = 0; n < count * kPerConversation; ++n) {
        const auto time = timeOf(n);
        const std::string channel = "+1666" + std::to_string(1000000 + n % count);
        sqlite3_bind_int64(insert, 1, n + 1);
        bindText(insert, 2, "7C2D4B1A-9E8F-4A6B-8D3C-" + std::to_string(100000000000 + n));
        bindText(insert, 3, channel);
        bindText(insert, 4, channel);
        bindText(insert, 5, "Did you get my last message? #" + std::to_string(n));
        sqlite3_bind_int64(insert, 6, micros(time));
        sqlite3_bind_int64(insert, 7, 0);
        sqlite3_bind_int(insert, 8, n >= count * (kPerConversation - 1) ? 1 : 0);
        sqlite3_bind_int64(insert, 9, static_cast<int64_t>(qv::Message::sectionerFor(time)));
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return made.emplace(count, container).first->second;
}

// The CPU time of the whole process (all its threads), in seconds.
double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The app's store over `conversations(count)`, whose list is built anew as often as asked.
struct ListBuilds {
    const int64_t count;
    Ours ours;

    explicit ListBuilds(int64_t conversationCount) : count(conversationCount), ours(conversations(conversationCount)) {}
    // Every row made anew: the first build on a store without rows, for a new messaging context.
    void startAnew() {
        qv::RecentDisplay::deleteAll(*ours.context);
        ours.store.save();
        ours.context = qv::MessagingContext::create(qv::MessagingContext::Parts{ours.rt.runtime, ours.store, ours.timers});
        ours.settle();
    }
    bool build() {
        std::optional<bool> built;
        qv::RecentDisplay::build(*ours.context, [&](bool ok) { built = ok; });
        while (!built) ours.settle();
        return *built;
    }
    // One build from start to end, in microseconds of process CPU time per conversation; 0 when it failed.
    double timedBuild() {
        startAnew();
        const double before = processSeconds();
        if (!build()) return 0;
        return 1e6 * (processSeconds() - before) / static_cast<double>(count);
    }
    bool rowsComplete() {
        auto rows = ours.store.managedObjectContext()->count(store::FetchRequest(qv::RecentDisplay::kEntityName));
        return rows && rows.value() == count;
    }
};

// The process's first build of a list of each size, in microseconds per conversation.
std::map<int64_t, double>& coldBuilds() {
    static std::map<int64_t, double> each;
    return each;
}

void BM_ConversationListBuild(benchmark::State& state) {
    ListBuilds list(state.range(0));
    // The process's first build of this many rows is timed on its own: it also grows the heap,
    // the store's page cache and the contexts' tables to the list's size, which later builds
    // find grown. Timed with the others, it would weigh a fifth of the figure at one size and
    // half of it at another, and the figures would differ by that alone.
    const double cold = list.timedBuild();
    if (cold <= 0) return state.SkipWithError("build failed");
    coldBuilds()[list.count] = cold;
    for (auto _ : state) {
        state.PauseTiming();
        list.startAnew();
        state.ResumeTiming();
        if (!list.build()) state.SkipWithError("build failed");
    }
    if (!list.rowsComplete()) state.SkipWithError("rows missing");
    state.counters["conversations_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * list.count), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConversationListBuild)->Arg(10)->Iterations(50)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversationListBuild)->Arg(1'000)->Iterations(10)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversationListBuild)->Arg(10'000)->Iterations(3)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The growth per conversation from 1,000 to 10,000 conversations, measured in pairs: a build of
// each size in turn, the ratio of their costs per conversation taken pair by pair. On a shared
// machine the speed drifts by half within a second; sizes timed a second apart differ by that
// drift, while the two builds of one pair see about the same machine. The median of the pairs'
// ratios is kept (after one untimed build of each size, as above).
constexpr int kGrowthPairs = 7;
double& listGrowth() {
    static double growth = 0;
    return growth;
}

void BM_ConversationListGrowth(benchmark::State& state) {
    ListBuilds some(1'000);
    ListBuilds many(10'000);
    if (some.timedBuild() <= 0 || many.timedBuild() <= 0) return state.SkipWithError("build failed");
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int pair = 0; pair < kGrowthPairs; ++pair) {
            const double each = some.timedBuild();
            const double eachOfMany = many.timedBuild();
            if (each <= 0 || eachOfMany <= 0) return state.SkipWithError("build failed");
            ratios.push_back(eachOfMany / each);
        }
    }
    if (!some.rowsComplete() || !many.rowsComplete()) return state.SkipWithError("rows missing");
    std::sort(ratios.begin(), ratios.end());
    listGrowth() = ratios[ratios.size() / 2];
    state.counters["growth"] = listGrowth();
    state.counters["lowest"] = ratios.front();
    state.counters["highest"] = ratios.back();
}
BENCHMARK(BM_ConversationListGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

double microsEach(double rate) { return rate > 0 ? 1e6 / rate : 0; }

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    qv::bench::RateReporter reporter({"messages_per_second", "pages_per_second", "conversations_per_second"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto at = [&](const char* name, int64_t size) { return reporter.rate(std::string(name) + "/" + std::to_string(size)); };
    for (int64_t size : kSizes) {
        const double ours = at("BM_MessagesReceiveBurst", size);
        const double bare = at("BM_BareSQLiteReceiveBurst", size);
        if (ours > 0 && bare > 0) {
            std::printf("%8lld messages stored: received message with row update: store %.1f us, bare SQLite %.1f us; "
                        "ratio %.2f (aim >= 0.80)\n",
                        static_cast<long long>(size), microsEach(ours), microsEach(bare), ours / bare);
        }
        const double ourPages = at("BM_MessagesNewestPage", size);
        const double barePages = at("BM_BareSQLiteNewestPage", size);
        if (ourPages > 0 && barePages > 0) {
            std::printf("%8lld messages stored: newest page of %d: store %.1f us, bare SQLite %.1f us; ratio %.2f (aim >= 0.80)\n",
                        static_cast<long long>(size), kPage, microsEach(ourPages), microsEach(barePages), ourPages / barePages);
        }
    }
    auto growth = [&](const char* what, const char* name) {
        const double small = at(name, kSizes[0]);
        const double large = at(name, kSizes[2]);
        if (small > 0 && large > 0) std::printf("growth from 1k to 1M, %s: %.2fx (aim < 2x)\n", what, small / large);
    };
    growth("received message (store)", "BM_MessagesReceiveBurst");
    growth("received message (bare SQLite)", "BM_BareSQLiteReceiveBurst");
    growth("newest page (store)", "BM_MessagesNewestPage");
    growth("newest page (bare SQLite)", "BM_BareSQLiteNewestPage");
    for (int64_t count : {10, 1'000, 10'000}) {
        const double rate = reporter.rate("BM_ConversationListBuild/" + std::to_string(count));
        if (rate > 0) {
            std::printf("conversation list built from scratch, %lld conversations: %.1f ms, %.1f us per conversation "
                        "(the process's first build of as many: %.1f us per conversation)\n",
                        static_cast<long long>(count), 1e3 * static_cast<double>(count) / rate, microsEach(rate),
                        coldBuilds()[count]);
        }
    }
    // From 1,000 on: at 10 the fixed cost of a build (its save, its turns of the queues) outweighs
    // the conversations, and would hide a cost per conversation that grows with their number.
    if (listGrowth() > 0) {
        std::printf("growth per conversation from 1,000 to 10,000 conversations, median of %d pairs: %.2fx "
                    "(linear: 1x; aim < 1.3x)\n",
                    kGrowthPairs, listGrowth());
    }
    const double someCold = coldBuilds()[1'000];
    const double manyCold = coldBuilds()[10'000];
    if (someCold > 0 && manyCold > 0) {
        std::printf("growth per conversation of the process's first build, from 1,000 to 10,000: %.2fx\n",
                    manyCold / someCold);
    }
    benchmark::Shutdown();
    return 0;
}
