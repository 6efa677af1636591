#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "apps/quenvora/HeadlessApp.h"
#include "platform/UserNotificationCenter.h"
#include "platform/ui/Application.h"
#include "shell/NotificationDatagram.h"

namespace qv {

// The notifications as they reach the app: the remote pushes and taps the side channel brings,
// handed to the notification centre; the notification extension's program the centre runs on
// each push it may rewrite; and the log's account of each notification delivered. Made once the
// app's objects exist. Main queue only.
class NotificationsCoordinator {
public:
    struct Parts {
        HeadlessApp::Parts& appParts;
        HeadlessApp& app;
        const HeadlessApp::Options& appOptions;
        platform::ui::Application& application;
        // The notification centre the app owns.
        platform::UserNotificationCenter& center;
        // The app's life: expired once the app is going.
        std::weak_ptr<bool> alive;
        // The app's log.
        std::function<void(const std::string&)> log{};
    };

    explicit NotificationsCoordinator(Parts parts);
    ~NotificationsCoordinator();
    NotificationsCoordinator(const NotificationsCoordinator&) = delete;
    NotificationsCoordinator& operator=(const NotificationsCoordinator&) = delete;

    // Runs `extensionProgram` on each remote push the centre may have rewritten.
    void runServiceExtension(const std::filesystem::path& extensionProgram);
    // What the notification side channel brings.
    void received(NotificationDatagram::Message message);
    // A datagram the side channel could not read: told in the log, with why.
    void refused(const std::string& reason);
    // Logs the notification `identifier` once delivered, while the app is not active.
    void reportNotification(const char* identifier);

private:
    class ReportingExtension;
    void reportPush(const std::string& identifier);

    Parts parts_;
    std::shared_ptr<ReportingExtension> extension_;
};

}  // namespace qv
