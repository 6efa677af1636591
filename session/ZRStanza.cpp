/*
 * Builds, edits, writes and archives the element trees of a stream. Every factory ends in
 * makeNode, which takes the node's memory from a per-thread cache of released blocks, so building
 * and releasing trees feed each other. Writing and archiving walk a tree recursively from the node
 * they are called on; reading an archive checks each level before it builds the node and gives
 * either a whole tree or null. Only setName and setAttributes report to observers; the other edits
 * change the fields silently.
 */
#include "session/ZRStanza.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "foundation/XmlEscaping.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. That test is nested
// because a compiler without __has_feature could not parse the call in a combined condition.
#define QV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef QV_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace qv {

using platform::Value;

namespace {

constexpr std::string_view kClassKey = "$class";
constexpr std::string_view kClassName = "ZRStanza";
constexpr std::size_t kInitialChildCapacity = 4;

// Under AddressSanitizer a kept block is poisoned until it is handed out again, so a use after
// release is still caught while the cache itself runs in the sanitized tests.
#ifdef QV_ADDRESS_SANITIZER
void poison(void* block, std::size_t size) { ASAN_POISON_MEMORY_REGION(block, size); }
void unpoison(void* block, std::size_t size) { ASAN_UNPOISON_MEMORY_REGION(block, size); }
#else
void poison(void*, std::size_t) {}
void unpoison(void*, std::size_t) {}
#endif

// Parsed stanzas are trees of dozens of nodes, built and released one after the other. Each thread
// keeps up to a few hundred released node blocks for the next tree, which spares the general
// allocator most of that churn. Blocks released after the thread's cache has gone are freed.
template <std::size_t Size>
class NodeBlockCache {
public:
    // Hands out the block kept last, or null when the caller has to allocate. gone_ is tested
    // before blocks(), since the array may no longer be used once its destructor has run.
    static void* take() {
        if (gone_) return nullptr;
        Blocks& cache = blocks();
        if (cache.count == 0) return nullptr;
        void* block = cache.slots[--cache.count];
        unpoison(block, Size);
        return block;
    }
    // Returns false when the block was not taken over, and then the caller still has to free it.
    // With 256 blocks kept, the 257th is refused, which bounds the memory a thread holds on to.
    static bool keep(void* block) {
        if (gone_) return false;
        Blocks& cache = blocks();
        if (cache.count == cache.slots.size()) return false;
        poison(block, Size);
        cache.slots[cache.count++] = block;
        return true;
    }

private:
    struct Blocks {
        std::array<void*, 256> slots{};
        std::size_t count = 0;
        // Runs at the end of the thread. Setting gone_ sends later releases on this thread, such
        // as those from other thread-local destructors, to the general allocator. Each block is
        // unpoisoned before it goes back.
        ~Blocks() {
            gone_ = true;
            while (count > 0) {
                void* block = slots[--count];
                unpoison(block, Size);
                ::operator delete(block);
            }
        }
    };
    static Blocks& blocks() {
        thread_local Blocks cache;
        return cache;
    }
    // Kept outside Blocks on purpose: a plain bool has no destructor, so it can still be read
    // after the cache has been destroyed.
    static inline thread_local bool gone_ = false;
};

// The allocator of every node's shared block (node and reference counts together).
template <class T>
struct NodeAllocator {
    using value_type = T;
    NodeAllocator() = default;
    template <class U>
    NodeAllocator(const NodeAllocator<U>&) noexcept {}

    // Only single blocks go through the cache. allocate_shared rebinds T to its own combined block
    // type, so sizeof(T) covers the counts as well as the node, and each block size has its own
    // cache.
    T* allocate(std::size_t n) {
        if (n == 1) {
            if (void* block = NodeBlockCache<sizeof(T)>::take()) return static_cast<T*>(block);
        }
        return std::allocator<T>{}.allocate(n);
    }
    // The block goes to the cache of the thread that releases it, which need not be the one that
    // allocated it.
    void deallocate(T* block, std::size_t n) noexcept {
        if (n == 1 && NodeBlockCache<sizeof(T)>::keep(block)) return;
        std::allocator<T>{}.deallocate(block, n);
    }
    // The allocator has no state of its own, so any instance may release what another allocated.
    template <class U>
    bool operator==(const NodeAllocator<U>&) const noexcept {
        return true;
    }
};

template <class... Args>
std::shared_ptr<ZRStanza> makeNode(Args&&... args) {
    return std::allocate_shared<ZRStanza>(NodeAllocator<ZRStanza>{}, ZRStanza::ConstructionKey{},
                                          std::forward<Args>(args)...);
}

}  // namespace

// --- Attributes ---

ZRStanza::Attributes::Attributes(std::initializer_list<Entry> entries) {
    // Entries go through set, so a repeated name keeps its first place and takes the last value:
    // a=1, b=2, a=3 gives a=3, b=2.
    entries_.reserve(entries.size());
    for (const auto& [name, value] : entries) set(name, value);
}

