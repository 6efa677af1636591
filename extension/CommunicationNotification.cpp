/*
 * Builds the people, intents and picture of a message or call notification from a push. A picture
 * URL is first picked out of the payload, then checked for type and scheme, and only then fetched,
 * with the calling thread waiting on a slot that the HTTP session's callback fills. Contacts,
 * handles and names become persons that carry a picture, and these fill the message and call
 * intents. Both intent builders add to one donation list, so the object keeps a running record of
 * what it has built.
 */
#include "extension/CommunicationNotification.h"

#include "extension/PushPayload.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <initializer_list>
#include <mutex>

#include "foundation/AppGroupContainer.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/DefaultPersonPicture.h"
#include "platform/AtomicFile.h"
#include "platform/HttpSession.h"
#include "platform/SerialQueue.h"

namespace qv::extension {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// ---- Picture ----

std::optional<PictureURL> CommunicationNotification::pictureURL(const platform::Value& payload) {
    const platform::Value* value = payload.find("i");
    if (!value || !value->asText()) return std::nullopt;
    const std::string& text = *value->asText();
    // scheme ":" then "//" and an authority (which may be empty, as in file URLs).
    const auto colon = text.find("://");
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    // A scheme starts with a letter and goes on with letters, digits, "+", "-" or "."; "1http"
    // fails at its first character. The cast matters because the ctype functions are undefined for
    // negative chars.
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
                        (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
        if (!ok) return std::nullopt;
    }
    // Spaces, control characters and DEL are refused anywhere in the text. Bytes from 0x80 up
    // pass, since the cast keeps them from comparing as negative.
    for (char c : text) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    }
    PictureURL url{.text = text, .scheme = asciiLowercased(text.substr(0, colon)), .pathExtension = {}};
    const auto authorityStart = colon + 3;
    // The authority ends at the first "/", "?" or "#". Only a "/" begins a path, so a dot in the
    // host name or in a query is not taken for an extension.
    const auto pathStart = text.find_first_of("/?#", authorityStart);
    if (pathStart != std::string::npos && text[pathStart] == '/') {
        const auto pathEnd = text.find_first_of("?#", pathStart);
        const std::string path = text.substr(pathStart, pathEnd == std::string::npos ? std::string::npos : pathEnd - pathStart);
        const auto lastSlash = path.rfind('/');
        const auto dot = path.rfind('.');
        // The dot must lie in the last path segment with a character before it: "/p/a.JPG" has its
        // slash at 2 and dot at 4 and gives "jpg", while "/p/.jpg" (dot at 3) and "/v1.2/photo"
        // give none.
        if (dot != std::string::npos && dot > lastSlash + 1) url.pathExtension = asciiLowercased(path.substr(dot + 1));
    }
    return url;
}

void CommunicationNotification::attachPicture(const PictureURL& url, NotificationContent& content) {
    // The file name is made up just to carry the extension into the type lookup. An unsupported
    // extension therefore ends here, before any network use.
    auto type = imageUTType(std::filesystem::path("picture." + url.pathExtension));
    if (!type || url.pathExtension.empty()) return;
    // Only over verified TLS: a push must not make the phone fetch a plain-text URL.
    if (url.scheme != "https" || !downloader_) return;
    auto file = downloader_->downloadPicture(url, std::chrono::seconds(10));
    if (!file) return;
    // Assigning replaces the whole list, and happens only once the file is saved. The type hint
    // follows the URL's extension, not the answer's headers.
    content.attachments = {NotificationAttachment{.identifier = "", .url = *file, .typeHint = *type}};
}

// The session is made in the body because it needs both the filled options and the queue, which
// must exist first.
HttpPictureDownloader::HttpPictureDownloader(SharedPictureFolder folder, std::optional<std::string> caFile)
    : queue_(std::make_unique<platform::SerialQueue>("pushlet.picture")), folder_(std::move(folder)) {
    platform::HttpSession::Options options;
    options.caFile = std::move(caFile);
    options.maxResponseBytes = kMaxPictureBytes;
    options.maxRedirects = 0;  // a redirect could lead off https
    session_ = std::make_unique<platform::HttpSession>(*queue_, options);
}

