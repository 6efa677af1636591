#include "platform/store/PersistentStoreCoordinator.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>

#include "platform/store/SQLiteDatabase.h"

namespace qv::platform::store {

namespace {

// The layout of the file as this code writes it; a file of a later layout is not opened.
constexpr int64_t kFileFormat = 1;

std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

const char* columnType(AttributeType type) {
    switch (type) {
        case AttributeType::Double: return "REAL";
        case AttributeType::String: return "TEXT";
        case AttributeType::Binary: return "BLOB";
        default: return "INTEGER";
    }
}

bool sameTypeName(std::string a, std::string_view b) {
    std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return a == b;
}

// How a read's window is written: nothing for all rows, "LIMIT ?" for rows from the first
// (which SQLite runs cheaper than the same with "OFFSET 0"), "LIMIT ? OFFSET ?" past it.
enum class WindowClause : uint8_t { None, Limit, LimitAndOffset };

WindowClause windowClause(const PersistentStoreCoordinator::Query& query) {
    if (query.offset > 0) return WindowClause::LimitAndOffset;
    return query.limit >= 0 ? WindowClause::Limit : WindowClause::None;
}

// "UPDATE" of the attributes in `changed` (bit i for attribute i) and the version of the row of a
// key, from the entity's names. A model refused for having more than 64 attributes still gets its
// statements made (never run): attributes past the mask's bits count as changed.
std::string updateOf(const std::string& table, const EntityDescription& entity, uint64_t changed) {
    std::string text = "UPDATE " + table + " SET Z_OPT = Z_OPT + 1";
    const auto& attributes = entity.attributes();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (i >= 64 || ((changed >> i) & 1)) text += ", " + quotedName(attributes[i].name) + " = ?";
    }
    return text + " WHERE Z_PK = ?";
}

}  // namespace

// The fixed statements of one entity, made once from its (checked) names.
struct PersistentStoreCoordinator::EntitySql {
    std::string table;
    std::string columns;  // "Z_PK, Z_OPT, "a", "b"..."
    std::string insert;
    std::string update;
    std::string updateChecked;
    // Checked updates of some of the attributes, by the mask of those attributes; made when first
    // asked for, at most `kMaxPartialUpdates` (the others write the whole row).
    static constexpr std::size_t kMaxPartialUpdates = 32;
    std::unordered_map<uint64_t, std::string> partialUpdates;
    std::string remove;
    std::string selectByKey;
    std::string maxKey;
};

// A kept read statement and what its text was made of but the condition's shape.
struct PersistentStoreCoordinator::ReadStatement {
    const EntityDescription* entity;
    std::vector<std::pair<std::size_t, bool>> sort;
    WindowClause window;
    ReadColumns columns;
    SQLiteDatabase::KeptStatement statement;
};

// Kept read statements by the shape of their condition (none for a read of every row). Each
// entry holds its shape, so that the shape's address names no other one while it is kept.
struct PersistentStoreCoordinator::ReadStatements {
    // Shapes come and go with the contexts' caches of compiled conditions: a full store starts again.
    static constexpr std::size_t kMaxStatements = 256;
    struct Entry {
        std::shared_ptr<const CompiledPredicate::Shape> shape;
        std::vector<ReadStatement> statements;
    };
    std::unordered_map<const CompiledPredicate::Shape*, Entry> byShape;
    std::size_t size = 0;
    // The shared read's start and end (one each per burst of held reads).
    SQLiteDatabase::KeptStatement begin{"BEGIN"};
    SQLiteDatabase::KeptStatement end{"COMMIT"};
};

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)), readStatements_(std::make_unique<ReadStatements>()),
      lastPrimaryKeys_(model_->entities().size()) {
    for (const auto& entity : model_->entities()) {
        EntitySql sql;
        sql.table = quotedName(entity->name());
        sql.columns = "Z_PK, Z_OPT";
        std::string placeholders = "?, 1";
        for (const auto& attribute : entity->attributes()) {
            sql.columns += ", " + quotedName(attribute.name);
            placeholders += ", ?";
        }
        sql.insert = "INSERT INTO " + sql.table + " (" + sql.columns + ") VALUES (" + placeholders + ")";
        sql.update = updateOf(sql.table, *entity, ~uint64_t{0});
        sql.updateChecked = sql.update + " AND Z_OPT = ?";
        sql.remove = "DELETE FROM " + sql.table + " WHERE Z_PK = ?";
        sql.selectByKey = "SELECT " + sql.columns + " FROM " + sql.table + " WHERE Z_PK = ?";
        sql.maxKey = "SELECT max(Z_PK) FROM " + sql.table;
        sql_.push_back(std::move(sql));
    }
}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

