#pragma once

#include <string>
#include <string_view>

#include "platform/Value.h"

namespace qv {

// The app's version, build and display name, as the bundle's information dictionary gives them
// ("CFBundleShortVersionString", "CFBundleVersion", "CFBundleDisplayName"). The app's dictionary
// is made from the values of this build (set when the build is configured) once per process and
// then kept. Any thread.
class CUtilAppInfo {
public:
    static const std::string& appVersion();
    static const std::string& buildVersion();
    // "<version> (<build>)".
    static const std::string& fullVersion();
    static const std::string& displayName();

    // The information dictionary of this build.
    static const platform::Value& infoDictionary();
    // The text under `key` in `dictionary`; empty when missing or not a text.
    static std::string infoValue(const platform::Value& dictionary, std::string_view key);
    static std::string fullVersion(std::string_view version, std::string_view build);
};

}  // namespace qv
