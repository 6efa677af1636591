/*
 * Exercises LocalNotificationManager from the outside: messages, missed calls, voicemail notices,
 * permission changes and taps go in, and the tests look at what the notification center holds,
 * which toasts were raised and which navigation steps were taken. The fixture wires the manager to
 * a test runtime whose loop and clock move only when told to, so queued work needs runUntilIdle
 * and waiting needs advanceBy. Two inputs steer most results: the stored content mode, which
 * decides how much a notification reveals, and the active flag, which decides between a
 * notification and a toast. Both can be changed between two calls on the same manager.
 */
#include "shell/LocalNotificationManager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "contacts/testing/ContactModelRig.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TestRuntime.h"
#include "platform/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Picture.h"
#include "session/VormelianState.h"
#include "session/ZRStanza.h"
#include "foundation/views/testing/RecordingNavigation.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::NotificationAuthorizationStatus;
using platform::Value;

constexpr const char* kAlice = "+12125550101";

// Callbacks given to the manager capture the fixture and record into its members, so a test reads
// results from plain counters and vectors. Alice, stored with the number kAlice, is the one
// contact that exists in all the tests.
class LocalNotificationManagerTest : public ::testing::Test {
protected:
    // The order matters: the stores need the folder, the state needs both stores, and the manager
    // needs the state. Authorization is granted and refreshed last, so a test starts with a
    // manager that may post; one that wants another status has to set it and refresh again.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-notify-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name only
        // after this call. A folder of its own keeps stored settings from leaking between tests.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        suite = std::make_unique<platform::UserDefaults>(folder, "group.com.vormelian.main");
        standard = std::make_unique<platform::UserDefaults>(folder, "standard");
        state = std::make_unique<VormelianState>(
            VormelianState::Parts{rt.runtime, *suite, *standard, folder, std::string("vendor"), std::string("1.0")});
        alice = contacts.stored("1", testing::ContactModelRig::named("Alice", "Smith"), {kAlice});
        manager = makeManager();
        center.setAuthorizationStatus(NotificationAuthorizationStatus::authorized);
        manager->refreshAuthStatus();
        rt.runUntilIdle();
        active = false;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The active flag and the counters are reached through this rather than copied, so a change
    // made by a test after creation is seen at the manager's next call.
    std::shared_ptr<LocalNotificationManager> makeManager() {
        EndpointLookup lookup{[this](const std::string& a) -> std::shared_ptr<ZREndpointProtocol> { return contacts.lookUp(a); },
                              {}};
        RegularPushHelper::Parts push{rt.runtime, lookup, navigation, {}, {}, "vormelian.com", {}};
        LocalNotificationManager::Toasts toasts{
            [this](const LocalNotificationManager::IncomingMessage& m) { toasted.push_back("message " + m.endpoint->normalizedString()); },
            [this](const std::string& id, const std::string& from) { toasted.push_back("voicemail " + id + " " + from); }};
        return LocalNotificationManager::create({rt.runtime, center, *suite, *state, [this] { return active; },
                                                 [this] { ++remoteRegistrations; }, push, toasts, {}, {}, [this] {
                                                     ++unknownPictures;
                                                     return platform::ui::Picture::withBitmap(hashPicture);
                                                 }});
    }

    // Returns null when nothing is delivered under the identifier, so tests assert on the pointer
    // before reading it. It points at content held by the center; look it up again after a further
    // post instead of keeping the old pointer.
    const platform::NotificationContent* delivered(const char* identifier) {
        const auto* request = center.deliveredNotification(identifier);
        return request ? &request->content : nullptr;
    }

    // Takes the same way in as a real notice: a stanza posted as the object of the runtime's
    // notification, not a direct call on the manager. The loop is then run, so callers can check
    // the outcome at once.
    void postVoicemailNotice(ZRStanza::Attributes attributes) {
        auto stanza = ZRStanza::initWithName("voicemail");
        stanza->setAttributes(std::move(attributes));
        rt.center.post(LocalNotificationManager::kVoicemailNotification, stanza);
        rt.runUntilIdle();
    }

