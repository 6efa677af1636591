#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/Value.h"
#include "platform/store/StoreError.h"

namespace qv::platform::store {

class EntityDescription;

// A condition on an entity's attributes, built by code ("channelGuid == x and unread == true"
// is `Predicate::equal("channelGuid", x) && Predicate::equal("unread", true)`). Attribute names
// come from our own code and are checked against the entity when the predicate is compiled;
// values are only ever bound, never written into SQL text. Comparisons treat a missing value as
// a value of its own: `equal(key, nullptr)` matches it, `notEqual(key, x)` matches it too, and
// ordering comparisons, `in` and `hasLength` never match it. The same rules hold in the store
// and for objects in memory (unsaved changes, fetched-results controllers). Immutable; any thread.
class Predicate {
public:
    enum class Operator { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, IsNil, NotNil, HasLength, In,
                          And, Or, Not };

    static Predicate equal(std::string key, Value value);
    static Predicate notEqual(std::string key, Value value);
    static Predicate less(std::string key, Value value);
    static Predicate lessOrEqual(std::string key, Value value);
    static Predicate greater(std::string key, Value value);
    static Predicate greaterOrEqual(std::string key, Value value);
    static Predicate isNil(std::string key);
    static Predicate notNil(std::string key);
    // The text is `characters` characters long (counted as SQLite counts them: UTF-8 characters
    // before the first NUL).
    static Predicate hasLength(std::string key, int64_t characters);
    static Predicate in(std::string key, std::vector<Value> values);

    Predicate operator&&(const Predicate& other) const;
    Predicate operator||(const Predicate& other) const;
    Predicate operator!() const;

    struct Node {
        Operator op = Operator::Equal;
        std::string key;
        // The value of a comparison or `hasLength` (held in place: most conditions are one
        // comparison), and the list of `in`.
        Value value;
        std::vector<Value> list;
        std::vector<std::shared_ptr<const Node>> children;

        // One value for comparisons and `hasLength`, the list for `in`, none for the rest.
        std::span<const Value> values() const;
    };
    const Node& node() const { return *node_; }

private:
    friend class CompiledPredicateCache;
    explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    static Predicate leaf(Operator op, std::string key, Value value = {});

    std::shared_ptr<const Node> node_;
};

// A predicate checked against one entity: the SQL condition with its bound values, and the same
// condition evaluated on an object's values. Immutable; any thread. The condition's shape (its
// text, its tree of checks) is shared by every predicate compiled from the same shape by one
// `CompiledPredicateCache`; the bound values are each predicate's own (a few values that fit
// their attributes as they are stay in the predicate it was compiled from, which it holds).
class CompiledPredicate {
public:
    // Fails (`kInvalidRequest`) on an unknown attribute, a value its attribute cannot hold, a
    // missing value in an ordering comparison or a list, or a length of something not a text.
    static StoreResult<CompiledPredicate> compile(const Predicate& predicate, const EntityDescription& entity);

    // A condition over the entity's quoted columns, with "?" for each bound value.
    const std::string& sql() const;
    // The bound values, in the order of the "?" in `sql`.
    std::size_t bindingCount() const;
    const Value& binding(std::size_t index) const { return source_ ? *borrowed_[index] : bindings_[index]; }
    // The attributes the bindings belong to, in the same order (for binding by type).
    const std::vector<std::size_t>& bindingAttributes() const;
    bool evaluate(const std::vector<Value>& values) const;
    // The values an object must hold to match: the condition itself when it is an equality, or
    // the equalities it joins with AND (at any depth), as attribute index and the value's index
    // among the bindings. Empty when the condition asks for no one value (an OR, a NOT, a comparison...).
    const std::vector<std::pair<std::size_t, std::size_t>>& requiredBindings() const;

    struct Resolved;
    struct Shape;
    // What the condition compiled to but for its values (its text among it): one for every
    // predicate compiled from one shape by a `CompiledPredicateCache`.
    const std::shared_ptr<const Shape>& shape() const { return shape_; }

private:
    friend class CompiledPredicateCache;
    static constexpr std::size_t kMaxBorrowed = 4;

    std::shared_ptr<const Shape> shape_;
    // With a source, the bindings are values of its tree; without, copies brought to their
    // attributes' kinds.
    std::shared_ptr<const Predicate::Node> source_;
    std::array<const Value*, kMaxBorrowed> borrowed_{};
    std::vector<Value> bindings_;
};

// Compiled conditions kept by shape: the tree of operators, attribute names and counts of values,
// per entity, without the values. A predicate of a shape compiled before takes that shape and
// binds only its own values, checked as `CompiledPredicate::compile` checks them; it gives the
// same text, bindings and answers as compiling it afresh (which it falls back on for a shape it
// does not hold and for a value that does not fit). Keeps at most 64 shapes. Not thread-safe:
// each context keeps its own.
class CompiledPredicateCache {
public:
    StoreResult<CompiledPredicate> compile(const Predicate& predicate, const EntityDescription& entity);
    std::size_t size() const { return entries_.size(); }

private:
    static constexpr std::size_t kMaxShapes = 64;
    struct Entry {
        const EntityDescription* entity;
        std::size_t hash;
        std::shared_ptr<const CompiledPredicate::Shape> shape;
    };
    std::vector<Entry> entries_;
};

// The order of the store for one attribute's values: a missing value first, then by value
// (texts and bytes byte by byte). Both values are of the attribute's kind.
int compareStoredValues(const Value& a, const Value& b);

}  // namespace qv::platform::store
