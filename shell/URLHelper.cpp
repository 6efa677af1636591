/*
 * Sorts a URL by its scheme in openURL, and the app's own links further by host in routeAppURL,
 * then acts through the callbacks in links_. The returned bool says whether the URL was the app's,
 * not whether a screen opened: most callbacks may be unset, and the link still counts as handled.
 * Conversations open after a short delay through later(), while calls and screens open at once.
 * Delayed work and dialog answers hold a weak pointer, so the object must be owned by a
 * shared_ptr; otherwise they find nothing to lock and do nothing.
 */
#include "shell/URLHelper.h"

#include "shell/URLParts.h"
#include "shell/VCPresentationManager.h"

namespace qv {

#ifdef QV_DEVELOPER_SETTINGS
// Defined here and not in the header, so the option is read where this source is compiled and
// other sources see one value, whatever their own settings.
const bool URLHelper::kDeveloperSettingsBuild = true;
#else
const bool URLHelper::kDeveloperSettingsBuild = false;
#endif

namespace {
constexpr const char* kInviteOrigin = "AppDelegate_openURL";
}  // namespace

URLHelper::URLHelper(platform::Runtime& runtime, Links links) : runtime_(runtime), links_(std::move(links)) {}

// Nothing here cancels the work once it is set, so callers capture a weak pointer and check it
// when the 0.3 s are over.
void URLHelper::later(std::function<void()> work) {
    runtime_.clock.runAfter(platform::seconds(transitioningToNewChatScreenDelay), std::move(work));
}

bool URLHelper::openURL(const std::optional<std::string>& url) {
    if (!url) return false;
    const URLParts parts = URLParts::parse(*url);
    // The schemes below are compared in lower case, which parse already provides: "SMS:" arrives
    // as "sms".
    if (parts.scheme.empty()) return false;
    if (parts.scheme == "qvrn") return routeAppURL(*url);
    if (parts.scheme == "qvrn-share") return handleShareItemFromExtension();
    if (parts.scheme == "sms" || parts.scheme == "smsto") return openChatFromURL(*url);
    if (parts.scheme == "tel" || parts.scheme == "telpromt") return call(*url);
    return false;
}

bool URLHelper::call(const std::string& url) {
    const auto raw = URLParts::phoneHost(url);
    const auto phone = raw && links_.sanitizePhone ? links_.sanitizePhone(*raw) : std::nullopt;
    // A number that sanitizes to an empty string is refused like a missing one, before an endpoint
    // could be created for it.
    if (!phone || phone->empty() || !links_.findOrCreateEndpoint) return false;
    auto endpoint = links_.findOrCreateEndpoint(*phone);
    if (!endpoint) return false;
    if (links_.showCallScreenForEndpoint) links_.showCallScreenForEndpoint(endpoint);
    return true;
}

bool URLHelper::openChatFromURL(const std::string& url) {
    const auto raw = URLParts::phoneHost(url);
    const auto phone = raw && links_.sanitizePhone ? links_.sanitizePhone(*raw) : std::nullopt;
    if (!phone || phone->empty() || !links_.findOrCreateEndpoint) return false;
    auto endpoint = links_.findOrCreateEndpoint(*phone);
    if (!endpoint) return false;
    // The number and body are settled now, so an unusable number returns false at once and only
    // the opening waits. A missing body still opens the conversation.
    const auto body = URLParts::smsBody(url);
    std::weak_ptr<URLHelper> weak = weak_from_this();
    later([weak, endpoint, body] {
        auto self = weak.lock();
        if (self && self->links_.changeDetailToChatForEndpoint) self->links_.changeDetailToChatForEndpoint(endpoint, body, false, std::nullopt, false);
    });
    return true;
}

bool URLHelper::handleShareItemFromExtension() {
    // Reading takes the keys out of the suite at once, before the conversation opens.
    auto shared = links_.takeSharedItem ? links_.takeSharedItem() : std::nullopt;
    if (!shared) return false;
    const auto& [item, channel] = *shared;
    std::shared_ptr<ZREndpointProtocol> endpoint;
    // Only an existing conversation is looked up, none is created. A channel that is not text, or
    // is unknown, leaves the endpoint null.
    if (const auto* address = channel.asText(); address && links_.findExistingEndpoint) endpoint = links_.findExistingEndpoint(*address);
    // Posted as soon as the item is taken, even if it turns out below to be neither text nor a
    // picture and nothing opens.
    runtime_.notificationCenter.post(kShareItemHandledNotification);
    std::weak_ptr<URLHelper> weak = weak_from_this();
    // The item is copied into the closure because the local pair is gone by the time the work
    // runs.
    later([weak, item = item, endpoint] {
        auto self = weak.lock();
        if (!self || !self->links_.changeDetailToChatForEndpoint) return;
        if (const auto* text = item.asText()) {
            self->links_.changeDetailToChatForEndpoint(endpoint, *text, true, std::nullopt, false);
        } else if (const auto* bytes = item.asBytes(); bytes && self->links_.isImage && self->links_.isImage(*bytes)) {
            // The picture itself goes with the new message: the suite no longer holds it.
            self->links_.changeDetailToChatForEndpoint(nullptr, std::nullopt, true, *bytes, false);
        }
    });
    return true;
}

bool URLHelper::routeAppURL(const std::string& url) {
    const URLParts parts = URLParts::parse(url);
    if (!parts.host) return false;
    std::string host = *parts.host;
    // parse keeps the host's case, so "Credits" is lowered here to match. The cast is needed
    // because tolower is undefined for negative char values.
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto screen = [this](const char* identifier) {
        if (links_.changeDetailToScreenWithIdentifier) links_.changeDetailToScreenWithIdentifier(identifier);
        return true;
    };
    if (host == "secret") {
        // A store build takes no developer settings from links: the link is not the app's.
        if (!links_.developerSettings) return false;
        confirmSecret(url);
        return true;
    }
    if (host == "removeads") {
        // Already on screen counts as handled, and the screen is not opened a second time.
        const bool shown = links_.currentDetailIdentifier && links_.currentDetailIdentifier() == "SettingsNoAdsViewController";
        return shown ? true : screen("SettingsNoAdsViewController");
    }
    if (host == "settings" || host == "buypremium") {
        if (links_.showSettingsTab) links_.showSettingsTab();
        return true;
    }
    if (host == "internationalcalls") return screen("SettingsUnlimitedCallsViewController");
    if (host == "qxplus") {
        if (links_.changeDetailToVormelianPlus) links_.changeDetailToVormelianPlus();
        return true;
    }
    if (host == "credits" || host == "buycredits") return screen("SettingsCreditsViewController");
    if (host == "invite" || host == "invitefriends") {
        if (links_.showInviteFriendsDialogFromVisibleScreen) links_.showInviteFriendsDialogFromVisibleScreen(kInviteOrigin);
        return true;
    }
    if (host == "callforwarding") return screen("SettingsCallForwardingViewController");
    if (host == "burn") return screen("SettingsBurnNumberViewController");
    if (host == "voicemailsettings") return screen("VoicemailOptions");
    if (host == "blockednumbers") return screen("SettingsBlacklistViewController");
    if (host == "closeaccount") {
        // Without the question the closing screen stays shut, but the link is still handled.
        if (!links_.showCloseAccountAlert) return true;
        std::weak_ptr<URLHelper> weak = weak_from_this();
        links_.showCloseAccountAlert([weak](bool goOn) {
            auto self = weak.lock();
            if (goOn && self && self->links_.changeDetailToScreenWithIdentifier) {
                self->links_.changeDetailToScreenWithIdentifier("SettingsCloseAccountViewController");
            }
        });
        return true;
    }
    if (host == "privacymode") return screen("SettingsPasscodeViewController");
    if (host == "callingrates") {
        if (links_.presentCallingRates) links_.presentCallingRates();
        return true;
    }
    return false;
}

void URLHelper::confirmSecret(const std::string& url) {
    // A query that cannot be read as one setting, such as "a=b=c", asks nothing and changes
    // nothing.
    const auto secret = URLParts::secretForDisplay(url);
    auto presentation = links_.presentation.lock();
    if (!secret || !presentation) return;
    // A key without a value means removal: "?adLabels" asks to remove it, "?showDeck=b" asks to
    // set it to b.
    const std::string message = secret->value ? "Set \"" + secret->key + "\" to \"" + *secret->value + "\"?"
                                              : "Remove \"" + secret->key + "\"?";
    std::weak_ptr<URLHelper> weak = weak_from_this();
    presentation->showAlertWithTitle("Developer Setting", message, {"Apply"}, std::string("Cancel"), 1,
                                     [weak, url](int64_t, bool cancelled) {
                                         auto self = weak.lock();
                                         if (!cancelled && self && self->links_.addSecretFromURL) self->links_.addSecretFromURL(url);
                                     });
}

}  // namespace qv
