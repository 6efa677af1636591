/*
 * Turns a failed registration step into the right dialog and brings a successful one to its end.
 * An error's category picks the path: retry categories queue an alert that can repeat the request,
 * while minor and major ones raise a counter in the shared `RegistrationInfo` and queue an error
 * dialog that may offer support. Finishing reports the result first, then takes one of several
 * endings chosen by the kind of flow.
 */
#include "account/RegistrationFlow.h"

#include "foundation/ErrorAlertOperation.h"

namespace qv {

void RegistrationFlow::processServerErrorWithStatus(const std::optional<std::string>& given,
                                                    std::shared_ptr<StreamReadyHUDStanzaOperation> failed,
                                                    std::function<void(const std::string&)> didHandle) {
    // "network_timeout" is not a built-in entry, so unless the service's table names it, a missing
    // status gets the major fallback.
    const std::string status = given.value_or("network_timeout");
    const ErrorInfo error = parts_.errors.lookup(status);
    auto& info = *info_;
    int64_t threshold = 0;
    int64_t counter = 0;
    switch (error.category) {
        case ErrorInfo::Category::internalRetry:
        case ErrorInfo::Category::internalRetryWithSupport:
            // A retry leaves the counters and the stored Apple user id untouched and does not call
            // `didHandle`.
            parts_.queue.addOperation(
                std::make_shared<RegErrorInfoAlertOperation>(parts_.retryAlerts, error, std::move(failed)));
            return;
        case ErrorInfo::Category::major:
            // The count goes up before the comparison, so a limit of 1 offers support on the first
            // major error.
            counter = ++info.majorErrorCount;
            threshold = parts_.majorErrorThreshold ? parts_.majorErrorThreshold() : 1;
            break;
        case ErrorInfo::Category::minor:
            counter = ++info.minorErrorCount;
            // A threshold of 0 switches the offer off, here because the last closed dialog led to
            // support for a minor error.
            threshold = info.contactedSupportForMinorError ? 0
                                                           : (parts_.minorErrorThreshold ? parts_.minorErrorThreshold() : 5);
            break;
    }
    // With a limit of 5, a count of 4 gives no offer, while 5 and above do.
    const bool offerSupport = threshold > 0 && counter >= threshold;
    // A weak pointer keeps an open dialog from extending the life of the flow state. If that state
    // is gone, `didHandle` is not called.
    std::weak_ptr<RegistrationInfo> weakInfo = info_;
    const bool minor = error.category == ErrorInfo::Category::minor;
    parts_.queue.addOperation(std::make_shared<ErrorAlertOperation>(
        parts_.mainQueue, parts_.errorDialogs, error, offerSupport, info.fabricPrefix + status, status,
        [weakInfo, minor, status, didHandle = std::move(didHandle)](bool contactedSupport) {
            auto info = weakInfo.lock();
            if (!info) return;
            // Written at each closing, so a major error, or a minor one closed without contacting
            // support, clears the mark and lets the offer return.
            info->contactedSupportForMinorError = contactedSupport && minor;
            if (didHandle) didHandle(status);
        }));
    parts_.standardDefaults.removeObjectForKey(kAppleUserIdKey);
    parts_.standardDefaults.synchronize();
}

bool RegistrationFlow::shouldShowQvrnPlus() const {
    if (info_->flow != RegistrationFlowType::newNumber) return false;
    // A missing callback does not block the offer here, and below it counts as no active plan.
    if (parts_.shouldShowQvrnPlusUpsellScreen && !parts_.shouldShowQvrnPlusUpsellScreen()) return false;
    return !(parts_.isVormelianPlusActive && parts_.isVormelianPlusActive());
}

void RegistrationFlow::finishRegistration(const std::string& status) {
    if (parts_.setLastRegistrationStatus) parts_.setLastRegistrationStatus(status);
    if (parts_.trackEvent) {
        platform::Value::Map info;
        info["registration_type"] = platform::Value(registrationFlowEventName(info_->flow));
        info["major_errors"] = platform::Value(info_->majorErrorCount);
        info["minor_errors"] = platform::Value(info_->minorErrorCount);
        parts_.trackEvent("reg_finished", info);
    }
    if (parts_.registrationFinished) parts_.registrationFinished();
    // This path returns without switching modes or waiting for the login.
    if (shouldShowQvrnPlus()) {
        if (parts_.showQvrnPlus) parts_.showQvrnPlus();
        return;
    }
    if (info_->flow == RegistrationFlowType::signUp && info_->isThirdPartyProviderEndpointType()) {
        if (parts_.switchBetweenRegistrationAndNormal) parts_.switchBetweenRegistrationAndNormal();
        return;
    }
    // The callbacks are copied so that the wait's completion does not depend on this object still
    // existing.
    auto track = parts_.trackEvent;
    auto switchModes = parts_.switchBetweenRegistrationAndNormal;
    if (!parts_.waitTillLogged) {
        if (switchModes) switchModes();
        return;
    }
    parts_.waitTillLogged(8.0, 0.5, [track, switchModes](WaitLoginState state) {
        // The mode switches whatever the outcome of the wait; a time-out or an unreachable network
        // adds the event after it.
        if (switchModes) switchModes();
        if (state != WaitLoginState::logged && track) track("reg_finish_vcard_not_received", {});
    });
}

}  // namespace qv
