/*
 * Rewrites an incoming push in stages and hands the result to the platform's handler, at most once
 * per request. rewrite works out the type, badge, privacy mode and sender, then passes the content
 * to the routine for its type, which sets title, body and sound and may ask for the communication
 * form. The stages publish as they go, so mutableContent_ holds the latest step, and
 * serviceExtensionTimeWillExpire can hand that over if time runs out first. mutex_ guards the
 * handler, the published content and both flags; the handler itself is called with the mutex
 * released.
 */
#include "extension/NotificationService.h"

#include <algorithm>

#include "extension/PushPayload.h"
#include "foundation/APNStoredPayload.h"
#include "foundation/ReferenceDate.h"
#include "foundation/StoredCounter.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace qv::extension {
namespace {

// Built anew rather than replaced in place: one pass, however many times `from` occurs.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // An empty `from` matches at every position without moving `start` on, so the loop would never
    // end.
    if (from.empty()) return;
    std::string result;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
        result.append(text, start, at - start);
        result.append(to);
    }
    // Each match moves `start` past at least one character, so zero means nothing was found and
    // the text can stay as it is.
    if (start == 0) return;
    result.append(text, start);
    text = std::move(result);
}

std::string_view categoryOf(PushContentType type) {
    switch (type) {
        case PushContentType::message: return "incomingMessage";
        case PushContentType::voicemail: return "incomingVoicemail";
        case PushContentType::incomingCall: return "incomingCall";
        case PushContentType::missedCall: return "missedCall";
    }
    return {};
}

// " (name)" when the body names someone in parentheses.
std::string nameSuffix(const std::string& body) {
    auto name = CommunicationNotification::parenthesisedName(body);
    return name ? " (" + *name + ")" : std::string();
}

}  // namespace

// Stores the handler and the unedited content before any work starts, so an expiry during the
// first step already has something to hand over. The lock ends before rewrite because publish and
// deliver take the same mutex.
void NotificationService::didReceiveNotificationRequest(const NotificationRequest& request, ContentHandler contentHandler) {
    {
        std::lock_guard lock(mutex_);
        contentHandler_ = std::move(contentHandler);
        mutableContent_ = request.content;
        delivered_ = false;
    }
    rewrite(request);
}

// Returns only once the content is handed over: when the rewrite's own hand-over is under way,
// it waits for that to finish, so a platform that ends the extension next loses nothing.
void NotificationService::serviceExtensionTimeWillExpire() {
    std::unique_lock lock(mutex_);
    if (delivered_) {
        handedOver_.wait(lock, [this] { return !handing_; });
        return;
    }
    // Before any request has come in there is no handler to call.
    if (!contentHandler_ || !mutableContent_) return;
    // Set before the lock is released: a rewrite that reaches deliver later sees it and returns,
    // so the handler does not get a second content.
    delivered_ = true;
    ContentHandler handler = std::move(contentHandler_);
    NotificationContent content = *mutableContent_;
    lock.unlock();
    handler(content);
}

void NotificationService::publish(const NotificationContent& content) {
    std::lock_guard lock(mutex_);
    mutableContent_ = content;
}

// The first caller to set delivered_ wins; a rewrite that finishes after the time ran out is
// dropped here. handing_ stays true while the handler runs, and clearing it under the lock before
// notifying wakes an expiry call that is waiting for the hand-over to end.
void NotificationService::deliver(const NotificationContent& content) {
    std::unique_lock lock(mutex_);
    if (delivered_ || !contentHandler_) return;
    delivered_ = true;
    handing_ = true;
    ContentHandler handler = std::move(contentHandler_);
    lock.unlock();
    handler(content);
    lock.lock();
    handing_ = false;
    handedOver_.notify_all();
}

// Publishing first means that an expiry falling between the two calls still hands over the
// finished content.
void NotificationService::deliverEdited(NotificationContent& content) {
    publish(content);
    deliver(content);
}

