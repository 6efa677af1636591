#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/Bytes.h"
#include "platform/Value.h"

namespace qv::platform {

// Our archive format for `Value` trees, shared by the app and the notification extension
// ("AccountCache", "dns.srv.cache"). A coded object is a map that names its class under "$class";
// any other map is plain data. Stateless; callable from any thread.
//
// Layout: the magic "QVKA", a version byte (1), then the root value. Each value is a tag byte
// followed by its body: 0 null, 1 false, 2 true, 3 integer (zigzag LEB128), 4 real (IEEE-754
// double, little-endian), 5 text (LEB128 length, bytes), 6 bytes (LEB128 length), 7 date
// (zigzag LEB128 nanoseconds since 1970), 8 array (LEB128 count, values), 9 map (LEB128 count,
// then key text and value pairs, keys in strictly ascending byte order). Texts are kept as the
// bytes they hold, so whatever a `Value` carries comes back unchanged.
//
// Decoding is strict and bounded: truncated input, lengths or counts beyond the input, nesting
// deeper than `kMaxDepth`, unknown tags, unsorted or repeated keys, trailing
// bytes, and coded objects of classes or keys the caller did not name give none.
class KeyedArchive {
public:
    static constexpr std::string_view kClassKey = "$class";
    static constexpr std::string_view kMagic = "QVKA";
    static constexpr uint8_t kVersion = 1;
    static constexpr int kMaxDepth = 64;

    // Class name -> the keys a reader accepts for that class besides "$class". A coded object
    // may omit keys; it may not carry others.
    using ClassTable = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

    static Bytes archive(const Value& root);

    // The root value, when every coded object in it is of a class in `classes` and carries only
    // the keys named for it.
    static std::optional<Value> unarchive(const Bytes& data, const ClassTable& classes);

    // The root value with no class checks, for our own stores of plain values (the defaults
    // files) where a map that happens to have a "$class" key is just data.
    static std::optional<Value> unarchiveUnchecked(const Bytes& data);

    // A coded object of `className` with the given fields.
    static Value object(std::string_view className, Value::Map fields = {});
    // The class name of a coded object; nullptr for anything else.
    static const std::string* classOf(const Value& value);
};

}  // namespace qv::platform
