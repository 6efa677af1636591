#pragma once

#include <cctype>
#include <string_view>

#include "platform/Bytes.h"

namespace qv::testing {

// Bytes from hexadecimal digits; blanks, line breaks and "|" between them are ignored, so a
// golden message can be written field by field.
inline Bytes hexBytes(std::string_view hex) {
    Bytes out;
    int high = -1;
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
        int value = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    return out;
}

}  // namespace qv::testing
