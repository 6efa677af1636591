// Received messages stored the way the app stores them (the upsert by id, then each touched
// conversation's row rebuilt: latest message, unread count, preview) in bursts of 100 per
// transaction, and the newest page of 50 messages of one conversation, next to the same work by
// hand on bare SQLite in the same run. Prints both rates and their ratio (aim: at least 0.8).
// The store works on its background queue too, so every rate is counted on the wall clock.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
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
constexpr int kMessagesPerChannel = 500;
// Both receiving benchmarks store this many bursts, so that both sides read and write tables of
// the same size (the unread count of a conversation costs more as it grows).
constexpr int kReceivedBursts = 50;

// The n-th received message: realistic lengths, one of the conversations, a time that grows.
qv::XmppMessage received(int64_t n) {
    qv::XmppMessage message;
    message.uid = "5F0C2A9E-1B7D-4C3A-9E2F-" + std::to_string(100000000000 + n);
    message.fromto = "+1555010" + std::to_string(1000 + n % kChannels);
    message.text = "See you at the station at seven, and bring the tickets please #" + std::to_string(n);
    message.timestamp = Value::Date(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1)) + std::chrono::seconds(n);
    message.isUnread = n % 3 == 0;
    return message;
}

std::filesystem::path freshFolder(const char* name) {
    // Removed with everything in it when the program ends.
    static const qv::platform::testing::TemporaryFolder scratch;
    if (scratch.path().empty()) std::abort();
    const auto& root = scratch.path();
    std::filesystem::remove_all(root / name);
    std::filesystem::create_directories(root / name);
    return root / name;
}

// ---- Ours: the message store of the app ----

struct Ours {
    qv::platform::testing::TestRuntime rt;
    qv::NamedTimers timers{rt.runtime};
    qv::CoreDataHelper store;
    std::shared_ptr<qv::MessagingContext> context;
    int64_t next = 0;

    explicit Ours(const char* name)
        : store(rt.runtime, timers, freshFolder(name),
                {qv::Message::entityDescription(), qv::RecentDisplay::entityDescription()}) {
        context = qv::MessagingContext::create(qv::MessagingContext::Parts{rt.runtime, store, timers});
        context->rowsBuilt = true;
    }
    // One burst: every message upserted (a catch-up batch: no tones) in one turn of the main
    // queue, the rows rebuilt on the background context when the turn ends and their changes
    // taken back on the main queue, then one save.
    bool receiveBurst(int count) {
        for (int i = 0; i < count; ++i) qv::MessageTransfer::appendMessage(*context, received(next++), true);
        rt.runUntilIdle();
        store.backgroundObjectContext()->performAndWait([] {});
        rt.runUntilIdle();
        store.save();
        return !store.managedObjectContext()->hasChanges();
    }
};

