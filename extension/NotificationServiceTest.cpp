/*
 * Runs requests through the notification rewrite, from JSON payload to the content handed back,
 * and compares titles, bodies, sounds, badges and communication details. The fixture fills an app
 * container with an account, contacts and groups, then builds resolver, communication step and
 * service over it, with fakes for the address book and the picture downloads. Container settings
 * and the service last for a whole test, so a case sees what earlier cases left behind, such as
 * the badge total. Two tests put the rewrite on its own thread and stop it midway to check the
 * time limit. The tests near the end also use the name parser, the account reader and the resolver
 * directly.
 */
#include "extension/NotificationService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <condition_variable>
#include <thread>

#include "extension/AccountIdentity.h"
#include "extension/NotificationJson.h"
#include "extension/PushPayload.h"
#include "extension/testing/AppContainer.h"
#include "foundation/APNStoredPayload.h"
#include "foundation/DefaultPersonPicture.h"
#include "platform/AtomicFile.h"
#include "platform/KeyedArchive.h"
#include "platform/VirtualClock.h"

namespace qv::extension {
namespace {

// The account's second identity beside +12125550100. Groups list both, and both must come out as
// the one member "You".
const std::string kOwnGuid = "6a1e0b3c-2d4f-4e5a-9b7c-8d9e0f1a2b3c";

using platform::Value;
using testing::AppContainer;

// Dumping a JSON string adds the quotes and escapes. Bodies with a line break need it, since a raw
// line break inside a JSON string does not parse.
std::string nlohmannQuote(const std::string& text) { return nlohmann::json(text).dump(); }

// Goes before a group's title in the expected subtitles, trailing space included.
// SenderResolver::groupTitle gives the title without it.
const std::string kGroupIcon = "\xF0\x9F\x91\xA5 ";
// An address in the form of an id. No contact written by the fixture carries it, so the title must
// fall back to a fixed word and not show the raw id.
const std::string kAliceGuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The address book: the permission and the contacts a test gives it.
class FakeSystemContacts : public SystemContacts {
public:
    // Denied by default, which sends lookups to the private contact store. The test that changes
    // it calls build() again, so that the resolver is made with the new status.
    Authorization status = Authorization::denied;
    std::vector<ContactRecord> contacts;
    Authorization authorizationStatus() override { return status; }
    // Compares numbers as exact text and returns the first match. It does not look at `status`:
    // keeping the address book out of a lookup is the resolver's part.
    std::optional<ContactRecord> findSystemContact(const std::string& phone) override {
        for (const auto& contact : contacts) {
            for (const auto& number : contact.phoneNumbers) {
                if (number == phone) return contact;
            }
        }
        return std::nullopt;
    }
};

// Gives a fixed file for every download and notes the URLs; may hold a download until released.
class FakeDownloader : public PictureDownloader {
public:
    // Noted before any hold, so a held download counts too. The list is not guarded by `mutex`;
    // read it when no rewrite is running.
    std::vector<std::string> urls;
    bool hold = false;
    std::mutex mutex;
    std::condition_variable changed;
    // Two steps of one handshake over `changed`: the download sets `started`, the test answers
    // with `released`. Both change under `mutex`, so a wake-up cannot be lost between check and
    // wait.
    bool started = false, released = false;

    // The time limit argument is ignored, so a held download ends when the test releases it and
    // not before. `hold` is read without the lock and must be set before the rewrite starts. The
    // returned path is made up from the URL's extension, and no file is written there.
    std::optional<std::filesystem::path> downloadPicture(const PictureURL& url, std::chrono::milliseconds) override {
        urls.push_back(url.text);
        if (hold) {
            std::unique_lock lock(mutex);
            started = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        return std::filesystem::path("/tmp/picture." + url.pathExtension);
    }
};

// Holds one account, two private contacts, two groups and a badge total of 4. Expected values in
// the tests are worked out from these, so a change in SetUp changes many of them.
class NotificationServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.writeAccount("+12125550100", kOwnGuid);
        // Alice's name parts join to "Alice Archer", her ring tone shows up as "bells.caf" on
        // calls and her text tone as "chime.caf" on messages. Bob has no tones, which makes him
        // the contact for checking defaults.
        app.writePrivateContacts({
            {.contactId = "c-alice", .names = {{1, "Alice"}, {3, "Archer"}}, .phones = {"+12125550111"},
             .ringTone = "bells", .textTone = "chime"},
            {.contactId = "c-bob", .names = {{1, "Bob"}}, .phones = {"+12125550122"}},
        });
        // The number beside each member is its priority, which orders the title. Priority 1 gives
        // the own number and +12125550133 in the order written, 2 gives Alice, and 3 gives the own
        // id, already named: "You, (212) 555-0133, Alice Archer".
        app.writeGroup("g-1", {{"+12125550111", 2}, {"+12125550100", 1}, {"+12125550133", 1}, {kOwnGuid, 3}});
        // With Alice as the sender, nobody is left as a recipient here, which is the case that
        // needs the substitute person "Group".
        app.writeGroup("g-self", {{"+12125550100", 1}, {"+12125550111", 2}});
        // Starting at 4 and not 0 tells a sum from a plain copy: a push with badge 1 must show 5.
        app.suite().setInteger(4, "currentBadgeCounter");
        build();
    }