PersistentStoreCoordinator::ReadHold::ReadHold(const std::shared_ptr<PersistentStoreCoordinator>& coordinator)
    : coordinator_(coordinator) {
    if (!coordinator) return;
    std::lock_guard lock(coordinator->mutex_);
    ++coordinator->readHolds_;
}

PersistentStoreCoordinator::ReadHold& PersistentStoreCoordinator::ReadHold::operator=(ReadHold&& other) noexcept {
    if (this != &other) {
        release();
        coordinator_ = std::move(other.coordinator_);
        other.coordinator_.reset();
    }
    return *this;
}

PersistentStoreCoordinator::ReadHold::~ReadHold() { release(); }

void PersistentStoreCoordinator::ReadHold::release() {
    auto coordinator = coordinator_.lock();
    coordinator_.reset();
    if (!coordinator) return;
    std::lock_guard lock(coordinator->mutex_);
    if (--coordinator->readHolds_ == 0) coordinator->endHeldReadLocked();
}

void PersistentStoreCoordinator::beginHeldReadLocked() {
    if (readHolds_ == 0 || heldReadOpen_ || !database_) return;
    // A read that cannot share a transaction still runs on its own.
    heldReadOpen_ = !database_->execute(readStatements_->begin);
}

void PersistentStoreCoordinator::endHeldReadLocked() {
    if (!heldReadOpen_) return;
    heldReadOpen_ = false;
    // Nothing was written in it: a failed end only needs the transaction gone.
    if (database_->execute(readStatements_->end)) database_->execute("ROLLBACK");
}

StoreError PersistentStoreCoordinator::noStore() {
    return StoreError::store(StoreError::kNoStore, "the coordinator has no store");
}

bool PersistentStoreCoordinator::hasStore() const {
    std::lock_guard lock(mutex_);
    return database_ != nullptr;
}

const PersistentStoreCoordinator::EntitySql& PersistentStoreCoordinator::sqlFor(const EntityDescription& entity) const {
    // Contexts only hand over entities of this model.
    return sql_[*model_->indexOf(entity)];
}

const std::string* PersistentStoreCoordinator::partialUpdateSqlFor(const EntityDescription& entity, uint64_t changed) {
    auto& sql = sql_[*model_->indexOf(entity)];
    if (auto found = sql.partialUpdates.find(changed); found != sql.partialUpdates.end()) return &found->second;
    if (sql.partialUpdates.size() >= EntitySql::kMaxPartialUpdates) return nullptr;
    return &sql.partialUpdates.emplace(changed, updateOf(sql.table, entity, changed) + " AND Z_OPT = ?").first->second;
}

std::optional<StoreError> PersistentStoreCoordinator::addSQLiteStore(const std::filesystem::path& file,
                                                                     StoreOptions options) {
    if (auto invalid = model_->validate()) return invalid;
    std::lock_guard lock(mutex_);
    if (database_) return StoreError::store(StoreError::kInvalidRequest, "the coordinator has a store already");
    auto opened = SQLiteDatabase::open(file, options.readOnly);
    if (!opened) return opened.error();
    database_ = std::move(opened.value());
    *readStatements_ = {};
    std::optional<StoreError> error;
    if (!options.readOnly) {
        // WAL: readers (the notification extension) never block the app's writes, and a commit
        // is one append. NORMAL keeps every commit across a crash of the process.
        auto mode = database_->prepare("PRAGMA journal_mode = WAL");
        if (!mode) {
            error = mode.error();
        } else if (const int rc = mode.value().step(); rc != SQLITE_ROW) {
            // A failure to switch (a full disk) is that failure, not a store of another kind.
            error = database_->error(rc);
        } else if (!sameTypeName(mode.value().textColumn(0), "WAL")) {
            error = StoreError::store(StoreError::kIncompatibleStore, "the store cannot use write-ahead logging");
        }
        if (!error) error = database_->execute("PRAGMA synchronous = NORMAL");
        // The app's own store keeps up to 16 MiB of its file in memory, where SQLite's default
        // is 2 MiB: building a long history's conversation list reads each conversation's
        // latest messages, and with the default cache a history past a few thousand
        // conversations reads its pages from the file again on every build. The cache grows
        // only with the pages read; a reader of the store (an extension) keeps the default.
        if (!error) error = database_->execute("PRAGMA cache_size = -16384");
    }
    if (!error) error = migrate(options.readOnly);
    if (!error) error = loadPrimaryKeys();
    if (error) database_.reset();
    return error;
}

