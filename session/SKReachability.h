#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/Queue.h"
#include "platform/Reachability.h"
#include "platform/SerialQueue.h"

struct sockaddr;

namespace qv {

// The radio access technology a cellular service reports (a phone-only fact).
enum class RadioAccessTechnology {
    GPRS = 0,
    Edge = 1,
    WCDMA = 2,
    HSDPA = 3,
    HSUPA = 4,
    CDMA1x = 5,
    CDMAEVDORev0 = 6,
    CDMAEVDORevA = 7,
    CDMAEVDORevB = 8,
    eHRPD = 9,
    LTE = 10,
    NRNSA = 11,
    NR = 12,
};

// Whether the network can be reached and over which kind of link, and the announcement of
// changes. The flags come from a reachability source (the machine's interfaces in the app, a
// fake in tests); changes arrive on the serial queue "com.util.reachability", where `lastFlags`
// is written and "kReachabilityChangedNotification" is posted with the new status (a Value
// number) as its object; the change block runs on the main queue. Other reads: any thread.
class SKReachability : public std::enable_shared_from_this<SKReachability> {
public:
    static constexpr const char* kReachabilityChangedNotification = "kReachabilityChangedNotification";
    static constexpr const char* kQueueName = "com.util.reachability";

    // The radio access technologies of the device's cellular services, in the platform's order.
    using TelephonyNetworkInfo = std::function<std::vector<RadioAccessTechnology>()>;
    using ChangeBlock = std::function<void(int status)>;

    SKReachability(platform::Queue& mainQueue, platform::NotificationCenter& center,
                   std::unique_ptr<platform::ReachabilitySource> source, TelephonyNetworkInfo telephony = {});
    ~SKReachability();
    SKReachability(const SKReachability&) = delete;
    SKReachability& operator=(const SKReachability&) = delete;

    // The process's instance for the default route, on the app's runtime, notifier started and
    // the current flags read once on its queue.
    static std::shared_ptr<SKReachability> shared();

    // New instances on the app's runtime. All targets follow the machine's default route here;
    // none for an empty host name.
    static std::shared_ptr<SKReachability> reachabilityForInternetConnection();
    static std::shared_ptr<SKReachability> reachabilityWithAddress(const sockaddr& address);
    static std::shared_ptr<SKReachability> reachabilityWithHostname(const std::string& hostname);
    static std::shared_ptr<SKReachability> reachabilityWithHostName(const std::string& hostname) {
        return reachabilityWithHostname(hostname);
    }

    // Class operations on `lastFlags` of an instance (the shared one unless given); no new read.
    static bool isReachable(const SKReachability& reachability = *shared());
    // 0 not reachable, 1 over Wi-Fi or any non-cellular route, 2 over cellular.
    static int networkStatus(const SKReachability& reachability = *shared());
    // As `networkStatus`, with cellular refined by radio technology: 3 for 2G, 4 for 3G, 5 LTE, 6 5G.
    static int extendedNetworkStatus(const SKReachability& reachability = *shared());
    static std::string networkTypeString(const SKReachability& reachability = *shared());

    bool startNotifier();
    void stopNotifier();

    bool reachableOnWWAN() const { return reachableOnWWAN_; }
    uint32_t lastFlags() const { return lastFlags_.load(); }
    void setChangeBlock(ChangeBlock block);

    // The reachability rule.
    bool isReachableWithFlags(uint32_t flags) const;

    // Reads of the current flags (each reads them anew; false or 0 when they cannot be read).
    // `isCurrentlyReachable` is the instance's own reachability test.
    bool isCurrentlyReachable();
    bool isReachableViaWiFi();
    bool isConnectionRequired();
    bool isConnectionOnDemand();
    uint32_t reachabilityFlags();
    int currentReachabilityStatus();
    std::string currentReachabilityString();
    std::string currentReachabilityFlags();

private:
    void reachabilityChanged(uint32_t flags);
    std::optional<uint32_t> readFlags();

    platform::Queue& mainQueue_;
    platform::NotificationCenter& center_;
    const bool reachableOnWWAN_ = true;
    std::atomic<uint32_t> lastFlags_{0};
    std::unique_ptr<platform::ReachabilitySource> reachabilityRef_;
    std::unique_ptr<platform::SerialQueue> reachabilitySerialQueue_;
    std::mutex changeBlockMutex_;
    ChangeBlock changeBlock_;
    TelephonyNetworkInfo telephony_;
};

}  // namespace qv