    // Pass false for a platform without communication notifications. Call it between requests,
    // never during one: the service holds plain pointers to the objects replaced here.
    void build(bool communication = true) {
        // The communication step is built over the resolver, so it goes before the assignment
        // below destroys the old resolver.
        communication_.reset();
        service_.reset();
        resolver_ = std::make_unique<SenderResolver>(
            SenderResolver::Parts{.container = app.folder(), .systemContacts = contacts});
        communication_ = std::make_unique<CommunicationNotification>(*resolver_, &downloader);
        service_ = std::make_unique<NotificationService>(NotificationService::Parts{
            .suite = &app.suite(), .resolver = resolver_.get(), .communication = communication_.get(),
            .clock = &clock, .communicationNotifications = communication});
    }

    // Runs one request read from JSON; every handler call is kept.
    NotificationContent run(const std::string& json) {
        auto request = NotificationJson::readRequest(json);
        EXPECT_TRUE(request) << json;
        // A request that did not parse ends here with empty content, so the test reports a failure
        // and does not read an empty optional.
        if (!request) return {};
        handed.clear();
        // The content arrives by reference and is copied, so that it can be examined after the
        // call has returned.
        service_->didReceiveNotificationRequest(*request, [this](const NotificationContent& c) { handed.push_back(c); });
        // One hand-over per request, no more and no fewer. ASSERT cannot be used here, as it needs
        // a function returning void.
        EXPECT_EQ(handed.size(), 1u) << json;
        return handed.empty() ? NotificationContent{} : handed.front();
    }

    // `locArgs` is raw JSON, so its strings come already quoted, and `extra` is spliced in after
    // "aps", so it must begin with a comma. Title "T", category "p" and the number in the body
    // show afterwards what the rewrite left alone. Each such message adds 1 to the shared badge
    // total.
    static std::string message(const std::string& locArgs, const std::string& extra = "") {
        return R"({"payload": {"t": "ms", "aps": {"badge": 1, "alert": {"loc-args": [)" + locArgs + "]}}" + extra +
               R"(}, "content": {"title": "T", "body": "Message from +12125550111: hi", "categoryIdentifier": "p"}})";
    }

