#include "apps/quenvora/NotificationsCoordinator.h"

#include <variant>

#include "contacts/AddressBookFolder.h"
#include "extension/NotificationJson.h"
#include "platform/NotificationServiceProcess.h"
#include "shell/PushHelper.h"

namespace qv {

namespace ui = platform::ui;

// The notification extension's program as the centre runs it, counting the pushes handed to it
// and telling the delegate, on the main queue, once the centre delivered what it handed back.
class NotificationsCoordinator::ReportingExtension : public platform::NotificationServiceExtension {
public:
    ReportingExtension(NotificationsCoordinator& owner, std::shared_ptr<platform::NotificationServiceExtension> program)
        : owner_(owner), program_(std::move(program)) {}

    void didReceiveNotificationRequest(const platform::NotificationRequest& request, ContentHandler contentHandler) override {
        ++requests_;
        // The centre delivers on the main queue; the report is queued after it.
        program_->didReceiveNotificationRequest(
            request, [owner = &owner_, &queue = owner_.parts_.appParts.runtime.mainQueue, alive = owner_.parts_.alive,
                      handler = std::move(contentHandler), identifier = request.identifier](platform::NotificationContent content) {
                handler(std::move(content));
                queue.async([owner, alive, identifier] {
                    if (!alive.expired()) owner->reportPush(identifier);
                });
            });
    }
    // Main queue only.
    int requests() const { return requests_; }

private:
    NotificationsCoordinator& owner_;
    std::shared_ptr<platform::NotificationServiceExtension> program_;
    int requests_ = 0;
};

void NotificationsCoordinator::received(NotificationDatagram::Message message) {
    // A remote push is delivered as the system would deliver it; a tap goes to the delegate.
    if (auto* push = std::get_if<NotificationDatagram::RemotePush>(&message)) {
        const std::string kind(codeOf(pushContentTypeFromPayload(push->content.userInfo)));
        parts_.log("the service pushed \"" + push->identifier + "\" (\"" + kind + "\")" +
            (push->content.body.empty() ? "" : ": " + push->content.body));
        const int handedOver = extension_ ? extension_->requests() : 0;
        parts_.center.receiveRemoteNotification(push->identifier, std::move(push->content));
        // What the extension rewrites is told once it comes back.
        if (!extension_ || extension_->requests() == handedOver) reportPush(push->identifier);
        return;
    }
    const auto& tap = std::get<NotificationDatagram::Tap>(message);
    const bool handled = parts_.center.userRespond(tap.identifier, tap.action);
    parts_.log((handled ? "the user tapped " : "no notification to tap: ") + tap.action + " on \"" + tap.identifier + "\"");
}

void NotificationsCoordinator::refused(const std::string& reason) { parts_.log("the side channel refused " + reason); }

void NotificationsCoordinator::runServiceExtension(const std::filesystem::path& extensionProgram) {
    // The extension reads what the app writes: its container and its address book.
    const std::filesystem::path container = *parts_.app.container().containerURL();
    std::vector<std::string> arguments{"--container", container.string(), "--address-book",
                                       AddressBookFolder::location(container, parts_.appOptions.addressBookFolder).string(),
                                       "--time-limit", "30"};
    // Pictures come from where the app's own transfers go: the same trusted authority.
    if (!parts_.appOptions.caFile.empty()) arguments.insert(arguments.end(), {"--ca-file", parts_.appOptions.caFile});
    arguments.push_back("-");
    // The extension leaves pictures in the container; people's pictures are taken (and removed)
    // as its answers are read, and message pictures shown by the last run's notifications are
    // removed here, since those notifications did not outlive it.
    const auto pictures = extension::SharedPictureFolder(container).folder();
    std::error_code ignored;
    std::filesystem::remove_all(pictures, ignored);
    auto program = std::make_shared<platform::NotificationServiceProcess>(platform::NotificationServiceProcess::Options{
        .program = extensionProgram, .arguments = std::move(arguments), .pictureFolder = pictures});
    extension_ = std::make_shared<ReportingExtension>(*this, std::move(program));
    parts_.center.setServiceExtension(extension_, parts_.appParts.runtime.mainQueue);
}

void NotificationsCoordinator::reportPush(const std::string& identifier) {
    const auto* request = parts_.center.deliveredNotification(identifier);
    if (!request) return;
    const auto& content = request->content;
    std::string text = content.title.empty() || content.body.empty() ? content.title + content.body
                                                                       : content.title + " - " + content.body;
    parts_.log("notification \"" + identifier + "\": " + (text.empty() ? "(no text)" : text) +
        (content.badge ? ", badge " + std::to_string(*content.badge) : std::string()));
}

void NotificationsCoordinator::reportNotification(const char* identifier) {
    // A message's notification may wait for its picture: it is told once delivered.
    std::weak_ptr<bool> alive = parts_.alive;
    parts_.appParts.runtime.mainQueue.async([this, alive, identifier] {
        const auto* request = alive.expired() ? nullptr : parts_.center.deliveredNotification(identifier);
        if (!request || parts_.application.applicationState() == ui::Application::State::Active) return;
        parts_.log("notification \"" + std::string(identifier) + "\": " + request->content.title + " - " + request->content.body);
    });
}

NotificationsCoordinator::NotificationsCoordinator(Parts parts) : parts_(std::move(parts)) {}

NotificationsCoordinator::~NotificationsCoordinator() = default;

}  // namespace qv
