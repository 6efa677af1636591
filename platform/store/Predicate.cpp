#include "platform/store/Predicate.h"

#include <string>
#include <string_view>

#include "platform/store/EntityDescription.h"

namespace qv::platform::store {

struct CompiledPredicate::Resolved {
    Predicate::Operator op = Predicate::Operator::Equal;
    std::size_t attribute = 0;
    std::vector<Value> values;
    std::vector<Resolved> children;

    bool evaluate(const std::vector<Value>& row) const;
};

namespace {

using Operator = Predicate::Operator;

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
    return 0;
}

// Equality as `Value::operator==` gives it, with the kinds stored values mostly have (texts,
// integers) compared directly: scans of unsaved objects compare one value per object.
bool sameValue(const Value& a, const Value& b) {
    if (const auto* x = a.asText()) {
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
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

const char* sqlOperator(Operator op) {
    switch (op) {
        case Operator::Less: return " < ?";
        case Operator::LessOrEqual: return " <= ?";
        case Operator::Greater: return " > ?";
        case Operator::GreaterOrEqual: return " >= ?";
        default: return "";
    }
}

struct Compiler {
    const EntityDescription& entity;
    std::string sql;
    std::vector<Value> bindings;
    std::vector<std::size_t> bindingAttributes;

    std::optional<StoreError> fail(const std::string& why) {
        return StoreError::store(StoreError::kInvalidRequest, "predicate on \"" + entity.name() + "\": " + why);
    }

    void bind(std::size_t attribute, Value value) {
        bindings.push_back(std::move(value));
        bindingAttributes.push_back(attribute);
    }

    // Appends `text` with the column (the quoted key) where `text` has "@", without temporaries:
    // every read compiles its condition.
    void append(std::string_view text, const std::string& key) {
        for (std::size_t at; (at = text.find('@')) != std::string_view::npos; text.remove_prefix(at + 1)) {
            sql.append(text.substr(0, at));
            sql += '"';
            sql += key;
            sql += '"';
        }
        sql.append(text);
    }

    std::optional<StoreError> compile(const Predicate::Node& node, CompiledPredicate::Resolved& out) {
        out.op = node.op;
        switch (node.op) {
            case Operator::And:
            case Operator::Or: {
                sql += '(';
                for (std::size_t i = 0; i < node.children.size(); ++i) {
                    if (i > 0) sql += node.op == Operator::And ? " AND " : " OR ";
                    out.children.emplace_back();
                    if (auto error = compile(*node.children[i], out.children.back())) return error;
                }
                sql += ')';
                return std::nullopt;
            }
            case Operator::Not: {
                sql += "(NOT ";
                out.children.emplace_back();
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
        if (node.op == Operator::HasLength) {
            if (type != AttributeType::String) return fail("\"" + node.key + "\" is no text");
            out.values = node.values;
        } else {
            for (const auto& value : node.values) {
                auto normalized = normalizedValue(type, value);
                if (!normalized) return fail("a value \"" + node.key + "\" cannot hold");
                out.values.push_back(std::move(*normalized));
            }
        }
        // Every condition below is 0 or 1, never SQL's unknown, so NOT and OR mean in the store
        // what they mean in memory.
        switch (node.op) {
            case Operator::Equal:
                append("@ IS ?", key);
                bind(*attribute, out.values.front());
                break;
            case Operator::NotEqual:
                append("@ IS NOT ?", key);
                bind(*attribute, out.values.front());
                break;
            case Operator::Less:
            case Operator::LessOrEqual:
            case Operator::Greater:
            case Operator::GreaterOrEqual:
                if (out.values.front().isNull()) return fail("ordering against no value for \"" + node.key + "\"");
                append("(@ IS NOT NULL AND @", key);
                sql += sqlOperator(node.op);
                sql += ')';
                bind(*attribute, out.values.front());
                break;
            case Operator::IsNil:
                append("@ IS NULL", key);
                break;
            case Operator::NotNil:
                append("@ IS NOT NULL", key);
                break;
            case Operator::HasLength:
                append("(@ IS NOT NULL AND length(@) = ?)", key);
                bindings.push_back(out.values.front());
                bindingAttributes.push_back(*attribute);
                break;
            case Operator::In: {
                if (out.values.empty()) {
                    sql += "0";
                    break;
                }
                append("(@ IS NOT NULL AND @ IN (", key);
                for (std::size_t i = 0; i < out.values.size(); ++i) {
                    if (out.values[i].isNull()) return fail("no value in an \"in\" list");
                    sql += i == 0 ? "?" : ", ?";
                    bind(*attribute, out.values[i]);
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

}  // namespace

int compareStoredValues(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return static_cast<int>(!a.isNull()) - static_cast<int>(!b.isNull());
    return compareKinds(a, b);
}

bool CompiledPredicate::Resolved::evaluate(const std::vector<Value>& row) const {
    switch (op) {
        case Operator::And:
            for (const auto& child : children) {
                if (!child.evaluate(row)) return false;
            }
            return true;
        case Operator::Or:
            for (const auto& child : children) {
                if (child.evaluate(row)) return true;
            }
            return false;
        case Operator::Not:
            return !children.front().evaluate(row);
        default:
            break;
    }
    const Value& value = row[attribute];
    switch (op) {
        case Operator::Equal: return sameValue(value, values.front());
        case Operator::NotEqual: return !sameValue(value, values.front());
        case Operator::Less: return !value.isNull() && compareKinds(value, values.front()) < 0;
        case Operator::LessOrEqual: return !value.isNull() && compareKinds(value, values.front()) <= 0;
        case Operator::Greater: return !value.isNull() && compareKinds(value, values.front()) > 0;
        case Operator::GreaterOrEqual: return !value.isNull() && compareKinds(value, values.front()) >= 0;
        case Operator::IsNil: return value.isNull();
        case Operator::NotNil: return !value.isNull();
        case Operator::HasLength: {
            const auto* text = value.asText();
            return text && characterCount(*text) == *values.front().asInteger();
        }
        case Operator::In:
            if (value.isNull()) return false;
            for (const auto& candidate : values) {
                if (sameValue(value, candidate)) return true;
            }
            return false;
        default:
            return false;
    }
}

Predicate Predicate::leaf(Operator op, std::string key, std::vector<Value> values) {
    auto node = std::make_shared<Node>();
    node->op = op;
    node->key = std::move(key);
    node->values = std::move(values);
    return Predicate(std::move(node));
}

Predicate Predicate::equal(std::string key, Value value) { return leaf(Operator::Equal, std::move(key), {std::move(value)}); }
Predicate Predicate::notEqual(std::string key, Value value) {
    return leaf(Operator::NotEqual, std::move(key), {std::move(value)});
}
Predicate Predicate::less(std::string key, Value value) { return leaf(Operator::Less, std::move(key), {std::move(value)}); }
Predicate Predicate::lessOrEqual(std::string key, Value value) {
    return leaf(Operator::LessOrEqual, std::move(key), {std::move(value)});
}
Predicate Predicate::greater(std::string key, Value value) {
    return leaf(Operator::Greater, std::move(key), {std::move(value)});
}
Predicate Predicate::greaterOrEqual(std::string key, Value value) {
    return leaf(Operator::GreaterOrEqual, std::move(key), {std::move(value)});
}
Predicate Predicate::isNil(std::string key) { return leaf(Operator::IsNil, std::move(key), {}); }
Predicate Predicate::notNil(std::string key) { return leaf(Operator::NotNil, std::move(key), {}); }
Predicate Predicate::hasLength(std::string key, int64_t characters) {
    return leaf(Operator::HasLength, std::move(key), {Value(characters)});
}
Predicate Predicate::in(std::string key, std::vector<Value> values) {
    return leaf(Operator::In, std::move(key), std::move(values));
}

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
    node->children = {node_};
    return Predicate(std::move(node));
}

StoreResult<CompiledPredicate> CompiledPredicate::compile(const Predicate& predicate, const EntityDescription& entity) {
    Compiler compiler{entity, {}, {}, {}};
    compiler.sql.reserve(64);
    auto root = std::make_shared<Resolved>();
    if (auto error = compiler.compile(predicate.node(), *root)) return *error;
    CompiledPredicate compiled;
    compiled.sql_ = std::move(compiler.sql);
    compiled.bindings_ = std::move(compiler.bindings);
    compiled.bindingAttributes_ = std::move(compiler.bindingAttributes);
    compiled.root_ = std::move(root);
    return compiled;
}

bool CompiledPredicate::evaluate(const std::vector<Value>& values) const { return root_->evaluate(values); }

std::vector<std::pair<std::size_t, const Value*>> CompiledPredicate::requiredValues() const {
    std::vector<std::pair<std::size_t, const Value*>> required;
    auto collect = [&required](const Resolved& node, auto& self) -> void {
        if (node.op == Operator::Equal) {
            required.emplace_back(node.attribute, &node.values.front());
        } else if (node.op == Operator::And) {
            for (const auto& child : node.children) self(child, self);
        }
    };
    collect(*root_, collect);
    return required;
}

}  // namespace qv::platform::store
