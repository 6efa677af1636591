#include "platform/store/SQLiteDatabase.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <sqlite3.h>


namespace qv::platform::store {

namespace {
using Microseconds = std::chrono::microseconds;
}  // namespace

SQLiteStatement::~SQLiteStatement() {
    if (!statement_) return;
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

void SQLiteStatement::bind(int index, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null: sqlite3_bind_null(statement_, index); break;
        case Value::Kind::Bool: sqlite3_bind_int(statement_, index, *value.asBool() ? 1 : 0); break;
        case Value::Kind::Integer: sqlite3_bind_int64(statement_, index, *value.asInteger()); break;
        case Value::Kind::Real: sqlite3_bind_double(statement_, index, *value.asReal()); break;
        case Value::Kind::Text: {
            const auto& text = *value.asText();
            sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
            break;
        }
        case Value::Kind::Bytes: {
            const auto& bytes = *value.asBytes();
            // An empty vector may have no data pointer, which SQLite would take for NULL.
            if (bytes.empty()) {
                sqlite3_bind_zeroblob(statement_, index, 0);
            } else {
                sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_STATIC);
            }
            break;
        }
        case Value::Kind::Date:
            sqlite3_bind_int64(statement_, index,
                               std::chrono::duration_cast<Microseconds>(value.asDate()->time_since_epoch()).count());
            break;
        case Value::Kind::Array:
        case Value::Kind::Map:
            // No attribute holds these; saving refuses them before anything is bound.
            sqlite3_bind_null(statement_, index);
            break;
    }
}

void SQLiteStatement::bindInteger(int index, int64_t value) { sqlite3_bind_int64(statement_, index, value); }

int SQLiteStatement::step() { return sqlite3_step(statement_); }

Value SQLiteStatement::column(int index, AttributeType type) const {
    if (sqlite3_column_type(statement_, index) == SQLITE_NULL) return Value();
    switch (type) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
            return Value(static_cast<int64_t>(sqlite3_column_int64(statement_, index)));
        case AttributeType::Boolean:
            return Value(sqlite3_column_int64(statement_, index) != 0);
        case AttributeType::Double:
            return Value(sqlite3_column_double(statement_, index));
        case AttributeType::String: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
            return Value(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index))));
        }
        case AttributeType::Date: {
            // A damaged file may hold any number: keep it within what a date can represent.
            constexpr int64_t limit = std::chrono::duration_cast<Microseconds>(Value::Date::duration::max()).count();
            const int64_t micros = std::clamp<int64_t>(sqlite3_column_int64(statement_, index), -limit, limit);
            return Value(Value::Date(Microseconds(micros)));
        }
        case AttributeType::Binary: {
            const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(statement_, index));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, index));
            return Value(Bytes(data, data + size));
        }
    }
    return Value();
}

int64_t SQLiteStatement::integerColumn(int index) const { return sqlite3_column_int64(statement_, index); }

std::string SQLiteStatement::textColumn(int index) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index))) : std::string();
}

bool SQLiteStatement::isNullColumn(int index) const { return sqlite3_column_type(statement_, index) == SQLITE_NULL; }

namespace {

// SQLite records the system's error number of the file layer's failures only (an I/O error, a file
// it cannot open); for any other failure the number it holds belongs to an earlier one.
int systemErrnoOf(sqlite3* db, int resultCode) {
    const int primary = resultCode & 0xff;
    if (!db || (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN)) return 0;
    return sqlite3_system_errno(db);
}

}  // namespace

StoreResult<std::unique_ptr<SQLiteDatabase>> SQLiteDatabase::open(const std::filesystem::path& file, bool readOnly) {
    if (!readOnly) {
        // The store holds the user's messages: the file (and so its WAL and shared-memory files,
        // which SQLite creates with the file's mode) is the user's alone.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return StoreError::sqlite(SQLITE_CANTOPEN, "cannot create " + file.string(), errno);
        ::close(fd);
    }
    sqlite3* db = nullptr;
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        StoreError error = StoreError::sqlite(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), systemErrnoOf(db, rc));
        sqlite3_close(db);
        return error;
    }
    auto database = std::make_unique<SQLiteDatabase>(ConstructionKey{}, db);
    sqlite3_extended_result_codes(db, 1);
    // The file may be damaged or not ours: its schema may not change what the connection itself
    // allows (writing the schema, its shadow tables), nor call functions with side effects from
    // views, triggers or defaults.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Another process (the notification extension) may hold a read lock for a moment.
    sqlite3_busy_timeout(db, 2000);
    return database;
}

SQLiteDatabase::~SQLiteDatabase() {
    clearCache();
    sqlite3_close(db_);
}

void SQLiteDatabase::clearCache() {
    for (auto& [sql, statement] : cache_) sqlite3_finalize(statement);
    cache_.clear();
    ++generation_;
}

StoreResult<SQLiteStatement> SQLiteDatabase::prepare(const std::string& sql) {
    auto found = cache_.find(sql);
    if (found != cache_.end()) return SQLiteStatement(*this, found->second);
    // Statements are cached by text; texts vary only with the shape of a request (an "in" list's
    // length), so a full cache means shapes came and went: start again.
    if (cache_.size() >= kMaxCachedStatements) clearCache();
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size() + 1), SQLITE_PREPARE_PERSISTENT,
                                      &statement, nullptr);
    if (rc != SQLITE_OK) return error(rc);
    cache_.emplace(sql, statement);
    return SQLiteStatement(*this, statement);
}

StoreResult<SQLiteStatement> SQLiteDatabase::prepare(KeptStatement& kept) {
    if (kept.statement && kept.generation == generation_) return SQLiteStatement(*this, kept.statement);
    auto prepared = prepare(kept.sql);
    if (prepared) {
        kept.statement = prepared.value().handle();
        kept.generation = generation_;
    }
    return prepared;
}

std::optional<StoreError> SQLiteDatabase::execute(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return error(rc);
    return std::nullopt;
}

std::optional<StoreError> SQLiteDatabase::execute(KeptStatement& kept) {
    auto statement = prepare(kept);
    if (!statement) return statement.error();
    const int rc = statement.value().step();
    if (rc != SQLITE_DONE) return error(rc);
    return std::nullopt;
}

StoreError SQLiteDatabase::error(int resultCode) const {
    return StoreError::sqlite(resultCode, sqlite3_errmsg(db_), systemErrnoOf(db_, resultCode));
}

int SQLiteDatabase::changes() const { return sqlite3_changes(db_); }

StoreResult<ReadTransaction> ReadTransaction::begin(SQLiteDatabase& database) {
    if (auto error = database.execute("BEGIN")) return *error;
    return ReadTransaction(database);
}

ReadTransaction::~ReadTransaction() {
    if (open_) database_->execute("ROLLBACK");
}

std::optional<StoreError> ReadTransaction::end() {
    auto error = database_->execute("COMMIT");
    if (!error) open_ = false;
    return error;
}

}  // namespace qv::platform::store
