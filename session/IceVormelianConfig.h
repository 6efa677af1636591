#pragma once

#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace qv {

// The relay geography the service last sent (global operation -101), kept in the standard
// defaults with its time of receipt so that it survives launches for 16 days. The login reports
// it. A value of finer precision (more "|"-separated fields) is not replaced by a coarser one
// unless it is 4 days old. Main queue only.
class IceVormelianConfig {
public:
    static constexpr const char* kGeoKey = "g.pzh.rly";
    static constexpr const char* kGeoTimeKey = "g.pzh.rly.t";
    static constexpr double kMaxStoredAge = 1'382'400;     // 16 days
    static constexpr double kReplaceCoarserAfter = 345'600;  // 4 days

    IceVormelianConfig(platform::UserDefaults& standardDefaults, const platform::Clock& clock);

    // The process's geography, on the standard defaults of the app-group container.
    static IceVormelianConfig& shared();

    // The held geography; read from the defaults on first use (none when older than 16 days).
    std::optional<std::string> geo();
    void setGeo(std::optional<std::string> geo);

    // The number of "|" in the text; -1 for empty text.
    static int precision(const std::string& geo);

private:
    void loadOnce();

    platform::UserDefaults& defaults_;
    const platform::Clock& clock_;
    bool loaded_ = false;
    std::optional<std::string> geo_;
    double received_ = 0;  // absolute seconds
};

}  // namespace qv