std::optional<StoreError> PersistentStoreCoordinator::migrate(bool readOnly) {
    auto& db = *database_;
    auto version = db.prepare("PRAGMA user_version");
    if (!version) return version.error();
    if (version.value().step() != SQLITE_ROW) return db.error(sqlite3_errcode(db.handle()));
    if (version.value().integerColumn(0) > kFileFormat) {
        return StoreError::store(StoreError::kIncompatibleStore, "the store was written by a later version");
    }
    if (!readOnly) {
        if (auto error = db.execute("BEGIN IMMEDIATE")) return error;
    }
    auto fail = [&](StoreError error) -> std::optional<StoreError> {
        if (!readOnly) db.execute("ROLLBACK");
        return error;
    };
    for (std::size_t e = 0; e < model_->entities().size(); ++e) {
        const auto& entity = *model_->entities()[e];
        const auto& sql = sql_[e];
        const Value table(entity.name());
        // A damaged or foreign file may name a view, a virtual table or a table with computed
        // columns or triggers after an entity: reading or writing it would then run whatever
        // that object computes, at any cost in time and memory. This code makes plain tables
        // and indexes only, so anything else in the entity's place makes the file not ours.
        {
            auto foreign = db.prepare(
                "SELECT 1 FROM sqlite_schema WHERE (name = ?1 COLLATE NOCASE AND (type != 'table' OR "
                "sql NOT LIKE 'CREATE TABLE%')) OR (tbl_name = ?1 COLLATE NOCASE AND type NOT IN ('table', 'index')) "
                "UNION ALL SELECT 1 FROM pragma_table_xinfo(?1) WHERE hidden != 0 LIMIT 1");
            if (!foreign) return fail(foreign.error());
            foreign.value().bind(1, table);
            const int rc = foreign.value().step();
            if (rc == SQLITE_ROW) {
                return fail(StoreError::store(StoreError::kIncompatibleStore, "table " + entity.name() + " is not ours"));
            }
            if (rc != SQLITE_DONE) return fail(db.error(rc));
        }
        std::map<std::string, std::string> existing;  // lower-cased column name -> declared type
        {
            auto columns = db.prepare("SELECT name, type FROM pragma_table_info(?)");
            if (!columns) return fail(columns.error());
            columns.value().bind(1, table);
            int rc;
            while ((rc = columns.value().step()) == SQLITE_ROW) {
                std::string name = columns.value().textColumn(0);
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                existing[name] = columns.value().textColumn(1);
            }
            if (rc != SQLITE_DONE) return fail(db.error(rc));
        }
        if (existing.empty()) {
            if (readOnly) return fail(StoreError::store(StoreError::kIncompatibleStore, "no table " + entity.name()));
            std::string create = "CREATE TABLE " + sql.table + " (Z_PK INTEGER PRIMARY KEY, Z_OPT INTEGER NOT NULL";
            for (const auto& attribute : entity.attributes()) {
                create += ", " + quotedName(attribute.name) + " " + columnType(attribute.type);
            }
            create += ")";
            if (auto error = db.execute(create.c_str())) return fail(*error);
        } else {
            if (!existing.contains("z_pk") || !existing.contains("z_opt")) {
                return fail(StoreError::store(StoreError::kIncompatibleStore, "table " + entity.name() + " is not ours"));
            }
            for (const auto& attribute : entity.attributes()) {
                std::string lower = attribute.name;
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                auto found = existing.find(lower);
                if (found != existing.end()) {
                    if (!sameTypeName(found->second, columnType(attribute.type))) {
                        return fail(StoreError::store(StoreError::kIncompatibleStore,
                                                      entity.name() + "." + attribute.name + " changed its type"));
                    }
                    continue;
                }
                if (readOnly) {
                    return fail(StoreError::store(StoreError::kIncompatibleStore,
                                                  "no column " + entity.name() + "." + attribute.name));
                }
                const std::string add = "ALTER TABLE " + sql.table + " ADD COLUMN " + quotedName(attribute.name) + " " +
                                        columnType(attribute.type);
                if (auto error = db.execute(add.c_str())) return fail(*error);
                if (!attribute.defaultValue.isNull()) {
                    // Defaults are bound like every other value, never written into the statement.
                    auto fill = db.prepare("UPDATE " + sql.table + " SET " + quotedName(attribute.name) + " = ?");
                    if (!fill) return fail(fill.error());
                    fill.value().bind(1, attribute.defaultValue);
                    const int rc = fill.value().step();
                    if (rc != SQLITE_DONE) return fail(db.error(rc));
                }
            }
        }
        if (readOnly) continue;
        for (const auto& index : entity.indexes()) {
            std::string name = entity.name();
            std::string keys;
            for (const auto& key : index.attributes) {
                name += "_" + key;
                keys += (keys.empty() ? "" : ", ") + quotedName(key);
            }
            const std::string create = "CREATE INDEX IF NOT EXISTS " + quotedName(name) + " ON " + sql.table + " (" + keys + ")";
            if (auto error = db.execute(create.c_str())) return fail(*error);
        }
    }
    if (readOnly) return std::nullopt;
    const std::string format = "PRAGMA user_version = " + std::to_string(kFileFormat);
    if (auto error = db.execute(format.c_str())) return fail(*error);
    if (auto error = db.execute("COMMIT")) return fail(*error);
    return std::nullopt;
}

