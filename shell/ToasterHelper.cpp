/*
 * Decides whether an incoming message, voicemail or missed call gets a toast, builds it and wires
 * its tap to navigation. Each kind first passes the common check, then is dropped if the user is
 * already looking at its screen. Message toasts are remembered with their endpoint so the next
 * message can reuse the view; the other kinds are built anew. A voicemail may go through two
 * asynchronous steps for its transcript before its toast appears. Callbacks that use the helper
 * hold a weak reference to alive_ and stop once the helper is gone.
 */
#include "shell/ToasterHelper.h"

#include <algorithm>
#include <utility>

#include "contacts/NMContact.h"
#include "foundation/StringTable.h"
#include "messaging/screens/ChatMessageToasterView.h"
#include "platform/ui/Picture.h"
#include "session/VormelianState.h"
#include "session/ZREndpointProtocol.h"
#include "foundation/views/Navigation.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

std::string localized(std::string_view text) { return StringTable::main().localizedString(text); }

// Two missing endpoints do not match. Different objects with the same normalized string do, so the
// same party is recognised across separate instances.
bool sameEndpoint(const std::shared_ptr<ZREndpointProtocol>& a, const std::shared_ptr<ZREndpointProtocol>& b) {
    return a && b && (a == b || a->normalizedString() == b->normalizedString());
}

std::string trimmed(const std::string& text) {
    constexpr const char* kSpace = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kSpace);
    // All-blank text must return here, as substr throws when it starts at npos. For "  hi \n"
    // first is 2 and the last index is 3, so two characters are kept.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

ToasterHelper::ToasterHelper(Parts parts) : parts_(std::move(parts)) {}

// An unset mode function counts as not normal, so no toast is shown.
bool ToasterHelper::allowed() const {
    return parts_.state.useMessageToasters() && parts_.isNormalMode && parts_.isNormalMode();
}

void ToasterHelper::showMessageToast(const LocalNotificationManager::IncomingMessage& message) {
    if (!allowed() || !message.endpoint || !message.message) return;
    if (parts_.detailConversationEndpoint && sameEndpoint(parts_.detailConversationEndpoint(), message.endpoint)) return;
    auto shown = std::dynamic_pointer_cast<ChatMessageToasterView>(msgToastView_);
    // Reuse needs the old toast still in a view tree and the same conversation. A toast that has
    // left the screen is replaced, although msgToastView_ still holds it.
    if (shown && shown->superview() && sameEndpoint(msgToastEndpoint_, message.endpoint)) {
        shown->setMessage(message.message);
        shown->reloadFromMessage();
        return;
    }
    auto toast = ChatMessageToasterView::make(message.message, links());
    // Leaving before the assignments keeps the remembered toast and endpoint as a matching pair.
    if (!toast) return;
    msgToastView_ = toast;
    msgToastEndpoint_ = message.endpoint;
    // The toast opens its conversation itself.
    toast->show(parts_.host ? parts_.host() : nullptr, kMessageToastSeconds);
}

void ToasterHelper::showVoicemailToast(const std::string& voicemailId, const std::string& number) {
    if (!allowed()) return;
    // An unset visibility function means the list is taken as not visible, and the toast goes on.
    if (parts_.isVoicemailListVisible && parts_.isVoicemailListVisible()) return;
    auto sender = parts_.endpointFor ? parts_.endpointFor(number) : nullptr;
    if (!sender) return;
    // Both fetch functions must be set along with the permission, since the steps below call them
    // without checking again.
    const bool transcripts = parts_.transcriptToastsEnabled && parts_.transcriptToastsEnabled() && parts_.fetchVMList &&
                             parts_.downloadTranscription;
    if (!transcripts) {
        showVoicemailToastFor(voicemailId, sender, std::nullopt);
        return;
    }
    // The transcript first; anything short of a non-blank text gives the plain toast.
    std::weak_ptr<bool> alive = alive_;
    // The lambdas capture a raw this, so each checks alive before touching a member. The weak
    // pointer does not prolong the helper's life; it expires when the helper and its alive_ are
    // destroyed.
    parts_.runtime.mainQueue.async([this, alive, voicemailId, sender] {
        if (!alive.lock()) return;
        parts_.fetchVMList(kVoicemailListTimeout, [this, alive, voicemailId, sender](std::vector<Voicemail> list) {
            if (!alive.lock()) return;
            auto found = std::find_if(list.begin(), list.end(), [&](const Voicemail& vm) { return vm.messageID == voicemailId; });
            // A voicemail not in the list, or one whose transcription is not full, goes straight
            // to the plain toast without a download.
            if (found == list.end() || found->transcription.state != VMTranscription::State::full) {
                showVoicemailToastFor(voicemailId, sender, std::nullopt);
                return;
            }
            // Taken out now because the list ends with this callback, while the download may
            // answer later.
            const bool low = found->transcription.lowConfidence;
            parts_.downloadTranscription(*found, kTranscriptTimeout,
                                         [this, alive, voicemailId, sender, low](std::optional<std::string> text) {
                                             if (!alive.lock()) return;
                                             // A failed download and a blank transcript both end
                                             // up as an empty body, so one test covers them.
                                             std::string body = text ? trimmed(*text) : std::string();
                                             if (body.empty()) {
                                                 showVoicemailToastFor(voicemailId, sender, std::nullopt);
                                             } else {
                                                 showVoicemailToastFor(voicemailId, sender, std::pair(std::move(body), low));
                                             }
                                         });
        });
    });
}