// The contact's own tone comes first, then the suite's setting, then the default. Tones and
// settings are stored without an extension, so "chime" becomes "chime.caf", while `defaultFile` is
// already a full file name.
NotificationSound NotificationService::notificationSound(const std::optional<std::string>& tone,
                                                         std::string_view settingKey, std::string_view defaultFile) {
    if (tone) return {*tone + ".caf"};
    if (auto setting = parts_.suite->stringForKey(settingKey)) return {*setting + ".caf"};
    return {std::string(defaultFile)};
}

std::string_view NotificationService::fallbackTitle(std::optional<PushContentType> type) {
    if (!type) return "Unknown";
    switch (*type) {
        case PushContentType::message: return "New Message";
        case PushContentType::voicemail: return "Voicemail";
        case PushContentType::incomingCall: return "Incoming Call";
        case PushContentType::missedCall: return "Missed Call";
    }
    return "Unknown";
}

// Each early return hands over the best content known so far, so a push that can be read only in
// part is still shown.
void NotificationService::rewrite(const NotificationRequest& request) {
    if (request.trigger != NotificationRequest::Trigger::remotePush) return deliver(request.content);
    NotificationContent original = request.content;
    // Refers into `original`, not into the `content` copied from it below, so edits to `content`
    // cannot disturb it.
    const platform::Value& payload = original.userInfo;
    const auto type = PushHelper::contentType(payload);
    // A push is never shown blank: one whose texts are missing or of the wrong kind says what it
    // is, or that it is unknown, whether or not the rest of it can be read.
    if (original.title.empty() && original.body.empty()) {
        original.title = parts_.resolver->localized(fallbackTitle(type));
        publish(original);
    }
    if (!type) return deliver(original);
    const platform::Value* aps = payload.find("aps");
    if (!aps || !aps->asMap()) return deliver(original);
    const auto locArgs = PushHelper::alertLocArgs(payload);
    if (!locArgs) return deliver(original);

    NotificationContent content = original;
    // The badge total is shared with the app, which changes it too: the addition is one step
    // under the suite's file lock.
    if (const platform::Value* badge = aps->find("badge"); badge && badge->asInteger() && *badge->asInteger() > 0) {
        // A badge of zero or less never gets here and leaves the total alone. The push's number is
        // capped before it is added: with 4 stored and a push of 1, the notification shows 5. If
        // the addition fails, the content keeps the badge it came with.
        StoredCounter total(StoredKey::totalBadges, *parts_.suite);
        if (auto sum = total.add(std::min(*badge->asInteger(), kMaxBadge), kMaxBadge)) content.badge = *sum;
    }
    publish(content);

    const int64_t mode = StoredCounter(StoredKey::notificationPrivacyMode, *parts_.suite).value();
    // Only 1 and 2 restrict what is shown; every other stored number means showAll.
    Privacy privacy = mode == 1 ? Privacy::senderOnly : mode == 2 ? Privacy::anonymous : Privacy::showAll;

    // This name stands when the push has no loc-args at all; otherwise the first argument is taken
    // as the sender's address and resolved.
    ResolvedSender sender{.name = parts_.resolver->localized("Unknown")};
    std::optional<std::string> senderAddress;
    if (!locArgs->empty()) {
        senderAddress = locArgs->front();
        sender = parts_.resolver->resolveSenderName(*senderAddress);
        // With Bea Brown behind +12125550122, "+12125550122: hello" becomes "Bea Brown: hello".
        // Calls and voicemails build on this body; a message with a text argument gets its body
        // replaced later.
        replaceAll(content.body, *senderAddress, sender.name);
        content.threadIdentifier = *senderAddress;
        // For this one address, in any letter case, the category that came with the push is kept.
        if (asciiLowercased(*senderAddress) != "vormelian") content.categoryIdentifier = std::string(categoryOf(*type));
        publish(content);
    }

    switch (*type) {
        case PushContentType::message: return rewriteMessage(content, *locArgs, privacy, senderAddress, sender);
        case PushContentType::voicemail: return rewriteVoicemail(content, privacy, senderAddress, sender);
        case PushContentType::incomingCall: return rewriteIncomingCall(content, privacy, senderAddress, sender);
        case PushContentType::missedCall: return rewriteMissedCall(content, privacy, senderAddress, sender);
    }
}