    // Members are destroyed in reverse order: the service first, then what it points to, and the
    // container last. Keep that order when adding one.
    AppContainer app;
    std::shared_ptr<FakeSystemContacts> contacts = std::make_shared<FakeSystemContacts>();
    FakeDownloader downloader;
    platform::VirtualClock clock;
    std::vector<NotificationContent> handed;
    std::unique_ptr<SenderResolver> resolver_;
    std::unique_ptr<CommunicationNotification> communication_;
    std::unique_ptr<NotificationService> service_;
};

TEST_F(NotificationServiceTest, RequestsItCannotReadAreDeliveredUntouched) {
    // The badge total starts at 4 and the payload asks for 5, and 4 + 5 is also 9. The shown badge
    // alone would not reveal a counted push; the check of the stored total does.
    const std::string content = R"("content": {"title": "T", "body": "B", "badge": 9})";
    const std::string aps = R"("aps": {"badge": 5, "alert": {"loc-args": ["+12125550111", "hi"]}})";
    // The last case is a readable message whose trigger is a timer, so its trigger alone must keep
    // it from being rewritten.
    for (const std::string& json : {
             R"({"payload": {)" + aps + "}, " + content + "}",                                  // no "t"
             R"({"payload": {"t": "xx", )" + aps + "}, " + content + "}",                       // unknown code
             R"({"payload": {"t": 7, )" + aps + "}, " + content + "}",                          // not a string
             R"({"payload": {"t": "ms"}, )" + content + "}",                                    // no "aps"
             R"({"payload": {"t": "ms", "aps": []}, )" + content + "}",                         // "aps" not a map
             R"({"payload": {"t": "ms", "aps": {"badge": 5, "alert": "hi"}}, )" + content + "}",  // alert text
             R"({"payload": {"t": "ms", "aps": {"badge": 5, "alert": {}}}, )" + content + "}",  // no loc-args
             R"({"payload": {"t": "ms", "aps": {"badge": 5, "alert": {"loc-args": [1]}}}, )" + content + "}",
             R"({"payload": {"t": "ms", )" + aps + "}, " + content + R"(, "trigger": "timer"})",
         }) {
        auto out = run(json);
        EXPECT_EQ(out.title, "T") << json;
        EXPECT_EQ(out.body, "B") << json;
        EXPECT_EQ(out.badge, 9) << json;
        EXPECT_FALSE(out.communication) << json;
        // Still 4 after each case: a request that cannot be read must not leave a trace in the
        // shared total either.
        EXPECT_EQ(app.suite().integerForKey("currentBadgeCounter"), 4) << json;
    }
}

// A push that came without texts, or with texts of the wrong kind, is never shown blank: it is
// titled by its kind, or as unknown, whatever else of it can be read.
TEST_F(NotificationServiceTest, APushWithoutTextsOfTheRightKindIsTitledByWhatItIs) {
    // Payloads are damaged much as in the test above, but here the content has no title. Together
    // the two show that the fallback fills an empty title and does not replace one that was sent.
    struct Case { std::string payload; std::string title; };
    for (const Case& c : {
             // The type code decides the title even when the alert is unusable; a code of the
             // wrong kind, such as the number 7, gives "Unknown".
             Case{R"({"t": "ms", "aps": {"alert": {"loc-args": [1, 2], "body": 5, "title": []}}})", "New Message"},
             Case{R"({"t": 7, "aps": {"alert": {"loc-args": ["+12125550111", "hi"]}}})", "Unknown"},
             Case{R"({"t": "m", "aps": []})", "Missed Call"},
             Case{R"({"t": "i", "aps": {"alert": "x"}})", "Incoming Call"},
             Case{R"({"t": "vm2", "aps": {"alert": {"loc-args": [null]}}})", "Voicemail"},
         }) {
        auto out = run(R"({"payload": )" + c.payload + R"(, "content": {"title": "", "body": ""}})");
        EXPECT_EQ(out.title, c.title) << c.payload;
    }
}

// The cases share one stored total and must stay in this order. It is 4 through the first four,
// then 4 + 3 = 7 and 7 + 2 = 9, and from there the largest 64-bit integer takes it to the bound. A
// plain addition to 9 would overflow, so the bound has to be applied without forming that sum.
TEST_F(NotificationServiceTest, OnlyAPositiveBadgeAddsToTheSharedTotal) {
    struct Case { std::string badge; int64_t stored; std::optional<int64_t> shown; };
    for (const Case& c : {Case{"", 4, 2}, Case{R"("badge": 0,)", 4, 2}, Case{R"("badge": -3,)", 4, 2},
                          Case{R"("badge": "3",)", 4, 2}, Case{R"("badge": 3,)", 7, 7}, Case{R"("badge": 2,)", 9, 9},
                          // The largest integer runs neither the shared total nor the badge past the
                          // bound, and a later push keeps them there.
                          Case{R"("badge": 9223372036854775807,)", NotificationService::kMaxBadge,
                               NotificationService::kMaxBadge},
                          Case{R"("badge": 1,)", NotificationService::kMaxBadge, NotificationService::kMaxBadge}}) {
        // The badge fragment carries its own trailing comma, because the empty one must leave
        // valid JSON. The content's own badge of 2 is what is shown when the push adds nothing.
        auto out = run(R"({"payload": {"t": "m", "aps": {)" + c.badge +
                       R"( "alert": {"loc-args": []}}}, "content": {"badge": 2}})");
        EXPECT_EQ(out.badge, c.shown) << c.badge;
        EXPECT_EQ(app.suite().integerForKey("currentBadgeCounter"), c.stored) << c.badge;
    }
}

TEST_F(NotificationServiceTest, SendersAreNamedByTheirAddress) {
    // The same address is expected in three forms: resolved to a name for the title and the
    // communication sender, and raw for the thread and the sender's handle.
    struct Case {
        std::string address;
        std::string title;
        std::string category;
        std::string sound;
    };
    for (const Case& c : {
             Case{"+12125550111", "Alice Archer", "incomingMessage", "chime.caf"},  // private contact, own tone
             Case{"+12125550122", "Bob", "incomingMessage", "ding.caf"},            // no tone: the default
             Case{"+12125550199", "(212) 555-0199", "incomingMessage", "ding.caf"},  // nobody: the number
             Case{kAliceGuid, "Vormelian", "incomingMessage", "ding.caf"},
             Case{"restricted", "restricted", "incomingMessage", "ding.caf"},
             Case{"Anonymous", "Anonymous", "incomingMessage", "ding.caf"},
             Case{"VORMELIAN", "VORMELIAN", "p", "ding.caf"},  // the product word keeps the category
         }) {
        // With two texts the second becomes the body. The single-text request further down keeps
        // the sent body and has the number in it replaced.
        auto out = run(message("\"" + c.address + "\", \"hi\""));
        EXPECT_EQ(out.title, c.title) << c.address;
        EXPECT_EQ(out.categoryIdentifier, c.category) << c.address;
        EXPECT_EQ(out.threadIdentifier, c.address) << c.address;
        EXPECT_EQ(out.body, "hi") << c.address;
        ASSERT_TRUE(out.sound) << c.address;
        EXPECT_EQ(out.sound->named, c.sound) << c.address;
        ASSERT_TRUE(out.communication) << c.address;
        EXPECT_EQ(out.communication->sender.displayName, c.title) << c.address;
        EXPECT_EQ(out.communication->sender.handle, c.address) << c.address;
    }

    // The setting names the sound when the contact has no tone of its own.
    app.suite().setObject(Value("tritone"), "snd.in.msg");
    EXPECT_EQ(run(message(R"("+12125550122", "hi")")).sound->named, "tritone.caf");

    // Only the sender: body replaced, thread and category set, title as sent.
    auto out = run(message(R"("+12125550111")"));
    EXPECT_EQ(out.title, "T");
    EXPECT_EQ(out.body, "Message from Alice Archer: hi");
    EXPECT_EQ(out.threadIdentifier, "+12125550111");
    EXPECT_EQ(out.categoryIdentifier, "incomingMessage");
    // Compared with the stored total because each message so far has added 1: seven in the loop
    // and two after it take 4 to 13.
    EXPECT_EQ(out.badge, app.suite().integerForKey("currentBadgeCounter"));
}

TEST_F(NotificationServiceTest, TheAddressBookIsSearchedInsteadOfThePrivateStoreWhenAllowed) {
    // Carol has the number that the private store gives to Bob, so the title tells which of the
    // two was searched.
    ContactRecord carol{.identifier = "ab-1", .givenName = "Carol", .familyName = "Cole", .phoneNumbers = {"+12125550122"}};
    // A contact with nothing but a nickname is titled with the nickname in double quotes.
    contacts->contacts = {carol, ContactRecord{.identifier = "ab-2", .nickname = "Ace", .phoneNumbers = {"+12125550144"}}};
    // Tones for address-book contacts are found by the contact's identifier. A message must take
    // the second one, "pop", and not the ring tone "marimba".
    app.writeContactTones("ab-1", "marimba", "pop");
    // Limited access must behave just like full access, including not falling back to the private
    // store for a number that is not found.
    for (auto status : {SystemContacts::Authorization::authorized, SystemContacts::Authorization::limited}) {
        contacts->status = status;
        // Makes a new resolver, so nothing the old one may have looked up under the former status
        // is used.
        build();
        auto out = run(message(R"("+12125550122", "hi")"));
        EXPECT_EQ(out.title, "Carol Cole");
        EXPECT_EQ(out.sound->named, "pop.caf");
        EXPECT_EQ(out.communication->sender.contactIdentifier, "ab-1");
        EXPECT_EQ(run(message(R"("+12125550144", "hi")")).title, "\"Ace\"");
        // Alice is only in the private store, which is not asked once the address book is allowed.
        EXPECT_EQ(run(message(R"("+12125550111", "hi")")).title, "(212) 555-0111");
    }
}

// Mode 3 is outside the known values and is expected to act like 0, showing everything. Mode 1
// keeps sender, group and tone but replaces the text and does not fetch the picture. Mode 2 also
// drops subtitle, body and communication details, and uses the default sound, as Alice's own tone
// would tell who wrote.
TEST_F(NotificationServiceTest, PrivacyModesHideWhatTheyPromise) {
    struct Case {
        int mode;
        std::string title, subtitle, body;
        std::size_t attachments;
        std::size_t downloads;
        std::string sound;
        bool communication;
    };
    // The group names the account by its number and its id: it is "You" once.
    const std::string extra = R"(, "g_id": "g-1", "i": "https://pics.example/p/1.JPG")";
    for (const Case& c : {
             Case{0, "Alice Archer", kGroupIcon + "You, (212) 555-0133, Alice Archer", "caption", 1, 1, "chime.caf", true},
             Case{3, "Alice Archer", kGroupIcon + "You, (212) 555-0133, Alice Archer", "caption", 1, 1, "chime.caf", true},
             Case{1, "Alice Archer", kGroupIcon + "You, (212) 555-0133, Alice Archer", "New Message", 0, 0, "chime.caf", true},
             Case{2, "New Message", "", "", 0, 0, "ding.caf", false},
         }) {
        app.suite().setInteger(c.mode, "notification.content.mode");
        // The downloader is kept between the cases, so its list is emptied to count this request
        // alone.
        downloader.urls.clear();
        auto out = run(message(R"("+12125550111", "hi", "caption")", extra));
        EXPECT_EQ(out.title, c.title) << c.mode;
        EXPECT_EQ(out.subtitle, c.subtitle) << c.mode;
        EXPECT_EQ(out.body, c.body) << c.mode;
        EXPECT_EQ(out.attachments.size(), c.attachments) << c.mode;
        EXPECT_EQ(downloader.urls.size(), c.downloads) << c.mode;
        EXPECT_EQ(out.sound->named, c.sound) << c.mode;
        EXPECT_EQ(out.communication.has_value(), c.communication) << c.mode;
    }
}

// Two decisions are checked apart. Whether the text is a URL picks the body: the caption if it is,
// the first text if not. Scheme and file type then decide on fetching, so a PNG or plain-HTTP
// address still shows the caption but has no attachment. Case, query and fragment do not matter:
// "b.JPG?size=2" counts as a JPEG.
TEST_F(NotificationServiceTest, PicturesAreFetchedOnlyOverHttpsAndOnlyAsJpegOrGif) {
    struct Case { std::string url; bool fetched; std::string body; };
    for (const Case& c : {
             Case{"https://pics.example/a/b.JPG?size=2", true, "caption"},
             Case{"https://pics.example/b.gif", true, "caption"},
             Case{"https://pics.example/b.jpeg#x", true, "caption"},
             Case{"https://pics.example/b.png", false, "caption"},   // another type: never fetched
             Case{"http://pics.example/b.jpg", false, "caption"},    // plain text: never fetched
             Case{"file:///etc/b.jpg", false, "caption"},
             Case{"not a url.jpg", false, "hi"},                     // no URL: the first text
         }) {
        downloader.urls.clear();
        auto out = run(message(R"("+12125550122", "hi", "caption")", R"(, "i": ")" + c.url + "\""));
        EXPECT_EQ(downloader.urls.size(), c.fetched ? 1u : 0u) << c.url;
        EXPECT_EQ(out.attachments.size(), c.fetched ? 1u : 0u) << c.url;
        EXPECT_EQ(out.body, c.body) << c.url;
        if (c.fetched) {
            EXPECT_EQ(out.attachments[0].identifier, "");
            // Both spellings, ".JPG" and ".jpeg", lead to the same JPEG type.
            EXPECT_EQ(out.attachments[0].typeHint, c.url.find(".gif") != std::string::npos ? "com.compuserve.gif" : "public.jpeg");
        }
    }
}

