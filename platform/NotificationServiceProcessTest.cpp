// Runs real child processes on the real clock with bounded waits: a program that hangs, one
// that writes garbage or too much, one that fails, one that writes content.
#include "platform/NotificationServiceProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/AtomicFile.h"
#include "platform/Image.h"
#include "platform/testing/TemporaryFolder.h"

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

// A push whose fields all differ from an empty notification, so a test can tell content delivered
// as it came from content that was rewritten. The quote inside the user info value makes the JSON
// writer show that it escapes.
NotificationRequest pushRequest() {
    NotificationRequest request;
    request.identifier = "push-1";
    request.remote = true;
    request.content.title = "As sent";
    request.content.body = "Message from +12125550111: hi";
    request.content.sound = "default";
    request.content.badge = 1;
    request.content.userInfo =
        Value(Value::Map{{"aps", Value(Value::Map{{"badge", Value(1)}, {"mutable-content", Value(1)}})},
                         {"i", Value("a\"b")}});
    return request;
}

// Runs `request` through the program and gives the content handed back, waiting at most 20 s.
std::optional<NotificationContent> rewrite(NotificationServiceProcess::Options options,
                                           const NotificationRequest& request = pushRequest()) {
    NotificationServiceProcess process(std::move(options));
    std::promise<NotificationContent> handed;
    auto future = handed.get_future();
    process.didReceiveNotificationRequest(request, [&handed](NotificationContent content) {
        handed.set_value(std::move(content));
    });
    // Without this bound a handler that is not called would leave `get` blocking. None stands for
    // that case, and callers assert on it. The promise takes one value, so the handler may run
    // once per request.
    if (future.wait_for(20s) != std::future_status::ready) return std::nullopt;
    return future.get();
}

TEST(NotificationServiceProcess, TheRequestIsTheJsonTheExtensionReads) {
    // The exact text is compared, so this also fixes the form: keys sorted at both levels, unset
    // texts written as empty ones rather than left out, numbers without quotes, and one newline at
    // the end.
    EXPECT_EQ(NotificationServiceProcess::requestJson(pushRequest()),
              R"({"content":{"badge":1,"body":"Message from +12125550111: hi","categoryIdentifier":"",)"
              R"("sound":"default","subtitle":"","threadIdentifier":"","title":"As sent"},)"
              R"("payload":{"aps":{"badge":1,"mutable-content":1},"i":"a\"b"},"trigger":"push"})"
              "\n");
}

TEST(NotificationServiceProcess, ContentTheProgramWritesIsDelivered) {
    // `echo` prints its argument and exits with status 0 without reading its input, so the
    // argument is the program's whole answer and an unread request must not spoil it.
    auto content = rewrite({.program = "/bin/echo",
                            .arguments = {R"({"title": "Bea Brown", "body": "hi", "badge": 5, "sound": null,)"
                                          R"( "communication": {"sender": {"displayName": "Bea Brown",)"
                                          R"( "handle": "+12125550111"}, "recipients": [], "speakableGroupName": null}})"}});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->title, "Bea Brown");
    EXPECT_EQ(content->body, "hi");
    // The badge goes from 1 to 5, while the null sound takes away the "default" that was sent; a
    // field left out would have kept its old value.
    EXPECT_EQ(content->badge, 5);
    EXPECT_FALSE(content->sound);
    EXPECT_EQ(content->userInfo, pushRequest().content.userInfo);  // the payload stays
    ASSERT_TRUE(content->communication);
    EXPECT_EQ(content->communication->sender.displayName, "Bea Brown");
    ASSERT_TRUE(content->communication->sender.personHandle);
    EXPECT_EQ(content->communication->sender.personHandle->value, "+12125550111");
}

