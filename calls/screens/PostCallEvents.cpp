/*
 * Turns an elapsed time into an analytics label by testing rising bounds, so 20.5 falls to
 * "21_40_sec".
 */
#include "calls/screens/PostCallEvents.h"

namespace qv {

std::string postCallShownDuration(double seconds, const std::string& prefix) {
    if (seconds <= 5) return prefix + "0_5_sec";
    if (seconds <= 20) return prefix + "6_20_sec";
    if (seconds <= 40) return prefix + "21_40_sec";
    if (seconds <= 60) return prefix + "41_60_sec";
    return "more_than_min";
}

}  // namespace qv
