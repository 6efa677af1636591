// Runs the built extension program on payload files against a container the app code wrote,
// while another process (the app) raises the same badge total.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "extension/testing/AppContainer.h"
#include "foundation/StoredCounter.h"
#include "platform/NotificationServiceProcess.h"
#include "platform/RunLoop.h"
#include "platform/UserNotificationCenter.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"

namespace qv::extension {
namespace {

const std::string kOwnGuid = "6a1e0b3c-2d4f-4e5a-9b7c-8d9e0f1a2b3c";

using testing::AppContainer;

struct PushletRun {
    int status = -1;
    std::string out;
};

// Runs the program with `arguments` and gives its exit status and standard output.
PushletRun runPushlet(const std::vector<std::string>& arguments) {
    std::string command = QV_PUSHLET_PATH;
    for (const auto& argument : arguments) command += " '" + argument + "'";
    PushletRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The documents the program wrote, one after the other.
std::vector<nlohmann::json> documents(const std::string& out) {
    std::vector<nlohmann::json> result;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find("\n}\n", at);
        if (end == std::string::npos) break;
        result.push_back(nlohmann::json::parse(out.substr(at, end + 2 - at), nullptr, false));
        at = end + 3;
    }
    return result;
}

class ExtensionEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.writeAccount("+12125550100", kOwnGuid);
        app.writePrivateContacts({{.contactId = "c-alice", .names = {{1, "Alice"}, {3, "Archer"}},
                                   .phones = {"+12125550111"}, .textTone = "chime"}});
        app.writeGroup("g-1", {{"+12125550100", 1}, {"+12125550111", 2}, {"+12125550133", 3}});
        app.suite().setInteger(4, "currentBadgeCounter");
    }

    std::string writeFile(const std::string& name, const std::string& text) {
        const auto path = app.folder() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    AppContainer app;
};

TEST_F(ExtensionEndToEndTest, RewritesPushesFromTheAppsContainerAndLosesNoBadgeStep) {
    constexpr int kPushes = 12;
    constexpr int kAppSteps = 200;
    std::vector<std::string> arguments = {"--container", app.folder().string()};
    for (int n = 0; n < kPushes; ++n) {
        arguments.push_back(writeFile(
            "push-" + std::to_string(n) + ".json",
            R"({"payload": {"t": "ms", "g_id": "g-1", "aps": {"badge": 1, "alert": {"loc-args": ["+12125550111", "see you at )" +
                std::to_string(n) + R"("]}}}, "content": {"title": "+12125550111", "body": "+12125550111: see you"}})"));
    }

    // The app raises the same total from its own process meanwhile.
    const std::filesystem::path folder = app.folder();
    pid_t appProcess = ::fork();
    if (appProcess == 0) {
        AppGroupContainer group(folder);
        StoredCounter total(StoredKey::totalBadges, group.appUserDefaults());
        for (int n = 0; n < kAppSteps; ++n) {
            if (!total.add(1)) ::_exit(1);
        }
        ::_exit(0);
    }
    PushletRun run = runPushlet(arguments);
    int status = 0;
    ASSERT_EQ(::waitpid(appProcess, &status, 0), appProcess);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(run.status, 0) << run.out;

    auto written = documents(run.out);
    ASSERT_EQ(written.size(), static_cast<std::size_t>(kPushes)) << run.out;
    int64_t lastBadge = 0;
    for (int n = 0; n < kPushes; ++n) {
        const auto& doc = written[n];
        ASSERT_TRUE(doc.is_object()) << run.out;
        EXPECT_EQ(doc["title"], "Alice Archer");
        EXPECT_EQ(doc["subtitle"], "\xF0\x9F\x91\xA5 You, Alice Archer, (212) 555-0133");
        EXPECT_EQ(doc["body"], "see you at " + std::to_string(n));
        EXPECT_EQ(doc["sound"], "chime.caf");
        EXPECT_EQ(doc["categoryIdentifier"], "incomingMessage");
        EXPECT_EQ(doc["communication"]["recipients"][0]["handle"], "+12125550133");
        EXPECT_GT(doc["badge"].get<int64_t>(), lastBadge);
        lastBadge = doc["badge"].get<int64_t>();
    }
    EXPECT_EQ(app.suite().integerForKey("currentBadgeCounter"), 4 + kPushes + kAppSteps);
}