// Names are compared exactly, case included. The pointer leads into the entry list, so it must not
// be kept across a later addition.
const std::string* ZRStanza::Attributes::find(std::string_view name) const {
    for (const auto& entry : entries_) {
        if (entry.first == name) return &entry.second;
    }
    return nullptr;
}

void ZRStanza::Attributes::set(std::string_view name, std::string_view value) {
    for (auto& entry : entries_) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    entries_.emplace_back(name, value);
}

Value ZRStanza::Attributes::toValue() const {
    Value::Map map;
    for (const auto& [name, value] : entries_) map.insert_or_assign(name, Value(value));
    return Value(std::move(map));
}

// --- Construction ---

ZRStanza::ZRStanza(ConstructionKey, std::string name, std::optional<std::string> namespaceUri)
    : name_(std::move(name)), namespaceUri_(std::move(namespaceUri)) {}

ZRStanza::ZRStanza(ConstructionKey, std::string_view name, std::optional<std::string_view> namespaceUri)
    : name_(name) {
    // None stays none and is not turned into an empty namespace; the archive keeps the two apart.
    if (namespaceUri) namespaceUri_.emplace(*namespaceUri);
}

std::shared_ptr<ZRStanza> ZRStanza::initWithName(std::string name) {
    return makeNode(std::move(name), std::optional<std::string>());
}

std::shared_ptr<ZRStanza> ZRStanza::initWithNameNamespaceUri(std::string name, std::optional<std::string> namespaceUri) {
    return makeNode(std::move(name), std::move(namespaceUri));
}

std::shared_ptr<ZRStanza> ZRStanza::fromParsedName(std::string_view name, std::optional<std::string_view> namespaceUri) {
    return makeNode(name, namespaceUri);
}

std::shared_ptr<ZRStanza> ZRStanza::initWithNameStringValue(std::string name, std::string text) {
    auto node = initWithName(std::move(name));
    node->text_ = std::move(text);
    return node;
}

std::shared_ptr<ZRStanza> ZRStanza::initWithNameLongLongValue(std::string name, int64_t number) {
    return initWithNameStringValue(std::move(name), std::to_string(number));
}

std::shared_ptr<ZRStanza> ZRStanza::initWithNameBoolValue(std::string name, bool flag) {
    return initWithNameStringValue(std::move(name), flag ? "true" : "false");
}

std::shared_ptr<ZRStanza> ZRStanza::initWithNameDoubleValue(std::string name, double number) {
    // 32 characters are enough: the longest shortest-form double, such as
    // -2.2250738585072014e-308, takes 24. to_chars writes no terminator, so the text ends at
    // result.ptr.
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    return initWithNameStringValue(std::move(name), std::string(digits, result.ptr));
}

// --- Access and editing ---

void ZRStanza::setName(std::string name) {
    if (name.empty()) return;
    // Without observers the two Value copies are spared. With them, the old value has to be taken
    // before the move, and the report comes after the change, so an observer that reads the node
    // sees the new name. Setting an equal name is reported too.
    if (!hasPropertyObservers()) {
        name_ = std::move(name);
        return;
    }
    Value oldValue(name_);
    name_ = std::move(name);
    didChange("name", oldValue, Value(name_));
}

void ZRStanza::setAttributes(Attributes attributes) {
    if (!hasPropertyObservers()) {
        attributes_ = std::move(attributes);
        return;
    }
    // Converted before the assignment, which overwrites the old entries.
    Value oldValue = attributes_.toValue();
    attributes_ = std::move(attributes);
    didChange("attributes", oldValue, attributes_.toValue());
}

// Changes the list in place without telling observers of "attributes"; a change they must see has
// to go through setAttributes.
void ZRStanza::addAttributeNamed(std::string_view name, const std::optional<std::string>& value) {
    if (name.empty() || !value) return;
    attributes_.set(name, *value);
}

void ZRStanza::addAttributes(const Attributes& attributes) {
    for (const auto& [name, value] : attributes) attributes_.set(name, value);
}

std::optional<std::string> ZRStanza::status() const {
    if (const auto* value = attributes_.find("status")) return *value;
    return std::nullopt;
}

// None leaves an existing status as it is; it does not remove the attribute.
void ZRStanza::setStatus(const std::optional<std::string>& status) { addAttributeNamed("status", status); }

void ZRStanza::addChild(std::shared_ptr<ZRStanza> child) {
    if (!child) return;
    // The parent link needs this node to be owned by a shared_ptr, as the factories ensure;
    // otherwise parent() would give null.
    child->parent_ = weak_from_this();
    // Most elements that have children have several; skip the first steps of doubling.
    if (children_.empty()) children_.reserve(kInitialChildCapacity);
    children_.push_back(std::move(child));
}

std::shared_ptr<ZRStanza> ZRStanza::childByName(std::string_view name) const {
    for (const auto& child : children_) {
        if (child->name_ == name) return child;
    }
    return nullptr;
}

std::shared_ptr<ZRStanza> ZRStanza::childByIndex(std::size_t index) const {
    return index < children_.size() ? children_[index] : nullptr;
}

