#pragma once

#include <string>

namespace qv {

// The "shown_duration" value of a post-call screen's closing event: the seconds it was shown,
// bucketed up to 5, 20, 40 and 60 seconds (each bound inclusive), then "more_than_min". The
// rating screen's buckets carry the prefix "dur_"; the last value never does.
std::string postCallShownDuration(double seconds, const std::string& prefix);

}  // namespace qv
