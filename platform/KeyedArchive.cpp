/*
 * Turns a tree of values into a compact tagged byte string and back. Writing is one recursive walk
 * that appends to a buffer. Reading is done by a decoder that moves a single position forward
 * through the input, checks each length and count against the bytes left before using it, and
 * gives up on the whole archive at the first failure. With a class table, each map is checked as
 * soon as its entries are read, so inner objects are checked before the ones that hold them.
 */
#include "platform/KeyedArchive.h"

#include <bit>
#include <chrono>
#include <cstring>

namespace qv::platform {
namespace {

// These numbers are stored in the archives, so changing or reusing one would make existing data
// unreadable or read as another kind.
enum Tag : uint8_t {
    kNull = 0,
    kFalse = 1,
    kTrue = 2,
    kInteger = 3,
    kReal = 4,
    kText = 5,
    kBytes = 6,
    kDate = 7,
    kArray = 8,
    kMap = 9,
};

using Nanoseconds = std::chrono::duration<int64_t, std::nano>;

// Writes seven bits per byte, lowest first, with the top bit set on all but the last byte: 300
// becomes AC 02, and 0 still takes one byte.
void putVarint(Bytes& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

// Moves the sign to the lowest bit so that small negative numbers stay short: -1 becomes 1, 1
// becomes 2 and 300 becomes 600. The left shift is done unsigned because the top bit may be
// shifted out.
uint64_t zigzag(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}

// The lowest bit selects a mask of all zeros or all ones: 1 gives 0 ^ -1 = -1, and 600 gives 300 ^
// 0 = 300.
int64_t unzigzag(uint64_t value) {
    return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

void putText(Bytes& out, std::string_view text) {
    putVarint(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

void encode(Bytes& out, const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Null:
        out.push_back(kNull);
        break;
    case Value::Kind::Bool:
        out.push_back(*value.asBool() ? kTrue : kFalse);
        break;
    case Value::Kind::Integer:
        out.push_back(kInteger);
        putVarint(out, zigzag(*value.asInteger()));
        break;
    case Value::Kind::Real: {
        out.push_back(kReal);
        // The bit pattern is copied instead of the number being converted, so negative zero and
        // infinities keep their exact form.
        uint64_t bits = std::bit_cast<uint64_t>(*value.asReal());
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        break;
    }
    case Value::Kind::Text:
        out.push_back(kText);
        putText(out, *value.asText());
        break;
    case Value::Kind::Bytes: {
        const Bytes& bytes = *value.asBytes();
        out.push_back(kBytes);
        putVarint(out, bytes.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
        break;
    }
    case Value::Kind::Date: {
        auto since1970 = std::chrono::duration_cast<Nanoseconds>(value.asDate()->time_since_epoch());
        out.push_back(kDate);
        putVarint(out, zigzag(since1970.count()));
        break;
    }
    case Value::Kind::Array:
        out.push_back(kArray);
        putVarint(out, value.asArray()->size());
        for (const Value& element : *value.asArray()) encode(out, element);
        break;
    case Value::Kind::Map:
        out.push_back(kMap);
        putVarint(out, value.asMap()->size());
        // Entries go out in the map's own order, and `decodeMap` refuses keys that are not
        // strictly ascending, so the map type must keep its keys sorted by bytes.
        for (const auto& [key, element] : *value.asMap()) {
            putText(out, key);
            encode(out, element);
        }
        break;
    }
}

class Decoder {
public:
    // A null `classes` turns the class checks off. The input is held by reference and must outlive
    // the decoder.
    Decoder(const Bytes& data, const KeyedArchive::ClassTable* classes) : data_(data), classes_(classes) {}

    std::optional<Value> decodeArchive() {
        if (data_.size() < KeyedArchive::kMagic.size() + 1) return std::nullopt;
        if (std::memcmp(data_.data(), KeyedArchive::kMagic.data(), KeyedArchive::kMagic.size()) != 0) return std::nullopt;
        if (data_[KeyedArchive::kMagic.size()] != KeyedArchive::kVersion) return std::nullopt;
        position_ = KeyedArchive::kMagic.size() + 1;
        Value root;
        // The root must end exactly at the end of the input, so a single byte after it makes the
        // archive invalid.
        if (!decode(root, 0) || position_ != data_.size()) return std::nullopt;
        return root;
    }

private:
    std::size_t remaining() const { return data_.size() - position_; }
    // What the value being read may take: the remaining bytes less those owed to the elements
    // that open containers have yet to read.
    std::size_t available() const { return remaining() > owed_ ? remaining() - owed_ : 0; }

    bool readByte(uint8_t& byte) {
        if (remaining() == 0) return false;
        byte = data_[position_++];
        return true;
    }

    bool readVarint(uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t byte;
            if (!readByte(byte)) return false;
            // Nine bytes supply 63 bits, so the tenth, read at shift 63, may add just one more and
            // must be 0 or 1. That also rules out a continuation bit there.
            if (shift == 63 && byte > 1) return false;  // more than 64 bits
            value |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }

    bool readText(std::string& text) {
        uint64_t length;
        // The length is compared before it is narrowed or added to the position, so even a claimed
        // length of 2^64 - 1 cannot wrap around.
        if (!readVarint(length) || length > available()) return false;
        text.assign(reinterpret_cast<const char*>(data_.data() + position_), static_cast<std::size_t>(length));
        position_ += static_cast<std::size_t>(length);
        return true;
    }

    bool decode(Value& out, int depth) {
        uint8_t tag;
        if (!readByte(tag)) return false;
        switch (tag) {
        case kNull:
            out = Value();
            return true;
        case kFalse:
        case kTrue:
            out = Value(tag == kTrue);
            return true;
        case kInteger: {
            uint64_t raw;
            if (!readVarint(raw)) return false;
            out = Value(unzigzag(raw));
            return true;
        }
        case kReal: {
            if (remaining() < 8) return false;
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(data_[position_ + i]) << (8 * i);
            position_ += 8;
            out = Value(std::bit_cast<double>(bits));
            return true;
        }
        case kText: {
            std::string text;
            if (!readText(text)) return false;
            out = Value(std::move(text));
            return true;
        }
        case kBytes: {
            uint64_t length;
            if (!readVarint(length) || length > available()) return false;
            auto begin = data_.begin() + static_cast<std::ptrdiff_t>(position_);
            out = Value(Bytes(begin, begin + static_cast<std::ptrdiff_t>(length)));
            position_ += static_cast<std::size_t>(length);
            return true;
        }
        case kDate: {
            uint64_t raw;
            if (!readVarint(raw)) return false;
            auto since1970 = std::chrono::duration_cast<Value::Date::duration>(Nanoseconds(unzigzag(raw)));
            out = Value(Value::Date(since1970));
            return true;
        }
        case kArray:
            // The root is read at depth 0 and a container directly at the root counts as depth 1,
            // so exactly `kMaxDepth` nested containers are accepted and one more is refused.
            return decodeArray(out, depth + 1);
        case kMap:
            return decodeMap(out, depth + 1);
        default:
            return false;
        }
    }

    // Every array element takes at least one byte and every map entry two (a key length and a
    // value tag). A container's count must fit in the bytes not owed to the containers around
    // it, so the reservations of all open containers together never pass the input's size.
    bool decodeArray(Value& out, int depth) {
        uint64_t count;
        if (depth > KeyedArchive::kMaxDepth || !readVarint(count) || count > available()) return false;
        // From here the elements still to come each hold back one byte. With a list of 3 and 10
        // bytes left, `owed_` is 2 while the first element is read, so a list inside it may claim
        // at most what remains less 2. A failure leaves `owed_` raised, which does no harm because
        // the whole decode ends.
        owed_ += static_cast<std::size_t>(count);
        Value::Array array;
        array.reserve(static_cast<std::size_t>(count));
        for (uint64_t i = 0; i < count; ++i) {
            --owed_;  // this element's byte is being read now
            if (!decode(array.emplace_back(), depth)) return false;
        }
        out = Value(std::move(array));
        return true;
    }

    bool decodeMap(Value& out, int depth) {
        uint64_t count;
        // Halving the available bytes instead of doubling the count keeps a huge count from
        // overflowing before it is refused.
        if (depth > KeyedArchive::kMaxDepth || !readVarint(count) || count > available() / 2) return false;
        owed_ += 2 * static_cast<std::size_t>(count);
        Value::Map map;
        for (uint64_t i = 0; i < count; ++i) {
            --owed_;  // the key's length
            std::string key;
            if (!readText(key)) return false;
            // Each key must be greater than the last one, which refuses repeated and unsorted keys
            // in one comparison and makes the end of the map the right hint for the insertion
            // below.
            if (!map.empty() && !(map.rbegin()->first < key)) return false;
            --owed_;  // the value's tag
            if (!decode(map.emplace_hint(map.end(), std::move(key), Value())->second, depth)) return false;
        }
        if (classes_ && !isAccepted(map)) return false;
        out = Value(std::move(map));
        return true;
    }

    // A map without the class key passes whatever it holds. A class entry that is not text, a
    // class not in the table, or one key not listed for the class refuses the map; keys that are
    // absent are not a reason to refuse.
    bool isAccepted(const Value::Map& map) const {
        auto classEntry = map.find(KeyedArchive::kClassKey);
        if (classEntry == map.end()) return true;  // plain data
        const std::string* className = classEntry->second.asText();
        if (!className) return false;
        auto known = classes_->find(*className);
        if (known == classes_->end()) return false;
        for (const auto& [key, value] : map) {
            if (key != KeyedArchive::kClassKey && !known->second.contains(key)) return false;
        }
        return true;
    }

    const Bytes& data_;
    const KeyedArchive::ClassTable* classes_;
    std::size_t position_ = 0;
    std::size_t owed_ = 0;
};

}  // namespace

Bytes KeyedArchive::archive(const Value& root) {
    Bytes out(kMagic.begin(), kMagic.end());
    out.push_back(kVersion);
    encode(out, root);
    return out;
}

std::optional<Value> KeyedArchive::unarchive(const Bytes& data, const ClassTable& classes) {
    return Decoder(data, &classes).decodeArchive();
}

std::optional<Value> KeyedArchive::unarchiveUnchecked(const Bytes& data) {
    return Decoder(data, nullptr).decodeArchive();
}

Value KeyedArchive::object(std::string_view className, Value::Map fields) {
    // The class name is put in last and replaces any "$class" entry the caller passed among the
    // fields.
    fields.insert_or_assign(std::string(kClassKey), Value(className));
    return Value(std::move(fields));
}

const std::string* KeyedArchive::classOf(const Value& value) {
    // The result points into `value` and is null both when there is no class entry and when that
    // entry is not text.
    const Value* name = value.find(kClassKey);
    return name ? name->asText() : nullptr;
}

}  // namespace qv::platform