// A person's picture comes as a file of the shared folder: read into the person, then removed.
// A file named outside that folder is neither read nor removed.
TEST(NotificationServiceProcess, PeoplesPicturesAreTakenFromTheSharedFolder) {
    const testing::TemporaryFolder container;
    const auto folder = container / "NotificationAttachments";
    std::filesystem::create_directories(folder);
    // Four bytes a pixel make 24 bytes for 3 by 2. The sides differ so that the width checked
    // below cannot be mistaken for the height.
    const auto png = Image::make(3, 2, Bytes(3 * 2 * 4, 0x80))->pngData().value();
    const auto inside = folder / "0a1b2c.png";
    const auto outside = container / "elsewhere.png";
    ASSERT_TRUE(AtomicFile::write(inside, png));
    // The same valid picture lies in both places, so a refusal can only come from where the file
    // is, not from what it holds.
    ASSERT_TRUE(AtomicFile::write(outside, png));
    // The path goes into the JSON unescaped, which holds as long as it contains no quote or
    // backslash.
    auto person = [](const std::filesystem::path& file) {
        return R"({"displayName": "B", "imageFile": ")" + file.string() + R"("})";
    };
    // The second recipient's path begins with the shared folder and leaves it again through "..",
    // so comparing the start of the text alone would wrongly accept it.
    const std::string json = R"({"communication": {"sender": )" + person(inside) + R"(, "recipients": [)" +
                             person(outside) + "," + person(folder / ".." / "elsewhere.png") + "]}}";
    auto content = NotificationServiceProcess::readContent(json, pushRequest().content, folder);
    ASSERT_TRUE(content && content->communication);
    ASSERT_TRUE(content->communication->sender.image);
    EXPECT_EQ(content->communication->sender.image->width(), 3u);
    EXPECT_FALSE(std::filesystem::exists(inside));
    // A refused picture costs the person only the image: both recipients stay in the list.
    ASSERT_EQ(content->communication->recipients.size(), 2u);
    EXPECT_FALSE(content->communication->recipients[0].image);
    EXPECT_FALSE(content->communication->recipients[1].image);
    // Both recipients' paths lead to this one file, so a single check covers them.
    EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST(NotificationServiceProcess, WhatTheProgramCannotRewriteIsDeliveredAsSent) {
    struct Case { std::string name; NotificationServiceProcess::Options options; };
    // Each case breaks a different step: unreadable text, a number where a text belongs, a failing
    // exit status, a program that cannot be started, endless output, and a hang. The endless one
    // keeps the default limit of 30 s, so finishing within 15 s shows that the 64 KiB bound ended
    // it. The hanging one is due to be killed after about 200 + 100 ms.
    for (const Case& c : {
             Case{"garbage", {.program = "/bin/echo", .arguments = {"this is no content"}}},
             Case{"wrong kind", {.program = "/bin/echo", .arguments = {R"({"title": 7})"}}},
             Case{"fails", {.program = "/bin/false"}},
             Case{"missing", {.program = "/no/such/program"}},
             Case{"too much", {.program = "/bin/cat", .arguments = {"/dev/zero"}, .maxOutputBytes = 64 * 1024}},
             // Hangs without reading its input: killed after the limit and the grace.
             Case{"hangs", {.program = "/bin/sleep", .arguments = {"60"}, .timeLimit = 200ms, .grace = 100ms}},
         }) {
        const auto started = std::chrono::steady_clock::now();
        // `rewrite` destroys the process object before it returns, so the time measured includes
        // waiting for the request's thread.
        auto content = rewrite(c.options);
        ASSERT_TRUE(content) << c.name << ": no content handed back";
        EXPECT_EQ(content->title, "As sent") << c.name;
        EXPECT_EQ(content->badge, 1) << c.name;
        // Far below the program's own 60 s: it was killed, not waited for.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << c.name;
    }
}

TEST(NotificationServiceProcess, EndingKillsTheProgramsStillRunning) {
    // Declared outside the block because the handlers use it until the destructor has finished,
    // and atomic because three request threads may add to it together.
    std::atomic<int> handed = 0;
    const auto started = std::chrono::steady_clock::now();
    {
        // The limit equals the program's own 60 s, so neither can end it within the 15 s checked
        // below; only the destructor can.
        NotificationServiceProcess process({.program = "/bin/sleep", .arguments = {"60"}, .timeLimit = 60s});
        for (int i = 0; i < 3; ++i) {
            process.didReceiveNotificationRequest(pushRequest(), [&handed](NotificationContent content) {
                EXPECT_EQ(content.title, "As sent");
                ++handed;
            });
        }
    }
    // No wait is needed before reading: the destructor has already waited for the threads that
    // call the handlers.
    EXPECT_EQ(handed.load(), 3);  // each request still had its content handed back
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);  // killed, not waited for
}

}  // namespace
}  // namespace qv::platform