HttpPictureDownloader::~HttpPictureDownloader() {
    // The session was built on a reference to the queue, so it has to go before the queue does.
    session_.reset();
    queue_.reset();
}

// The size test comes before std::equal, which would otherwise read past the end of a short body.
// An empty body matches no prefix.
bool HttpPictureDownloader::isPicture(const Bytes& body) {
    auto startsWith = [&body](std::initializer_list<uint8_t> prefix) {
        return body.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), body.begin());
    };
    return startsWith({0xFF, 0xD8, 0xFF}) || startsWith({'G', 'I', 'F', '8', '7', 'a'}) ||
           startsWith({'G', 'I', 'F', '8', '9', 'a'});
}

std::optional<std::filesystem::path> HttpPictureDownloader::downloadPicture(const PictureURL& url,
                                                                            std::chrono::milliseconds timeout) {
    if (url.scheme != "https") return std::nullopt;
    struct Slot {
        std::mutex mutex;
        std::condition_variable signal;
        bool done = false;
        std::optional<platform::HttpResponse> response;
    };
    // Shared between this call and the callback, so a completion arriving after a timeout still
    // has a live slot to write to.
    auto slot = std::make_shared<Slot>();
    platform::HttpRequest request;
    request.url = url.text;
    request.timeout = timeout;
    auto task = session_->start(std::move(request), [slot](platform::HttpResult result) {
        std::lock_guard lock(slot->mutex);
        // Set for failures and non-2xx answers too, with the response left empty, so the waiting
        // thread wakes at once instead of sitting out the timeout.
        slot->done = true;
        if (result.response && result.response->status >= 200 && result.response->status < 300) {
            slot->response = std::move(result.response);
        }
        slot->signal.notify_all();
    });
    std::unique_lock lock(slot->mutex);
    // The predicate covers a completion that came before the wait began, as well as spurious
    // wakeups. This wait bounds the call even if the session's own timeout is late.
    if (!slot->signal.wait_for(lock, timeout, [&] { return slot->done; })) {
        // Unlocked before cancelling, so a completion running at that moment can take the mutex.
        lock.unlock();
        task->cancel();  // a late completion writes a slot nobody reads
        return std::nullopt;
    }
    if (!slot->response || !isPicture(slot->response->body)) return std::nullopt;
    // The extension is gone by the time the app shows the picture: the file lives in the
    // container, where the app finds it and removes it.
    return folder_.save(slot->response->body, url.pathExtension);
}

// ---- Names ----

std::optional<std::string> CommunicationNotification::parenthesisedName(const std::string& text) {
    // Both searches run from the end, so only the last "(" counts: "Ann (work) (555)" yields
    // nothing, without going back to "work", and "(a (b))" yields "b)".
    const auto open = text.rfind('(');
    if (open == std::string::npos) return std::nullopt;
    const auto close = text.rfind(')');
    if (close == std::string::npos || close < open) return std::nullopt;
    std::string_view inside(text.data() + open + 1, close - open - 1);
    while (!inside.empty() && isBlank(inside.front())) inside.remove_prefix(1);
    while (!inside.empty() && isBlank(inside.back())) inside.remove_suffix(1);
    if (inside.empty()) return std::nullopt;
    // One character other than 0-9 is enough to pass, so "+1 212" counts as a name.
    const bool digitsOnly = std::all_of(inside.begin(), inside.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digitsOnly) return std::nullopt;
    return std::string(inside);
}

// ---- People and intents ----