std::optional<StoreError> PersistentStoreCoordinator::loadPrimaryKeys() {
    for (std::size_t e = 0; e < sql_.size(); ++e) {
        auto statement = database_->prepare(sql_[e].maxKey);
        if (!statement) return statement.error();
        const int rc = statement.value().step();
        if (rc != SQLITE_ROW) return database_->error(rc);
        const int64_t last = statement.value().integerColumn(0);
        // Keys handed out to objects inserted before the store was added stay taken.
        int64_t current = lastPrimaryKeys_[e].load();
        while (current < last && !lastPrimaryKeys_[e].compare_exchange_weak(current, last)) {
        }
    }
    return std::nullopt;
}

int64_t PersistentStoreCoordinator::newPrimaryKey(const EntityDescription& entity) {
    return lastPrimaryKeys_[*model_->indexOf(entity)].fetch_add(1) + 1;
}

std::string PersistentStoreCoordinator::selectSql(const Query& query, const std::string& columns, bool distinct) const {
    const auto& entity = *query.entity;
    const auto& table = sqlFor(entity).table;
    // Built in place: every read makes one (the cache of prepared statements is keyed by it).
    std::string sql;
    sql.reserve(64 + columns.size() + table.size() + (query.predicate ? query.predicate->sql().size() : 0) +
                32 * query.sort.size());
    sql += distinct ? "SELECT DISTINCT " : "SELECT ";
    sql += columns;
    sql += " FROM ";
    sql += table;
    if (query.predicate) {
        sql += " WHERE ";
        sql += query.predicate->sql();
    }
    if (!query.sort.empty()) {
        sql += " ORDER BY ";
        for (const auto& [attribute, ascending] : query.sort) {
            sql += '"';
            sql += entity.attributes()[attribute].name;
            sql += ascending ? "\" ASC, " : "\" DESC, ";
        }
        // Equal keys fall back on the primary key, in the last key's direction (which lets an
        // index over the keys give the whole order).
        sql += query.sort.back().second ? "Z_PK ASC" : "Z_PK DESC";
    }
    const WindowClause window = windowClause(query);
    if (window != WindowClause::None) sql += window == WindowClause::Limit ? " LIMIT ?" : " LIMIT ? OFFSET ?";
    return sql;
}

