/*
 * Turns the flag bits of a reachability source into a status number, texts and change
 * announcements. Instance reads ask the source again each time, while the class operations work on
 * the stored `lastFlags_`, which only `reachabilityFlags` and `reachabilityChanged` write. A
 * change arrives on the serial queue made by `startNotifier`, is stored, and then goes to the
 * change block through the main queue and to observers through the notification center. Without a
 * notifier or a call to `reachabilityFlags`, the class operations keep answering from the initial
 * 0, that is, not reachable.
 */
#include "session/SKReachability.h"

#include "platform/Runtime.h"
#include "platform/Value.h"

namespace qv {

namespace Flag = platform::ReachabilityFlag;

namespace {

// Each instance gets its own source but shares the runtime's queue and center, which it holds by
// reference. No telephony callback is passed, so `extendedNetworkStatus` stays at 2 on cellular
// for these instances.
std::shared_ptr<SKReachability> makeForRuntime() {
    auto& runtime = platform::Runtime::shared();
    return std::make_shared<SKReachability>(runtime.mainQueue, runtime.notificationCenter,
                                            std::make_unique<platform::InterfaceReachability>());
}

}  // namespace

SKReachability::SKReachability(platform::Queue& mainQueue, platform::NotificationCenter& center,
                               std::unique_ptr<platform::ReachabilitySource> source, TelephonyNetworkInfo telephony)
    : mainQueue_(mainQueue), center_(center), reachabilityRef_(std::move(source)), telephony_(std::move(telephony)) {}

SKReachability::~SKReachability() { stopNotifier(); }

std::shared_ptr<SKReachability> SKReachability::shared() {
    static const std::shared_ptr<SKReachability> instance = [] {
        auto reachability = makeForRuntime();
        // Needs the object to be owned by a shared_ptr already, because the notifier callback is
        // built from `weak_from_this`.
        reachability->startNotifier();
        // The first reading is taken at once, not later on the reachability queue: a connection
        // started right at launch asks for it, and no change notice would follow a late reading
        // of an unchanged network.
        reachability->reachabilityFlags();
        return reachability;
    }();
    return instance;
}

std::shared_ptr<SKReachability> SKReachability::reachabilityForInternetConnection() { return makeForRuntime(); }

std::shared_ptr<SKReachability> SKReachability::reachabilityWithAddress(const sockaddr&) { return makeForRuntime(); }

std::shared_ptr<SKReachability> SKReachability::reachabilityWithHostname(const std::string& hostname) {
    if (hostname.empty()) return nullptr;
    return makeForRuntime();
}

bool SKReachability::isReachable(const SKReachability& reachability) {
    return reachability.isReachableWithFlags(reachability.lastFlags());
}

int SKReachability::networkStatus(const SKReachability& reachability) {
    // One load serves both tests below, so a change arriving in between cannot mix two readings.
    uint32_t flags = reachability.lastFlags();
    if (!reachability.isReachableWithFlags(flags)) return 0;
    return (flags & Flag::IsWWAN) ? 2 : 1;
}

int SKReachability::extendedNetworkStatus(const SKReachability& reachability) {
    int status = networkStatus(reachability);
    // The callback may be empty, and calling an empty std::function throws, so it is tested first.
    if (status != 2 || !reachability.telephony_) return status;
    using T = RadioAccessTechnology;
    // The first service with a listed technology decides: NR, CDMA1x, LTE skips NR and returns 3,
    // never looking at LTE.
    for (T technology : reachability.telephony_()) {
        switch (technology) {
        case T::LTE:
            return 5;
        case T::CDMAEVDORev0:
        case T::CDMAEVDORevA:
        case T::CDMAEVDORevB:
        case T::WCDMA:
        case T::HSDPA:
        case T::HSUPA:
            return 4;
        case T::CDMA1x:
        case T::GPRS:
        case T::Edge:
        case T::eHRPD:
            return 3;
        case T::NRNSA:
            return 6;
        case T::NR:
            break;  // not one the app names: look at the next service
        }
    }
    return 2;
}

std::string SKReachability::networkTypeString(const SKReachability& reachability) {
    switch (extendedNetworkStatus(reachability)) {
    case 1: return "via WiFi";
    case 2: return "via Cellular";
    case 3: return "via 2G";
    case 4: return "via 3G";
    case 5: return "via LTE";
    case 6: return "via 5G";
    default: return "";
    }
}

bool SKReachability::startNotifier() {
    // The queue doubles as the "started" mark, so a second start changes nothing and reports
    // success.
    if (reachabilitySerialQueue_) return true;
    reachabilitySerialQueue_ = std::make_unique<platform::SerialQueue>(kQueueName);
    // A weak reference keeps the source's callback from holding the instance alive; a change that
    // comes after its end is dropped.
    std::weak_ptr<SKReachability> weak = weak_from_this();
    bool started = reachabilityRef_->start(*reachabilitySerialQueue_, [weak](uint32_t flags) {
        if (auto self = weak.lock()) self->reachabilityChanged(flags);
    });
    if (!started) {
        // Clears the queue as well, or the next start would take the leftover queue for a running
        // notifier.
        stopNotifier();
        return false;
    }
    return true;
}

void SKReachability::stopNotifier() {
    // The source was given a reference to the queue, so it is stopped before the queue is
    // destroyed.
    reachabilityRef_->stop();
    reachabilitySerialQueue_.reset();  // runs what was already queued, then ends its thread
}

void SKReachability::setChangeBlock(ChangeBlock block) {
    std::lock_guard lock(changeBlockMutex_);
    changeBlock_ = std::move(block);
}

bool SKReachability::isReachableWithFlags(uint32_t flags) const {
    if (!(flags & Flag::Reachable)) return false;
    // A required connection alone still counts as reachable, and so does a transient one; only
    // both together rule it out.
    if ((flags & Flag::ConnectionRequired) && (flags & Flag::TransientConnection)) return false;
    if ((flags & Flag::IsWWAN) && !reachableOnWWAN_) return false;
    return true;
}

std::optional<uint32_t> SKReachability::readFlags() { return reachabilityRef_->currentFlags(); }

bool SKReachability::isCurrentlyReachable() {
    auto flags = readFlags();
    return flags && isReachableWithFlags(*flags);
}

bool SKReachability::isReachableViaWiFi() {
    auto flags = readFlags();
    // Tests just two bits, not the full rule: Reachable with ConnectionRequired and
    // TransientConnection is true here but false in `isCurrentlyReachable`.
    // `currentReachabilityStatus` therefore applies the rule first.
    return flags && (*flags & Flag::Reachable) && !(*flags & Flag::IsWWAN);
}

bool SKReachability::isConnectionRequired() {
    auto flags = readFlags();
    return flags && (*flags & Flag::ConnectionRequired);
}

bool SKReachability::isConnectionOnDemand() {
    auto flags = readFlags();
    return flags && (*flags & Flag::ConnectionRequired) && (*flags & (Flag::ConnectionOnTraffic | Flag::ConnectionOnDemand));
}

uint32_t SKReachability::reachabilityFlags() {
    auto flags = readFlags();
    // A failed read returns 0 but leaves `lastFlags_` at the last good reading.
    if (!flags) return 0;
    lastFlags_ = *flags;
    return *flags;
}

int SKReachability::currentReachabilityStatus() {
    if (!isCurrentlyReachable()) return 0;
    return isReachableViaWiFi() ? 1 : 2;
}

std::string SKReachability::currentReachabilityString() {
    switch (currentReachabilityStatus()) {
    case 1: return "WiFi";
    case 2: return "Cellular";
    default: return "No Connection";
    }
}

std::string SKReachability::currentReachabilityFlags() {
    uint32_t flags = readFlags().value_or(0);
    // Each flag has a fixed position, with '-' when clear, so the text is always ten characters,
    // the space included: Reachable, IsWWAN and TransientConnection give "WR -t-----".
    auto bit = [flags](uint32_t mask, char letter) { return (flags & mask) ? letter : '-'; };
    std::string text;
    text += bit(Flag::IsWWAN, 'W');
    text += bit(Flag::Reachable, 'R');
    text += ' ';
    text += bit(Flag::ConnectionRequired, 'c');
    text += bit(Flag::TransientConnection, 't');
    text += bit(Flag::InterventionRequired, 'i');
    text += bit(Flag::ConnectionOnTraffic, 'C');
    text += bit(Flag::ConnectionOnDemand, 'D');
    text += bit(Flag::IsLocalAddress, 'l');
    text += bit(Flag::IsDirect, 'd');
    return text;
}

void SKReachability::reachabilityChanged(uint32_t flags) {
    // Stored before anything is announced, so a listener asking the class operations finds the new
    // flags.
    lastFlags_ = flags;
    // Comes from a fresh read rather than from `flags`, so after quick successive changes an
    // announcement can carry the later status.
    int status = currentReachabilityStatus();
    ChangeBlock block;
    {
        std::lock_guard lock(changeBlockMutex_);
        // Copied so that the lock is not held while the block is queued or run; a change already
        // queued still calls the block that was set when it was handled.
        block = changeBlock_;
    }
    if (block) mainQueue_.async([block, status] { block(status); });
    center_.post(kReachabilityChangedNotification, std::make_shared<platform::Value>(status));
}

}  // namespace qv
