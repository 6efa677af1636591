#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/KeyValueObserving.h"
#include "platform/Value.h"

namespace qv {

// One XML element of a service stream as a tree node: name, namespace, attributes, text and
// child elements. The stream parser builds these from incoming data, stanza handlers read them
// and build their requests with them, and the stream writes them out with `description()`.
// Main thread, like the rest of the session. A node owns its attributes and its children; the
// link to the parent is weak, so a tree is released from its root. "name" and "attributes" are
// observable keys, reported by `setName` and `setAttributes`.
class ZRStanza : public platform::KeyValueObservable, public std::enable_shared_from_this<ZRStanza> {
public:
    // Attribute names and values in the order they were added; a name occurs at most once.
    // Values are raw text: the writer escapes them.
    class Attributes {
    public:
        using Entry = std::pair<std::string, std::string>;

        Attributes() = default;
        Attributes(std::initializer_list<Entry> entries);

        // The value stored under `name`, or nullptr.
        const std::string* find(std::string_view name) const;
        // Stores `value` under `name`, replacing an earlier value in its place.
        void set(std::string_view name, std::string_view value);
        // Appends without looking for an earlier entry: for callers that know `name` is new.
        void appendUnique(std::string_view name, std::string_view value) { entries_.emplace_back(name, value); }
        void reserve(std::size_t count) { entries_.reserve(count); }

        std::size_t size() const { return entries_.size(); }
        bool empty() const { return entries_.empty(); }
        std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
        std::vector<Entry>::const_iterator end() const { return entries_.end(); }
        bool operator==(const Attributes& other) const = default;

        // A map of text to text, as observers and archives see attributes.
        platform::Value toValue() const;

    private:
        std::vector<Entry> entries_;
    };

    using Children = std::vector<std::shared_ptr<ZRStanza>>;

    // Construction. Each gives a node with no attributes and no children.
    static std::shared_ptr<ZRStanza> initWithName(std::string name);
    static std::shared_ptr<ZRStanza> initWithNameNamespaceUri(std::string name, std::optional<std::string> namespaceUri);
    static std::shared_ptr<ZRStanza> initWithNameStringValue(std::string name, std::string text);
    // The text is the integer in decimal ("-5").
    static std::shared_ptr<ZRStanza> initWithNameLongLongValue(std::string name, int64_t number);
    // The text is "true" or "false".
    static std::shared_ptr<ZRStanza> initWithNameBoolValue(std::string name, bool flag);
    // The text is the shortest decimal form that reads back as the same number, in the C locale:
    // 1.5 gives "1.5", a whole number has no decimal point.
    static std::shared_ptr<ZRStanza> initWithNameDoubleValue(std::string name, double number);

    // Use the `initWith...` factories; the key keeps the constructor to them and make_shared.
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    ZRStanza(ConstructionKey, std::string name, std::optional<std::string> namespaceUri);
    ZRStanza(ConstructionKey, std::string_view name, std::optional<std::string_view> namespaceUri);

    // A node for an element read from a stream: the name and namespace are copied once, straight
    // from the reader's buffer.
    static std::shared_ptr<ZRStanza> fromParsedName(std::string_view name, std::optional<std::string_view> namespaceUri);

    const std::string& name() const { return name_; }
    // Replaces the name; an empty name is ignored and the old one stays.
    void setName(std::string name);

    const std::optional<std::string>& namespaceUri() const { return namespaceUri_; }

    const Attributes& attributes() const { return attributes_; }
    void setAttributes(Attributes attributes);
    // Stores `value` under `name`; nothing happens when the value is none or the name is empty.
    void addAttributeNamed(std::string_view name, const std::optional<std::string>& value);
    // Adds every entry, replacing values under equal names.
    void addAttributes(const Attributes& attributes);

    // "status" attribute.
    std::optional<std::string> status() const;
    void setStatus(const std::optional<std::string>& status);

    const Children& children() const { return children_; }
    // Appends `child` and makes this node its parent; null is ignored. The child is not taken
    // out of an earlier parent's list.
    void addChild(std::shared_ptr<ZRStanza> child);
    void clearChildren() { children_.clear(); }

    std::shared_ptr<ZRStanza> parent() const { return parent_.lock(); }

    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text) { text_ = std::move(text); }

    // The first child named exactly `name`, or null.
    std::shared_ptr<ZRStanza> childByName(std::string_view name) const;
    // The child at `index`, or null when there is none.
    std::shared_ptr<ZRStanza> childByIndex(std::size_t index) const;
    std::shared_ptr<ZRStanza> operator[](std::string_view name) const { return childByName(name); }
    std::shared_ptr<ZRStanza> operator[](std::size_t index) const { return childByIndex(index); }
    std::shared_ptr<ZRStanza> firstChild() const { return childByIndex(0); }

    // The text of `childByName(name)` read as a decimal number ("42", "-1.5", "2e3") in the C
    // locale, so a wire number never changes meaning with the user's locale. The whole text must
    // be the number. None when the child, its text or a finite number is missing. Integers beyond
    // 2^53 lose precision.
    std::optional<double> numericChild(std::string_view name) const;

    // The node as XML: never self-closing, text before children, no declaration or whitespace.
    // Text, namespace and attribute values are escaped here, exactly once.
    std::string description() const;
    void appendDescriptionToString(std::string& out) const;

    // Coded form for keyed archives: a map with "$class" "ZRStanza", "name", "attributes" (map of
    // text), "children" (array of coded nodes), and "text" and "namespace" when set.
    platform::Value archive() const;
    // Reads a coded node back, namespace included; parent links of the children are not set.
    // Null when the class, a required key ("name", "attributes", "children") or the kind of any
    // value is wrong, or when nodes nest deeper than `kMaxArchiveDepth`.
    static std::shared_ptr<ZRStanza> fromArchive(const platform::Value& coded);
    static constexpr int kMaxArchiveDepth = 256;

    platform::Value valueForKey(std::string_view keyPath) const override;

private:
    static std::shared_ptr<ZRStanza> fromArchive(const platform::Value& coded, int depth);

    std::string name_;
    std::optional<std::string> namespaceUri_;
    Attributes attributes_;
    Children children_;
    std::optional<std::string> text_;
    std::weak_ptr<ZRStanza> parent_;
};

}  // namespace qv