void ToasterHelper::showVoicemailToastFor(const std::string& voicemailId, const std::shared_ptr<ZREndpointProtocol>& sender,
                                          const std::optional<std::pair<std::string, bool>>& transcript) {
    const auto icon = platform::ui::Picture::systemNamed("recordingtape");
    std::shared_ptr<EndpointToasterView> toast;
    // With a transcript the text is the body and the subtitle names the kind; without one the body
    // itself says "New voicemail".
    if (transcript) {
        toast = endpointToast(sender, localized("Voicemail (transcription)"), icon, transcript->first);
        // Only a low-confidence transcript sets the badge text.
        if (transcript->second) toast->setSubtitleBadgeText(std::string("LOW"));
        toast->updateSubtitleBadge();
    } else {
        toast = endpointToast(sender, std::nullopt, icon, localized("New voicemail"));
    }
    // A transcript stays for 6 seconds, a plain toast for 4, as there is more to read.
    show(toast, transcript ? kTranscriptToastSeconds : kShortToastSeconds, [this, voicemailId] {
        // The inner lambda copies the id and does not capture the helper, since navigation may run
        // after the top screen is dismissed.
        tapped([voicemailId](Navigation& navigation) { navigation.changeDetailToVoicemailsFor(nullptr, voicemailId); });
    });
}

// No number, an empty one or one without an endpoint shows nothing.
void ToasterHelper::showMissedCallToast(const std::optional<std::string>& phone) {
    if (!allowed() || !phone || phone->empty()) return;
    if (parts_.isCallListVisible && parts_.isCallListVisible()) return;
    auto caller = parts_.endpointFor ? parts_.endpointFor(*phone) : nullptr;
    if (!caller) return;
    auto toast = endpointToast(caller, std::nullopt, platform::ui::Picture::named("ic_call_forwarding_to_phone_30x30"),
                               localized("Missed call"));
    show(toast, kShortToastSeconds, [this] { tapped([](Navigation& navigation) { navigation.changeMasterToCalls(); }); });
}

EndpointToasterView::Links ToasterHelper::links() const {
    EndpointToasterView::Links links;
    links.context = parts_.messaging;
    links.navigation = parts_.navigation;
    links.detailScreenName = parts_.detailScreenName;
    if (auto presentation = parts_.presentation) {
        // The weak pointer keeps a toast from prolonging the manager's life. If the manager is
        // gone, then runs at once, so the caller's next step is not lost.
        links.dismissTopScreen = [weak = std::weak_ptr<VCPresentationManager>(presentation)](std::function<void()> then) {
            auto manager = weak.lock();
            if (!manager) return then();
            manager->dismissUnknownOrPostCallTopViewControllerIfPresented(std::move(then));
        };
    }
    return links;
}

std::shared_ptr<EndpointToasterView> ToasterHelper::endpointToast(const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                                                  const std::optional<std::string>& subtitle,
                                                                  platform::ui::PictureRef icon, const std::string& body) const {
    EndpointToasterView::State state;
    state.endpoint = endpoint;
    state.subtitle = subtitle;
    state.subtitleIIcon = icon;
    state.body = body;
    auto toast = EndpointToasterView::make(std::move(state), links());
    auto person = std::dynamic_pointer_cast<NMContact>(endpoint->contact());
    // The body icon is changed only for an NMContact outside the contact book; any other contact
    // leaves it as the toast made it.
    if (person && !person->isInContactBook()) {
        toast->bodyIcon()->setImage(icon);
        toast->bodyIcon()->setHidden(false);
    }
    return toast;
}

void ToasterHelper::show(const std::shared_ptr<ToasterView>& toast, double seconds, std::function<void()> onTap) {
    std::weak_ptr<bool> alive = alive_;
    // The check here lets callers pass an onTap that captures this: a toast can outlive the
    // helper, and its tap then does nothing.
    toast->setOnTapHandler([alive, onTap = std::move(onTap)] {
        if (alive.lock()) onTap();
    });
    toast->show(parts_.host ? parts_.host() : nullptr, seconds);
}

void ToasterHelper::tapped(std::function<void(Navigation&)> navigate) {
    // Posted before any navigation, and even when there is no navigation to use.
    parts_.runtime.notificationCenter.post(kToasterTapNotification);
    auto navigation = parts_.navigation;
    if (!navigation) return;
    // Without a presentation manager there is no screen to clear, so navigation happens at once.
    if (!parts_.presentation) {
        navigate(*navigation);
        return;
    }
    // The closure owns the navigation and the action and leaves out this, so it can still finish
    // if the helper goes away while the screen is being dismissed.
    parts_.presentation->dismissUnknownOrPostCallTopViewControllerIfPresented(
        [navigation, navigate = std::move(navigate)] { navigate(*navigation); });
}

}  // namespace qv
