/*
 * Turns a view's attributes into one line of text. Each adding method formats its value at once
 * and appends a finished piece to parts_, and text() joins the pieces with single blanks. Call
 * order is therefore output order, and a key added twice appears twice.
 */
#include "platform/ui/ViewDescription.h"

#include <cstdio>

namespace qv::platform::ui {

// %g keeps six significant digits: 12.50 gives "12.5", 1234567 gives "1.23457e+06".
std::string formatNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value == 0 ? 0.0 : value);  // no "-0"
    return text;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

void ViewDescription::add(const std::string& key, const std::string& value) {
    // An empty value is quoted too, so it shows as key="" and not as a bare "key=".
    const bool plain = !value.empty() && value.find_first_of(" \"\\\n\r\t") == std::string::npos;
    parts_.push_back(key + "=" + (plain ? value : quoted(value)));
}

void ViewDescription::addQuoted(const std::string& key, const std::string& value) {
    parts_.push_back(key + "=" + quoted(value));
}

void ViewDescription::addRaw(const std::string& key, const std::string& value) { parts_.push_back(key + "=" + value); }

void ViewDescription::add(const std::string& key, double value) { parts_.push_back(key + "=" + formatNumber(value)); }

// Goes through the string overload, so a color description containing a blank comes out quoted.
void ViewDescription::add(const std::string& key, const ColorRef& color) { add(key, describe(color)); }

void ViewDescription::add(const std::string& key, const Rect& rect) {
    parts_.push_back(key + "=(" + formatNumber(rect.x) + "," + formatNumber(rect.y) + "," + formatNumber(rect.width) + "," +
                     formatNumber(rect.height) + ")");
}

void ViewDescription::flag(const std::string& name) { parts_.push_back(name); }

std::string ViewDescription::text() const {
    std::string out;
    for (const std::string& part : parts_) {
        // Testing out keeps a blank from leading the line; no parts give an empty string.
        if (!out.empty()) out += " ";
        out += part;
    }
    return out;
}

}  // namespace qv::platform::ui
