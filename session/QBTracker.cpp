/*
 * Queues app events and posts them in batches as one compressed XML document. Each public call
 * goes through `onMainQueue`, so the queue, the session identifier and the request are touched on
 * the main queue alone and need no lock. An added event triggers a send once the batch is full;
 * `flush` and the background notification reach the same sending step directly. Only the settings
 * for the shared tracker are guarded by a mutex, because they may be set from another thread
 * before that tracker is built.
 */
#include "session/QBTracker.h"

#include <cstdio>
#include <mutex>

#include "foundation/CUtilAppInfo.h"
#include "foundation/Gzip.h"
#include "foundation/TextConversions.h"
#include "foundation/XmlEscaping.h"
#include "platform/Crypto.h"
#include "session/CUtilDeviceProfile.h"
#include "session/CUtilHTTPRequest.h"
#include "session/SKReachability.h"

namespace qv {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the platform's reference date.
constexpr double kReferenceDateOffset = 978307200.0;

// The configuration's built-in values, used until the app hands over its configuration. With no
// tracker address, sends fail without effect.
class BuiltInTrackerSettings : public QBTrackerSettings {
public:
    bool eventTrackingEnabled() const override { return true; }
    // With 12, eleven events wait in the queue and the twelfth sends them all.
    int64_t eventTrackingBatchSize() const override { return 12; }
    std::string appEventTrackingURL() const override { return {}; }
    std::string vormelianId() const override { return {}; }
    std::optional<std::string> regularPushToken() const override { return std::nullopt; }
};

// `settings` stays null until the app hands some over; `sharedTracker` then falls back to the
// built-in values.
struct SharedTrackerState {
    std::mutex mutex;
    std::shared_ptr<const QBTrackerSettings> settings;
};

// A function-local static is built on first use, so callers do not depend on the initialization
// order of other globals.
SharedTrackerState& sharedState() {
    static SharedTrackerState state;
    return state;
}

// Writes nothing for an empty value, so the element is left out altogether. Only the value is
// escaped; `name` must already be a valid element name.
void appendElement(std::string& out, const char* name, const std::string& value) {
    if (value.empty()) return;
    out += '<';
    out += name;
    out += '>';
    appendXmlEscaped(out, value);
    out += "</";
    out += name;
    out += '>';
}

}  // namespace

QBTracker::QBTracker(ConstructionKey, Parts parts) : parts_(std::move(parts)) {}

std::shared_ptr<QBTracker> QBTracker::make(Parts parts) {
    auto tracker = std::make_shared<QBTracker>(ConstructionKey(), std::move(parts));
    // Registered here and not in the constructor, because a weak pointer to the tracker exists
    // only once a shared pointer owns it. The callback holds it weakly: the tracker owns the
    // registration, and a strong pointer would keep both alive for good.
    tracker->observers_ = std::make_unique<ObserverOwner>(tracker->parts_.runtime);
    std::weak_ptr<QBTracker> weak = tracker;
    tracker->observers_->observeNotification(kDidEnterBackgroundNotification, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->flush();
    });
    return tracker;
}

// Affects only a shared tracker that is yet to be built; an existing one keeps the settings it was
// made with.
void QBTracker::setSharedSettings(std::shared_ptr<const QBTrackerSettings> settings) {
    auto& state = sharedState();
    std::lock_guard lock(state.mutex);
    state.settings = std::move(settings);
}

std::shared_ptr<QBTracker> QBTracker::sharedTracker() {
    // The initializer runs once, and threads arriving meanwhile wait for it. The inner block
    // releases the settings lock before the tracker is made.
    static const std::shared_ptr<QBTracker> tracker = [] {
        std::shared_ptr<const QBTrackerSettings> settings;
        {
            auto& state = sharedState();
            std::lock_guard lock(state.mutex);
            settings = state.settings;
        }
        if (!settings) settings = std::make_shared<BuiltInTrackerSettings>();
        return make(Parts{
            .runtime = platform::Runtime::shared(),
            .httpSession = CUtilHTTPRequest::sharedSession(),
            .deviceProfile = CUtilDeviceProfile::shared(),
            .settings = std::move(settings),
            .isNetworkReachable = [] {
                // Asked anew at each send; no reachability object counts as unreachable.
                auto reachability = SKReachability::reachabilityForInternetConnection();
                return reachability && reachability->isCurrentlyReachable();
            },
        });
    }();
    return tracker;
}