TEST_F(NotificationServiceTest, GroupMessagesNameTheGroupAndItsOtherMembers) {
    // Members by priority (1: own number, +1 212 555 0133; 2: Alice; 3: own id); the sender and the
    // account itself are no recipients.
    auto out = run(message(R"("+12125550111", "hi")", R"(, "g_id": "g-1")"));
    ASSERT_TRUE(out.communication && out.communication->recipients);
    ASSERT_EQ(out.communication->recipients->size(), 1u) << out.communication->recipients->back().displayName;
    EXPECT_EQ(out.communication->recipients->front().handle, "+12125550133");
    EXPECT_EQ(out.communication->recipients->front().displayName, "(212) 555-0133");
    // A recipient is left, so no group name is given to speak; compare the next group, where the
    // substitute person comes with one.
    EXPECT_EQ(out.communication->speakableGroupName, std::nullopt);
    EXPECT_TRUE(out.communication->hasSpeakableGroupNameImage);

    // Only the account and the sender: one person named "Group", spoken as the subtitle.
    out = run(message(R"("+12125550111", "hi")", R"(, "g_id": "g-self")"));
    EXPECT_EQ(out.subtitle, kGroupIcon + "You, Alice Archer");
    ASSERT_TRUE(out.communication && out.communication->recipients);
    ASSERT_EQ(out.communication->recipients->size(), 1u);
    EXPECT_EQ(out.communication->recipients->front().displayName, "Group");
    EXPECT_EQ(out.communication->recipients->front().imagePng, DefaultPersonPicture::defaultPersonPictureData());
    // The spoken name is the whole subtitle, icon included.
    EXPECT_EQ(out.communication->speakableGroupName, out.subtitle);

    // A group with no rows is titled "Group".
    EXPECT_EQ(run(message(R"("+12125550111", "hi")", R"(, "g_id": "g-none")")).subtitle, kGroupIcon + "Group");
}