std::optional<double> ZRStanza::numericChild(std::string_view name) const {
    const auto child = childByName(name);
    // Only the first child of that name counts: if it has no text, a later one with a number is
    // not tried.
    if (!child || !child->text_ || child->text_->empty()) return std::nullopt;
    const std::string& text = *child->text_;
    double number = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    // The three tests catch different texts: "abc" and "1e999" set an error, "42px" stops before
    // the end, and "inf" parses but is not finite. from_chars skips no leading space and takes no
    // plus sign, so " 42" and "+42" give none as well.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// --- Writing ---

std::string ZRStanza::description() const {
    std::string out;
    appendDescriptionToString(out);
    return out;
}

// Appends the whole subtree to one string, so nested elements need no temporary strings of their
// own.
void ZRStanza::appendDescriptionToString(std::string& out) const {
    out += '<';
    out += name_;
    // An empty namespace is written like none. An xmlns held only as an attribute is skipped below
    // and does not reach the output.
    if (namespaceUri_ && !namespaceUri_->empty()) {
        out += " xmlns=\"";
        appendXmlEscaped(out, *namespaceUri_);
        out += '"';
    }
    for (const auto& [attributeName, value] : attributes_) {
        // Only the namespace field writes xmlns, so an element never carries two.
        if (attributeName == "xmlns") continue;
        appendXmlAttribute(out, attributeName, value);
    }
    out += '>';
    if (text_) appendXmlEscaped(out, *text_);
    for (const auto& child : children_) child->appendDescriptionToString(out);
    out += "</";
    out += name_;
    out += '>';
}

// --- Archiving ---

Value ZRStanza::archive() const {
    Value::Map coded;
    coded.emplace(kClassKey, Value(kClassName));
    coded.emplace("name", Value(name_));
    coded.emplace("attributes", attributes_.toValue());
    Value::Array children;
    children.reserve(children_.size());
    for (const auto& child : children_) children.push_back(child->archive());
    coded.emplace("children", Value(std::move(children)));
    // Left out when none, so that an empty text and no text stay different after reading back.
    if (text_) coded.emplace("text", Value(*text_));
    if (namespaceUri_) coded.emplace("namespace", Value(*namespaceUri_));
    return Value(std::move(coded));
}

// The root counts as level 1, so 256 nested levels are read and a node at level 257 makes the
// whole result null.
std::shared_ptr<ZRStanza> ZRStanza::fromArchive(const Value& coded) { return fromArchive(coded, 1); }

std::shared_ptr<ZRStanza> ZRStanza::fromArchive(const Value& coded, int depth) {
    // Tested before anything else, which bounds the recursion whatever the coded data holds.
    if (depth > kMaxArchiveDepth) return nullptr;
    const Value::Map* map = coded.asMap();
    if (!map) return nullptr;
    const std::string* className = nullptr;
    const std::string* name = nullptr;
    const std::string* text = nullptr;
    const std::string* namespaceUri = nullptr;
    const Value::Map* attributes = nullptr;
    const Value::Array* children = nullptr;
    // Collects pointers into `coded` without copying, and checks completeness only after the loop,
    // so the order of the keys does not matter. An unknown key rejects the node: a new key written
    // by archive() has to be added here too.
    for (const auto& [key, value] : *map) {
        if (key == kClassKey) {
            className = value.asText();
            if (!className) return nullptr;
        } else if (key == "name") {
            name = value.asText();
            if (!name) return nullptr;
        } else if (key == "text") {
            text = value.asText();
            if (!text) return nullptr;
        } else if (key == "namespace") {
            namespaceUri = value.asText();
            if (!namespaceUri) return nullptr;
        } else if (key == "attributes") {
            attributes = value.asMap();
            if (!attributes) return nullptr;
        } else if (key == "children") {
            children = value.asArray();
            if (!children) return nullptr;
        } else {
            return nullptr;
        }
    }
    if (!className || *className != kClassName || !name || !attributes || !children) return nullptr;

    auto node = initWithNameNamespaceUri(*name, namespaceUri ? std::optional<std::string>(*namespaceUri) : std::nullopt);
    node->attributes_.reserve(attributes->size());
    for (const auto& [attributeName, value] : *attributes) {
        const std::string* attributeValue = value.asText();
        if (!attributeValue) return nullptr;
        // The keys of a map are distinct, so the search for an earlier entry can be spared.
        node->attributes_.appendUnique(attributeName, *attributeValue);
    }
    node->children_.reserve(children->size());
    for (const auto& codedChild : *children) {
        auto child = fromArchive(codedChild, depth + 1);
        // One bad descendant rejects every level above it; the nodes built so far are released on
        // return.
        if (!child) return nullptr;
        node->children_.push_back(std::move(child));
    }
    if (text) node->text_ = *text;
    return node;
}

// --- Observation ---

Value ZRStanza::valueForKey(std::string_view keyPath) const {
    if (keyPath == "name") return Value(name_);
    if (keyPath == "attributes") return attributes_.toValue();
    return {};
}

}  // namespace qv