    platform::testing::TestRuntime rt;
    platform::UserNotificationCenter center{rt.loop};
    testing::ContactModelRig contacts;
    std::shared_ptr<NMContact> alice;
    std::filesystem::path folder;
    std::unique_ptr<platform::UserDefaults> suite;
    std::unique_ptr<platform::UserDefaults> standard;
    std::unique_ptr<VormelianState> state;
    std::shared_ptr<testing::RecordingNavigation> navigation = std::make_shared<testing::RecordingNavigation>();
    std::shared_ptr<LocalNotificationManager> manager;
    // False stands for the background, where notifications are posted; true turns messages and
    // voicemail notices into entries in toasted.
    bool active = false;
    // SetUp already refreshes to an authorized status, so tests compare against a value taken at
    // their start instead of against zero.
    int remoteRegistrations = 0;
    std::vector<std::string> toasted;
    // One pixel of four bytes. The sender test compares the shared pointer itself, so it proves
    // that this very image was handed on, not merely one that looks like it.
    std::shared_ptr<const platform::Image> hashPicture =
        std::make_shared<platform::Image>(*platform::Image::make(1, 1, Bytes{0x23, 0x23, 0x23, 0xff}));
    int unknownPictures = 0;
};

// Where the system shows a sender, the body leaves the name out because the sender carries it:
// with a location in mode 0, "Missed call from Alice Smith (Boston, MA)" becomes "Missed Call
// (Boston, MA)". Mode 2 empties the body in both styles, while the title stays the same
// throughout.
TEST_F(LocalNotificationManagerTest, MissedCallTextsFollowThePrivacyModeAndTheSystem) {
    struct Case {
        int64_t mode;
        bool communication;
        std::optional<std::string> location;
        std::string body;
    };
    const Case cases[] = {
        {0, false, std::nullopt, "Missed call from Alice Smith"},
        {0, false, "Boston, MA", "Missed call from Alice Smith (Boston, MA)"},
        {1, false, std::nullopt, "Missed call from Alice Smith"},
        {2, false, "Boston, MA", ""},
        {0, true, "Boston, MA", "Missed Call (Boston, MA)"},
        {0, true, std::nullopt, "Missed Call"},
        {2, true, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        state->setNotificationContentMode(c.mode);
        center.setSupportsCommunicationNotifications(c.communication);
        manager->showMissedCallNotification(kAlice, c.location);
        const auto* content = delivered("missed.call");
        ASSERT_TRUE(content) << c.body;
        EXPECT_EQ(content->title, "Missed Call");
        EXPECT_EQ(content->body, c.body) << c.mode << " " << c.communication;
        EXPECT_EQ(content->targetContentIdentifier, "m");
        EXPECT_EQ(content->sound, "default");
        // Sender details need both the system's support and a mode other than 2. In the last case
        // support is on but the mode is 2, so attaching a sender would give away the name that the
        // empty body holds back.
        EXPECT_EQ(content->communication.has_value(), c.communication && c.mode != 2) << c.body;
        if (content->communication) {
            EXPECT_EQ(content->communication->sender.displayName, "Alice Smith");
        }
        EXPECT_EQ(center.deliveredNotifications().size(), 1U);  // the latest replaces the earlier one
    }
}

// Covers four ways to have no caller to name: no value, an empty string, an identifier that is not
// a phone number, and a well-formed number that no contact has. A single check after the loop is
// enough, since a post from any of them would leave the center non-empty.
TEST_F(LocalNotificationManagerTest, MissedCallsFromNoPhoneContactPostNothing) {
    for (std::optional<std::string> phone : {std::optional<std::string>(), std::optional<std::string>(""),
                                             std::optional<std::string>("0f8fad5b-d9cb-469f-a165-70867728950e"),
                                             std::optional<std::string>("+12125550199")}) {
        manager->showMissedCallNotification(phone, std::nullopt);
    }
    EXPECT_TRUE(center.deliveredNotifications().empty());
}

// The three opening notices each break one condition: already read, an empty id, no sender. The
// complete notice that follows shows that it was these gaps, and not the setup, that kept the
// center empty.
TEST_F(LocalNotificationManagerTest, VoicemailNoticesNotifyOnlyWhenUnreadAndInTheBackground) {
    postVoicemailNotice({{"unread", "false"}, {"id", "vm1"}, {"from", kAlice}});
    postVoicemailNotice({{"unread", "true"}, {"id", ""}, {"from", kAlice}});
    postVoicemailNotice({{"unread", "true"}, {"id", "vm1"}});
    EXPECT_TRUE(center.deliveredNotifications().empty());

    postVoicemailNotice({{"unread", "true"}, {"id", "vm1"}, {"from", kAlice}});
    const auto* content = delivered("new.voicemail");
    ASSERT_TRUE(content);
    EXPECT_EQ(content->title, "Voicemail");
    EXPECT_EQ(content->body, "Voicemail from Alice Smith");
    // This is the code for the kind of notification, which a tap is routed by. It is not the
    // voicemail's id, which is "vm1" here; that the next notice has the id "vm2" is a coincidence.
    EXPECT_EQ(content->targetContentIdentifier, "vm2");

    state->setNotificationContentMode(2);
    postVoicemailNotice({{"unread", "true"}, {"id", "vm2"}, {"from", kAlice}});
    EXPECT_EQ(delivered("new.voicemail")->body, "Voicemail received");

    // With the app in front, the notice becomes a toast carrying the id and the number. Comparing
    // the whole vector also proves that the earlier background notices raised no toast.
    active = true;
    center.removeAllDeliveredNotifications();
    postVoicemailNotice({{"unread", "true"}, {"id", "vm3"}, {"from", kAlice}});
    EXPECT_TRUE(center.deliveredNotifications().empty());
    EXPECT_EQ(toasted, std::vector<std::string>{std::string("voicemail vm3 ") + kAlice});
}

// Each mode hides one thing more: 0 shows sender and text, 1 keeps the sender but replaces the
// text with "New Message", and 2 moves that phrase into the title and leaves the body empty.
TEST_F(LocalNotificationManagerTest, MessagesInEachPrivacyMode) {
    struct Case {
        int64_t mode;
        std::string title;
        std::string body;
    };
    const Case cases[] = {
        {0, "Alice Smith", "See you at 8"},
        {1, "Alice Smith", "New Message"},
        {2, "New Message", ""},
    };
    const LocalNotificationManager::IncomingMessage message{contacts.lookUp(kAlice), nullptr, "See you at 8", ""};
    for (const Case& c : cases) {
        state->setNotificationContentMode(c.mode);
        manager->handleIncomingMessageFor(message);
        const auto* content = delivered("new.message");
        ASSERT_TRUE(content) << c.mode;
        EXPECT_EQ(content->title, c.title) << c.mode;
        EXPECT_EQ(content->body, c.body) << c.mode;
        EXPECT_EQ(content->sound, "ding.caf") << c.mode;
        EXPECT_EQ(content->targetContentIdentifier, "ms");
        // The endpoint travels with the notification even in mode 2, where nothing visible names
        // the sender. A tap needs it to open the right chat; without it the tap leads to the
        // message list.
        EXPECT_EQ(content->userInfo.find("endpoint")->textOr(""), contacts.normalized(kAlice));
    }

    manager->handleIncomingMessageFor({contacts.lookUp(kAlice), nullptr, std::nullopt, ""});  // no text
    active = true;
    // Notifications from the background calls are still in the center, so it is emptied first;
    // otherwise the check below could not tell them from one posted while the app is active.
    center.removeAllDeliveredNotifications();
    manager->handleIncomingMessageFor(message);
    EXPECT_TRUE(center.deliveredNotifications().empty());
    EXPECT_EQ(toasted, std::vector<std::string>{"message " + contacts.normalized(kAlice)});
}

// SetUp left the manager authorized, so the denial has to be refreshed and the loop run before the
// manager knows of it. A message and a voicemail notice are both tried because they enter by
// different routes.
TEST_F(LocalNotificationManagerTest, NothingIsPostedWithoutThePermission) {
    center.setAuthorizationStatus(NotificationAuthorizationStatus::denied);
    manager->refreshAuthStatus();
    rt.runUntilIdle();
    EXPECT_EQ(manager->authStatus(), LocalNotificationAuthStatus::denied);
    manager->handleIncomingMessageFor({contacts.lookUp(kAlice), nullptr, "Hi", ""});
    postVoicemailNotice({{"unread", "true"}, {"id", "vm1"}, {"from", kAlice}});
    EXPECT_TRUE(center.deliveredNotifications().empty());
}

// Provisional and ephemeral both become notDetermined for the app, so going from one to the other
// is no change and posts nothing. Both counts are running totals: changes goes 0, 1, 1, 2, 3, and
// the one registration comes with the return to authorized.
TEST_F(LocalNotificationManagerTest, TheSystemStatusMapsToThreeAndEachChangeIsPosted) {
    int changes = 0;
    auto token = rt.center.addObserver(LocalNotificationManager::kPushPermissionsDidChangeNotification, nullptr,
                                       [&](const platform::Notification&) { ++changes; });
    struct Case {
        NotificationAuthorizationStatus system;
        LocalNotificationAuthStatus app;
        int changes;
        int registrations;
    };
    const int before = remoteRegistrations;
    const Case cases[] = {
        {NotificationAuthorizationStatus::authorized, LocalNotificationAuthStatus::authorized, 0, 0},
        {NotificationAuthorizationStatus::provisional, LocalNotificationAuthStatus::notDetermined, 1, 0},
        {NotificationAuthorizationStatus::ephemeral, LocalNotificationAuthStatus::notDetermined, 1, 0},
        {NotificationAuthorizationStatus::authorized, LocalNotificationAuthStatus::authorized, 2, 1},
        {NotificationAuthorizationStatus::denied, LocalNotificationAuthStatus::denied, 3, 1},
    };
    for (const Case& c : cases) {
        center.setAuthorizationStatus(c.system);
        rt.center.post(platform::ui::Application::didBecomeActiveNotification);  // refreshes
        rt.runUntilIdle();
        EXPECT_EQ(manager->authStatus(), c.app) << static_cast<int>(c.system);
        EXPECT_EQ(changes, c.changes) << static_cast<int>(c.system);
        EXPECT_EQ(remoteRegistrations - before, c.registrations) << static_cast<int>(c.system);
    }
    // The last case left the status at denied, and the alert UI is still enabled then. It is the
    // stored hidden flag that turns it off, without any refresh.
    EXPECT_TRUE(manager->isPushAlertUIEnabled());
    state->setIsPushAlertHidden(true);
    EXPECT_FALSE(manager->isPushAlertUIEnabled());
}

// The answer is handed in directly while the center stays at notDetermined, so the status checked
// here has to come from that answer. Both handlers are called with what the user chose, but only
// the grant leads to a remote registration.
TEST_F(LocalNotificationManagerTest, TheUsersAnswerToThePermissionRequest) {
    center.setAuthorizationStatus(NotificationAuthorizationStatus::notDetermined);
    manager->refreshAuthStatus();
    rt.runUntilIdle();
    std::vector<bool> answers;
    const int before = remoteRegistrations;
    manager->handleAuthorizationResult(false, [&](bool granted) { answers.push_back(granted); });
    rt.runUntilIdle();
    EXPECT_EQ(manager->authStatus(), LocalNotificationAuthStatus::denied);
    manager->handleAuthorizationResult(true, [&](bool granted) { answers.push_back(granted); });
    rt.runUntilIdle();
    EXPECT_EQ(manager->authStatus(), LocalNotificationAuthStatus::authorized);
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    EXPECT_EQ(remoteRegistrations - before, 1);
}

// Three notifications with different identifiers stand side by side, and their taps are answered
// in turn. The content code picks the destination: "ms" the chat, "m" the calls, "vm2" the
// voicemails.
TEST_F(LocalNotificationManagerTest, TapsOnLocalNotificationsGoByTheirContentCode) {
    state->setNotificationContentMode(0);
    manager->handleIncomingMessageFor({contacts.lookUp(kAlice), nullptr, "Hi", ""});
    manager->showMissedCallNotification(kAlice, std::nullopt);
    manager->showVoicemailNotification(kAlice);
    ASSERT_TRUE(center.userRespond("new.message", platform::UserNotificationCenter::kDefaultActionIdentifier));
    ASSERT_TRUE(center.userRespond("missed.call", platform::UserNotificationCenter::kDefaultActionIdentifier));
    ASSERT_TRUE(center.userRespond("new.voicemail", platform::UserNotificationCenter::kDefaultActionIdentifier));
    rt.runUntilIdle();
    EXPECT_EQ(navigation->steps, (std::vector<std::string>{"chat " + contacts.normalized(kAlice), "calls", "voicemails"}));

    navigation->steps.clear();
    // Built by hand without user info, so "ms" has no endpoint to open and falls back to the
    // message list. The code "i" adds no step at all, which is why a single entry is expected
    // after two calls.
    platform::NotificationContent bare;
    bare.targetContentIdentifier = "ms";
    manager->handleLocalResponse(bare);
    bare.targetContentIdentifier = "i";
    manager->handleLocalResponse(bare);
    EXPECT_EQ(navigation->steps, std::vector<std::string>{"messages"});
}

// The payloads differ only in "t". With "m" the callBack action turns into a call to the number in
// "f"; with "zz" it leads nowhere, yet its completion must still run, because the system waits for
// one per response.
TEST_F(LocalNotificationManagerTest, RemoteTapsGoToThePushHelper) {
    platform::NotificationContent push;
    push.userInfo = Value(Value::Map{{"t", "m"}, {"f", kAlice}});
    center.receiveRemoteNotification("remote-1", push);
    push.userInfo = Value(Value::Map{{"t", "zz"}, {"f", kAlice}});
    center.receiveRemoteNotification("remote-2", push);
    int completions = 0;
    ASSERT_TRUE(center.userRespond("remote-1", "callBack", [&] { ++completions; }));
    ASSERT_TRUE(center.userRespond("remote-2", "callBack", [&] { ++completions; }));
    rt.runUntilIdle();
    EXPECT_EQ(completions, 2);
    // Completions are expected without any time passing; the navigation step is checked only after
    // another second on the test clock.
    rt.advanceBy(1s);
    EXPECT_EQ(navigation->steps, std::vector<std::string>{"call " + contacts.normalized(kAlice)});
}

// Checks what the manager leaves behind when it is destroyed with a response still queued: the
// center must lose its delegate and categories, and the queued response must still complete, but
// without navigating.
TEST_F(LocalNotificationManagerTest, CategoriesLiveAsLongAsTheManagerAndLateResponsesComplete) {
    EXPECT_EQ(center.categories().size(), 4U);
    EXPECT_TRUE(center.delegate());
    manager->showMissedCallNotification(kAlice, std::nullopt);
    int completions = 0;
    auto delegate = center.delegate();
    delegate->didReceiveNotificationResponse(*center.deliveredNotification("missed.call"),
                                             platform::UserNotificationCenter::kDefaultActionIdentifier, [&] { ++completions; });
    // A shared pointer kept here could hold the delegate alive beyond manager.reset(), and the
    // queued response would then find it still there.
    delegate.reset();
    manager.reset();  // gone before the main queue runs the response
    EXPECT_FALSE(center.delegate());
    EXPECT_TRUE(center.categories().empty());
    rt.runUntilIdle();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(navigation->steps.empty());
}

// The type comes from the end of the address's path: upper case counts too, and a query or
// fragment is ignored, so "pic.jpg?x=.gif" is a JPEG. Modes 1 and 2 attach nothing, since the
// picture would reveal what the text no longer does.
TEST_F(LocalNotificationManagerTest, AMessagePictureIsAttachedOnlyAsAJpegOrGifAndOnlyWhenTheMessageShows) {
    const auto file = folder / "message-guid";
    // The file has no extension and holds plain text, so the type hints expected below can only
    // come from the address. The temporary stream closes at the end of the statement, which puts
    // the bytes on disk before the manager looks.
    std::ofstream(file) << "picture bytes";
    struct Case {
        std::optional<std::string> address;
        bool hasItem;
        int64_t mode;
        std::optional<std::string> type;
    };
    const Case cases[] = {
        {"https://pictures.vormelian.com/u/1/pic.JPG?sig=abc", true, 0, "public.jpeg"},
        {"https://pictures.vormelian.com/u/1/pic.jpeg", true, 0, "public.jpeg"},
        {"https://pictures.vormelian.com/u/1/wave.gif#frame", true, 0, "com.compuserve.gif"},
        {"https://pictures.vormelian.com/u/1/pic.png", true, 0, std::nullopt},
        {"https://pictures.vormelian.com/u/1/pic.jpg?x=.gif", true, 0, "public.jpeg"},
        {"pic.jpg", true, 0, std::nullopt},  // no address
        {"https://pictures.vormelian.com/u/1/pic.jpg", false, 0, std::nullopt},
        {"https://pictures.vormelian.com/u/1/pic.jpg", true, 1, std::nullopt},
        {"https://pictures.vormelian.com/u/1/pic.jpg", true, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        center.removeAllDeliveredNotifications();
        state->setNotificationContentMode(c.mode);
        LocalNotificationManager::IncomingMessage message{contacts.lookUp(kAlice), nullptr, "Look", ""};
        message.attachmentAddress = c.address;
        if (c.hasItem) message.attachmentFile = file;
        manager->handleIncomingMessageFor(message);
        const auto* content = delivered("new.message");
        ASSERT_TRUE(content) << c.address.value_or("none") << " is posted at once";
        ASSERT_EQ(content->attachments.size(), c.type ? 1u : 0u) << c.address.value_or("none") << " " << c.mode;
        if (!c.type) continue;
        EXPECT_EQ(content->attachments[0].identifier, "");
        EXPECT_EQ(content->attachments[0].url, file);
        EXPECT_EQ(content->attachments[0].typeHint, *c.type);
    }
}

// The expected times fit looks spaced half a second apart: a picture arriving at 1800 ms is picked
// up at 2000, one at 4900 at 5000. One arriving at 5100 is too late, and the message goes out at
// 5500 without it. A message that no longer exists in the store is still announced, but without
// its picture.
TEST_F(LocalNotificationManagerTest, AMessageWaitsUpToFiveSecondsForItsPicture) {
    struct Case {
        std::optional<std::chrono::milliseconds> arrives;  // none: never
        bool stored;
        std::chrono::milliseconds posted;
        bool withPicture;
    };
    const Case cases[] = {
        {1800ms, true, 2000ms, true},
        {4900ms, true, 5000ms, true},
        {5100ms, true, 5500ms, false},
        {std::nullopt, true, 5500ms, false},
        {100ms, false, 5500ms, false},  // the message was deleted meanwhile
    };
    int round = 0;
    for (const Case& c : cases) {
        center.removeAllDeliveredNotifications();
        // A new name per round is needed because files from earlier rounds stay in the folder;
        // reusing one would make the picture present from the start.
        const auto file = folder / ("late-" + std::to_string(++round));
        LocalNotificationManager::IncomingMessage message{contacts.lookUp(kAlice), nullptr, "Look", ""};
        message.attachmentAddress = "https://pictures.vormelian.com/u/1/late.jpg";
        message.attachmentFile = file;
        message.messageExists = [stored = c.stored] { return stored; };
        manager->handleIncomingMessageFor(message);
        std::chrono::milliseconds now{0};
        // Splits a step at the moment of arrival, so the file appears at its exact time. For the
        // first case the step to 1900 ms runs 1800, writes the file, then runs 100 more. The test
        // on now keeps a later step from writing it again.
        auto advanceTo = [&](std::chrono::milliseconds t) {
            if (c.arrives && now < *c.arrives && *c.arrives <= t) {
                rt.advanceBy(*c.arrives - now);
                now = *c.arrives;
                std::ofstream(file) << "late picture";
            }
            rt.advanceBy(t - now);
            now = t;
        };
        advanceTo(c.posted - 100ms);
        EXPECT_FALSE(delivered("new.message")) << round;
        advanceTo(c.posted);
        const auto* content = delivered("new.message");
        ASSERT_TRUE(content) << round;
        EXPECT_EQ(content->attachments.size(), c.withPicture ? 1u : 0u) << round;
        // With the center emptied, a second post within the next two seconds would show up as a
        // new entry.
        center.removeAllDeliveredNotifications();
        advanceTo(c.posted + 2s);
        EXPECT_FALSE(delivered("new.message")) << round << " is posted once";
    }
}

// Bob has a photo and an identifier, and both reach the sender. The other number has just a
// temporary contact, enough for the call to be announced but with neither photo nor identifier, so
// the unknown picture steps in. It appears twice to show that the second call reuses the picture.
TEST_F(LocalNotificationManagerTest, TheSenderPersonShowsTheContactsPhotoOrTheUnknownPicture) {
    center.setSupportsCommunicationNotifications(true);
    auto photo = std::make_shared<platform::Image>(*platform::Image::make(2, 1, Bytes(8, 0x80)));
    auto bob = NMContact::initAsUserContactWithFields(*contacts.model, testing::ContactModelRig::named("Bob"), "2",
                                                      platform::ui::Picture::withBitmap(photo));
    NMEndpoint::registerEndpoint(std::string("+12125550102"), NMEndpointLabelType::NMEndpointLabelTypeMobile, bob);
    contacts.model->tempContactPhoneEndpoint(contacts.normalized("+12125550177"));

    struct Case {
        const char* number;
        std::shared_ptr<const platform::Image> image;
        std::optional<std::string> contactIdentifier;
    };
    for (const Case& c : {Case{"+12125550102", photo, "2"}, Case{"+12125550177", hashPicture, std::nullopt},
                          Case{"+12125550177", hashPicture, std::nullopt}}) {
        manager->showMissedCallNotification(std::string(c.number), std::nullopt);
        const auto* content = delivered("missed.call");
        ASSERT_TRUE(content && content->communication) << c.number;
        EXPECT_EQ(content->communication->sender.image, c.image) << c.number;
        EXPECT_EQ(content->communication->sender.contactIdentifier, c.contactIdentifier) << c.number;
    }
    EXPECT_EQ(unknownPictures, 1) << "the unknown picture is made once";
}

}  // namespace
}  // namespace qv
