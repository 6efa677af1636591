/*
 * Turns reachability changes, the connection's "logged" property and profile updates into a list
 * of banner configs and shows the front one. The sources end in `addAlert` or `removeAlert`, which
 * change the list and then call `refresh`; that sets up the one reused banner screen and hands it,
 * or null, to `updateAlert_`. A lost login goes through a timer first. Callbacks hold the manager
 * weakly and do nothing once it is gone.
 */
#include "shell/PYXAlertManager.h"

#include <algorithm>

#include "foundation/StringTable.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "session/XmppVCardInfo.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

// `destination` fills the localized text, so "voicemail" gives "Forwarding to voicemail";
// `toNumber` just picks the icon. Both variants share one priority, so either replaces the other
// in the list.
PYXAlertConfig forwardingConfig(const std::string& destination, bool toNumber) {
    return {fillStringFormat(StringTable::main().localizedString("Forwarding to %@"), {destination}), 45, true,
            UIColor::qvrnYellow(), PYXAlertPriority::callForwarding,
            toNumber ? UIImage::icCallForwardingToPhone() : UIImage::icCallForwardingToVoicemail(), false};
}

}  // namespace

std::shared_ptr<PYXAlertManager> PYXAlertManager::init(Parts parts, UpdateAlert updateAlert) {
    auto manager = std::make_shared<PYXAlertManager>(std::move(parts), std::move(updateAlert));
    // Not done in the constructor: `weak_from_this` is empty until a shared pointer owns the
    // object, and the callbacks registered there could never lock it.
    manager->start();
    return manager;
}

PYXAlertManager::PYXAlertManager(Parts parts, UpdateAlert updateAlert)
    : parts_(std::move(parts)), updateAlert_(std::move(updateAlert)) {}

void PYXAlertManager::start() {
    std::weak_ptr<PYXAlertManager> weak = weak_from_this();
    auto& mainQueue = parts_.runtime.mainQueue;
    if (parts_.setReachabilityChangeHandler) {
        parts_.setReachabilityChangeHandler([weak, &mainQueue](int status) {
            // The change may arrive on another thread, so the manager is locked and touched only
            // after the hop to the main queue. That queue is captured by reference and must
            // outlive the handler.
            mainQueue.async([weak, status] {
                if (auto self = weak.lock()) self->reachabilityChanged(status);
            });
        });
    }
    observer_ = parts_.runtime.notificationCenter.addObserver(kVCardUpdatedNotification, nullptr,
                                                             [weak](const platform::Notification& note) {
                                                                 if (auto self = weak.lock()) self->profileUpdated(note);
                                                             });
    if (auto observable = parts_.connection.observable.lock()) {
        connectionObserver_ = observable->addPropertyObserver("logged", false, [weak](const auto&) {
            if (auto self = weak.lock()) self->updateConnectionState();
        });
    }
    // The handler above reports changes, so the state at start has to be asked for once.
    // `updateAlert_` can therefore run before `init` has returned the manager to its caller.
    if (parts_.isReachable && !parts_.isReachable()) addAlert(PYXAlertConfig::noInternet());
}

bool PYXAlertManager::listed(PYXAlertPriority priority) const {
    return std::any_of(activeAlertConfigs_.begin(), activeAlertConfigs_.end(),
                       [&](const PYXAlertConfig& config) { return config.priority == priority; });
}

void PYXAlertManager::reachabilityChanged(int status) {
    if (status == 0) {
        addAlert(PYXAlertConfig::noInternet());
    } else {
        removeAlert(PYXAlertPriority::noInternet);
    }
}

void PYXAlertManager::updateConnectionState() {
    // While the app is inactive, or when nobody can tell, both the timer and a listed banner are
    // left as they are.
    if (!parts_.isApplicationActive || !parts_.isApplicationActive()) return;
    const auto logged = parts_.connection.logged;
    if (logged && logged()) {
        connectingTimer_.cancel();
        removeAlert(PYXAlertPriority::connecting);
        return;
    }
    // A repeated notice does not restart the wait: not logged in at 0 s and again at 3 s still
    // shows the banner at 5 s.
    if (connectingTimer_.isActive() || listed(PYXAlertPriority::connecting)) return;
    std::weak_ptr<PYXAlertManager> weak = weak_from_this();
    connectingTimer_ = parts_.runtime.clock.schedule(platform::seconds(kConnectingDelay), [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->connectingTimer_.cancel();
        const auto stillLogged = self->parts_.connection.logged;
        // Asked again because a login that came while the app was inactive returned early above
        // and left the timer running.
        if (!stillLogged || !stillLogged()) self->addAlert(PYXAlertConfig::connecting());
    });
}

