#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
        std::vector<Value> values;  // one for comparisons and `hasLength`, the list for `in`
        std::vector<std::shared_ptr<const Node>> children;
    };
    const Node& node() const { return *node_; }

private:
    explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    static Predicate leaf(Operator op, std::string key, std::vector<Value> values);

    std::shared_ptr<const Node> node_;
};

// A predicate checked against one entity: the SQL condition with its bound values, and the same
// condition evaluated on an object's values. Immutable; any thread.
class CompiledPredicate {
public:
    // Fails (`kInvalidRequest`) on an unknown attribute, a value its attribute cannot hold, a
    // missing value in an ordering comparison or a list, or a length of something not a text.
    static StoreResult<CompiledPredicate> compile(const Predicate& predicate, const EntityDescription& entity);

    // A condition over the entity's quoted columns, with "?" for each bound value.
    const std::string& sql() const { return sql_; }
    const std::vector<Value>& bindings() const { return bindings_; }
    // The attributes the bindings belong to, in the same order (for binding by type).
    const std::vector<std::size_t>& bindingAttributes() const { return bindingAttributes_; }
    bool evaluate(const std::vector<Value>& values) const;
    // The values an object must hold to match: the condition itself when it is an equality, or
    // the equalities it joins with AND (at any depth), as attribute index and value. Empty when
    // the condition asks for no one value (an OR, a NOT, a comparison...).
    std::vector<std::pair<std::size_t, const Value*>> requiredValues() const;

    struct Resolved;

private:
    std::string sql_;
    std::vector<Value> bindings_;
    std::vector<std::size_t> bindingAttributes_;
    std::shared_ptr<const Resolved> root_;
};

// The order of the store for one attribute's values: a missing value first, then by value
// (texts and bytes byte by byte). Both values are of the attribute's kind.
int compareStoredValues(const Value& a, const Value& b);

}  // namespace qv::platform::store