StoreResult<SQLiteStatement> PersistentStoreCoordinator::prepareRead(const Query& query, ReadColumns columns) {
    const CompiledPredicate::Shape* shape = query.predicate ? query.predicate->shape().get() : nullptr;
    const WindowClause window = windowClause(query);
    auto& store = *readStatements_;
    auto found = store.byShape.find(shape);
    if (found != store.byShape.end()) {
        for (auto& kept : found->second.statements) {
            if (kept.entity == query.entity && kept.window == window && kept.columns == columns &&
                std::ranges::equal(kept.sort, query.sort)) {
                return database_->prepare(kept.statement);
            }
        }
    }
    if (store.size >= ReadStatements::kMaxStatements) {
        store.byShape.clear();
        store.size = 0;
        found = store.byShape.end();
    }
    if (found == store.byShape.end()) {
        auto held = query.predicate ? query.predicate->shape() : nullptr;
        found = store.byShape.emplace(shape, ReadStatements::Entry{std::move(held), {}}).first;
    }
    auto& kept = found->second.statements.emplace_back(ReadStatement{query.entity, {query.sort.begin(), query.sort.end()}, window, columns, {}});
    ++store.size;
    std::string selected = columns == ReadColumns::Rows ? sqlFor(*query.entity).columns
                           : columns == ReadColumns::Keys ? std::string("Z_PK")
                                                          : std::string("count(*)");
    if (columns == ReadColumns::Keys) {
        for (const auto& [attribute, ascending] : query.sort) {
            selected += ", " + quotedName(query.entity->attributes()[attribute].name);
        }
    }
    kept.statement.sql = selectSql(query, selected, false);
    return database_->prepare(kept.statement);
}

void PersistentStoreCoordinator::bindQuery(SQLiteStatement& statement, const Query& query, int& next) {
    if (query.predicate) {
        const auto& predicate = *query.predicate;
        for (std::size_t i = 0; i < predicate.bindingCount(); ++i) statement.bind(next++, predicate.binding(i));
    }
    const WindowClause window = windowClause(query);
    if (window != WindowClause::None) statement.bindInteger(next++, query.limit);
    if (window == WindowClause::LimitAndOffset) statement.bindInteger(next++, query.offset);
}