void PYXAlertManager::profileUpdated(const platform::Notification& note) {
    const platform::Value* coded = note.userInfo.find("vcardInfo");
    auto info = coded ? XmppVCardInfo::fromArchive(*coded) : nullptr;
    // A note without a readable profile says nothing about forwarding, so the current banner
    // stays.
    if (!info) return;
    using Destination = XmppVCardInfo::ForwardingDestination;
    switch (info->forwardingDestination()) {
    case Destination::number: {
        const std::string& number = info->forwardingNumber();
        const std::string shown = number.empty() || !parts_.formatNumber ? number : parts_.formatNumber(number);
        addAlert(forwardingConfig(shown, true));
        break;
    }
    case Destination::voicemail: addAlert(forwardingConfig("voicemail", false)); break;
    case Destination::none: removeAlert(PYXAlertPriority::callForwarding); break;
    }
}

void PYXAlertManager::addAlert(PYXAlertConfig config) {
    auto same = std::find_if(activeAlertConfigs_.begin(), activeAlertConfigs_.end(),
                             [&](const PYXAlertConfig& listedConfig) { return listedConfig.priority == config.priority; });
    // Replacing in place keeps the banner's position, even when its text changes from a number to
    // voicemail.
    if (same != activeAlertConfigs_.end()) {
        *same = std::move(config);
    } else {
        // A new config goes right behind the first listed one with a smaller priority value, or to
        // the front if there is none. The order of arrival therefore matters: with no internet
        // listed, connecting goes to index 1, and forwarding added later also goes to index 1,
        // ahead of connecting.
        auto lower = std::find_if(activeAlertConfigs_.begin(), activeAlertConfigs_.end(),
                                  [&](const PYXAlertConfig& listedConfig) { return listedConfig.priority < config.priority; });
        activeAlertConfigs_.insert(lower == activeAlertConfigs_.end() ? activeAlertConfigs_.begin() : lower + 1, std::move(config));
    }
    refresh();
}

void PYXAlertManager::removeAlert(PYXAlertPriority priority) {
    // Leaves early so that the owner is not called when nothing changed, as on a login with no
    // connecting banner.
    if (!listed(priority)) return;
    std::erase_if(activeAlertConfigs_, [&](const PYXAlertConfig& config) { return config.priority == priority; });
    refresh();
}

void PYXAlertManager::refresh() {
    if (!viewController_) viewController_ = std::make_shared<PYXAlertViewController>();
    // The screen is reused, and the no-internet case sets no action of its own, so the previous
    // banner's action would otherwise survive.
    viewController_->setTappedAction({});
    if (activeAlertConfigs_.empty()) {
        if (updateAlert_) updateAlert_(nullptr);
        return;
    }
    const PYXAlertConfig& first = activeAlertConfigs_.front();
    viewController_->apply(first);
    // Also runs when the front banner is unchanged, so the owner gets the same screen repeatedly.
    // `first` points into the list and is read again below, so the list must not change during
    // this call.
    if (updateAlert_) updateAlert_(viewController_);

    std::weak_ptr<PYXAlertManager> weak = weak_from_this();
    switch (first.priority) {
    case PYXAlertPriority::connecting:
        // The manager owns the screen that stores this action; a strong pointer here would keep
        // both alive in a cycle.
        viewController_->setTappedAction([weak] {
            auto self = weak.lock();
            auto presentation = self ? self->parts_.presentation.lock() : nullptr;
            if (!presentation) return;
            const auto& strings = StringTable::main();
            presentation->showAlertWithTitle(strings.localizedString("Vormelian is Connecting"),
                                             strings.localizedString("Please wait a few seconds."),
                                             {strings.localizedString("Retry connection")}, std::nullopt, 1,
                                             [weak](int64_t index, bool) {
                                                 auto manager = weak.lock();
                                                 // Index 0 is "Retry connection", the one button
                                                 // passed above. The manager is locked anew because
                                                 // the answer comes later than the tap.
                                                 if (manager && index == 0 && manager->parts_.connection.restart) {
                                                     manager->parts_.connection.restart();
                                                 }
                                             });
        });
        break;
    case PYXAlertPriority::callForwarding:
        viewController_->setTappedAction([weak] {
            auto self = weak.lock();
            if (self && self->parts_.changeDetailToScreenWithIdentifier) {
                self->parts_.changeDetailToScreenWithIdentifier(kCallForwardingScreen);
            }
        });
        break;
    case PYXAlertPriority::noInternet: break;
    }
}

}  // namespace qv
