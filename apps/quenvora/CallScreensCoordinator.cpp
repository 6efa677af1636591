/*
 * Gathers what the call screens need from the app into one set of parts, builds the screens from
 * it and hands them to the calls. Most of the work is in small closures that read settings,
 * profile and calendar when a screen asks, so answers reflect the state at that time and not at
 * launch.
 */
#include "apps/quenvora/CallScreensCoordinator.h"

#include "apps/quenvora/AppSounds.h"
#include "session/XmppVCardInfo.h"

namespace qv {

CallScreensCoordinator::CallScreensCoordinator(Parts parts) : parts_(std::move(parts)) {
    auto& runtime = parts_.appParts.runtime;
    std::weak_ptr<bool> alive = parts_.alive;
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    HeadlessCallScreens::Parts screens{runtime,
                                       parts_.application,
                                       parts_.app.calls(),
                                       parts_.app.state(),
                                       parts_.presentation,
                                       hub,
                                       parts_.blockList};
    screens.hasRegularAds = [hub] {
        auto universe = hub.lock();
        // Each link may be missing, for instance before sign-in, and any gap makes the answer
        // false.
        auto profile = universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
        return profile && profile->hasRegularAds();
    };
    screens.log = parts_.log;
    screens.flow = parts_.flow;
    screens.contacts = parts_.app.contacts();
    screens.isReachable = parts_.appParts.isReachable;
    screens.logEvent = [&analytics = parts_.appParts.analytics](const std::string& event, const platform::Value::Map& parameters) {
        analytics.logEvent(event, parameters);
    };
    screens.loadRecommendation = parts_.loadRecommendation;
    screens.timeOfDay = [calendar = parts_.app.calendar()](platform::Clock::WallTime date) {
        // The date style is none, so only the short time is produced.
        return calendar->format(date, LocalizedCalendar::Style::none, LocalizedCalendar::Style::shortStyle);
    };
    screens.sounds.emplace(soundEnvironment(parts_.appParts, parts_.app.calls()));
    screens.showSRTPUI = [settings = &parts_.app.serverSettings()] { return settings->showSRTPUI(); };
    screens.auditLinks = [&audit = parts_.linkAudit, alive](std::string_view screen, std::initializer_list<LinkAudit::Link> links) {
        // The audit is held by reference, so the app's life is checked before it is touched.
        if (!alive.expired()) audit.check(screen, links);
    };
    // Every field must be set by now, since the parts are moved into the screens here. The calls
    // get them last, already complete.
    screens_ = std::make_shared<HeadlessCallScreens>(std::move(screens));
    parts_.app.calls().setScreens(screens_);
}

}  // namespace qv