// Rows that name a member again, and the account by its number and its id, name each member
// once in the title and among the recipients, and the account once.
TEST_F(NotificationServiceTest, AGroupWhoseRowsRepeatMembersNamesEachOnce) {
    // In priority order the first mention counts: Alice at 1, the own number at 1, then
    // +12125550133 at 3. Alice's later rows and both rows of the own id add nothing, which gives
    // "Alice Archer, You, (212) 555-0133".
    app.writeGroupRows("g-rep", {{"+12125550111", 1}, {"+12125550100", 1}, {"+12125550111", 2}, {kOwnGuid, 2},
                                 {"+12125550133", 3}, {"+12125550111", 3}, {kOwnGuid, 4}});
    build();
    // Bob sends without being in the group's rows, so Alice is not removed as the sender and stays
    // among the recipients.
    auto out = run(message(R"("+12125550122", "hi")", R"(, "g_id": "g-rep")"));
    EXPECT_EQ(out.subtitle, kGroupIcon + "Alice Archer, You, (212) 555-0133");
    ASSERT_TRUE(out.communication && out.communication->recipients);
    std::vector<std::string> handles;
    // A recipient without a handle goes in as an empty entry, so it makes the comparison fail and
    // is not lost.
    for (const auto& person : *out.communication->recipients) handles.push_back(person.handle.value_or(""));
    EXPECT_EQ(handles, (std::vector<std::string>{"+12125550111", "+12125550133"}));
}

