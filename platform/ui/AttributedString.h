#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Text.h"

namespace qv::platform::ui {

// Underline styles, combinable: a single line, optionally patterned with dots.
enum UnderlineStyle : int { UnderlineNone = 0x00, UnderlineSingle = 0x01, UnderlinePatternDot = 0x0100 };

// The attributes a run of text may carry; an absent one is not set.
struct TextAttributes {
    std::optional<Font> font;
    ColorRef foregroundColor;
    std::optional<int> underlineStyle;
    // The address the run links to; a text view opens it when the run is tapped.
    std::optional<std::string> link{};

    // Takes every attribute `other` sets.
    void merge(const TextAttributes& other);
    bool isEmpty() const { return !font && !foregroundColor && !underlineStyle && !link; }
    bool operator==(const TextAttributes& other) const;
    std::string describe() const;
};

// A text whose ranges (UTF-16 units) carry attributes. Its runs cover the whole text in order,
// neighbours with equal attributes merged. A plain value; any thread.
class AttributedString {
public:
    struct Run {
        TextRange range;
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {});

    const std::string& string() const { return text_; }
    std::size_t length() const { return length_; }
    const std::vector<Run>& runs() const { return runs_; }

    // The attributes at UTF-16 offset `index`; none past the end.
    TextAttributes attributesAt(std::size_t index) const;
    // Adds `attributes` over `range` (clamped), keeping the other attributes there.
    void addAttributes(const TextAttributes& attributes, TextRange range);
    // Replaces every attribute over `range` (clamped).
    void setAttributes(const TextAttributes& attributes, TextRange range);
    void append(const AttributedString& other);

    // The text with each run's attributes: `"MY NUMBER: "{13/regular} "+1 555"{13/medium}`.
    std::string describe() const;
    bool operator==(const AttributedString&) const = default;

private:
    template <typename Change>
    void changeAttributes(TextRange range, Change change);
    void mergeNeighbours();

    std::string text_;
    std::size_t length_ = 0;
    std::vector<Run> runs_;
};

}  // namespace qv::platform::ui
