/*
 * Turns an action's code into its wire name by using the code as an index, so the table must keep
 * the enum's order.
 */
#include "ads/reporting/AdReportAction.h"

#include <array>

namespace qv {

std::string_view name(AdReportAction action) {
    static constexpr std::array<std::string_view, 23> kNames{
        "system_start",      "adapter_start", "sdk_bad_config", "sdkAttempt",          "sdk_first_attempt",
        "sdk_next_attempt",  "sdk_ignore",    "sdk_load",       "sdk_fail",            "sdk_expire",
        "sdk_discard",       "sdk_missing_price", "sdk_mismatch_response", "use",      "render-failed",
        "show",              "impression_complete", "impression_mismatch", "click",    "unreported_click",
        "sdk_auto_open",     "system_stop",   "adapter_stop"};
    const auto code = static_cast<std::size_t>(action);
    // A negative code has become a huge size_t and fails this check too, giving an empty name.
    return code < kNames.size() ? kNames[code] : std::string_view();
}

}  // namespace qv