// In mode 0 a name in parentheses at the end of the body is carried over: "... (Alice)" gives "New
// Voicemail (Alice)". "(212)" is all digits, an area code and not a name, so the missed call has
// no suffix, while "(Al 1)" has letters and is kept. Calls ring with the contact's tone in mode 0
// and with the default file in mode 2, where nothing may point to the caller.
TEST_F(NotificationServiceTest, CallsAndVoicemailsGetTheirTitlesBodiesAndSounds) {
    struct Case {
        std::string type;
        int mode;
        std::string body;
        std::string title, outBody, sound;
        bool communication;
    };
    for (const Case& c : {
             Case{"vm2", 0, "You have new voicemail\nfrom +12125550111 (Alice)", "Voicemail", "New Voicemail (Alice)", "", true},
             Case{"vm2", 2, "You have new voicemail", "Voicemail", "Voicemail received", "", false},
             Case{"m", 0, "You have missed a call from (212)", "Missed Call", "Missed Call", "", true},
             Case{"m", 2, "You have missed a call", "Missed Call", "", "", false},
             Case{"i", 0, "Call from:\n+12125550111 (Al 1)", "Incoming Call", "Incoming Call (Al 1)", "bells.caf", true},
             Case{"i", 2, "Call from: +12125550111", "Incoming Call", "", "elation.caf", false},
         }) {
        app.suite().setInteger(c.mode, "notification.content.mode");
        // The body is quoted by the helper because several cases contain a line break.
        auto out = run(R"({"payload": {"t": ")" + c.type +
                       R"(", "h": "edge-7.example", "aps": {"alert": {"loc-args": ["+12125550111"]}}}, "content": {"body": )" +
                       nlohmannQuote(c.body) + "}}");
        EXPECT_EQ(out.title, c.title) << c.type << c.mode;
        EXPECT_EQ(out.body, c.outBody) << c.type << c.mode;
        ASSERT_TRUE(out.sound);
        EXPECT_EQ(out.sound->named, c.sound) << c.type << c.mode;
        EXPECT_EQ(out.communication.has_value(), c.communication) << c.type << c.mode;
        // An incoming call is described as a call and not as a message, and still names the
        // private contact it was matched to.
        if (c.type == "i" && c.communication) {
            EXPECT_EQ(out.communication->kind, CommunicationInfo::Kind::startCall);
            EXPECT_EQ(out.communication->sender.contactIdentifier, "c-alice");
        }
    }
    // Every call push stored its host for the app, in every mode.
    auto stored = APNStoredPayload::stored(app.suite());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->hostString(), "edge-7.example");

    // Before communication notifications, the body keeps its rewritten text.
    build(false);
    // The loop ended in mode 2, which would hide the name; back to showing everything.
    app.suite().setInteger(0, "notification.content.mode");
    auto out = run(R"json({"payload": {"t": "vm2", "aps": {"alert": {"loc-args": []}}}, "content": {"body": "You have new voicemail\n(Bo)"}})json");
    // Here the phrase "You have new voicemail" is shortened to "Voicemail" and the line break
    // becomes a space. With communication notifications the same kind of push reads "New
    // Voicemail" before the name.
    EXPECT_EQ(out.body, "Voicemail (Bo)");
    EXPECT_FALSE(out.communication);
}

// With no address there is nothing to look up, so handle and contact identifier must be absent,
// not empty, and the picture is the default one.
TEST_F(NotificationServiceTest, AnEmptySenderListNamesTheSenderUnknown) {
    auto out = run(R"({"payload": {"t": "vm2", "aps": {"alert": {"loc-args": []}}}, "content": {"body": "x"}})");
    ASSERT_TRUE(out.communication);
    EXPECT_EQ(out.communication->sender.displayName, "Unknown");
    EXPECT_EQ(out.communication->sender.handle, std::nullopt);
    EXPECT_EQ(out.communication->sender.contactIdentifier, std::nullopt);
    EXPECT_EQ(out.communication->sender.imagePng, DefaultPersonPicture::defaultPersonPictureData());
}