TEST_F(ExtensionEndToEndTest, RefusesWhatIsNoRequestAndKeepsToTheTimeLimit) {
    EXPECT_EQ(runPushlet({"--container", app.folder().string(), writeFile("bad.json", "{\"payload\": [1]}")}).status, 2);
    EXPECT_EQ(runPushlet({"--container", app.folder().string()}).status, 2);

    // A picture host that takes the connection and never answers the TLS greeting: the time limit
    // hands back the content as edited so far, once, well before the download's own 10 seconds.
    // The download trusts an authority of the test's own, so it reaches the greeting on a machine
    // without the system's certificate store too (there it would fail at once, and go on to the text).
    const auto certificates = platform::testing::TestCertificates::generate();
    ASSERT_TRUE(certificates);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string push = writeFile(
        "slow.json", R"({"payload": {"t": "ms", "i": "https://127.0.0.1:)" + std::to_string(ntohs(address.sin_port)) +
                         R"(/a.jpg", "aps": {"alert": {"loc-args": ["+12125550111", "hi"]}}}})");
    PushletRun run =
        runPushlet({"--container", app.folder().string(), "--time-limit", "0.5", "--ca-file", certificates->caFile(), push});
    ASSERT_EQ(run.status, 0);
    auto written = documents(run.out);
    ASSERT_EQ(written.size(), 1u) << run.out;
    EXPECT_EQ(written[0]["title"], "Alice Archer");
    EXPECT_TRUE(written[0]["attachments"].empty());
    EXPECT_EQ(written[0]["body"], "");  // the text had not been set when the time ran out
    ::close(listener);
}

// The platform's side: the notification centre runs the program on a mutable push before it is
// shown, with the sender in the address book the app keeps.
TEST_F(ExtensionEndToEndTest, TheNotificationCentreRunsTheProgramOnMutablePushes) {
    VCardContact bea;
    bea.fields[VCardContact::firstName] = "Bea";
    bea.fields[VCardContact::lastName] = "Brown";
    bea.phones.push_back({AddressBook::Label::mobile, "+1 212-555-0122"});
    ASSERT_TRUE(app.addressBook(AddressBook::Authorization::authorized).add(bea));

    using platform::Value;
    platform::RunLoop loop;
    platform::UserNotificationCenter center(loop);
    center.setServiceExtension(
        std::make_shared<platform::NotificationServiceProcess>(platform::NotificationServiceProcess::Options{
            .program = QV_PUSHLET_PATH, .arguments = {"--container", app.folder().string(), "--time-limit", "10", "-"}}),
        loop);
    platform::NotificationContent content;
    content.title = "+12125550122";
    content.body = "+12125550122: hello";
    content.sound = platform::NotificationContent::kDefaultSound;
    content.badge = 1;
    Value::Map aps{{"badge", Value(1)},
                   {"mutable-content", Value(1)},
                   {"alert", Value(Value::Map{{"loc-args", Value(Value::Array{Value("+12125550122"), Value("hello")})}})}};
    content.userInfo = Value(Value::Map{{"t", Value("ms")}, {"aps", Value(std::move(aps))}});
    center.receiveRemoteNotification("push-1", content);

    ASSERT_TRUE(platform::testing::runLoopUntil(
        loop, [&] { return center.deliveredNotification("push-1") != nullptr; }, std::chrono::seconds(30)));
    const auto& shown = center.deliveredNotification("push-1")->content;
    EXPECT_EQ(shown.title, "Bea Brown");
    EXPECT_EQ(shown.body, "hello");
    EXPECT_EQ(shown.badge, 5);  // the stored total of 4 and this push's 1
    EXPECT_EQ(shown.categoryIdentifier, "incomingMessage");
    EXPECT_EQ(shown.threadIdentifier, "+12125550122");
    EXPECT_EQ(shown.userInfo, content.userInfo);
    ASSERT_TRUE(shown.communication);
    EXPECT_EQ(shown.communication->sender.displayName, "Bea Brown");
    EXPECT_EQ(app.suite().integerForKey("currentBadgeCounter"), 5);
}

}  // namespace
}  // namespace qv::extension