NotificationPerson CommunicationNotification::makeNotificationPerson(const ContactRecord* contact,
                                                                     const std::optional<std::string>& handle,
                                                                     const std::string& displayName) {
    NotificationPerson person;
    person.handle = handle;
    person.displayName = displayName;
    if (contact) {
        person.contactIdentifier = contact->identifier;
        if (!contact->imageData.empty()) {
            person.imagePng = contact->imageData;
        } else if (!contact->thumbnailImageData.empty()) {
            person.imagePng = contact->thumbnailImageData;
        } else {
            std::string initials = resolver_.initials(*contact);
            // If drawing fails the picture stays empty, and the placeholder step below covers this
            // case as well as a missing contact.
            if (auto drawn = DefaultPersonPicture::makePicturePNG(initials.empty() ? "#" : initials)) person.imagePng = *drawn;
        }
    }
    if (person.imagePng.empty()) {
        if (const auto& placeholder = DefaultPersonPicture::defaultPersonPictureData()) person.imagePng = *placeholder;
    }
    return person;
}

// Adds one member unless it is the account itself, not a phone number, or the sender. `senderKey`
// must already be normalised, as it is compared with the normalised endpoint. The name lookup
// comes last, so skipped members cost none.
void CommunicationNotification::appendGroupRecipient(const GroupMemberRow& member,
                                                     const std::optional<std::string>& senderKey,
                                                     std::vector<NotificationPerson>& recipients) {
    const bool isNumber = CUtilPhoneNumberFormatter::isPhoneNumberAddress(member.endpoint);
    const std::string endpoint = isNumber ? resolver_.formatter().normalizeNumber(member.endpoint) : member.endpoint;
    const auto& own = resolver_.account();
    if (endpoint == own.accountOwnNumber() || endpoint == own.accountOwnGuid()) return;
    if (!isNumber) return;
    if (senderKey && endpoint == *senderKey) return;
    auto resolved = resolver_.resolveSenderName(endpoint);
    recipients.push_back(makeNotificationPerson(resolved.contact ? &*resolved.contact : nullptr, endpoint, resolved.name));
}

std::optional<NotificationContent> CommunicationNotification::messageCommunicationUpdate(const MessageUpdate& update,
                                                                                         const NotificationContent& content) {
    IncomingMessageIntent intent;
    intent.sender = makeNotificationPerson(update.contact ? &*update.contact : nullptr, update.senderAddress, update.name);
    intent.content = update.text;
    if (update.isGroup) {
        // A normalised copy for comparing only: the sender's own handle keeps the address as it
        // came. Without it, a sender written "+1 (212) 555-0122" would also be listed as the
        // recipient "+12125550122".
        std::optional<std::string> senderKey = update.senderAddress;
        if (senderKey && CUtilPhoneNumberFormatter::isPhoneNumberAddress(*senderKey)) {
            senderKey = resolver_.formatter().normalizeNumber(*senderKey);
        }
        std::vector<NotificationPerson> recipients;
        for (const auto& member : update.members) appendGroupRecipient(member, senderKey, recipients);
        if (recipients.empty()) {
            recipients.push_back(makeNotificationPerson(nullptr, std::nullopt, "Group"));
            intent.speakableGroupName = content.subtitle;
        }
        intent.recipients = std::move(recipients);
        intent.speakableGroupNameImage = intent.sender.imagePng;
    }
    // Recorded before the content is updated, so the entry stays whatever the update returns.
    donations_.push_back(CommunicationInfo::Kind::message);
    return content.updatingFromIntent(intent);
}

// Builds and records the call intent but touches no notification content; applying the intent is
// left to the caller.
StartCallIntent CommunicationNotification::donateIncomingCallIntent(const std::optional<ContactRecord>& contact,
                                                                    const std::optional<std::string>& handle,
                                                                    const std::string& displayName) {
    StartCallIntent intent;
    intent.contacts.push_back(makeNotificationPerson(contact ? &*contact : nullptr, handle, displayName));
    donations_.push_back(CommunicationInfo::Kind::startCall);
    return intent;
}

}  // namespace qv::extension