TEST_F(NotificationServiceTest, TheTimeLimitDeliversTheContentOnceAsEditedSoFar) {
    downloader.hold = true;
    auto request = NotificationJson::readRequest(message(R"("+12125550111", "hi")", R"(, "i": "https://p.example/a.jpg")"));
    ASSERT_TRUE(request);
    // Atomic because either thread could call the handler; the first call keeps its content and
    // later ones are just counted.
    std::atomic<int> calls{0};
    NotificationContent delivered;
    std::thread rewrite([&] {
        service_->didReceiveNotificationRequest(*request, [&](const NotificationContent& c) {
            if (calls.fetch_add(1) == 0) delivered = c;
        });
    });
    {
        // Waits until the rewrite is inside the download, so the time limit certainly falls after
        // the name was resolved and before the picture arrives.
        std::unique_lock lock(downloader.mutex);
        downloader.changed.wait(lock, [&] { return downloader.started; });
    }
    // Both calls must return while the download is still held, as it is released further down: the
    // time limit may wait for a handler call under way, but not for the rewrite. The first hands
    // over the content, the second nothing.
    service_->serviceExtensionTimeWillExpire();
    service_->serviceExtensionTimeWillExpire();
    {
        std::lock_guard lock(downloader.mutex);
        downloader.released = true;
    }
    downloader.changed.notify_all();
    // Joined before the checks, so that a second hand-over by the finishing rewrite would be
    // counted.
    rewrite.join();
    EXPECT_EQ(calls.load(), 1);
    // Edited up to the download: the sender's name, no picture, no body yet.
    EXPECT_EQ(delivered.title, "Alice Archer");
    // The starting total of 4 plus the message's 1: the badge is settled before the download
    // begins.
    EXPECT_EQ(delivered.badge, 5);
    EXPECT_TRUE(delivered.attachments.empty());
    // The number is already replaced by the name, but the message's own text "hi" has not yet
    // become the whole body.
    EXPECT_EQ(delivered.body, "Message from Alice Archer: hi");
}

// The time limit can fall while the rewrite's own hand-over is writing the answer: the platform
// ends the extension as soon as the time-limit call returns, so that call must wait for the
// answer to be written, and nothing is handed twice.
TEST_F(NotificationServiceTest, TheTimeLimitWaitsForAHandOverUnderWay) {
    auto request = NotificationJson::readRequest(message(R"("+12125550111", "hi")"));
    ASSERT_TRUE(request);
    std::mutex mutex;
    std::condition_variable changed;
    // `writing` says the handler has been entered, `release` lets it go on, and `written` marks
    // its end. All of them, and the plain counter below, are guarded by `mutex`.
    bool writing = false, release = false, written = false;
    int calls = 0;
    std::thread rewrite([&] {
        service_->didReceiveNotificationRequest(*request, [&](const NotificationContent&) {
            std::unique_lock lock(mutex);
            ++calls;
            writing = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            written = true;
        });
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return writing; }));
    }
    bool expired = false, writtenWhenExpired = false;
    std::thread limit([&] {
        service_->serviceExtensionTimeWillExpire();
        // Taken after the time-limit call has returned. Holding it during that call would block
        // the handler, which needs the same mutex to finish, and both would wait for ever.
        std::lock_guard lock(mutex);
        expired = true;
        // Copies the state at the moment the time-limit call returned. Looking at `written` at the
        // end of the test would prove nothing, since the handler has finished by then either way.
        writtenWhenExpired = written;
        changed.notify_all();
    });
    {
        // Given real time to return early, it does not.
        std::unique_lock lock(mutex);
        // A timeout is the expected result. Waiting gives up the mutex, so a call that returned
        // too early could record it within the 100 ms.
        EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return expired; }));
        // Set after the wait, so the handler cannot finish while early return is being tested.
        release = true;
    }
    changed.notify_all();
    limit.join();
    rewrite.join();
    std::lock_guard lock(mutex);
    EXPECT_TRUE(writtenWhenExpired);
    EXPECT_EQ(calls, 1);
}

// People's pictures leave the extension as files in the container's shared folder, not inline:
// a large contact photo keeps the answer small.
TEST_F(NotificationServiceTest, PeoplesPicturesTravelAsFilesInTheSharedFolder) {
    auto out = run(message(R"("+12125550111", "hi")"));
    ASSERT_TRUE(out.communication);
    // 2 MiB of picture against a limit of 64 KiB for the whole answer: in any inline form the
    // photo would go far beyond it.
    const Bytes photo(2 * 1024 * 1024, 0xAB);
    out.communication->sender.imagePng = photo;
    const SharedPictureFolder pictures(app.folder());
    // The writer gets a function that stores a picture and returns where; the path ends up in the
    // JSON in place of the bytes.
    const std::string json = NotificationJson::writeContent(
        out, [&pictures](const Bytes& png) { return pictures.save(png, "png"); });
    EXPECT_LT(json.size(), 64u * 1024);
    const auto document = nlohmann::json::parse(json);
    const std::filesystem::path file = document["communication"]["sender"]["imageFile"].get<std::string>();
    EXPECT_EQ(file.parent_path(), app.folder() / "NotificationAttachments");
    // The reading limit of 4 MiB leaves room for the 2 MiB photo, so the comparison covers all of
    // it.
    EXPECT_EQ(platform::AtomicFile::read(file, 4u << 20), photo);
    // Without a place for pictures, none is named.
    const auto bare = nlohmann::json::parse(NotificationJson::writeContent(out));
    // The key must be there with a null value: reading a missing key from a const JSON object is
    // not allowed.
    EXPECT_TRUE(bare["communication"]["sender"]["imageFile"].is_null());
}

TEST(ParenthesisedName, TakesTheLastParenthesesUnlessTheyHoldOnlyDigits) {
    struct Case { std::string text; std::optional<std::string> name; };
    // The last opening parenthesis decides, with no return to an earlier pair: "(a) then (b" has
    // no name, though "(a)" is complete. Space around the name, line breaks included, is cut off.
    // "(212)" is refused as digits alone, while the space in "(212 555)" is enough for it to count
    // as a name.
    for (const Case& c : {Case{"Call from (Alice)", "Alice"}, Case{"x ( Bob Lee \n) y", "Bob Lee"},
                          Case{"(a) then (b", std::nullopt}, Case{"a) (b", std::nullopt}, Case{"(212)", std::nullopt},
                          Case{"(212 555)", "212 555"}, Case{"()", std::nullopt}, Case{"no name", std::nullopt}}) {
        EXPECT_EQ(CommunicationNotification::parenthesisedName(c.text), c.name) << c.text;
    }
}