// On the main queue the task runs before this returns, ahead of tasks still waiting there. From
// elsewhere it is posted with a weak pointer and dropped if the tracker has gone by then. The task
// must be copyable, as `std::function` demands.
void QBTracker::onMainQueue(std::function<void(QBTracker&)> task) {
    auto& mainQueue = parts_.runtime.mainQueue;
    if (mainQueue.isCurrent()) {
        task(*this);
        return;
    }
    mainQueue.async([weak = weak_from_this(), task = std::move(task)] {
        if (auto self = weak.lock()) task(*self);
    });
}

platform::Clock::WallTime QBTracker::now() const { return parts_.runtime.clock.wallNow(); }

void QBTracker::trackAppEvent(QBAppEventType type, const std::shared_ptr<QBTracker>& tracker) {
    if (!tracker) return;
    tracker->onMainQueue([type](QBTracker& self) {
        // Read when the task runs, so an event reported from another thread carries the time it
        // reached the main queue.
        const auto now = self.now();
        auto page = [&](const char* path, std::optional<std::string> code) {
            return QBTrackerEvent::pageEventWithPath(path, std::move(code), now);
        };
        auto action = [&](const char* subCategory, const char* name) {
            return QBTrackerEvent::actionEventWithSubCategory(subCategory, name, std::nullopt, now);
        };
        // Stays null for a value outside the enumeration, and then nothing is queued.
        std::shared_ptr<QBTrackerEvent> event;
        switch (type) {
            case QBAppEventType::launch: event = page("/launch", "first"); break;
            case QBAppEventType::foreground: event = page("/foreground", std::nullopt); break;
            case QBAppEventType::background: event = page("/background", std::nullopt); break;
            case QBAppEventType::activate: event = page("/activate", std::nullopt); break;
            case QBAppEventType::deactivate: event = page("/deactivate", std::nullopt); break;
            case QBAppEventType::outgoingPstnCall: event = action("Call", "out-pstn"); break;
            case QBAppEventType::incomingPstnCall: event = action("Call", "in-pstn"); break;
            case QBAppEventType::livePstnCall: event = action("Call", "live-pstn"); break;
            case QBAppEventType::autoDeclinedCall: event = action("Call", "auto-decline"); break;
            case QBAppEventType::pushStatus:
                // Any token counts, even an empty one.
                event = page("st-push-on", self.parts_.settings->regularPushToken() ? "yes" : "no");
                break;
            case QBAppEventType::emergencyTermsAccepted: event = action("SipRegNew", "reg_911_accept"); break;
        }
        if (event) self.addEventOnMainQueue(std::move(event));
    });
}

void QBTracker::trackActionWithSubCategory(std::string subCategory, std::string action,
                                           std::optional<QBTrackerEvent::Parameters> parameters) {
    // The task is mutable and moves its captures into the event, so it can run only once.
    onMainQueue([subCategory = std::move(subCategory), action = std::move(action),
                 parameters = std::move(parameters)](QBTracker& self) mutable {
        self.addEventOnMainQueue(QBTrackerEvent::actionEventWithSubCategory(std::move(subCategory), std::move(action),
                                                                            std::move(parameters), self.now()));
    });
}

void QBTracker::trackReferral(std::string action, std::optional<QBTrackerEvent::Parameters> parameters) {
    trackActionWithSubCategory("Referral", std::move(action), std::move(parameters));
}

void QBTracker::addEvent(std::shared_ptr<QBTrackerEvent> event) {
    onMainQueue([event = std::move(event)](QBTracker& self) mutable { self.addEventOnMainQueue(std::move(event)); });
}

void QBTracker::addEventOnMainQueue(std::shared_ptr<QBTrackerEvent> event) {
    const auto& settings = *parts_.settings;
    // Asked for each event, so switching tracking off drops new events; those already queued still
    // go out with a later flush.
    if (!event || !settings.eventTrackingEnabled()) return;
    eventQueue_.push_back(std::move(event));
    // Compared as signed numbers, so a negative batch size sends at every event instead of turning
    // into a huge limit. While the network is unreachable the queue keeps growing past the batch
    // size, and each further event tries again: with a batch of 12 and 15 events waiting, the 16th
    // sends all 16 once the network is back.
    if (static_cast<int64_t>(eventQueue_.size()) >= settings.eventTrackingBatchSize()) flushOnMainQueue();
}

