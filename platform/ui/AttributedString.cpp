/*
 * Stores a string together with an ordered list of attribute runs measured in UTF-16 units. Both
 * ways of editing attributes go through one routine, which clamps the range, rebuilds the run list
 * with the affected part split out, and then joins neighbours that ended up equal. Appending
 * shifts the other text's runs and uses the same joining step. That final join keeps the run list
 * in one canonical form, which matters because equality compares the runs directly.
 */
#include "platform/ui/AttributedString.h"

#include <algorithm>
#include <cstdio>

namespace qv::platform::ui {

// An attribute absent from `other` leaves the present value alone, so merging can replace a value
// but cannot clear one; clearing needs setAttributes.
void TextAttributes::merge(const TextAttributes& other) {
    if (other.font) font = other.font;
    if (other.foregroundColor) foregroundColor = other.foregroundColor;
    if (other.underlineStyle) underlineStyle = other.underlineStyle;
    if (other.link) link = other.link;
}

bool TextAttributes::operator==(const TextAttributes& other) const {
    // Colours compare by identity: a palette colour is one object.
    return font == other.font && foregroundColor == other.foregroundColor && underlineStyle == other.underlineStyle &&
           link == other.link;
}

std::string TextAttributes::describe() const {
    std::string out;
    auto add = [&out](const std::string& part) {
        if (!out.empty()) out += " ";
        out += part;
    };
    if (font) add(font->describe());
    if (foregroundColor) add(foregroundColor->describe());
    if (underlineStyle) {
        char text[24];
        std::snprintf(text, sizeof text, "underline=0x%x", *underlineStyle);
        add(text);
    }
    if (link) add("link=" + *link);
    return out;
}

AttributedString::AttributedString(std::string text, TextAttributes attributes)
    : text_(std::move(text)), length_(utf16Length(text_)) {
    // Empty text gets no run, so the given attributes are dropped and no zero-length run enters
    // the list.
    if (length_ > 0) runs_.push_back(Run{{0, length_}, std::move(attributes)});
}

TextAttributes AttributedString::attributesAt(std::size_t index) const {
    for (const Run& run : runs_) {
        if (run.range.contains(index)) return run.attributes;
    }
    return {};
}

template <typename Change>
void AttributedString::changeAttributes(TextRange range, Change change) {
    const std::size_t begin = std::min(range.location, length_);
    const std::size_t end = std::min(range.end(), length_);
    if (begin >= end) return;
    std::vector<Run> out;
    // A range inside a single run turns one run into three, the largest growth possible. With one
    // run {0,10} and the range {3,4}, begin is 3 and end is 7, giving {0,3}, {3,4} and {7,3}.
    out.reserve(runs_.size() + 2);
    for (const Run& run : runs_) {
        const std::size_t runEnd = run.range.end();
        if (runEnd <= begin || run.range.location >= end) {
            out.push_back(run);
            continue;
        }
        // Split the run into the part before, inside and after the range.
        if (run.range.location < begin) out.push_back(Run{{run.range.location, begin - run.range.location}, run.attributes});
        const std::size_t insideBegin = std::max(run.range.location, begin);
        const std::size_t insideEnd = std::min(runEnd, end);
        Run inside{{insideBegin, insideEnd - insideBegin}, run.attributes};
        change(inside.attributes);
        out.push_back(std::move(inside));
        if (runEnd > end) out.push_back(Run{{end, runEnd - end}, run.attributes});
    }
    runs_ = std::move(out);
    mergeNeighbours();
}

void AttributedString::addAttributes(const TextAttributes& attributes, TextRange range) {
    changeAttributes(range, [&](TextAttributes& existing) { existing.merge(attributes); });
}

void AttributedString::setAttributes(const TextAttributes& attributes, TextRange range) {
    changeAttributes(range, [&](TextAttributes& existing) { existing = attributes; });
}

void AttributedString::append(const AttributedString& other) {
    for (const Run& run : other.runs_) {
        // Offsets are shifted by the old length, so `length_` must not grow until after this loop.
        runs_.push_back(Run{{run.range.location + length_, run.range.length}, run.attributes});
    }
    text_ += other.text_;
    length_ += other.length_;
    mergeNeighbours();
}

// Adding up lengths is enough only because the runs are contiguous and in order: {0,3} and {3,4}
// with equal attributes become {0,7}.
void AttributedString::mergeNeighbours() {
    std::vector<Run> merged;
    merged.reserve(runs_.size());
    for (Run& run : runs_) {
        if (!merged.empty() && merged.back().attributes == run.attributes) {
            merged.back().range.length += run.range.length;
        } else {
            merged.push_back(std::move(run));
        }
    }
    runs_ = std::move(merged);
}

std::string AttributedString::describe() const {
    std::string out;
    for (const Run& run : runs_) {
        if (!out.empty()) out += " ";
        out += "\"";
        out += substringInUtf16Range(text_, run.range);
        out += "\"";
        if (!run.attributes.isEmpty()) out += "{" + run.attributes.describe() + "}";
    }
    return out;
}

}  // namespace qv::platform::ui
