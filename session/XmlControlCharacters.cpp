#include "session/XmlControlCharacters.h"

#include <cstdio>
#include <cstring>

namespace qv {

namespace {

// The block of stand-ins, U+FDD0...U+FDEF, is EF B7 90 ... EF B7 AF in UTF-8.
constexpr uint32_t kBlockStart = 0xFDD0;
constexpr uint32_t kBlockEnd = 0xFDEF;
// Stands in front of a character of the block that is really in the text. It is the stand-in a
// tab would have, which never needs one.
constexpr uint32_t kMark = kBlockStart + '\t';
constexpr unsigned char kLead = 0xEF;
constexpr unsigned char kSecond = 0xB7;
constexpr unsigned char kThirdFirst = 0x90;
constexpr unsigned char kThirdLast = 0xAF;
// U+FFFE and U+FFFF are EF BF BE and EF BF BF; U+FFFD, which takes their place, is EF BF BD.
constexpr unsigned char kNoncharacterSecond = 0xBF;
constexpr uint32_t kFirstNoncharacter = 0xFFFE;
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";
// Reference values above this are no characters; counting stops there.
constexpr uint32_t kBeyondUnicode = 0x110000;

bool isBlockThird(unsigned char byte) { return byte >= kThirdFirst && byte <= kThirdLast; }
bool isNoncharacter(uint32_t value) { return value == 0xFFFE || value == 0xFFFF; }

// The characters below U+0020 that XML refuses: all but tab, line feed and carriage return.
bool isRefusedControl(uint32_t value) { return value < 0x20 && value != '\t' && value != '\n' && value != '\r'; }

int hexDigit(unsigned char byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

// Writes the UTF-8 form of a character of the block.
void putBlockCharacter(char* out, uint32_t value) {
    out[0] = static_cast<char>(kLead);
    out[1] = static_cast<char>(kSecond);
    out[2] = static_cast<char>(kThirdFirst + (value - kBlockStart));
}

}  // namespace

XmlControlCharacters::Outcome XmlControlCharacters::scan(std::string_view payload, std::size_t& position) {
    for (; position < payload.size(); ++position) {
        const auto byte = static_cast<unsigned char>(payload[position]);
        switch (state_) {
            case State::text:
                return Outcome::broken;
            case State::ampersand:
                if (byte != '#') return Outcome::broken;
                state_ = State::hash;
                break;
            case State::hash:
                if (byte == 'x') {
                    state_ = State::hexStart;
                } else if (byte >= '0' && byte <= '9') {
                    state_ = State::decimal;
                    value_ = byte - '0';
                } else {
                    return Outcome::broken;
                }
                break;
            case State::hexStart:
            case State::hex:
                if (byte == ';' && state_ == State::hex) {
                    ++position;
                    return Outcome::complete;
                }
                if (hexDigit(byte) < 0) return Outcome::broken;
                value_ = value_ >= kBeyondUnicode ? kBeyondUnicode
                                                  : value_ * 16 + static_cast<uint32_t>(hexDigit(byte));
                state_ = State::hex;
                break;
            case State::decimal:
                if (byte == ';') {
                    ++position;
                    return Outcome::complete;
                }
                if (byte < '0' || byte > '9') return Outcome::broken;
                value_ = value_ >= kBeyondUnicode ? kBeyondUnicode : value_ * 10 + (byte - '0');
                break;
            case State::rawLead:
                if (byte == kNoncharacterSecond) {
                    state_ = State::rawNoncharacter;
                    break;
                }
                if (byte != kSecond) return Outcome::broken;
                state_ = State::rawSecond;
                break;
            case State::rawNoncharacter:
                if (byte != 0xBE && byte != 0xBF) return Outcome::broken;
                value_ = kFirstNoncharacter + (byte - 0xBE);
                ++position;
                return Outcome::complete;
            case State::rawSecond:
                if (!isBlockThird(byte)) return Outcome::broken;
                value_ = kBlockStart + (byte - kThirdFirst);
                ++position;
                return Outcome::complete;
        }
    }
    return Outcome::incomplete;
}

std::string_view XmlControlCharacters::standIn() {
    if (isNoncharacter(value_)) return {kReplacementCharacter, 3};
    if (isRefusedControl(value_)) {
        putBlockCharacter(buffer_, kBlockStart + value_);
        return {buffer_, 3};
    }
    if (value_ >= kBlockStart && value_ <= kBlockEnd) {
        putBlockCharacter(buffer_, kMark);
        putBlockCharacter(buffer_ + 3, value_);
        return {buffer_, 6};
    }
    return {};
}

std::string_view XmlControlCharacters::heldText(bool complete) {
    // The same reference, written plainly: the value is all that was kept of its digits (a value
    // beyond Unicode stays one, and expat refuses it as it would have the original).
    const char* end = complete ? ";" : "";
    int length = 0;
    switch (state_) {
        case State::text: break;
        case State::ampersand: length = std::snprintf(buffer_, sizeof buffer_, "&"); break;
        case State::hash: length = std::snprintf(buffer_, sizeof buffer_, "&#"); break;
        case State::hexStart: length = std::snprintf(buffer_, sizeof buffer_, "&#x"); break;
        case State::hex: length = std::snprintf(buffer_, sizeof buffer_, "&#x%X%s", value_, end); break;
        case State::decimal: length = std::snprintf(buffer_, sizeof buffer_, "&#%u%s", value_, end); break;
        case State::rawLead:
        case State::rawSecond:
        case State::rawNoncharacter:
            buffer_[0] = static_cast<char>(kLead);
            buffer_[1] = static_cast<char>(state_ == State::rawNoncharacter ? kNoncharacterSecond : kSecond);
            length = state_ == State::rawLead ? 1 : 2;
            break;
    }
    return {buffer_, static_cast<std::size_t>(length)};
}

bool XmlControlCharacters::feed(std::string_view payload, Sink& sink) {
    std::size_t cursor = 0;  // the first byte not yet given to the sink

    if (state_ != State::text) {
        // A sequence held from the last payload; one that began inside CDATA is a raw character
        // that might have been a noncharacter, and is otherwise literal text.
        std::size_t position = 0;
        const Outcome outcome = scan(payload, position);
        if (outcome == Outcome::incomplete) return true;
        std::string_view replacement = outcome == Outcome::complete ? standIn() : std::string_view();
        if (heldInCdata_ && outcome == Outcome::complete && !isNoncharacter(value_)) {
            // Its bytes as they came: those held (a lead and perhaps a second byte), then the
            // rest from this payload.
            buffer_[0] = static_cast<char>(kLead);
            buffer_[1] = static_cast<char>(kSecond);
            replacement = std::string_view(buffer_, 3 - position);
            position = 0;
        }
        if (replacement.empty()) replacement = heldText(outcome == Outcome::complete);
        state_ = State::text;
        value_ = 0;
        heldInCdata_ = false;
        if (!sink.parse(replacement)) return false;
        cursor = position;
    }

    // The next '&' and the next 0xEF, the only bytes that can start what needs a stand-in; each
    // is searched for again only once passed. `kNone` lies beyond every position.
    constexpr std::size_t kNone = std::string_view::npos;
    auto next = [&](char byte, std::size_t from) {
        const void* found = std::memchr(payload.data() + from, byte, payload.size() - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - payload.data()) : kNone;
    };
    std::size_t searchFrom = cursor;
    std::size_t nextAmpersand = next('&', searchFrom);
    std::size_t nextLead = next(static_cast<char>(kLead), searchFrom);
    while (searchFrom < payload.size()) {
        if (nextAmpersand < searchFrom) nextAmpersand = next('&', searchFrom);
        if (nextLead < searchFrom) nextLead = next(static_cast<char>(kLead), searchFrom);
        const std::size_t start = nextAmpersand < nextLead ? nextAmpersand : nextLead;
        if (start == kNone) break;

        state_ = start == nextAmpersand ? State::ampersand : State::rawLead;
        value_ = 0;
        std::size_t position = start + 1;
        const Outcome outcome = scan(payload, position);
        if (outcome == Outcome::broken) {
            // Nothing of ours; the byte that broke it may start the next candidate.
            state_ = State::text;
            searchFrom = position;
            continue;
        }
        const std::string_view replacement = outcome == Outcome::complete ? standIn() : std::string_view();
        if (outcome == Outcome::complete && replacement.empty()) {
            state_ = State::text;
            searchFrom = position;
            continue;
        }
        // Needs a stand-in or is cut by the payload's end: expat must first see what comes before,
        // so that it knows whether this lies inside a CDATA section.
        if (!sink.parse(payload.substr(cursor, start - cursor))) return false;
        cursor = start;
        // CDATA is literal, but a raw noncharacter is refused there too (and a raw character cut
        // by the payload's end may be one).
        const bool raw = payload[start] != '&';
        const bool mayBeNoncharacter = raw && (outcome == Outcome::incomplete || isNoncharacter(value_));
        if (sink.inCdataSection() && !mayBeNoncharacter) {
            state_ = State::text;
            searchFrom = position;
            continue;
        }
        if (outcome == Outcome::incomplete) {  // held for the next payload
            heldInCdata_ = sink.inCdataSection();
            return true;
        }
        state_ = State::text;
        if (!sink.parse(replacement)) return false;
        cursor = searchFrom = position;
    }
    return cursor == payload.size() || sink.parse(payload.substr(cursor));
}

bool XmlControlCharacters::mayHoldStandIns(std::string_view text) {
    return std::memchr(text.data(), kLead, text.size()) != nullptr;
}

void XmlControlCharacters::restore(std::string& text) {
    if (!mayHoldStandIns(text)) return;
    std::size_t write = 0;
    bool marked = false;
    for (std::size_t read = 0; read < text.size();) {
        const auto byte = static_cast<unsigned char>(text[read]);
        if (byte == kLead && read + 2 < text.size() && static_cast<unsigned char>(text[read + 1]) == kSecond &&
            isBlockThird(static_cast<unsigned char>(text[read + 2]))) {
            const uint32_t value = kBlockStart + (static_cast<unsigned char>(text[read + 2]) - kThirdFirst);
            if (marked) {
                for (int i = 0; i < 3; ++i) text[write++] = text[read + static_cast<std::size_t>(i)];  // itself
                marked = false;
            } else if (value == kMark) {
                marked = true;
            } else {
                text[write++] = static_cast<char>(value - kBlockStart);
            }
            read += 3;
            continue;
        }
        if (marked) {
            // A mark that marks nothing cannot come from the rewriting; keep it as it came.
            putBlockCharacter(text.data() + write, kMark);
            write += 3;
            marked = false;
        }
        text[write++] = text[read++];
    }
    if (marked) {
        putBlockCharacter(text.data() + write, kMark);
        write += 3;
    }
    text.resize(write);
}

void XmlControlCharacters::appendLiteral(std::string& out, std::string_view text) {
    std::size_t runStart = 0;
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) != kLead || static_cast<unsigned char>(text[i + 1]) != kSecond ||
            !isBlockThird(static_cast<unsigned char>(text[i + 2]))) {
            continue;
        }
        out.append(text, runStart, i - runStart);
        char mark[3];
        putBlockCharacter(mark, kMark);
        out.append(mark, 3);
        runStart = i;
        i += 2;
    }
    out.append(text, runStart, text.size() - runStart);
}

}  // namespace qv
