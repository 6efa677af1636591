#pragma once

#include <string_view>

namespace qv {

// Every action an ad report can name; the code is the position, the wire name what the
// reports carry. Codes 11, 12 and 17 are never reported but keep their places.
enum class AdReportAction {
    systemStart = 0,
    adapterStart = 1,
    sdkBadConfig = 2,
    sdkAttempt = 3,
    sdkFirstAttempt = 4,
    sdkNextAttempt = 5,
    sdkIgnore = 6,
    sdkLoad = 7,
    sdkFail = 8,
    sdkExpire = 9,
    sdkDiscard = 10,
    sdkMissingPrice = 11,
    sdkMismatchResponse = 12,
    use = 13,
    renderFailed = 14,
    show = 15,
    impressionComplete = 16,
    impressionMismatch = 17,
    click = 18,
    unreportedClick = 19,
    sdkAutoOpen = 20,
    systemStop = 21,
    adapterStop = 22,
};

std::string_view name(AdReportAction action);

}  // namespace qv