StoreResult<std::vector<PersistentStoreCoordinator::Row>> PersistentStoreCoordinator::fetchRows(const Query& query) {
    std::lock_guard lock(mutex_);
    if (!database_) return noStore();
    beginHeldReadLocked();
    auto statement = prepareRead(query, query.keysOnly ? ReadColumns::Keys : ReadColumns::Rows);
    if (!statement) return statement.error();
    auto& s = statement.value();
    int next = 1;
    bindQuery(s, query, next);
    const auto& attributes = query.entity->attributes();
    std::vector<Row> rows;
    // A page (a limit) is known in size once it has a row (a look-up often finds none); an
    // open-ended read grows as it goes.
    constexpr int64_t kMaxReserved = 1024;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        if (rows.empty() && query.limit >= 0) rows.reserve(static_cast<std::size_t>(std::min(query.limit, kMaxReserved)));
        Row row;
        row.primaryKey = s.integerColumn(0);
        if (query.keysOnly) {
            // The order's values, where a row's values stand, for merging rows into the order.
            if (!query.sort.empty()) row.values.resize(attributes.size());
            for (std::size_t k = 0; k < query.sort.size(); ++k) {
                const std::size_t attribute = query.sort[k].first;
                row.values[attribute] = s.column(static_cast<int>(k) + 1, attributes[attribute].type);
            }
        } else {
            row.version = s.integerColumn(1);
            row.values.reserve(attributes.size());
            for (std::size_t i = 0; i < attributes.size(); ++i) {
                row.values.push_back(s.column(static_cast<int>(i) + 2, attributes[i].type));
            }
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return database_->error(rc);
    return rows;
}

StoreResult<std::optional<PersistentStoreCoordinator::Row>> PersistentStoreCoordinator::row(const EntityDescription& entity,
                                                                                            int64_t key) {
    std::lock_guard lock(mutex_);
    if (!database_) return noStore();
    beginHeldReadLocked();
    return rowLocked(entity, key);
}

StoreResult<std::optional<PersistentStoreCoordinator::Row>> PersistentStoreCoordinator::rowLocked(
    const EntityDescription& entity, int64_t key) {
    auto statement = database_->prepare(sqlFor(entity).selectByKey);
    if (!statement) return statement.error();
    auto& s = statement.value();
    s.bindInteger(1, key);
    const int rc = s.step();
    if (rc == SQLITE_DONE) return std::optional<Row>();
    if (rc != SQLITE_ROW) return database_->error(rc);
    Row row;
    row.primaryKey = s.integerColumn(0);
    row.version = s.integerColumn(1);
    const auto& attributes = entity.attributes();
    row.values.reserve(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        row.values.push_back(s.column(static_cast<int>(i) + 2, attributes[i].type));
    }
    return std::optional<Row>(std::move(row));
}

StoreResult<PersistentStoreCoordinator::CountResult> PersistentStoreCoordinator::count(
    const EntityDescription& entity, const CompiledPredicate* predicate, const std::vector<int64_t>& keys) {
    std::lock_guard lock(mutex_);
    if (!database_) return noStore();
    Query query;
    query.entity = &entity;
    query.predicate = predicate;
    CountResult result;
    // The count and the rows come from one snapshot of the file, and the file is locked once.
    beginHeldReadLocked();
    std::optional<ReadTransaction> snapshot;
    if (!keys.empty() && !heldReadOpen_) {
        auto begun = ReadTransaction::begin(*database_);
        if (!begun) return begun.error();
        snapshot.emplace(std::move(begun.value()));
    }
    {
        auto statement = prepareRead(query, ReadColumns::Count);
        if (!statement) return statement.error();
        int next = 1;
        bindQuery(statement.value(), query, next);
        const int rc = statement.value().step();
        if (rc != SQLITE_ROW) return database_->error(rc);
        result.count = statement.value().integerColumn(0);
    }
    for (int64_t key : keys) {
        auto row = rowLocked(entity, key);
        if (!row) return row.error();
        if (row.value()) result.rows.push_back(std::move(*row.value()));
    }
    if (snapshot) {
        if (auto error = snapshot->end()) return *error;
    }
    return result;
}

StoreResult<std::vector<Value::Map>> PersistentStoreCoordinator::fetchDictionaries(
    const Query& query, const std::vector<std::size_t>& properties, bool distinct) {
    std::lock_guard lock(mutex_);
    if (!database_) return noStore();
    beginHeldReadLocked();
    const auto& attributes = query.entity->attributes();
    std::string columns;
    for (std::size_t property : properties) {
        columns += (columns.empty() ? "" : ", ") + quotedName(attributes[property].name);
    }
    auto statement = database_->prepare(selectSql(query, columns, distinct));
    if (!statement) return statement.error();
    auto& s = statement.value();
    int next = 1;
    bindQuery(s, query, next);
    std::vector<Value::Map> results;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        Value::Map entry;
        for (std::size_t i = 0; i < properties.size(); ++i) {
            const auto& attribute = attributes[properties[i]];
            entry.emplace(attribute.name, s.column(static_cast<int>(i), attribute.type));
        }
        results.push_back(std::move(entry));
    }
    if (rc != SQLITE_DONE) return database_->error(rc);
    return results;
}

StoreResult<std::vector<int64_t>> PersistentStoreCoordinator::batchDelete(const EntityDescription& entity,
                                                                          const CompiledPredicate* predicate) {
    std::lock_guard lock(mutex_);
    if (!database_) return noStore();
    endHeldReadLocked();
    std::string sql = "DELETE FROM " + sqlFor(entity).table;
    if (predicate) sql += " WHERE " + predicate->sql();
    sql += " RETURNING Z_PK";
    auto statement = database_->prepare(sql);
    if (!statement) return statement.error();
    auto& s = statement.value();
    int next = 1;
    if (predicate) {
        for (std::size_t i = 0; i < predicate->bindingCount(); ++i) s.bind(next++, predicate->binding(i));
    }
    std::vector<int64_t> keys;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) keys.push_back(s.integerColumn(0));
    if (rc != SQLITE_DONE) return database_->error(rc);
    return keys;
}

