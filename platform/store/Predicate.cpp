/*
 * Builds predicate trees, compiles them for one entity into SQL text with `?` placeholders, and
 * evaluates the same condition in memory on a row of values. Compiling walks the tree once and
 * splits the result in two: a shared `Shape` that depends on operators, keys and counts, and the
 * values, kept per predicate and found by binding number. The cache looks up a `Shape` by entity
 * and hash, then walks the new predicate beside its recorded steps to fit the new values. The SQL
 * and the in-memory evaluation must agree for each operator, nulls included, so a change to one
 * needs the same change in the other.
 */
#include "platform/store/Predicate.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/store/EntityDescription.h"

namespace qv::platform::store {

// A node with its key already turned into an attribute index, so evaluating needs no lookup by
// name. It holds binding numbers rather than values, which lets one tree serve many predicates of
// the same shape.
struct CompiledPredicate::Resolved {
    Predicate::Operator op = Predicate::Operator::Equal;
    // Set for leaves only; And, Or and Not leave it at 0 and evaluation does not read it for them.
    std::size_t attribute = 0;
    // A check's values are the bindings [first, first + count).
    std::size_t first = 0;
    std::size_t count = 0;
    std::vector<Resolved> children;

    bool evaluate(const std::vector<Value>& row, const CompiledPredicate& predicate) const;
};

// What a predicate compiled to, but for its values. `steps` is the predicate's tree in preorder
// (operator, key, count of children or values, the attribute's type), which a cache matches.
struct CompiledPredicate::Shape {
    struct Step {
        Predicate::Operator op;
        std::string key;
        std::size_t count;
        // Kept so that a cached shape can check and convert new values without asking the entity
        // again.
        AttributeType type;
    };
    std::string sql;
    // Entry i is the attribute that binding i belongs to.
    std::vector<std::size_t> bindingAttributes;
    // Pairs of attribute index and binding number for equalities that must hold whenever the whole
    // predicate does.
    std::vector<std::pair<std::size_t, std::size_t>> required;
    Resolved root;
    std::vector<Step> steps;
};

namespace {

using Operator = Predicate::Operator;

// Gives -1, 0 or 1. Both values must be of one kind: `b` is dereferenced as whatever kind `a` has.
// Callers meet this because bindings were normalized to the attribute's type and nulls were sorted
// out before.
int compareKinds(const Value& a, const Value& b) {
    if (const auto* x = a.asInteger()) {
        const auto y = *b.asInteger();
        return *x < y ? -1 : (*x > y ? 1 : 0);
    }
    if (const auto* x = a.asReal()) {
        const auto y = *b.asReal();
        return *x < y ? -1 : (*x > y ? 1 : 0);
    }
    if (const auto* x = a.asBool()) return static_cast<int>(*x) - static_cast<int>(*b.asBool());
    if (const auto* x = a.asText()) {
        // Compares byte by byte as unsigned values, the order of SQLite's default BINARY
        // collation, not that of any language.
        const int c = x->compare(*b.asText());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (const auto* x = a.asDate()) {
        const auto y = *b.asDate();
        return *x < y ? -1 : (*x > y ? 1 : 0);
    }
    if (const auto* x = a.asBytes()) {
        const auto& y = *b.asBytes();
        return *x < y ? -1 : (y < *x ? 1 : 0);
    }
    // Reached when `a` is null, so a null would count as equal to anything; callers must test for
    // null first.
    return 0;
}

// Equality as `Value::operator==` gives it, with the kinds stored values mostly have (texts,
// integers) compared directly: scans of unsaved objects compare one value per object.
bool sameValue(const Value& a, const Value& b) {
    if (const auto* x = a.asText()) {
        // `y` is null when `b` is of another kind, so a text never equals a number or a null.
        // Comparing sizes first spares reading the bytes of most unequal texts and keeps the byte
        // comparison within both.
        const auto* y = b.asText();
        return y && x->size() == y->size() && std::char_traits<char>::compare(x->data(), y->data(), x->size()) == 0;
    }
    if (const auto* x = a.asInteger()) {
        const auto* y = b.asInteger();
        return y && *x == *y;
    }
    return a == b;
}

// SQLite's length() of a text: the UTF-8 characters (bytes that do not continue one) before the
// first NUL.
int64_t characterCount(const std::string& text) {
    int64_t count = 0;
    for (char c : text) {
        if (c == '\0') break;
        // Continuation bytes look like 10xxxxxx. "é" is C3 A9: C3 masks to C0 and counts, A9 masks
        // to 80 and does not, so the length is 1.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Gives the text that follows the column name, for the four orderings only.
const char* sqlOperator(Operator op) {
    switch (op) {
        case Operator::Less: return " < ?";
        case Operator::LessOrEqual: return " <= ?";
        case Operator::Greater: return " > ?";
        case Operator::GreaterOrEqual: return " >= ?";
        default: return "";
    }
}

bool isOrdering(Operator op) {
    return op == Operator::Less || op == Operator::LessOrEqual || op == Operator::Greater || op == Operator::GreaterOrEqual;
}

// Writes the SQL, the steps and the bindings in a single walk, so the nth `?` in the text is the
// nth binding. After an error the shape and the bindings are left half filled and must be dropped,
// as `CompiledPredicate::compile` does.
struct Compiler {
    const EntityDescription& entity;
    CompiledPredicate::Shape& shape;
    std::vector<Value>& bindings;

    std::optional<StoreError> fail(const std::string& why) {
        return StoreError::store(StoreError::kInvalidRequest, "predicate on \"" + entity.name() + "\": " + why);
    }

    // Both lists must grow together, or binding numbers would point at the wrong attribute.
    void bind(std::size_t attribute, Value value) {
        bindings.push_back(std::move(value));
        shape.bindingAttributes.push_back(attribute);
    }

    // Appends `text` with the column (the quoted key) where `text` has "@", without temporaries.
    void append(std::string_view text, const std::string& key) {
        std::string& sql = shape.sql;
        // With the key `age`, "(@ IS NOT NULL AND @" becomes `("age" IS NOT NULL AND "age"`. Each
        // round cuts off the text up to and including one "@"; the rest is appended after the
        // loop.
        for (std::size_t at; (at = text.find('@')) != std::string_view::npos; text.remove_prefix(at + 1)) {
            sql.append(text.substr(0, at));
            sql += '"';
            sql += key;
            sql += '"';
        }
        sql.append(text);
    }

    // Fills `out`, which lives in its parent's `children`. That reference stays valid because the
    // parent adds its next child only after this call returns.
    std::optional<StoreError> compile(const Predicate::Node& node, CompiledPredicate::Resolved& out) {
        std::string& sql = shape.sql;
        out.op = node.op;
        switch (node.op) {
            case Operator::And:
            case Operator::Or: {
                // Recorded before the children, which gives the preorder `bindToShape` follows.
                // The type is a filler that is not read for And, Or and Not.
                shape.steps.push_back({node.op, {}, node.children.size(), AttributeType::String});
                sql += '(';
                out.children.reserve(node.children.size());
                for (std::size_t i = 0; i < node.children.size(); ++i) {
                    if (i > 0) sql += node.op == Operator::And ? " AND " : " OR ";
                    out.children.emplace_back();
                    if (auto error = compile(*node.children[i], out.children.back())) return error;
                }
                sql += ')';
                return std::nullopt;
            }
            case Operator::Not: {
                shape.steps.push_back({node.op, {}, node.children.size(), AttributeType::String});
                sql += "(NOT ";
                out.children.emplace_back();
                // Needs a child to be there, which `operator!` provides.
                if (auto error = compile(*node.children.front(), out.children.back())) return error;
                sql += ')';
                return std::nullopt;
            }
            default:
                break;
        }
        const auto attribute = entity.attributeIndex(node.key);
        if (!attribute) return fail("unknown attribute \"" + node.key + "\"");
        out.attribute = *attribute;
        const AttributeType type = entity.attributes()[*attribute].type;
        const std::string& key = node.key;
        shape.steps.push_back({node.op, key, node.values().size(), type});
        // Taken before any value is bound. In `a = 1 AND b IN (2, 3)`, the leaf for `a` gets first
        // 0 and count 1, the leaf for `b` first 1 and count 2.
        out.first = bindings.size();
        // The value is a number while the attribute is a text, so it is bound as it is instead of
        // being normalized to the attribute's type. `bindingAttributes` still names the text
        // attribute for it.
        if (node.op == Operator::HasLength) {
            if (type != AttributeType::String) return fail("\"" + node.key + "\" is no text");
            bind(*attribute, node.values().front());
        } else {
            for (const auto& value : node.values()) {
                // Brings the value to the attribute's kind; `compareKinds` relies on this when it
                // dereferences the binding.
                auto normalized = normalizedValue(type, value);
                if (!normalized) return fail("a value \"" + node.key + "\" cannot hold");
                bind(*attribute, std::move(*normalized));
            }
        }
        out.count = bindings.size() - out.first;
        // Every condition below is 0 or 1, never SQL's unknown, so NOT and OR mean in the store
        // what they mean in memory.
        switch (node.op) {
            case Operator::Equal:
                // `IS` treats two nulls as equal and gives 0 for a null against a value, where `=`
                // would give unknown.
                append("@ IS ?", key);
                break;
            case Operator::NotEqual:
                append("@ IS NOT ?", key);
                break;
            case Operator::Less:
            case Operator::LessOrEqual:
            case Operator::Greater:
            case Operator::GreaterOrEqual:
                // Evaluation passes this binding to `compareKinds`, which cannot take a null on
                // the right.
                if (bindings[out.first].isNull()) return fail("ordering against no value for \"" + node.key + "\"");
                // The null test turns unknown into 0. For a row without an age, `NOT (age < 5)`
                // becomes NOT (0 AND unknown), which is 1, the same as in memory; without the test
                // the row would be lost.
                append("(@ IS NOT NULL AND @", key);
                sql += sqlOperator(node.op);
                sql += ')';
                break;
            case Operator::IsNil:
                append("@ IS NULL", key);
                break;
            case Operator::NotNil:
                append("@ IS NOT NULL", key);
                break;
            case Operator::HasLength:
                // Here `length` counts characters as `characterCount` does, so both must keep the
                // same rule.
                append("(@ IS NOT NULL AND length(@) = ?)", key);
                break;
            case Operator::In: {
                // An empty list matches nothing and binds nothing; the constant 0 keeps that true
                // under NOT and OR as well.
                if (out.count == 0) {
                    sql += "0";
                    break;
                }
                append("(@ IS NOT NULL AND @ IN (", key);
                for (std::size_t i = 0; i < out.count; ++i) {
                    // With a null in the list, `5 IN (1, NULL)` would be unknown instead of 0.
                    if (bindings[out.first + i].isNull()) return fail("no value in an \"in\" list");
                    sql += i == 0 ? "?" : ", ?";
                }
                sql += "))";
                break;
            }
            default:
                break;
        }
        return std::nullopt;
    }
};

// Goes down through And only, since an equality under Or or Not need not hold. `a = 1 AND (b = 2
// OR c = 3)` yields just the pair for `a`. The pairs hold binding numbers, so they stay right for
// other values of the same shape, and the value bound may be null.
void collectRequired(const CompiledPredicate::Resolved& node, std::vector<std::pair<std::size_t, std::size_t>>& required) {
    if (node.op == Operator::Equal) {
        required.emplace_back(node.attribute, node.first);
    } else if (node.op == Operator::And) {
        for (const auto& child : node.children) collectRequired(child, required);
    }
}

// Alike for predicates of one shape (operators, keys, counts), whatever their values.
std::size_t shapeHash(const Predicate::Node& node) {
    std::size_t hash = static_cast<std::size_t>(node.op) + 1;
    if (node.op == Operator::And || node.op == Operator::Or || node.op == Operator::Not) {
        // Multiplying before each addition makes the order of children matter, as it does in the
        // SQL. Overflow simply wraps. Equal hashes do not prove equal shapes; `bindToShape`
        // settles that.
        for (const auto& child : node.children) hash = hash * 1000003 + shapeHash(*child);
        return hash * 31 + node.children.size();
    }
    // The count is part of the shape because an "in" list of two values and one of three have
    // different SQL.
    return (hash * 1000003 + std::hash<std::string_view>{}(node.key)) * 31 + node.values().size();
}

// Whether `value` fits an attribute of `type` as it is (`normalizeValue` takes it unchanged).
bool fitsAsIs(AttributeType type, const Value& value) {
    switch (value.kind()) {
        // Null fits any type here; operators that refuse it are handled in `bindToShape`.
        case Value::Kind::Null: return true;
        case Value::Kind::Integer:
            return type == AttributeType::Integer16 || type == AttributeType::Integer32 || type == AttributeType::Integer64;
        case Value::Kind::Real: return type == AttributeType::Double;
        case Value::Kind::Bool: return type == AttributeType::Boolean;
        case Value::Kind::Text: return type == AttributeType::String;
        case Value::Kind::Bytes: return type == AttributeType::Binary;
        case Value::Kind::Date: {
            const auto& date = *value.asDate();
            // A date finer than a microsecond does not fit: 1500 ns casts to 1 µs, which differs
            // from the original, so the cache takes its copying path.
            return type == AttributeType::Date && std::chrono::time_point_cast<std::chrono::microseconds>(date) == date;
        }
        default: return false;
    }
}

// Hands `node`'s values to `bind(value, type, check)` in the order compiling binds them, when
// `node` has `shape`; `check` asks for the checks compiling makes (a length is bound as it is).
// False when the shape differs or `bind` turns a value away.
template <typename Bind>
bool bindToShape(const Predicate::Node& node, const CompiledPredicate::Shape& shape, std::size_t& at, Bind& bind) {
    // `at` is the next step to match and is shared by the whole recursion. The caller starts it at
    // 0 and checks afterwards that every step was used. When this returns false, `bind` may
    // already have taken some values, so the caller must not use what was gathered.
    if (at >= shape.steps.size()) return false;
    const auto& step = shape.steps[at++];
    if (step.op != node.op) return false;
    if (node.op == Operator::And || node.op == Operator::Or || node.op == Operator::Not) {
        if (step.count != node.children.size()) return false;
        for (const auto& child : node.children) {
            if (!bindToShape(*child, shape, at, bind)) return false;
        }
        return true;
    }
    const auto values = node.values();
    if (step.count != values.size() || step.key != node.key) return false;
    const bool check = node.op != Operator::HasLength;
    const bool mustHoldValue = isOrdering(node.op) || node.op == Operator::In;
    for (const auto& value : values) {
        // The same refusals as in `Compiler::compile`. Returning false leads the cache to a full
        // compile, which produces the error message.
        if (check && mustHoldValue && value.isNull()) return false;
        if (!bind(value, step.type, check)) return false;
    }
    return true;
}

}  // namespace

int compareStoredValues(const Value& a, const Value& b) {
    // A null sorts before any value, as in SQLite: null against 5 gives 0 - 1 = -1, and two nulls
    // give 0. Values that are both present must be of one kind.
    if (a.isNull() || b.isNull()) return static_cast<int>(!a.isNull()) - static_cast<int>(!b.isNull());
    return compareKinds(a, b);
}

// `row` must hold the values in the order of the entity's attributes, because it is indexed by the
// attribute found at compile time.
bool CompiledPredicate::Resolved::evaluate(const std::vector<Value>& row, const CompiledPredicate& predicate) const {
    switch (op) {
        case Operator::And:
            for (const auto& child : children) {
                if (!child.evaluate(row, predicate)) return false;
            }
            return true;
        case Operator::Or:
            for (const auto& child : children) {
                if (child.evaluate(row, predicate)) return true;
            }
            return false;
        case Operator::Not:
            return !children.front().evaluate(row, predicate);
        default:
            break;
    }
    const Value& value = row[attribute];
    // These operators must be settled before a binding is read below: a lone `isNil` has no
    // binding at all, and an "in" list may be empty.
    switch (op) {
        case Operator::IsNil: return value.isNull();
        case Operator::NotNil: return !value.isNull();
        case Operator::In:
            if (value.isNull()) return false;
            for (std::size_t i = first; i < first + count; ++i) {
                if (sameValue(value, predicate.binding(i))) return true;
            }
            return false;
        default:
            break;
    }
    // The comparisons and the length hold one value.
    const Value& front = predicate.binding(first);
    switch (op) {
        case Operator::Equal: return sameValue(value, front);
        case Operator::NotEqual: return !sameValue(value, front);
        // The null test mirrors the one in the SQL. Without it `compareKinds` would give 0 for a
        // null row value, and `<=` and `>=` would match.
        case Operator::Less: return !value.isNull() && compareKinds(value, front) < 0;
        case Operator::LessOrEqual: return !value.isNull() && compareKinds(value, front) <= 0;
        case Operator::Greater: return !value.isNull() && compareKinds(value, front) > 0;
        case Operator::GreaterOrEqual: return !value.isNull() && compareKinds(value, front) >= 0;
        case Operator::HasLength: {
            const auto* text = value.asText();
            // A null has no text and so gives false. The binding is an integer because `hasLength`
            // builds it from an `int64_t`.
            return text && characterCount(*text) == *front.asInteger();
        }
        default:
            return false;
    }
}

// The one place that says which values an operator binds; compiling, hashing and matching a shape
// all go through it. The span points into the node, so it is good only while the node lives.
std::span<const Value> Predicate::Node::values() const {
    switch (op) {
        case Operator::In: return list;
        case Operator::IsNil:
        case Operator::NotNil:
        case Operator::And:
        case Operator::Or:
        case Operator::Not: return {};
        // A single value, which may be null: `equal` with a null looks for rows without a value.
        default: return {&value, 1};
    }
}

// The key and value are not checked here, since the entity becomes known only at compiling.
Predicate Predicate::leaf(Operator op, std::string key, Value value) {
    auto node = std::make_shared<Node>();
    node->op = op;
    node->key = std::move(key);
    node->value = std::move(value);
    return Predicate(std::move(node));
}

Predicate Predicate::equal(std::string key, Value value) { return leaf(Operator::Equal, std::move(key), std::move(value)); }
Predicate Predicate::notEqual(std::string key, Value value) {
    return leaf(Operator::NotEqual, std::move(key), std::move(value));
}
Predicate Predicate::less(std::string key, Value value) { return leaf(Operator::Less, std::move(key), std::move(value)); }
Predicate Predicate::lessOrEqual(std::string key, Value value) {
    return leaf(Operator::LessOrEqual, std::move(key), std::move(value));
}
Predicate Predicate::greater(std::string key, Value value) {
    return leaf(Operator::Greater, std::move(key), std::move(value));
}
Predicate Predicate::greaterOrEqual(std::string key, Value value) {
    return leaf(Operator::GreaterOrEqual, std::move(key), std::move(value));
}
Predicate Predicate::isNil(std::string key) { return leaf(Operator::IsNil, std::move(key)); }
Predicate Predicate::notNil(std::string key) { return leaf(Operator::NotNil, std::move(key)); }
Predicate Predicate::hasLength(std::string key, int64_t characters) {
    return leaf(Operator::HasLength, std::move(key), Value(characters));
}
// The list may be empty; such a predicate matches no row.
Predicate Predicate::in(std::string key, std::vector<Value> values) {
    auto node = std::make_shared<Node>();
    node->op = Operator::In;
    node->key = std::move(key);
    node->list = std::move(values);
    return Predicate(std::move(node));
}

// Shares the operands' nodes instead of copying them, and nests without flattening: `a && b && c`
// becomes ((a AND b) AND c), a different shape from `a && (b && c)`.
Predicate Predicate::operator&&(const Predicate& other) const {
    auto node = std::make_shared<Node>();
    node->op = Operator::And;
    node->children = {node_, other.node_};
    return Predicate(std::move(node));
}

Predicate Predicate::operator||(const Predicate& other) const {
    auto node = std::make_shared<Node>();
    node->op = Operator::Or;
    node->children = {node_, other.node_};
    return Predicate(std::move(node));
}

Predicate Predicate::operator!() const {
    auto node = std::make_shared<Node>();
    node->op = Operator::Not;
    // Exactly one child, which compiling and evaluating both read with `front()`.
    node->children = {node_};
    return Predicate(std::move(node));
}

StoreResult<CompiledPredicate> CompiledPredicate::compile(const Predicate& predicate, const EntityDescription& entity) {
    auto shape = std::make_shared<Shape>();
    shape->sql.reserve(64);
    CompiledPredicate compiled;
    // The compiler writes straight into the result's own bindings through references, so `shape`
    // and `compiled` must outlive it.
    Compiler compiler{entity, *shape, compiled.bindings_};
    if (auto error = compiler.compile(predicate.node(), shape->root)) return *error;
    // Runs once the tree is complete and before `shape` is moved from.
    collectRequired(shape->root, shape->required);
    compiled.shape_ = std::move(shape);
    return compiled;
}

const std::string& CompiledPredicate::sql() const { return shape_->sql; }

const std::vector<std::size_t>& CompiledPredicate::bindingAttributes() const { return shape_->bindingAttributes; }

// Counted from the shape because `bindings_` stays empty when the cache borrows the values.
std::size_t CompiledPredicate::bindingCount() const { return shape_->bindingAttributes.size(); }

bool CompiledPredicate::evaluate(const std::vector<Value>& values) const { return shape_->root.evaluate(values, *this); }

const std::vector<std::pair<std::size_t, std::size_t>>& CompiledPredicate::requiredBindings() const {
    return shape_->required;
}

// Tries three ways in turn: reuse the shape and point at the predicate's own values, reuse the
// shape with converted copies, or compile from scratch.
StoreResult<CompiledPredicate> CompiledPredicateCache::compile(const Predicate& predicate, const EntityDescription& entity) {
    const std::size_t hash = shapeHash(predicate.node());
    // Entities are told apart by address, so a description must stay in place while its entries
    // are held.
    auto entry = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& held) { return held.entity == &entity && held.hash == hash; });
    if (entry != entries_.end()) {
        const auto& shape = *entry->shape;
        CompiledPredicate compiled;
        compiled.shape_ = entry->shape;
        // A few values that fit as they are stay where they are; others are copied, brought to
        // their attributes' kinds.
        std::size_t at = 0;
        std::size_t borrowed = 0;
        auto borrow = [&](const Value& value, AttributeType type, bool check) {
            // The limit is tested before the write, which keeps `borrowed` within the array.
            if (borrowed == CompiledPredicate::kMaxBorrowed || (check && !fitsAsIs(type, value))) return false;
            compiled.borrowed_[borrowed++] = &value;
            return true;
        };
        const bool few = shape.bindingAttributes.size() <= CompiledPredicate::kMaxBorrowed;
        if (few && bindToShape(predicate.node(), shape, at, borrow) && at == shape.steps.size()) {
            // Keeps the nodes alive, because `borrowed_` points at values inside them; otherwise
            // the pointers would dangle once the caller's predicate is gone.
            compiled.source_ = predicate.node_;
            return compiled;
        }
        // The borrowing walk may have moved `at` before it gave up, so matching starts over from
        // the first step.
        at = 0;
        compiled.bindings_.reserve(shape.bindingAttributes.size());
        auto copy = [&](const Value& value, AttributeType type, bool check) {
            Value normalized = value;
            // Normalizes the copy in place, so the predicate's own value stays as it was.
            if (check && !normalizeValue(type, normalized)) return false;
            compiled.bindings_.push_back(std::move(normalized));
            return true;
        };
        if (bindToShape(predicate.node(), shape, at, copy) && at == shape.steps.size()) return compiled;
    }
    // Another shape of the same hash, or a value the checks turn away (which compiling reports).
    auto compiled = CompiledPredicate::compile(predicate, entity);
    // A failed compile leaves the cache as it was.
    if (!compiled) return compiled;
    if (entry != entries_.end()) {
        // Two shapes with one hash share a single entry, and the latest takes it. Predicates
        // compiled earlier hold their own share of the old shape and are not affected.
        entry->shape = compiled.value().shape_;
    } else {
        // A full cache is emptied at once instead of dropping single entries. Shapes still in use
        // live on in the predicates that hold them.
        if (entries_.size() >= kMaxShapes) entries_.clear();
        entries_.push_back(Entry{&entity, hash, compiled.value().shape_});
    }
    return compiled;
}

}  // namespace qv::platform::store
