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
    double received = time->realOr(0);
    if (absoluteTimeNow(clock_) - received > kMaxStoredAge) return;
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