void NotificationService::rewriteMessage(NotificationContent& content, const std::vector<std::string>& locArgs,
                                         Privacy privacy, const std::optional<std::string>& senderAddress,
                                         ResolvedSender& sender) {
    // Without a second argument there is no message text, so the content goes out with what
    // rewrite has already set and keeps its title.
    if (locArgs.size() < 2) return deliverEdited(content);
    content.title = sender.name;

    bool isGroup = false;
    std::vector<GroupMemberRow> members;
    // A "g_id" that is missing, empty or not text makes this a direct message, with no subtitle
    // set and no members looked up.
    if (const platform::Value* group = content.userInfo.find("g_id"); group && group->asText() && !group->asText()->empty()) {
        content.subtitle = "\xF0\x9F\x91\xA5 " + parts_.resolver->groupTitle(*group->asText());
        members = parts_.resolver->sortedGroupMembers(*group->asText());
        isGroup = true;
    }
    // The picture step below can outlast the time limit. Publishing here means an expiry during it
    // still shows the sender's name and the group.
    publish(content);

    const auto picture = CommunicationNotification::pictureURL(content.userInfo);
    // No picture is fetched for a notification that would not show it.
    if (picture && privacy == Privacy::showAll) {
        parts_.communication->attachPicture(*picture, content);
        publish(content);
    }
    // A picture push may carry its text as a third argument, which is then used; with only two
    // arguments the second one serves. The choice depends on the push naming a picture, not on
    // whether it was fetched.
    std::string text = picture && locArgs.size() >= 3 ? locArgs[2] : locArgs[1];

    if (privacy == Privacy::anonymous) {
        content.title = parts_.resolver->localized("New Message");
        content.subtitle.clear();
        text.clear();
        content.attachments.clear();
        // With the contact's tone gone, notificationSound falls back to the setting or ding.caf,
        // so the sound does not give away who wrote.
        sender.textTone.reset();
    } else if (privacy == Privacy::senderOnly) {
        text = parts_.resolver->localized("New Message");
        content.attachments.clear();
    }
    content.sound = notificationSound(sender.textTone, "snd.in.msg", "ding.caf");
    content.body = text;
    publish(content);

    // The communication form carries the sender's name and handle, so an anonymous notification
    // must leave here as plain content.
    if (privacy == Privacy::anonymous || !parts_.communicationNotifications) return deliverEdited(content);
    // `text` has already been through the privacy step, so in senderOnly mode the intent also gets
    // "New Message" and not the message itself. `members` is moved because nothing reads it
    // afterwards.
    auto updated = parts_.communication->messageCommunicationUpdate(
        {.senderAddress = senderAddress, .name = sender.name, .contact = sender.contact, .text = text,
         .isGroup = isGroup, .members = std::move(members)},
        content);
    // Without an update the plain content is delivered, so the message is still shown.
    if (updated) return deliverEdited(*updated);
    deliverEdited(content);
}

// Last step for voicemails and missed calls: the finished body doubles as the intent's text, and
// the group fields keep their defaults.
void NotificationService::deliverMessageUpdate(NotificationContent& content, const std::optional<std::string>& senderAddress,
                                               const ResolvedSender& sender) {
    publish(content);
    auto updated = parts_.communication->messageCommunicationUpdate(
        {.senderAddress = senderAddress, .name = sender.name, .contact = sender.contact, .text = content.body}, content);
    if (updated) return deliverEdited(*updated);
    deliverEdited(content);
}

