#pragma once

#include <optional>
#include <string>

#include "session/ZRUUID.h"

namespace qv {

class ZRStanza;

namespace platform {
class Random;
}

// The service's answer to a server-to-server banner request: the creative's HTML with its
// vendor, id, lifetime and raw price.
struct S2SReply {
    std::string vendor;
    ZRUUID id;
    double expiresIn = 0;
    float rawECPM = 0;
    std::optional<std::string> baseURL;
    std::string html;

    // Reads an "ad" element of type "result". None on the first missing or malformed part: a
    // vendor, a UUID id, "expires-in" and "raw-eCPM" as whole decimal numbers that are finite
    // and not negative, and the HTML text. A "base-url" that is no http(s) URL is left out.
    static std::optional<S2SReply> read(const ZRStanza& element);
};

// A banner's lifetime from a reply: the smaller of the service's maximum and the reply's
// "expires-in", less a whole number of seconds drawn from 0 to 29 when that leaves something,
// so that banners of one burst do not all expire together.
double s2sExpirationInterval(double maximum, double expiresIn, platform::Random& random);

}  // namespace qv
