#pragma once

#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace qv::platform::ui {

// The attributes of one view in a snapshot line, in the order the view adds them:
// `text="Hello" font=15/medium disabled`. Values with blanks or quotes are written quoted.
class ViewDescription {
public:
    ViewDescription() = default;
    // `showsFrames`: every view writes its frame, solved or set, zero or not.
    explicit ViewDescription(bool showsFrames) : showsFrames_(showsFrames) {}
    bool showsFrames() const { return showsFrames_; }

    void add(const std::string& key, const std::string& value);
    void addQuoted(const std::string& key, const std::string& value);
    // A value written as it stands (lists and nested descriptions).
    void addRaw(const std::string& key, const std::string& value);
    void add(const std::string& key, double value);
    void add(const std::string& key, const ColorRef& color);
    void add(const std::string& key, const Rect& rect);
    void flag(const std::string& name);

    const std::vector<std::string>& parts() const { return parts_; }
    std::string text() const;

private:
    std::vector<std::string> parts_;
    bool showsFrames_ = false;
};

// "12.5" for numbers, without trailing zeros.
std::string formatNumber(double value);
// The text in double quotes, with quotes, backslashes and line breaks escaped.
std::string quoted(const std::string& text);

}  // namespace qv::platform::ui
