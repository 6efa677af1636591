#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::platform {

// Reverse geocoding: the places at a position. The phone asks a location service; this machine
// has none, so the app's geocoder answers every question with an error, and tests give their
// own. The completion runs on the main queue.
class Geocoder {
public:
    struct Placemark {
        std::optional<std::string> isoCountryCode;
        std::optional<std::string> administrativeArea;  // state or province, as the service names it
        std::optional<std::string> postalCode;
    };
    // The places found, or none when the look-up failed.
    using Completion = std::function<void(std::optional<std::vector<Placemark>> placemarks)>;

    virtual ~Geocoder() = default;
    virtual void reverseGeocodeLocation(double latitude, double longitude, Completion completion) = 0;
};

// No location service: every look-up fails at once.
class NoGeocoder : public Geocoder {
public:
    void reverseGeocodeLocation(double, double, Completion completion) override {
        if (completion) completion(std::nullopt);
    }
};

}  // namespace qv::platform