void QBTracker::flush() {
    onMainQueue([](QBTracker& self) { self.flushOnMainQueue(); });
}

void QBTracker::flushOnMainQueue() {
    // Leaves before anything changes: queue, session identifier and last send time stay as they
    // were. An unset check counts as unreachable.
    if (!parts_.isNetworkReachable || !parts_.isNetworkReachable()) return;

    const std::string installId = parts_.settings->vormelianId();
    const double absoluteTime =
        std::chrono::duration<double>(now().time_since_epoch()).count() - kReferenceDateOffset;
    // The gap is measured from the previous send, not from the start of the session: sends at 0,
    // 1000 and 2000 seconds share an identifier, and one at 3801 gets a new one, as 1801 exceeds
    // 1800. The first send compares with 0 and so makes an identifier.
    if (absoluteTime - lastIDAccessedTime_ > kSessionRenewalInterval) {
        // The 64 extra places hold the dash, the digits of the time with six decimals, and the
        // terminator.
        std::vector<char> seed(installId.size() + 64);
        const int length = std::snprintf(seed.data(), seed.size(), "%s-%f", installId.c_str(), absoluteTime);
        // A negative length means formatting failed; it is taken as 0, so the text is empty.
        const std::string text(seed.data(), static_cast<std::size_t>(std::max(length, 0)));
        sessionID_ = platform::Crypto::hexString(platform::Crypto::md5(Bytes(text.begin(), text.end())));
    }
    // Moved on even when the identifier is kept, and whether or not the send succeeds.
    lastIDAccessedTime_ = absoluteTime;

    std::vector<std::shared_ptr<QBTrackerEvent>> batch;
    batch.swap(eventQueue_);
    // Must follow the renewal above, since the document carries the session identifier.
    const std::string document = trackingDocument(batch);
    // The batch is gone from the queue: whatever happens to the send, it is not sent again.
    const std::optional<Bytes> compressed = gzipDeflate(lossyAsciiData(document));
    if (!compressed) return;

    // Built once, so a later change of the configured address has no effect on this tracker; only
    // the body is replaced for each send.
    if (!request_) {
        request_ = platform::HttpRequest{
            .method = "POST",
            .url = parts_.settings->appEventTrackingURL(),
            .headers = {{"Content-Type", "application/gzip"}, {"Charset", "UTF-8"}, {"Connection", "close"}},
        };
    }
    request_->body = *compressed;
    CUtilHTTPRequest::sendRequest(parts_.httpSession, *request_, {});
}

std::string QBTracker::trackingDocument(const std::vector<std::shared_ptr<QBTrackerEvent>>& events) {
    auto& profile = parts_.deviceProfile;
    // The bar is there even when both parts are empty, so this element is written in every
    // document; with no vendor identifier and the id "77" it reads "|77".
    const std::string userId = profile.cachedIdentifierForVendor().value_or("") + "|" + parts_.settings->vormelianId();
    const std::string clientVersion = CUtilAppInfo::appVersion() + "s";

    std::string out = R"(<trackingRequest xmlns="com:vormelian:appevent:jaxb:v1" sessionid=")";
    // Inserted without escaping, which suits the hexadecimal text that `flushOnMainQueue` puts
    // there.
    out += sessionID_.value_or("");
    out += R"(" conntype="-1" version="1.0">)";
    appendElement(out, "userid", userId);
    out += "<clientInfo><platformCode>1</platformCode>";
    appendElement(out, "clientVersion", clientVersion);
    appendElement(out, "clientOSVersion", profile.osVersion());
    appendElement(out, "deviceName", profile.machineName());
    out += "</clientInfo><appEventBatch>";
    // Each event's text goes in unescaped, so `xml` must return well-formed markup. The pointers
    // need no check, because `addEventOnMainQueue` turns null events away.
    for (const auto& event : events) out += event->xml();
    out += "</appEventBatch></trackingRequest>";
    return out;
}

}  // namespace qv
