/*
 * Builds the information dictionary from build-time constants and reads the app's texts out of it.
 * Each accessor keeps its text in a function-local static, made on the first call from the
 * function it depends on, so no order of calls is needed and the returned references stay valid
 * for the process.
 */
#include "foundation/CUtilAppInfo.h"

#include "foundation/CUtilAppInfoValues.h"

namespace qv {

const platform::Value& CUtilAppInfo::infoDictionary() {
    static const platform::Value dictionary(platform::Value::Map{
        {"CFBundleShortVersionString", QV_APP_VERSION},
        {"CFBundleVersion", QV_APP_BUILD},
        {"CFBundleDisplayName", QV_APP_DISPLAY_NAME},
    });
    return dictionary;
}

std::string CUtilAppInfo::infoValue(const platform::Value& dictionary, std::string_view key) {
    // A missing key gives a null entry and another type a null text; both end as the empty string.
    const platform::Value* entry = dictionary.find(key);
    const std::string* text = entry ? entry->asText() : nullptr;
    return text ? *text : std::string();
}

std::string CUtilAppInfo::fullVersion(std::string_view version, std::string_view build) {
    std::string text(version);
    text += " (";
    text += build;
    text += ')';
    return text;
}

const std::string& CUtilAppInfo::appVersion() {
    static const std::string value = infoValue(infoDictionary(), "CFBundleShortVersionString");
    return value;
}

const std::string& CUtilAppInfo::buildVersion() {
    static const std::string value = infoValue(infoDictionary(), "CFBundleVersion");
    return value;
}

const std::string& CUtilAppInfo::fullVersion() {
    static const std::string value = fullVersion(appVersion(), buildVersion());
    return value;
}

const std::string& CUtilAppInfo::displayName() {
    static const std::string value = infoValue(infoDictionary(), "CFBundleDisplayName");
    return value;
}

}  // namespace qv
