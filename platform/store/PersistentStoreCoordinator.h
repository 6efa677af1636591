#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/Value.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/Predicate.h"
#include "platform/store/StoreError.h"

namespace qv::platform::store {

class SQLiteDatabase;

struct StoreOptions {
    // Opens an existing file for reading only (another process's look-ups): nothing is created
    // or migrated, and a file that lacks a table or column of the model is refused.
    bool readOnly = false;
};

// The one SQLite store under a model. Each entity is a table of its name with the integer
// primary key "Z_PK", the row version "Z_OPT" (raised by every update, for conflict checks) and
// one column per attribute. Opening migrates an older file in place: tables of new entities,
// columns of new attributes (filled with their defaults) and declared indexes are added, nothing
// is removed, so files written by older builds stay readable. The file runs in WAL mode with
// "synchronous = NORMAL": a committed save survives the process being killed at any point.
// Thread-safe: every use of the connection is serialised by one lock. Contexts reach the store
// through the operations in the second half; other code goes through contexts.
class PersistentStoreCoordinator {
public:
    explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentStoreCoordinator();
    PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
    PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

    // Opens (creating when needed) the store file. On failure the coordinator stays without a
    // store: contexts on it fail their fetches and saves with `kNoStore`.
    std::optional<StoreError> addSQLiteStore(const std::filesystem::path& file, StoreOptions options = {});
    bool hasStore() const;
    const std::shared_ptr<const ManagedObjectModel>& model() const { return model_; }

    // ---- For contexts ----

    struct Row {
        int64_t primaryKey = 0;
        int64_t version = 0;
        std::vector<Value> values;
    };
    struct Query {
        const EntityDescription* entity = nullptr;
        const CompiledPredicate* predicate = nullptr;
        // Attribute index and direction, in order (the caller's, which outlives the read).
        std::span<const std::pair<std::size_t, bool>> sort;
        int64_t limit = -1;
        int64_t offset = 0;
        // Rows with their keys and the values of `sort` only (no versions, no other values): a
        // look-up by an indexed value then reads the index alone.
        bool keysOnly = false;
    };

    // A primary key for a new object, never handed out before by this coordinator.
    int64_t newPrimaryKey(const EntityDescription& entity);
    StoreResult<std::vector<Row>> fetchRows(const Query& query);
    // The stored row of `key`, if there is one.
    StoreResult<std::optional<Row>> row(const EntityDescription& entity, int64_t key);
    // The number of rows matching `predicate` (all with none), and, read under the same lock, the
    // stored rows of `keys` (those that exist).
    struct CountResult {
        int64_t count = 0;
        std::vector<Row> rows;
    };
    StoreResult<CountResult> count(const EntityDescription& entity, const CompiledPredicate* predicate,
                                   const std::vector<int64_t>& keys = {});
    StoreResult<std::vector<Value::Map>> fetchDictionaries(const Query& query, const std::vector<std::size_t>& properties,
                                                           bool distinct);
    // Deletes the matching rows in the store; gives their primary keys.
    StoreResult<std::vector<int64_t>> batchDelete(const EntityDescription& entity, const CompiledPredicate* predicate);

    // One write transaction; holds the store's lock until it is committed or dropped (which
    // rolls it back).
    class WriteTransaction {
    public:
        WriteTransaction(WriteTransaction&& other) noexcept;
        WriteTransaction& operator=(WriteTransaction&&) = delete;
        ~WriteTransaction();

        std::optional<StoreError> insert(const EntityDescription& entity, int64_t key, const std::vector<Value>& values);
        // False when no row was changed: the row is gone or, with `expectedVersion`, was changed since.
        // With `expectedVersion` only the attributes in `changed` (bit i for attribute i) are
        // written: the rest of the row is as that version left it. Without it the whole row is.
        StoreResult<bool> update(const EntityDescription& entity, int64_t key, const std::vector<Value>& values,
                                 std::optional<int64_t> expectedVersion, uint64_t changed = ~uint64_t{0});
        std::optional<StoreError> remove(const EntityDescription& entity, int64_t key);
        StoreResult<std::optional<Row>> row(const EntityDescription& entity, int64_t key);
        std::optional<StoreError> commit();

    private:
        friend class PersistentStoreCoordinator;
        WriteTransaction(PersistentStoreCoordinator& coordinator, std::unique_lock<std::mutex> lock)
            : coordinator_(&coordinator), lock_(std::move(lock)) {}

        PersistentStoreCoordinator* coordinator_;
        std::unique_lock<std::mutex> lock_;
        bool open_ = true;
    };
    StoreResult<WriteTransaction> beginWrite();

    // While a hold lives, the store's reads share one read transaction of the file, begun by the
    // first of them, instead of each locking the file and reading its state afresh: a burst of
    // look-ups costs one. Every write of this coordinator ends that transaction before it begins,
    // so a read always sees what this coordinator last committed; a write by another connection
    // becomes visible once the holds are gone (or this coordinator writes). Holds nest and may be
    // taken on any thread; the last one released ends the transaction. Keep them short (a turn of
    // a queue): an open read keeps a checkpoint from reaching past it.
    class ReadHold {
    public:
        ReadHold() = default;
        explicit ReadHold(const std::shared_ptr<PersistentStoreCoordinator>& coordinator);
        ReadHold(ReadHold&& other) noexcept = default;
        ReadHold& operator=(ReadHold&& other) noexcept;
        ~ReadHold();
        ReadHold(const ReadHold&) = delete;
        ReadHold& operator=(const ReadHold&) = delete;

    private:
        void release();
        std::weak_ptr<PersistentStoreCoordinator> coordinator_;
    };

private:
    struct EntitySql;

    // Begins the shared read when a hold wants one and none is open; ends it (before a write, or
    // when the last hold goes). Under the lock.
    void beginHeldReadLocked();
    void endHeldReadLocked();
    std::optional<StoreError> migrate(bool readOnly);
    std::optional<StoreError> loadPrimaryKeys();
    const EntitySql& sqlFor(const EntityDescription& entity) const;
    // The checked update of the attributes in `changed` alone; null once the entity has its most
    // such statements (the whole row is written then). Under the lock.
    const std::string* partialUpdateSqlFor(const EntityDescription& entity, uint64_t changed);
    std::string selectSql(const Query& query, const std::string& columns, bool distinct) const;
    // The statement of a read of whole rows, of keys (and the order's values), or of a count: kept
    // by what its text is made of (the condition's shape, entity, order, window, columns), so that
    // a read of a known shape neither builds its text nor looks it up. Under the lock.
    enum class ReadColumns { Rows, Keys, Count };
    StoreResult<class SQLiteStatement> prepareRead(const Query& query, ReadColumns columns);
    static void bindQuery(class SQLiteStatement& statement, const Query& query, int& next);
    StoreResult<std::optional<Row>> rowLocked(const EntityDescription& entity, int64_t key);
    static StoreError noStore();

    std::shared_ptr<const ManagedObjectModel> model_;
    std::vector<EntitySql> sql_;
    struct ReadStatement;
    struct ReadStatements;
    // Under the lock.
    std::unique_ptr<ReadStatements> readStatements_;
    mutable std::mutex mutex_;
    std::unique_ptr<SQLiteDatabase> database_;
    // Holds alive, and whether their read transaction is open. Under the lock.
    int readHolds_ = 0;
    bool heldReadOpen_ = false;
    // The last key handed out per entity (by model position); keys are handed out without the lock.
    std::vector<std::atomic<int64_t>> lastPrimaryKeys_;
};

}  // namespace qv::platform::store
