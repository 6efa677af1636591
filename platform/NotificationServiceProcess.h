#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/UserNotificationCenter.h"

namespace qv::platform {

// A notification service extension that is a program of its own, run the way the platform runs
// one: a child process per request (started directly, no shell) that reads the request as JSON
// on its standard input and writes the content to deliver as JSON on its standard output. The
// program has the platform's time limit; after it and a short grace it is killed and reaped. A
// program that cannot be started, fails, is killed, or writes something unreadable or too large
// has the content delivered as it came.
//
// Threads: each request runs on a thread of its own, which calls the content handler. The
// destructor kills the programs still running and waits for their threads.
class NotificationServiceProcess : public NotificationServiceExtension {
public:
    struct Options {
        std::filesystem::path program;
        std::vector<std::string> arguments{};
        std::chrono::milliseconds timeLimit{30'000};
        std::chrono::milliseconds grace{2'000};
        std::size_t maxOutputBytes = 1024 * 1024;
        // Where the program leaves people's pictures as files; none: pictures are not read.
        std::optional<std::filesystem::path> pictureFolder{};
    };
    static constexpr std::size_t kMaxPictureBytes = 10 * 1024 * 1024;

    explicit NotificationServiceProcess(Options options);
    ~NotificationServiceProcess() override;
    NotificationServiceProcess(const NotificationServiceProcess&) = delete;
    NotificationServiceProcess& operator=(const NotificationServiceProcess&) = delete;

    void didReceiveNotificationRequest(const NotificationRequest& request, ContentHandler contentHandler) override;

    // What the program reads: {"payload": the user info, "content": {"title", "subtitle",
    // "body", "categoryIdentifier", "threadIdentifier", "sound" and "badge" when set},
    // "trigger": "push"}.
    static std::string requestJson(const NotificationRequest& request);
    // The content the program wrote: `original` with the fields it names replaced ("title",
    // "subtitle", "body", "threadIdentifier", "categoryIdentifier" texts; "sound" and "badge",
    // null for none; "attachments"; "communication" with its "sender", "recipients" and
    // "speakableGroupName"; a person's "imageFile", a picture file in `pictures`, is read into
    // the person and removed). None when the text is no such document or a field has the wrong
    // kind.
    static std::optional<NotificationContent> readContent(std::string_view json, const NotificationContent& original,
                                                          const std::optional<std::filesystem::path>& pictures = std::nullopt);

private:
    // The program's output when it ended by itself with status 0 in time; none otherwise.
    std::optional<std::string> run(const std::string& input);
    void reapFinishedThreads();

    Options options_;
    std::mutex mutex_;
    bool stopping_ = false;
    int stopEvent_ = -1;  // readable once the destructor runs
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> finished_;
};

}  // namespace qv::platform