void BM_MessagesReceiveBurst(benchmark::State& state) {
    Ours ours("ours-receive");
    for (auto _ : state) {
        if (!ours.receiveBurst(kBurst)) state.SkipWithError("save failed");
    }
    state.counters["messages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBurst), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MessagesReceiveBurst)->Unit(benchmark::kMicrosecond)->Iterations(kReceivedBursts)->UseRealTime();

void BM_MessagesNewestPage(benchmark::State& state) {
    Ours ours("ours-page");
    for (int i = 0; i < kChannels * kMessagesPerChannel / kBurst; ++i) ours.receiveBurst(kBurst);
    int64_t round = 0;
    auto main = ours.store.managedObjectContext();
    for (auto _ : state) {
        store::FetchRequest request(qv::Message::kEntityName);
        request.predicate = store::Predicate::equal("channelGuid", Value(received(round++).fromto));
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
BENCHMARK(BM_MessagesNewestPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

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

    explicit Bare(const char* name) {
        const auto folder = freshFolder(name);
        {
            // The layout, made by the app's store itself.
            qv::platform::testing::TestRuntime rt;
            qv::NamedTimers timers{rt.runtime};
            qv::CoreDataHelper made(rt.runtime, timers, folder,
                                    {qv::Message::entityDescription(), qv::RecentDisplay::entityDescription()});
            made.managedObjectContext();
        }
        const auto file = folder / qv::CoreDataHelper::kStoreFolder / qv::CoreDataHelper::kStoreFile;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
        auto prepare = [&](const char* sql, sqlite3_stmt** statement) {
            if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) != SQLITE_OK) std::abort();
        };
        prepare("SELECT Z_PK FROM \"Message\" WHERE \"guid\" IS ? LIMIT 1", &find);
        prepare("INSERT INTO \"Message\" (Z_PK, Z_OPT, \"guid\", \"channelGuid\", \"fromto\", \"text\", \"timestamp\", "
                "\"type\", \"unread\", \"sectioner\") VALUES (?, 1, ?, ?, ?, ?, ?, 0, ?, ?)",
                &insert);
        prepare("SELECT \"text\", \"timestamp\", \"type\", \"fromto\", \"groupGUID\" FROM \"Message\" WHERE \"channelGuid\" IS ? "
                "ORDER BY \"timestamp\" DESC, Z_PK DESC LIMIT 1",
                &latest);
        prepare("SELECT COUNT(*) FROM \"Message\" WHERE \"channelGuid\" IS ? AND \"unread\" IS 1", &unread);
        prepare("SELECT Z_PK FROM \"RecentDisplay\" WHERE \"channelGuid\" IS ? LIMIT 1", &findRow);
        prepare("UPDATE \"RecentDisplay\" SET Z_OPT = Z_OPT + 1, \"text\" = ?, \"timestamp\" = ?, \"unreadCount\" = ?, "
                "\"itemtype\" = ?, \"lastfromtoname\" = ? WHERE Z_PK = ?",
                &updateRow);
        prepare("INSERT INTO \"RecentDisplay\" (Z_PK, Z_OPT, \"channelGuid\", \"text\", \"timestamp\", \"unreadCount\", "
                "\"itemtype\", \"lastfromtoname\") VALUES (?, 1, ?, ?, ?, ?, ?, ?)",
                &insertRow);
        prepare("SELECT Z_PK, Z_OPT, \"guid\", \"channelGuid\", \"groupGUID\", \"fromto\", \"text\", \"timestamp\", \"type\", "
                "\"unread\", \"remoteName\", \"attachmentRemoteURL\", \"sectioner\" FROM \"Message\" WHERE \"channelGuid\" IS ? "
                "ORDER BY \"sectioner\" DESC, \"timestamp\" DESC, Z_PK DESC LIMIT ?",
                &page);
    }
    ~Bare() {
        for (auto* statement : {find, insert, latest, unread, findRow, updateRow, insertRow, page}) sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    static void text(sqlite3_stmt* statement, int index, const std::string& value) {
        sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    static int64_t micros(Value::Date date) {
        return std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
    }
    bool receiveBurst(int count) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        std::set<std::string> touched;
        for (int i = 0; i < count; ++i) {
            const auto m = received(next++);
            text(find, 1, m.uid);
            const bool exists = sqlite3_step(find) == SQLITE_ROW;
            sqlite3_reset(find);
            if (exists) continue;
            sqlite3_bind_int64(insert, 1, ++nextKey);
            text(insert, 2, m.uid);
            text(insert, 3, m.fromto);
            text(insert, 4, m.fromto);
            text(insert, 5, m.text);
            sqlite3_bind_int64(insert, 6, micros(m.timestamp));
            sqlite3_bind_int(insert, 7, m.isUnread ? 1 : 0);
            sqlite3_bind_int64(insert, 8, static_cast<int64_t>(qv::Message::sectionerFor(m.timestamp)));
            if (sqlite3_step(insert) != SQLITE_DONE) return false;
            sqlite3_reset(insert);
            touched.insert(m.fromto);
        }
        for (const auto& channel : touched) {
            text(latest, 1, channel);
            if (sqlite3_step(latest) != SQLITE_ROW) return false;
            const std::string preview(reinterpret_cast<const char*>(sqlite3_column_text(latest, 0)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(latest, 0)));
            const int64_t time = sqlite3_column_int64(latest, 1);
            const int64_t type = sqlite3_column_int64(latest, 2);
            const std::string from(reinterpret_cast<const char*>(sqlite3_column_text(latest, 3)),
                                   static_cast<std::size_t>(sqlite3_column_bytes(latest, 3)));
            sqlite3_reset(latest);
            text(unread, 1, channel);
            sqlite3_step(unread);
            const int64_t count = sqlite3_column_int64(unread, 0);
            sqlite3_reset(unread);
            text(findRow, 1, channel);
            const bool hasRow = sqlite3_step(findRow) == SQLITE_ROW;
            const int64_t rowKey = hasRow ? sqlite3_column_int64(findRow, 0) : 0;
            sqlite3_reset(findRow);
            sqlite3_stmt* write = hasRow ? updateRow : insertRow;
            int at = 1;
            if (!hasRow) {
                sqlite3_bind_int64(write, at++, ++nextRowKey);
                text(write, at++, channel);
            }
            text(write, at++, preview);
            sqlite3_bind_int64(write, at++, time);
            sqlite3_bind_int64(write, at++, count);
            sqlite3_bind_int64(write, at++, type);
            text(write, at++, type == 0 ? from : std::string());
            if (hasRow) sqlite3_bind_int64(write, at++, rowKey);
            if (sqlite3_step(write) != SQLITE_DONE) return false;
            sqlite3_reset(write);
        }
        return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
};

void BM_BareSQLiteReceiveBurst(benchmark::State& state) {
    Bare bare("bare-receive");
    for (auto _ : state) {
        if (!bare.receiveBurst(kBurst)) state.SkipWithError("insert failed");
    }
    state.counters["messages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBurst), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareSQLiteReceiveBurst)->Unit(benchmark::kMicrosecond)->Iterations(kReceivedBursts)->UseRealTime();

void BM_BareSQLiteNewestPage(benchmark::State& state) {
    Bare bare("bare-page");
    for (int i = 0; i < kChannels * kMessagesPerChannel / kBurst; ++i) bare.receiveBurst(kBurst);
    int64_t round = 0;
    for (auto _ : state) {
        const auto channel = received(round++).fromto;
        Bare::text(bare.page, 1, channel);
        sqlite3_bind_int64(bare.page, 2, kPage);
        std::vector<std::vector<std::string>> rows;
        while (sqlite3_step(bare.page) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int column = 0; column < 13; ++column) {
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
BENCHMARK(BM_BareSQLiteNewestPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qv::bench::RateReporter reporter({"messages_per_second", "pages_per_second"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.rate("BM_MessagesReceiveBurst");
    const double bare = reporter.rate("BM_BareSQLiteReceiveBurst");
    const double ourPages = reporter.rate("BM_MessagesNewestPage");
    const double barePages = reporter.rate("BM_BareSQLiteNewestPage");
    if (ours > 0 && bare > 0) {
        std::printf("received messages with row updates: store %.0f/s; bare SQLite %.0f/s; ratio %.2f (aim >= 0.80)\n",
                    ours, bare, ours / bare);
    }
    if (ourPages > 0 && barePages > 0) {
        std::printf("newest page of %d: store %.0f pages/s; bare SQLite %.0f pages/s; ratio %.2f (aim >= 0.80)\n", kPage,
                    ourPages, barePages, ourPages / barePages);
    }
    benchmark::Shutdown();
    return 0;
}