StoreResult<PersistentStoreCoordinator::WriteTransaction> PersistentStoreCoordinator::beginWrite() {
    std::unique_lock lock(mutex_);
    if (!database_) return noStore();
    endHeldReadLocked();
    if (auto error = database_->execute("BEGIN IMMEDIATE")) return *error;
    return WriteTransaction(*this, std::move(lock));
}

PersistentStoreCoordinator::WriteTransaction::WriteTransaction(WriteTransaction&& other) noexcept
    : coordinator_(other.coordinator_), lock_(std::move(other.lock_)), open_(std::exchange(other.open_, false)) {}

PersistentStoreCoordinator::WriteTransaction::~WriteTransaction() {
    if (open_) coordinator_->database_->execute("ROLLBACK");
}

std::optional<StoreError> PersistentStoreCoordinator::WriteTransaction::insert(const EntityDescription& entity,
                                                                               int64_t key,
                                                                               const std::vector<Value>& values) {
    auto& db = *coordinator_->database_;
    auto statement = db.prepare(coordinator_->sqlFor(entity).insert);
    if (!statement) return statement.error();
    auto& s = statement.value();
    s.bindInteger(1, key);
    // A statement comes with every parameter null (a released one has its bindings cleared).
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i].isNull()) s.bind(static_cast<int>(i) + 2, values[i]);
    }
    const int rc = s.step();
    if (rc != SQLITE_DONE) return db.error(rc);
    return std::nullopt;
}

StoreResult<bool> PersistentStoreCoordinator::WriteTransaction::update(const EntityDescription& entity, int64_t key,
                                                                       const std::vector<Value>& values,
                                                                       std::optional<int64_t> expectedVersion,
                                                                       uint64_t changed) {
    auto& db = *coordinator_->database_;
    const auto& sql = coordinator_->sqlFor(entity);
    const uint64_t all = values.size() >= 64 ? ~uint64_t{0} : (uint64_t{1} << values.size()) - 1;
    changed &= all;
    const std::string* text = expectedVersion ? &sql.updateChecked : &sql.update;
    const std::string* partial =
        expectedVersion && changed != all ? coordinator_->partialUpdateSqlFor(entity, changed) : nullptr;
    if (partial) {
        text = partial;
    } else {
        changed = all;
    }
    auto statement = db.prepare(*text);
    if (!statement) return statement.error();
    auto& s = statement.value();
    int next = 1;
    // Every parameter starts null, as for an insert.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!(changed & (uint64_t{1} << i))) continue;
        if (!values[i].isNull()) s.bind(next, values[i]);
        ++next;
    }
    s.bindInteger(next++, key);
    if (expectedVersion) s.bindInteger(next++, *expectedVersion);
    const int rc = s.step();
    if (rc != SQLITE_DONE) return db.error(rc);
    return db.changes() > 0;
}

std::optional<StoreError> PersistentStoreCoordinator::WriteTransaction::remove(const EntityDescription& entity,
                                                                               int64_t key) {
    auto& db = *coordinator_->database_;
    auto statement = db.prepare(coordinator_->sqlFor(entity).remove);
    if (!statement) return statement.error();
    statement.value().bindInteger(1, key);
    const int rc = statement.value().step();
    if (rc != SQLITE_DONE) return db.error(rc);
    return std::nullopt;
}

StoreResult<std::optional<PersistentStoreCoordinator::Row>> PersistentStoreCoordinator::WriteTransaction::row(
    const EntityDescription& entity, int64_t key) {
    return coordinator_->rowLocked(entity, key);
}

std::optional<StoreError> PersistentStoreCoordinator::WriteTransaction::commit() {
    auto error = coordinator_->database_->execute("COMMIT");
    if (!error) open_ = false;
    // A failed commit leaves the transaction open; dropping the handle rolls it back.
    return error;
}

}  // namespace qv::platform::store