TEST(AccountIdentity, ReadsTheFirstAccountsOwnNumberAndIdOnlyFromTheAccountClasses) {
    AppContainer app;
    using platform::KeyedArchive;
    // Builds one account the way it is archived: the profile holds a stanza, and the stanza's
    // attributes carry the number as "did" and the id as "qvrnguid". Leaving out an attribute
    // gives an account without that value.
    auto account = [](Value::Map attributes) {
        Value stanza = KeyedArchive::object("ZRStanza", {{"name", Value("sip-vCard")},
                                                         {"attributes", Value(std::move(attributes))},
                                                         {"children", Value(Value::Array{})}});
        return KeyedArchive::object("XmppAccount", {{"username", Value("u")},
                                                   {"vCard", KeyedArchive::object("XmppVCardInfo", {{"stanza", stanza}})}});
    };
    struct Case {
        std::string what;
        Value root;
        std::optional<std::string> number, guid;
    };
    // The first account wins, so "+2" is not reported. In the foreign-class case a good first
    // account with "+1" still yields nothing, because one unexpected class rejects the archive as
    // a whole.
    for (const Case& c : {
             Case{"two accounts", Value(Value::Map{{"Contacts", Value(Value::Array{account({{"did", Value("+1")}, {"qvrnguid", Value("g1")}}),
                                                                                   account({{"did", Value("+2")}})})}}),
                  "+1", "g1"},
             Case{"number only", Value(Value::Map{{"Contacts", Value(Value::Array{account({{"did", Value("+1")}})})}}), "+1", std::nullopt},
             Case{"no profile", Value(Value::Map{{"Contacts", Value(Value::Array{KeyedArchive::object("XmppAccount", {})})}}),
                  std::nullopt, std::nullopt},
             Case{"no accounts", Value(Value::Map{{"Contacts", Value(Value::Array{})}}), std::nullopt, std::nullopt},
             // A class the account never holds makes the archive unreadable.
             Case{"foreign class", Value(Value::Map{{"Contacts", Value(Value::Array{account({{"did", Value("+1")}}),
                                                                                    KeyedArchive::object("Launcher", {})})}}),
                  std::nullopt, std::nullopt},
         }) {
        ASSERT_TRUE(platform::AtomicFile::write(app.folder() / "AccountCache", KeyedArchive::archive(c.root)));
        // Each case overwrites the same file, so each needs its own reader, free of anything read
        // before.
        AccountIdentity identity(app.folder());
        EXPECT_EQ(identity.accountOwnNumber(), c.number) << c.what;
        EXPECT_EQ(identity.accountOwnGuid(), c.guid) << c.what;
    }
    // The app's own writing reads back.
    app.writeAccount("+12125550100", kOwnGuid);
    AccountIdentity written(app.folder());
    EXPECT_EQ(written.accountOwnNumber(), "+12125550100");
    EXPECT_EQ(written.accountOwnGuid(), kOwnGuid);
}

// The first half runs with no account, contacts or groups written. The request must still be
// handed back, with the formatted number as title and "Group" as the group's name.
TEST(NotificationService, StoresItCannotFindAreNeitherCreatedNorWritten) {
    AppContainer app;
    platform::VirtualClock clock;
    SenderResolver resolver({.container = app.folder()});
    // No downloader is given; the request names no picture.
    CommunicationNotification communication(resolver, nullptr);
    NotificationService service({.suite = &app.suite(), .resolver = &resolver, .communication = &communication, .clock = &clock});
    std::vector<NotificationContent> handed;
    auto request = NotificationJson::readRequest(
        R"({"payload": {"t": "ms", "g_id": "g", "aps": {"alert": {"loc-args": ["+12125550111", "hi"]}}}})");
    ASSERT_TRUE(request);
    service.didReceiveNotificationRequest(*request, [&](const NotificationContent& c) { handed.push_back(c); });
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].title, "(212) 555-0111");
    EXPECT_EQ(handed[0].subtitle, kGroupIcon + "Group");
    // Opening a database may create its file, so the folder must still be absent after the
    // lookups.
    EXPECT_FALSE(std::filesystem::exists(app.folder() / "CoreDataStore"));

    // With the stores there, their files are not changed by reading them.
    app.writeGroup("g", {{"+12125550111", 1}});
    app.writePrivateContacts({{.contactId = "c", .names = {{1, "Al"}}, .phones = {"+12125550111"}}});
    const auto storeFile = app.folder() / "CoreDataStore" / "Vormelian.sqlite";
    // Noted after the stores are written and before they are read, so a later change can come from
    // the reading alone.
    const auto before = std::filesystem::last_write_time(storeFile);
    // With write permission gone, the title can be found only if the store can be opened for
    // reading alone.
    std::filesystem::permissions(storeFile, std::filesystem::perms::owner_read);
    // A new resolver, as the first one did its lookups before the stores existed.
    SenderResolver reader({.container = app.folder()});
    EXPECT_EQ(reader.groupTitle("g"), "Al");
    EXPECT_EQ(std::filesystem::last_write_time(storeFile), before);
    // Gives back the write permission taken away above.
    std::filesystem::permissions(storeFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace qv::extension
