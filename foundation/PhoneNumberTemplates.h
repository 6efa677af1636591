#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qv {

// The fixed tables behind phone-number display: the display templates of each country calling
// code, in the order they are tried, and the international trunk prefix of each country that
// has one. Built once; read-only afterwards, so any thread may read them.
//
// Template language, read against a stripped number: "#" copies one digit; "$" copies the rest
// of the number; any other legal dial character must equal the number's character and is copied;
// every other character (space, parentheses, dash) is copied without using up the number.
struct PhoneNumberTemplates {
    using Formats = std::map<std::string, std::vector<std::string>, std::less<>>;
    using TrunkPrefixes = std::map<std::string, std::string, std::less<>>;

    static const Formats& predefinedFormats();
    static const TrunkPrefixes& predefinedIntlTrunkPrefixes();
};

}  // namespace qv
