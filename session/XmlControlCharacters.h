#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Lets the stream parser read the character references our escaping writes for control
// characters ("&#x01;"). XML 1.0, and so expat, refuses those characters raw and as references
// alike, so before expat sees a payload each such reference outside a CDATA section becomes a
// stand-in: the noncharacter U+FDD0 plus the control's code. The block U+FDD0...U+FDEF is valid
// XML that no text uses; a character of it that really is in the stream (raw or as a reference)
// is kept apart by the mark U+FDD9 in front of it. What expat reports back is turned into the
// original characters with `restore`.
//
// The noncharacters U+FFFE and U+FFFF, which XML refuses however written and which no writer of
// ours sends, become U+FFFD on the way in (raw, also in CDATA, or as references outside it), so
// that one odd message costs nothing but that character, never the stream and the batch it is in.
//
// The rewriting never copies a payload: it hands expat the pieces between stand-ins as they are.
// A reference cut by the end of a payload is held (as its value, a few bytes of state) until the
// next payload completes it. Main thread, one per parser.
class XmlControlCharacters {
public:
    // Where the rewritten stream goes: the expat parser and what it knows.
    class Sink {
    public:
        virtual ~Sink() = default;
        // Parses the next bytes of the stream; false once the parser has failed.
        virtual bool parse(std::string_view bytes) = 0;
        // Whether the bytes parsed so far end inside a CDATA section, whose text is literal.
        virtual bool inCdataSection() const = 0;
    };

    // Feeds the next payload to `sink` with the stand-ins in place; false when the sink failed.
    bool feed(std::string_view payload, Sink& sink);

    // Turns the stand-ins and marks of a text expat reported (outside CDATA) back into the
    // characters they stand for. Does nothing, quickly, to a text without any.
    static void restore(std::string& text);
    // Whether `text` may hold a stand-in, that is any byte 0xEF.
    static bool mayHoldStandIns(std::string_view text);
    // Appends literal text (of a CDATA section) so that `restore` gives it back unchanged.
    static void appendLiteral(std::string& out, std::string_view text);

private:
    // Where a reference or a raw character of the block stands after the bytes read so far.
    enum class State : uint8_t { text, ampersand, hash, hexStart, hex, decimal, rawLead, rawSecond, rawNoncharacter };
    enum class Outcome : uint8_t { complete, broken, incomplete };

    // Reads on from `position` in the current state; gives what came of it and where it ended
    // (after the last byte of a complete sequence; at the byte that broke it).
    Outcome scan(std::string_view payload, std::size_t& position);
    // What stands for the sequence just completed, or empty when it needs no stand-in.
    // (U+FFFD for a noncharacter.)
    std::string_view standIn();
    // The text of a reference held from the last payload: what expat must see in its place.
    std::string_view heldText(bool complete);

    State state_ = State::text;
    bool heldInCdata_ = false;  // the held sequence began inside a CDATA section
    uint32_t value_ = 0;
    char buffer_[16] = {};
};

}  // namespace qv
