#include "session/IceVormelianConfig.h"

#include <algorithm>

#include "foundation/AppGroupContainer.h"
#include "foundation/ReferenceDate.h"
#include "platform/Runtime.h"

namespace qv {

IceVormelianConfig::IceVormelianConfig(platform::UserDefaults& standardDefaults, const platform::Clock& clock)
    : defaults_(standardDefaults), clock_(clock) {}

IceVormelianConfig& IceVormelianConfig::shared() {
    static IceVormelianConfig config(AppGroupContainer::shared().standardUserDefaults(),
                                     platform::Runtime::shared().clock);
    return config;
}

int IceVormelianConfig::precision(const std::string& geo) {
    if (geo.empty()) return -1;
    return static_cast<int>(std::count(geo.begin(), geo.end(), '|'));
}

void IceVormelianConfig::loadOnce() {
    if (loaded_) return;
    loaded_ = true;
    auto stored = defaults_.stringForKey(kGeoKey);
    auto time = defaults_.objectForKey(kGeoTimeKey);
    if (!stored || !time || !(time->asReal() || time->asInteger())) return;
    // A time that is no number or lies ahead (a clock set back, a damaged entry) would keep the
    // geography, and keep finer ones from replacing it, for good: such an entry reads as none.
    const double received = time->realOr(0);
    const double age = absoluteTimeNow(clock_) - received;
    if (!(age >= 0 && age <= kMaxStoredAge)) return;
    geo_ = std::move(stored);
    received_ = received;
}

std::optional<std::string> IceVormelianConfig::geo() {
    loadOnce();
    return geo_;
}

void IceVormelianConfig::setGeo(std::optional<std::string> geo) {
    if (!geo) return;
    loadOnce();
    double now = absoluteTimeNow(clock_);
    bool replaces = !geo_ || precision(*geo) >= precision(*geo_) || now - received_ >= kReplaceCoarserAfter;
    if (!replaces) return;
    geo_ = std::move(geo);
    received_ = now;
    defaults_.setObject(platform::Value(*geo_), kGeoKey);
    defaults_.setDouble(now, kGeoTimeKey);
}

}  // namespace qv
