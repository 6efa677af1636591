#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace qv {

// The service host named by the last push that named one, and when that push was handled
// (absolute seconds since 2001). The notification extension saves it in the app-group suite; the
// app reads it when it comes to the foreground and connects to that host while the record is
// fresh. A plain value; any thread.
class APNStoredPayload {
public:
    static constexpr std::string_view kHostKey = "rn.key.host";
    static constexpr std::string_view kTimestampKey = "rn.key.timestamp";
    static constexpr double kActiveInterval = 20.0;  // seconds

    APNStoredPayload(std::string hostString, double timestamp)
        : hostString_(std::move(hostString)), timestamp_(timestamp) {}

    const std::string& hostString() const { return hostString_; }
    double timestamp() const { return timestamp_; }

    // Writes both keys and forces the suite (the shared app-group suite when not given) to disk.
    void save(platform::UserDefaults& suite) const;
    void save() const;

    // The record last saved; none when no host text, an empty one, or no positive time is stored.
    static std::shared_ptr<APNStoredPayload> stored(platform::UserDefaults& suite);
    static std::shared_ptr<APNStoredPayload> stored();

    // True while less than 20 seconds have passed since `timestamp`. A time stamp later than
    // now is not trusted (a clock set back, a bad record) and counts as inactive, so such a
    // record cannot pin the connection to its host.
    bool isActive(const platform::Clock& clock) const;

private:
    std::string hostString_;
    double timestamp_;
};

}  // namespace qv
