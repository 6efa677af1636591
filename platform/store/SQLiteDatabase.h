#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/Value.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/StoreError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qv::platform::store {

class SQLiteDatabase;

// A prepared statement borrowed from its database's cache, every parameter null (unbound) as it
// is handed out; released (reset, bindings cleared) when the handle goes. Values are bound by
// their kind: booleans as 0 and 1, dates as whole microseconds since 1970.
class SQLiteStatement {
public:
    SQLiteStatement(SQLiteDatabase& database, sqlite3_stmt* statement) : database_(&database), statement_(statement) {}
    SQLiteStatement(SQLiteStatement&& other) noexcept
        : database_(other.database_), statement_(std::exchange(other.statement_, nullptr)) {}
    SQLiteStatement& operator=(SQLiteStatement&&) = delete;
    ~SQLiteStatement();

    // Binds to the placeholder at `index` (from 1). Texts and bytes are not copied: `value` must
    // live until the statement is stepped for the last time.
    void bind(int index, const Value& value);
    void bindInteger(int index, int64_t value);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // The column as a value of `type`'s kind; null for SQL NULL.
    Value column(int index, AttributeType type) const;
    int64_t integerColumn(int index) const;
    std::string textColumn(int index) const;
    bool isNullColumn(int index) const;
    sqlite3_stmt* handle() const { return statement_; }

private:
    SQLiteDatabase* database_;
    sqlite3_stmt* statement_;
};

// One SQLite connection with its cache of prepared statements. Not thread-safe: its owner
// serialises every use (the coordinator's lock). Statement texts come only from our own code:
// quoted names that passed the naming rule, operators, and "?" for every value.
class SQLiteDatabase {
public:
    static StoreResult<std::unique_ptr<SQLiteDatabase>> open(const std::filesystem::path& file, bool readOnly);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    StoreResult<SQLiteStatement> prepare(const std::string& sql);
    // A statement its user prepares again and again, kept with the place the cache gave it: while
    // the cache still holds it, preparing it again finds it without looking its text up.
    struct KeptStatement {
        std::string sql;
        sqlite3_stmt* statement = nullptr;
        uint64_t generation = 0;
    };
    StoreResult<SQLiteStatement> prepare(KeptStatement& kept);
    // Runs a fixed statement that binds nothing (BEGIN, COMMIT, pragmas).
    std::optional<StoreError> execute(const char* sql);
    // The same for a statement run often (a transaction's BEGIN): prepared once, not parsed at
    // each run.
    std::optional<StoreError> execute(KeptStatement& kept);
    StoreError error(int resultCode) const;
    // Rows changed by the last statement.
    int changes() const;
    sqlite3* handle() const { return db_; }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    SQLiteDatabase(ConstructionKey, sqlite3* db) : db_(db) {}

private:
    void clearCache();

    static constexpr std::size_t kMaxCachedStatements = 256;

    sqlite3* db_;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
    // Raised each time the cache lets go of its statements (kept ones from before are stale).
    uint64_t generation_ = 1;
};

// A read transaction: the statements run in it see one snapshot of the file, which is locked
// once for all of them. Ended by `end`; dropped open, it is rolled back.
class ReadTransaction {
public:
    static StoreResult<ReadTransaction> begin(SQLiteDatabase& database);
    ReadTransaction(ReadTransaction&& other) noexcept
        : database_(other.database_), open_(std::exchange(other.open_, false)) {}
    ReadTransaction& operator=(ReadTransaction&&) = delete;
    ~ReadTransaction();
    std::optional<StoreError> end();

private:
    explicit ReadTransaction(SQLiteDatabase& database) : database_(&database) {}

    SQLiteDatabase* database_;
    bool open_ = true;
};

}  // namespace qv::platform::store
