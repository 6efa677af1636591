/*
 * Turns messages, missed calls and voicemail notices into toasts or system notifications, and
 * turns taps on those back into navigation. Incoming events are first split by whether the app is
 * active, then by the permission held in `authStatus_`; the show methods build the content, trim
 * it to the privacy mode and hand it to `add`. The content code and the conversation stored there
 * are what `handleLocalResponse` later reads to choose a screen. Work that finishes later holds
 * the manager weakly and returns to the main queue, and a message whose picture isn't on disk yet
 * is held back by a polling timer.
 */
#include "shell/LocalNotificationManager.h"

#include <cctype>

#include "contacts/NMContact.h"
#include "foundation/AppGroupContainer.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/StringTable.h"
#include "platform/ui/Application.h"
#include "session/VormelianState.h"
#include "session/XmppGroupContact.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"
#include "session/ZRStanza.h"
#include "foundation/views/Navigation.h"

namespace qv {

namespace {

// Any stored value other than these two shows notifications in full. The name-only mode changes
// message notifications alone; missed calls and voicemails test just for the anonymous one.
constexpr int64_t kContactNameOnly = 1;
constexpr int64_t kAnonymous = 2;

std::string localized(std::string_view text) { return StringTable::main().localizedString(text); }

// The pattern is looked up with its "%@" still in place and filled afterwards, so a translation
// can put the argument where its grammar needs it.
std::string format(std::string_view text, std::string_view argument) {
    return fillStringFormat(localized(text), {argument});
}

// A tone name as a sound file: ".caf" is added when it has no extension.
// The path of an absolute address ("scheme://authority/path?query#fragment"); none for text that
// is no such address.
std::optional<std::filesystem::path> urlPath(std::string_view address) {
    const auto scheme = address.find("://");
    // A separator at position 0 means an empty scheme, which is refused like a missing one.
    if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
    for (char c : address.substr(0, scheme)) {
        // The cast matters: `isalnum` is undefined for negative values, which a plain `char` can
        // hold for non-ASCII bytes.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    std::string_view rest = address.substr(scheme + 3);
    // The query and fragment are cut before the slash is searched for, so a slash inside them is
    // not taken for the path. "host/a.png?w=2" becomes "host/a.png" and yields "/a.png".
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto slash = rest.find('/');
    // An address with only an authority is still valid: it gives an empty path, not none.
    if (slash == std::string_view::npos) return std::filesystem::path();
    return std::filesystem::path(std::string(rest.substr(slash)));
}

// "chime" becomes "chime.caf", while "ping.wav" stays as it is; a dot anywhere in the name counts
// as an extension.
std::string soundFile(const std::string& tone) {
    return tone.find('.') == std::string::npos ? tone + ".caf" : tone;
}

}  // namespace

// Use this instead of the constructor: `observe` needs `weak_from_this`, which is empty until a
// `shared_ptr` owns the object.
std::shared_ptr<LocalNotificationManager> LocalNotificationManager::create(Parts parts) {
    auto manager = std::make_shared<LocalNotificationManager>(std::move(parts));
    manager->observe();
    return manager;
}

// `parts_` is declared first and so is initialised first; the members after it must read `parts_`,
// since `parts` has been moved from by then.
LocalNotificationManager::LocalNotificationManager(Parts parts)
    : parts_(std::move(parts)),
      regularPushHelper_(std::make_shared<RegularPushHelper>(parts_.push)),
      privacyMode_(StoredKey::notificationPrivacyMode, parts_.suite) {}

LocalNotificationManager::~LocalNotificationManager() {
    parts_.center.setNotificationCategories({});
    parts_.center.setDelegate({});
}

void LocalNotificationManager::observe() {
    // The observers and the delegate get a weak reference. A strong one captured in a callback
    // whose token sits in `observers_` could keep the manager alive through itself.
    std::weak_ptr<LocalNotificationManager> weak = weak_from_this();
    auto& center = parts_.runtime.notificationCenter;
    observers_.push_back(center.addObserver(platform::ui::Application::didBecomeActiveNotification, nullptr,
                                            &parts_.runtime.mainQueue, [weak](const platform::Notification&) {
                                                if (auto self = weak.lock()) self->refreshAuthStatus();
                                            }));
    observers_.push_back(center.addObserver(kVoicemailNotification, nullptr, &parts_.runtime.mainQueue,
                                            [weak](const platform::Notification& note) {
                                                if (auto self = weak.lock()) self->handleVoicemailNotice(note);
                                            }));
    parts_.center.setDelegate(weak);
    parts_.center.setNotificationCategories(NotificationCategory::makeAll(parts_.center.supportsActionIcons()));
}

// --- The permission ---

void LocalNotificationManager::setAuthStatus(LocalNotificationAuthStatus status) {
    // An unchanged status posts nothing, so refreshing at each activation doesn't disturb the
    // listeners. On a change the field is set before the post, so a listener that asks for
    // `authStatus` reads the new value.
    if (status == authStatus_) return;
    authStatus_ = status;
    parts_.runtime.notificationCenter.post(kPushPermissionsDidChangeNotification);
}

bool LocalNotificationManager::isPushAlertUIEnabled() const {
    return authStatus_ == LocalNotificationAuthStatus::denied && !parts_.state.isPushAlertHidden();
}

// Runs each time the app becomes active, which picks up a permission changed in the system
// settings meanwhile. The settings callback only hops to the main queue, and the manager is locked
// and changed there. The queue is captured by reference, so the runtime must outlive the pending
// callback.
void LocalNotificationManager::refreshAuthStatus() {
    std::weak_ptr<LocalNotificationManager> weak = weak_from_this();
    auto& mainQueue = parts_.runtime.mainQueue;
    parts_.center.getNotificationSettings([weak, &mainQueue](platform::NotificationAuthorizationStatus status) {
        mainQueue.async([weak, status] {
            auto self = weak.lock();
            if (!self) return;
            using System = platform::NotificationAuthorizationStatus;
            // A system status other than denied or authorized ends up as not determined.
            LocalNotificationAuthStatus mapped = LocalNotificationAuthStatus::notDetermined;
            if (status == System::denied) mapped = LocalNotificationAuthStatus::denied;
            if (status == System::authorized) {
                mapped = LocalNotificationAuthStatus::authorized;
                // Registers only on the change to authorized, not on each refresh. The test reads
                // the old status, so it has to come before `setAuthStatus`.
                if (self->authStatus_ != mapped && self->parts_.registerForRemoteNotifications) {
                    self->parts_.registerForRemoteNotifications();
                }
            }
            self->setAuthStatus(mapped);
        });
    });
}

// Applies the user's answer to the permission prompt without waiting for the next refresh. If the
// manager is gone before the queued block runs, `completion` is not called.
void LocalNotificationManager::handleAuthorizationResult(bool granted, std::function<void(bool)> completion) {
    std::weak_ptr<LocalNotificationManager> weak = weak_from_this();
    auto& mainQueue = parts_.runtime.mainQueue;
    mainQueue.async([weak, granted, completion = std::move(completion), &mainQueue] {
        auto self = weak.lock();
        if (!self) return;
        // Copied out so that the settings callback needs no manager: the VoIP start can still run
        // if the manager is destroyed in between.
        auto startVoip = self->parts_.startVoipPush;
        self->parts_.center.getNotificationSettings([startVoip, &mainQueue](platform::NotificationAuthorizationStatus status) {
            // A refusal counts as a decision too, so VoIP push starts after either answer and is
            // held back only while the system still reports none.
            if (status == platform::NotificationAuthorizationStatus::notDetermined || !startVoip) return;
            mainQueue.async(startVoip);
        });
        const auto status = granted ? LocalNotificationAuthStatus::authorized : LocalNotificationAuthStatus::denied;
        if (status != self->authStatus_ && granted && self->parts_.registerForRemoteNotifications) {
            self->parts_.registerForRemoteNotifications();
        }
        // Set before `completion` runs, so the caller already sees the new status from there.
        self->setAuthStatus(status);
        if (completion) completion(granted);
        if (self->parts_.trackPushOn) self->parts_.trackPushOn();
    });
}

// --- What arrives ---

void LocalNotificationManager::handleIncomingMessageFor(const IncomingMessage& message) {
    // With no `isApplicationActive` the app counts as not in front. The two paths don't fall back
    // on each other: an active app without a toast handler shows nothing, and without permission a
    // message in the background is dropped here.
    if (parts_.isApplicationActive && parts_.isApplicationActive()) {
        if (parts_.toasts.message) parts_.toasts.message(message);
    } else if (authStatus_ == LocalNotificationAuthStatus::authorized) {
        showMessageNotification(message);
    }
}

void LocalNotificationManager::handleVoicemailNotice(const platform::Notification& note) {
    auto stanza = note.objectAs<ZRStanza>();
    if (!stanza) return;
    const auto& attributes = stanza->attributes();
    const std::string* unread = attributes.find("unread");
    const std::string* id = attributes.find("id");
    const std::string* from = attributes.find("from");
    // Only unread notices with both an id and a number go on. The id is required on both paths,
    // though just the toast uses it.
    if (!unread || *unread != "true" || !id || id->empty() || !from || from->empty()) return;
    if (parts_.isApplicationActive && parts_.isApplicationActive()) {
        if (parts_.toasts.voicemail) parts_.toasts.voicemail(*id, *from);
    } else if (authStatus_ == LocalNotificationAuthStatus::authorized) {
        showVoicemailNotification(*from);
    }
}

// --- Notifications ---

std::optional<std::pair<std::shared_ptr<ZREndpointProtocol>, std::string>> LocalNotificationManager::personFor(
    const std::string& address) const {
    // Each step may come up empty: no lookup, no endpoint, or a contact that is not an
    // `NMContact`, such as a group. The callers then post no notification.
    if (!parts_.push.lookup.endpoint) return std::nullopt;
    auto endpoint = parts_.push.lookup.endpoint(address);
    auto contact = endpoint ? std::dynamic_pointer_cast<NMContact>(endpoint->contact()) : nullptr;
    if (!contact) return std::nullopt;
    return std::make_pair(endpoint, contact->name());
}

platform::CommunicationSender LocalNotificationManager::communicationFor(const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                                                        const std::string& name) const {
    platform::CommunicationSender people;
    people.sender.personHandle = platform::IntentPersonHandle{endpoint->normalizedString(), platform::IntentPersonHandle::Type::PhoneNumber};
    people.sender.displayName = name;
    // A contact of the address book shows its photo, else its initials; anyone else the "#".
    auto contact = std::dynamic_pointer_cast<NMContact>(endpoint->contact());
    if (contact && contact->isInContactBook()) {
        people.sender.contactIdentifier = contact->contactId();
        auto picture = contact->originalPhoto();
        // A photo object without a bitmap is treated like no photo, so the initials step in.
        if (!picture || !picture->bitmap()) picture = contact->initialsImage();
        if (picture) people.sender.image = picture->bitmap();
    }
    // Also reached by an address book contact that got neither a photo nor initials.
    if (!people.sender.image) {
        // The outer optional records that the picture was asked for, the inner pointer what came
        // back. A null result is kept as well, so the factory runs at most once.
        if (!unknownPersonImage_) {
            auto picture = parts_.unknownPersonPicture ? parts_.unknownPersonPicture() : nullptr;
            unknownPersonImage_ = picture ? picture->bitmap() : nullptr;
        }
        people.sender.image = *unknownPersonImage_;
    }
    return people;
}

void LocalNotificationManager::add(const char* identifier, platform::NotificationContent content) {
    // The identifier is fixed for each kind of notification, not made anew for each event.
    parts_.center.addRequest({identifier, std::move(content), false});
}

void LocalNotificationManager::showMissedCallNotification(const std::optional<std::string>& phone,
                                                          const std::optional<std::string>& callerLocation) {
    if (!phone || !CUtilPhoneNumberFormatter::isPhoneNumberAddress(*phone)) return;
    auto person = personFor(*phone);
    if (!person) return;
    const auto& [endpoint, name] = *person;
    platform::NotificationContent content;
    content.title = localized("Missed Call");
    content.body = format("Missed call from %@", name);
    content.targetContentIdentifier = std::string(codeOf(PushContentType::missedCall));
    content.sound = platform::NotificationContent::kDefaultSound;
    // An empty location is treated like a missing one, so the text never ends in empty brackets.
    const bool located = callerLocation && !callerLocation->empty();
    if (located) content.body += " (" + *callerLocation + ")";
    // With untranslated strings, a call from Ann in Boston reads "Missed call from Ann (Boston)".
    // Anonymous mode leaves only the title. Where communication notifications are supported, the
    // name moves into the sender and the body becomes "Missed Call (Boston)".
    if (privacyMode() == kAnonymous) {
        content.body.clear();
    } else if (parts_.center.supportsCommunicationNotifications()) {
        content.body = located ? format("Missed Call (%@)", *callerLocation) : localized("Missed Call");
        content.communication = communicationFor(endpoint, name);
    }
    add(kMissedCallRequest, std::move(content));
}

void LocalNotificationManager::showVoicemailNotification(const std::string& from) {
    auto person = personFor(from);
    if (!person) return;
    const auto& [endpoint, name] = *person;
    platform::NotificationContent content;
    content.title = localized("Voicemail");
    content.body = format("Voicemail from %@", name);
    content.targetContentIdentifier = std::string(codeOf(PushContentType::voicemail));
    content.sound = platform::NotificationContent::kDefaultSound;
    if (privacyMode() == kAnonymous) {
        // Anonymous mode takes this branch before the sender is attached, so neither name nor
        // picture reaches the notification. With communication support the sender is added and the
        // body stays.
        content.body = localized("Voicemail received");
    } else if (parts_.center.supportsCommunicationNotifications()) {
        content.communication = communicationFor(endpoint, name);
    }
    add(kVoicemailRequest, std::move(content));
}

// Builds the content in full, then cuts it down to the privacy mode, and posts it at once or after
// waiting for the picture. A message without a conversation, contact or text is not announced.
void LocalNotificationManager::showMessageNotification(const IncomingMessage& message) {
    auto conversation = message.endpoint;
    auto contact = conversation ? conversation->contact() : nullptr;
    if (!conversation || !contact || !message.text) return;

    platform::NotificationContent content;
    // Holds the conversation, not the writer, so a tap on a group message opens the group.
    // `handleLocalResponse` reads the same key.
    content.userInfo["endpoint"] = conversation->normalizedString();
    auto sender = conversation;
    auto senderContact = contact;
    bool group = false;
    // The notification speaks for the member only if that member resolves to an `NMContact`.
    // Otherwise the sender stays the conversation, so the title is the group's name and there is
    // no subtitle.
    if (std::dynamic_pointer_cast<XmppGroupContact>(contact) && message.fromToEndpoint &&
        std::dynamic_pointer_cast<NMContact>(message.fromToEndpoint->contact())) {
        sender = message.fromToEndpoint;
        senderContact = sender->contact();
        group = true;
        content.subtitle = message.groupSubtitle;
    }
    content.title = senderContact->name();
    content.body = *message.text;
    content.targetContentIdentifier = std::string(codeOf(PushContentType::message));

    const std::string& general = parts_.state.incomingTextSound();
    std::optional<std::string> personal;
    if (auto person = std::dynamic_pointer_cast<NMContact>(senderContact)) personal = person->textTone();
    // The sender's own tone comes before the general one, and the system default is used when both
    // are empty.
    if (personal && !personal->empty()) {
        content.sound = soundFile(*personal);
    } else {
        content.sound = general.empty() ? std::string(platform::NotificationContent::kDefaultSound) : soundFile(general);
    }

    const int64_t mode = privacyMode();
    if (mode == kAnonymous) {
        content.title = localized("New Message");
        content.subtitle.clear();
        content.body.clear();
        // Goes back to the general sound, because a personal tone would tell who wrote.
        content.sound = general.empty() ? std::string(platform::NotificationContent::kDefaultSound) : soundFile(general);
    } else if (mode == kContactNameOnly) {
        content.body = localized("New Message");
    }
    // Anonymous mode must stay out of this branch: the sender carries a name, a number and a face
    // that the cleared texts no longer show.
    if (mode != kAnonymous && parts_.center.supportsCommunicationNotifications()) {
        auto people = communicationFor(sender, senderContact->name());
        if (group) people.speakableGroupName = content.subtitle;
        content.communication = std::move(people);
    }
    // `content` is moved in here and moved out again when the lambda runs, so it must not be read
    // below this line and the lambda is good for one call.
    auto post = [weak = weak_from_this(), content = std::move(content), mode](std::optional<platform::NotificationAttachment> picture) mutable {
        auto self = weak.lock();
        if (!self) return;
        // Only a notification that shows the message shows its picture.
        if (picture && mode != kContactNameOnly && mode != kAnonymous) content.attachments = {std::move(*picture)};
        self->add(kMessageRequest, std::move(content));
    };
    std::optional<std::string> type;
    if (message.attachmentAddress && message.attachmentFile) {
        // `type` stays empty if the address has no usable path or `imageUTType` gives no type for
        // it, and the notification then goes out without waiting.
        if (auto path = urlPath(*message.attachmentAddress)) type = imageUTType(*path);
    }
    if (type) {
        waitForAttachment(message, *type, std::move(post));
    } else {
        post(std::nullopt);
    }
}

void LocalNotificationManager::waitForAttachment(const IncomingMessage& message, const std::string& type,
                                                 std::function<void(std::optional<platform::NotificationAttachment>)> completion) {
    auto file = *message.attachmentFile;
    auto exists = message.messageExists;
    auto ready = [file, exists] {
        std::error_code ignored;
        // The overload with an error code returns false for a missing file instead of throwing.
        return (!exists || exists()) && std::filesystem::is_regular_file(file, ignored);
    };
    auto attachment = [file, type] { return platform::NotificationAttachment{"", file, type}; };
    // A file that is already there completes within this call, and no timer is made.
    if (ready()) {
        completion(attachment());
        return;
    }
    auto wait = std::make_shared<AttachmentWait>();
    // The wait owns its timer, so the timer's task may hold the wait only weakly; a strong
    // reference would make the two keep each other alive.
    std::weak_ptr<AttachmentWait> weakWait = wait;
    std::weak_ptr<LocalNotificationManager> weak = weak_from_this();
    wait->timer = parts_.runtime.clock.scheduleRepeating(
        platform::seconds(kAttachmentPollInterval), [weak, weakWait, ready, attachment, completion = std::move(completion)] {
            auto self = weak.lock();
            auto current = weakWait.lock();
            if (!self || !current || current->done) return;
            current->elapsed += kAttachmentPollInterval;
            std::optional<platform::NotificationAttachment> picture;
            // At half a second a step, the tenth look at 5.0 still counts. The eleventh brings
            // `elapsed` to 5.5, past the limit, and completes without a picture.
            if (current->elapsed <= kAttachmentWaitLimit) {
                if (!ready()) return;
                picture = attachment();
            }
            // Set before the removal is queued, so a tick that comes in between returns early and
            // the completion isn't called twice.
            current->done = true;
            // The wait (and this timer) goes on the next turn, not while its task runs.
            self->parts_.runtime.mainQueue.async([weak, current] {
                if (auto manager = weak.lock()) std::erase(manager->attachmentWaits_, current);
            });
            auto finish = completion;
            finish(std::move(picture));
        });
    // This list is the lasting owner of the wait. Without it the pointer would expire on return
    // and each tick would end at the lock.
    attachmentWaits_.push_back(std::move(wait));
}

// --- Responses ---

void LocalNotificationManager::didReceiveNotificationResponse(const platform::NotificationRequest& request,
                                                              const std::string& actionIdentifier,
                                                              std::function<void()> completion) {
    // The response is handled in the queued block, and `completion` runs after the routing. It is
    // called even if the manager is gone or the payload has no known type.
    std::weak_ptr<LocalNotificationManager> weak = weak_from_this();
    parts_.runtime.mainQueue.async([weak, request, actionIdentifier, completion = std::move(completion)] {
        if (auto self = weak.lock()) {
            if (request.remote) {
                const platform::Value& payload = request.content.userInfo;
                const PushContentType type = pushContentTypeFromPayload(payload);
                if (type != PushContentType::none) {
                    NotificationAction action = NotificationAction::defaultAction;
                    // The plain tap has an identifier of its own and keeps the default action.
                    // Other identifiers are looked up among the raw values, and one that isn't
                    // found is passed on as unknown.
                    if (actionIdentifier != platform::UserNotificationCenter::kDefaultActionIdentifier) {
                        action = notificationActionWithRawValue(actionIdentifier).value_or(NotificationAction::unknown);
                    }
                    self->regularPushHelper_->handleResponse(type, payload, action);
                }
            } else {
                self->handleLocalResponse(request.content);
            }
        }
        if (completion) completion();
    });
}

void LocalNotificationManager::handleLocalResponse(const platform::NotificationContent& content) {
    // Navigation is held weakly, so a tap that arrives when there is none does nothing.
    auto navigation = parts_.push.navigation.lock();
    if (!navigation) return;
    switch (pushContentTypeFromCode(content.targetContentIdentifier)) {
    case PushContentType::message: {
        const platform::Value* address = content.userInfo.find("endpoint");
        // The stored address may be absent, not text, or no longer resolve to an endpoint. All of
        // these lead to the message list instead of a chat.
        auto endpoint = address && address->asText() && parts_.push.lookup.endpoint ? parts_.push.lookup.endpoint(*address->asText())
                                                                                     : nullptr;
        if (endpoint) {
            navigation->changeDetailToChatForEndpoint(endpoint, std::nullopt, false, false, false);
        } else {
            navigation->changeMasterToMessages();
        }
        break;
    }
    case PushContentType::voicemail: navigation->changeDetailToVoicemailsFor(nullptr, std::nullopt); break;
    case PushContentType::missedCall: navigation->changeMasterToCalls(); break;
    default: break;
    }
}

void LocalNotificationManager::openSettingsForNotification() {
    std::weak_ptr<LocalNotificationManager> weak = weak_from_this();
    parts_.runtime.mainQueue.async([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::weak_ptr<Navigation> navigation = self->parts_.push.navigation;
        // Locks the navigation only when it runs, since `clearScreen` receives it as a callback
        // and may call it later. Without `clearScreen` it runs directly.
        auto open = [navigation] {
            if (auto flow = navigation.lock()) flow->changeDetailToSoundAndNotifications();
        };
        if (self->parts_.push.clearScreen) {
            self->parts_.push.clearScreen(open);
        } else {
            open();
        }
    });
}

}  // namespace qv