void NotificationService::rewriteVoicemail(NotificationContent& content, Privacy privacy,
                                           const std::optional<std::string>& senderAddress, const ResolvedSender& sender) {
    // rewriteNotice localizes the title and the communication body itself but uses the anonymous
    // body as given, so that one is localized here. The phrases are looked for in the body exactly
    // as written.
    rewriteNotice(content, privacy, senderAddress, sender,
                  {.title = "Voicemail", .phrase = "You have new voicemail", .shortPhrase = "Voicemail",
                   .anonymousBody = parts_.resolver->localized("Voicemail received"), .communicationBody = "New Voicemail"});
}

void NotificationService::rewriteMissedCall(NotificationContent& content, Privacy privacy,
                                            const std::optional<std::string>& senderAddress, const ResolvedSender& sender) {
    // The anonymous body is empty, so in that mode the title alone says what happened.
    rewriteNotice(content, privacy, senderAddress, sender,
                  {.title = "Missed Call", .phrase = "You have missed a call", .shortPhrase = "Missed call",
                   .anonymousBody = "", .communicationBody = "Missed Call"});
}

void NotificationService::rewriteNotice(NotificationContent& content, Privacy privacy,
                                        const std::optional<std::string>& senderAddress, const ResolvedSender& sender,
                                        const Notice& notice) {
    content.title = parts_.resolver->localized(notice.title);
    // The phrase is shortened before line breaks become spaces: "You have new voicemail\nfrom Bea"
    // ends as "Voicemail from Bea". This wording is what is shown when communication notifications
    // are off.
    replaceAll(content.body, notice.phrase, notice.shortPhrase);
    replaceAll(content.body, "\n", " ");
    content.sound = NotificationSound::defaultSound();
    if (privacy == Privacy::anonymous) {
        content.body = notice.anonymousBody;
        return deliverEdited(content);
    }
    if (!parts_.communicationNotifications) return deliverEdited(content);
    // nameSuffix reads the old body before the assignment replaces it, so a name in parentheses
    // survives: if it finds Bea, the untranslated result is "New Voicemail (Bea)".
    content.body = parts_.resolver->localized(notice.communicationBody) + nameSuffix(content.body);
    deliverMessageUpdate(content, senderAddress, sender);
}

void NotificationService::rewriteIncomingCall(NotificationContent& content, Privacy privacy,
                                              const std::optional<std::string>& senderAddress, ResolvedSender& sender) {
    content.title = parts_.resolver->localized("Incoming Call");
    replaceAll(content.body, "from:", "from");
    replaceAll(content.body, "\n", " ");
    if (privacy == Privacy::anonymous) {
        content.body.clear();
        // Must come before the sound is chosen, so that an anonymous call rings with the setting
        // or elation.caf and not the contact's own tone.
        sender.ringTone.reset();
    }
    content.sound = notificationSound(sender.ringTone, "snd.ring", "elation.caf");
    publish(content);
    // Saved in every privacy mode and before the hand-over, since the platform may end the
    // extension once it has the content. Without a clock there is no time to store, so nothing is
    // saved.
    if (const platform::Value* host = content.userInfo.find("h"); host && host->asText() && parts_.clock) {
        APNStoredPayload(*host->asText(), absoluteTimeNow(*parts_.clock)).save(*parts_.suite);
    }
    if (privacy == Privacy::anonymous || !parts_.communicationNotifications) return deliverEdited(content);
    // Replaces the sentence from the push with the short label and keeps a name found in
    // parentheses; the suffix is built from the old body first.
    content.body = parts_.resolver->localized("Incoming Call") + nameSuffix(content.body);
    publish(content);
    // Unlike the message path, this one has no plain fallback: the donated intent is applied to a
    // copy of the content, and that copy is delivered.
    auto intent = parts_.communication->donateIncomingCallIntent(sender.contact, senderAddress, sender.name);
    NotificationContent updated = content.updatingFromIntent(intent);
    deliverEdited(updated);
}

}  // namespace qv::extension
