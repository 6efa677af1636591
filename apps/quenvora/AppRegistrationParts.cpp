/*
 * Builds the bundle the registration screens run on, turning the app's settings, preferences,
 * session hub and analytics into small callbacks. make() fills the flow's parts first, then moves
 * them with the request parts into one shared bundle and adds the hooks the screens call. The
 * callbacks hold plain pointers to the settings and the state, so the app has to outlive the
 * bundle, while the hub is held weakly and may go first. The settings hooks read at the moment of
 * the call, so a later configuration is seen without a new bundle.
 */
#include "apps/quenvora/AppRegistrationParts.h"

#include <cctype>

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/StringTable.h"
#include "session/ChatUniverse.h"
#include "session/CommKitMultiplexor.h"
#include "session/XmppVCardInfo.h"

namespace qv {

namespace {

// The region of a locale identifier ("en_US" gives "US"); the United States when it names none.
std::string regionOf(const std::string& locale) {
    const auto separator = locale.find('_');
    if (separator == std::string::npos) return "US";
    // Two characters are taken after the first underscore: "fr_CA" gives "CA", while "es_419"
    // gives "41", which the test below turns into "US".
    std::string region = locale.substr(separator + 1, 2);
    // The size is tested first, since "en_" leaves an empty string with nothing to index. The
    // casts keep std::isupper defined for bytes that are negative as plain char.
    const bool letters = region.size() == 2 && std::isupper(static_cast<unsigned char>(region[0])) &&
                         std::isupper(static_cast<unsigned char>(region[1]));
    return letters ? region : std::string("US");
}

}  // namespace

AppRegistrationParts::AppRegistrationParts(HeadlessApp& app, CUtilDeviceProfile& device, platform::AnalyticsSdk& analytics)
    : app_(app), device_(device), analytics_(analytics), errors_([settings = &app.serverSettings()]() -> std::optional<std::string> {
          // Empty text becomes no value, so the table is not handed an empty string to parse.
          if (settings->registrationErrorsJSON().empty()) return std::nullopt;
          return settings->registrationErrorsJSON();
      }) {}

std::shared_ptr<RegistrationScreenParts> AppRegistrationParts::make(std::shared_ptr<AlertPresenter> alerts,
                                                                    std::shared_ptr<ErrorDialogPresenter> errorDialogs) {
    RegistrationOperationParts operations = app_.registrationOperationParts();
    platform::Runtime& runtime = operations.runtime;
    ServerSettings* settings = &app_.serverSettings();
    VormelianState* state = &app_.state();
    std::weak_ptr<ChatUniverse> hub = app_.hub();

    // alerts is copied here because the bundle below takes the original by move.
    RegistrationFlow::Parts flow{runtime.mainQueue,
                                 operations.queue,
                                 errors_,
                                 std::move(errorDialogs),
                                 {runtime.mainQueue, alerts},
                                 [settings] { return settings->registrationMinorErrorThreshold(); },
                                 [settings] { return settings->registrationMajorErrorThreshold(); },
                                 app_.container().standardUserDefaults()};
    // Each call locks the hub anew; a hub that is gone or has no multiplexor counts as no active
    // connection.
    flow.retryAlerts.isConnectionActive = [hub] {
        auto universe = hub.lock();
        return universe && universe->multiplexor() && universe->multiplexor()->active();
    };
    // The capture binds to the analytics object itself, so the callback does not reach through
    // this object.
    flow.trackEvent = [&analytics = analytics_](const std::string& event, const platform::Value::Map& info) {
        analytics.logEvent(event, info);
    };
    flow.retryAlerts.trackEvent = [&analytics = analytics_](const std::string& event) { analytics.logEvent(event, {}); };
    flow.setLastRegistrationStatus = [state](const std::string& status) { state->setLastRegistrationStatus(status); };
    flow.shouldShowQvrnPlusUpsellScreen = [settings] { return settings->shouldShowQvrnPlusUpsellScreen(); };
    // A missing hub, account or vCard answers false, the same as a plan that is not active.
    flow.isVormelianPlusActive = [hub, settings] {
        auto universe = hub.lock();
        auto profile = universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
        return profile && profile->isVormelianPlusActive(*settings);
    };

    // operations and flow are given up here, so what is needed from them must be taken above. The
    // client ID and system version are read now, once per bundle.
    auto parts = std::make_shared<RegistrationScreenParts>(RegistrationScreenParts{
        runtime, std::move(operations), std::move(flow), std::move(alerts),
        VerifyClientIntegrityOperation::Device{deviceCheck_, state->fullClientID(), device_.osVersion()}});
    parts->signUpIntegrityCheckingEnabled = [settings] { return settings->signUpIntegrityCheckingEnabled(); };
    parts->termsOfServiceURL = [settings] { return settings->termsOfServiceURL(); };
    parts->privacyPolicyURL = [settings] { return settings->privacyPolicyURL(); };
    parts->regInboundTos = [settings] { return settings->regInboundTos(); };
    parts->regOutboundTos = [settings] { return settings->regOutboundTos(); };
    parts->nineOneOneDisclaimerURL = [settings] { return settings->nineOneOneDisclaimerURL(); };
    parts->ageConfirmationEventLogged = [state] { return state->flag(VormelianState::Flag::ageConfirmationEventLogged); };
    parts->setAgeConfirmationEventLogged = [state](bool logged) {
        state->setFlag(VormelianState::Flag::ageConfirmationEventLogged, logged);
    };
    parts->setOnboardingSpecialDeck = [state](int64_t deck) { state->setOnboardingSpecialDeck(deck); };
    parts->localized = [](const std::string& english) { return StringTable::main().localizedString(english); };
    parts->formatNumber = [](const std::string& number, bool replacePlusWithIntlTrunkPrefix) {
        auto& formatter = CUtilPhoneNumberFormatter::sharedFormatter();
        return formatter.adjustFormattedNumber(formatter.formatNumber(number, true), replacePlusWithIntlTrunkPrefix);
    };
    // Worked out once per make(), so a locale changed later shows only in the next bundle.
    parts->region = regionOf(device_.localeIdentifier());
    parts->runInBackground = [queue = &background_](std::function<void()> work) { queue->async(std::move(work)); };
    return parts;
}

}  // namespace qv
