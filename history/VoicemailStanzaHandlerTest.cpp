/*
 * Drives a `VoicemailStanzaHandler` from both ends: elements are fed in as if the service had sent
 * them, and the tests compare what the handler writes to the stream, posts as notifications and
 * hands to completions. The fixture gives each test a new handler, a scratch directory and a local
 * HTTP server, and records notifications and alerts in vectors in order of arrival. Time-outs run
 * on the test runtime's clock, which a test moves by hand, while transcript downloads make real
 * requests to the local server and need the run loop.
 */
#include "history/VoicemailStanzaHandler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "foundation/DateExtensions.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Member order matters here. `timers`, `http` and `under` are built from `rt`, so `rt` stands
// before them. `tokens` stands last and is therefore destroyed first, which ends the observations
// before the vectors their callbacks write to are gone.
class VoicemailStanzaHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-vmh-XXXXXX").string();
        // `mkdtemp` replaces the X's inside the string it is given, so `pattern` must be a
        // writable string and holds the real directory name only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        container = pattern;
        under.makeReady();
        VoicemailStanzaHandler::Links links;
        // Reads the flag at each call instead of copying it, so a test can log the session in or
        // out after the handler is built.
        links.isLogged = [this] { return logged; };
        links.playAlert = [this](const std::string& from, const std::optional<std::string>& name) {
            // An alert without a name is recorded with "-", as in "+2/-", which keeps it distinct
            // from an alert with an empty name.
            alerts.push_back(from + "/" + name.value_or("-"));
        };
        links.files = VoicemailFileCache::make({rt.loop, http, container, "V", "127.0.0.1"});
        handler = QVRNStanzaHandler::initWithStream<VoicemailStanzaHandler>(under.stream, rt.runtime, timers, links);
        for (const char* name : {VoicemailStanzaHandler::kVMListNotification, VoicemailStanzaHandler::kLightListNotification,
                                 VoicemailStanzaHandler::kNewVMCountNotification,
                                 VoicemailStanzaHandler::kVoicemailNotification}) {
            tokens.push_back(rt.center.addObserver(name, nullptr, [this](const platform::Notification& note) {
                posted.push_back(note.name);
                // The object's type decides where it is kept: a `List` goes to `lists`, an int64_t
                // to `counts`, and a notification with another object or none leaves its name
                // alone in `posted`.
                if (auto list = note.objectAs<VoicemailStanzaHandler::List>()) lists.push_back(*list);
                if (auto count = note.objectAs<int64_t>()) counts.push_back(*count);
            }));
        }
    }
    void TearDown() override { std::filesystem::remove_all(container); }

    static std::string vm(const std::string& attributes) { return "<vm " + attributes + "/>"; }

    platform::testing::TestRuntime rt;
    NamedTimers timers{rt.runtime};
    platform::HttpSession http{rt.loop};
    platform::testing::LoopbackHttpServer server;
    std::filesystem::path container;
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<VoicemailStanzaHandler> handler;
    bool logged = true;
    std::vector<std::string> alerts;
    std::vector<std::string> posted;
    std::vector<VoicemailStanzaHandler::List> lists;
    std::vector<int64_t> counts;
    std::vector<platform::ObserverToken> tokens;
};

// The light request looks the same on the wire as a full one; the difference lives in the handler,
// which remembers how to read the next reply. The quote in the first id shows that attribute
// values are escaped.
TEST_F(VoicemailStanzaHandlerTest, RequestsAreBareElements) {
    handler->sendSyncStanza();
    handler->sendGetListLight();
    handler->sendSetUseful("m\"1", true);
    handler->sendSetUseful("m2", false);
    handler->sendMarkRead("m3");
    handler->sendDelete("m4");
    EXPECT_EQ(under.sent(), (std::vector<std::string>{
                                "<vm-sync></vm-sync>",
                                "<vm-get-list></vm-get-list>",
                                "<vm-set-useful id=\"m&quot;1\" useful=\"true\"></vm-set-useful>",
                                "<vm-set-useful id=\"m2\" useful=\"false\"></vm-set-useful>",
                                "<vm-mark-read id=\"m3\"></vm-mark-read>",
                                "<vm-delete id=\"m4\"></vm-delete>",
                            }));
}

TEST_F(VoicemailStanzaHandlerTest, TheFullListKeepsWellFormedEntriesInOrder) {
    const std::string good = "id=\"m1\" from=\"+15550001\" remote-name=\"Ann\" length=\"+42\" timestamp=\"1700000000000\" "
                             "resource-url=\"https://vm.vormelian.com:8443/u/m1.mp3?k=a.mp3\" unread=\"true\" hd=\"true\" "
                             "transcriptionType=\"1\" useful=\"false\" transcriptionConfidence=\"0.25\" "
                             "transcriptionLowConfidence=\"true\"";
    // Each entry dropped here breaks one rule: a fractional length, an empty timestamp, a missing
    // id, an unusable URL, and an element not named "vm". The last entry, m7, has valid required
    // attributes and odd optional ones, so it must be kept with defaults.
    under.feed("<vm-list>" + vm(good) +
               vm("id=\"m2\" from=\"+1\" length=\"1.5\" timestamp=\"1\" resource-url=\"https://h/x.mp3\"") +
               vm("id=\"m3\" from=\"+1\" length=\"1\" timestamp=\"\" resource-url=\"https://h/x.mp3\"") +
               vm("from=\"+1\" length=\"1\" timestamp=\"1\" resource-url=\"https://h/x.mp3\"") +
               vm("id=\"m5\" from=\"+1\" length=\"1\" timestamp=\"1\" resource-url=\"not a url\"") +
               "<other id=\"m6\" from=\"+1\" length=\"1\" timestamp=\"1\" resource-url=\"https://h/x.mp3\"/>" +
               vm("id=\"m7\" from=\"+2\" length=\"-3\" timestamp=\"2\" resource-url=\"https://h/y.mp3\" unread=\"TRUE\" "
                  "transcriptionType=\"4\" transcriptionConfidence=\" 0.5\" useful=\"yes\"") +
               "</vm-list>");
    ASSERT_EQ(lists.size(), 1u);
    const auto& list = lists[0];
    ASSERT_EQ(list.size(), 2u);
    const Voicemail& first = list[0];
    EXPECT_EQ(first.messageID, "m1");
    EXPECT_EQ(first.fromPhoneString, "+15550001");
    EXPECT_EQ(first.fromName, "Ann");
    EXPECT_EQ(first.duration, 42);
    // The timestamp is in milliseconds since 1970 and must survive the trip through the clock type
    // without losing any.
    EXPECT_EQ(javaTime(first.timestamp), 1700000000000);
    EXPECT_TRUE(first.isNew);
    EXPECT_TRUE(first.hdAudio);
    EXPECT_EQ(first.transcription.state, VMTranscription::State::full);
    // Only the path changes; the query keeps its ".mp3".
    EXPECT_EQ(first.transcription.textRemoteURL, "https://vm.vormelian.com:8443/u/m1.txt?k=a.mp3");
    EXPECT_EQ(first.transcription.usefulSetting, VMTranscription::UsefulSetting::notUseful);
    EXPECT_FLOAT_EQ(first.transcription.confidence, 0.25f);
    EXPECT_TRUE(first.transcription.lowConfidence);

    const Voicemail& second = list[1];
    EXPECT_EQ(second.messageID, "m7");
    EXPECT_EQ(second.duration, -3);
    EXPECT_FALSE(second.isNew);  // "TRUE" is not "true"
    EXPECT_EQ(second.transcription.state, VMTranscription::State::none);
    EXPECT_EQ(second.transcription.textRemoteURL, std::nullopt);
    // The leading space makes " 0.5" unreadable as a number, so the confidence falls back to 1.0
    // and the entry itself stays.
    EXPECT_FLOAT_EQ(second.transcription.confidence, 1.0f);
    EXPECT_EQ(second.transcription.usefulSetting, VMTranscription::UsefulSetting::unknown);
    EXPECT_EQ(second.fromName, std::nullopt);

    // An empty reply is still an answer and is posted, so observers can tell "no voicemails" from
    // "no reply yet".
    under.feed("<vm-list/>");
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_TRUE(lists[1].empty());
}

TEST_F(VoicemailStanzaHandlerTest, TheReplyAfterALightRequestCountsUnreadPerCaller) {
    handler->sendGetListLight();
    // These entries have no id, length or URL, which the full reader would require; the light one
    // needs just the caller and the unread flag. "+1" appears twice and gives 2, while "+3" and
    // "+4" get no entry at all rather than a 0.
    under.feed("<vm-list>" + vm("from=\"+1\" unread=\"true\"") + vm("from=\"+1\" unread=\"true\"") +
               vm("from=\"+2\" unread=\"true\"") + vm("from=\"+3\" unread=\"false\"") + vm("from=\"+4\"") +
               "<x from=\"+5\" unread=\"true\"/></vm-list>");
    EXPECT_FALSE(handler->vmListLightProcessing());
    EXPECT_EQ(handler->lastFetchedVoicemails(), (std::map<std::string, int64_t>{{"+1", 2}, {"+2", 1}}));
    // The next reply is a full list again.
    under.feed("<vm-list/>");
    EXPECT_EQ(posted, (std::vector<std::string>{"vmListLightNotification", "VM List"}));

    posted.clear();
    handler->decrementLastFetchedCount("+2");
    handler->decrementLastFetchedCount("+2");  // now 0
    handler->decrementLastFetchedCount("+9");  // none
    // Three calls give one post: the first takes "+2" from 1 to 0, the second finds 0 and the
    // third finds no entry, so neither of those changes or announces anything.
    EXPECT_EQ(posted, std::vector<std::string>{"vmListLightNotification"});
    // A caller who reaches 0 stays in the map; `at` would throw if the entry had been erased.
    EXPECT_EQ(handler->lastFetchedVoicemails().at("+2"), 0);

    handler->sendGetListLight();
    under.feed("<vm-list>" + vm("from=\"+1\" unread=\"false\"") + "</vm-list>");
    // A new light list replaces the old counts instead of merging with them, so both "+1" with 2
    // and "+2" with 0 disappear.
    EXPECT_TRUE(handler->lastFetchedVoicemails().empty());
}

TEST_F(VoicemailStanzaHandlerTest, TheUnreadTotalNeedsAWholeNumber) {
    for (const char* text : {"<vm-unread-count>+7</vm-unread-count>", "<vm-unread-count>-2</vm-unread-count>",
                             "<vm-unread-count>7a</vm-unread-count>", "<vm-unread-count/>",
                             "<vm-unread-count>99999999999999999999</vm-unread-count>",
                             "<vm-unread-count>12</vm-unread-count>"})
        under.feed(text);
    // Three of the six texts post nothing: "7a" has a trailing letter, one element is empty, and
    // the twenty-digit number exceeds the int64_t maximum of 9223372036854775807.
    EXPECT_EQ(counts, (std::vector<int64_t>{7, -2, 12}));
}

TEST_F(VoicemailStanzaHandlerTest, APushSyncsAndAlertsOnlyForUnread) {
    under.feed("<vm-notification id=\"m1\" from=\"+1\" unread=\"false\"/>");
    under.feed("<vm-notification id=\"m2\" from=\"+2\" remote-name=\"Bo\" unread=\"true\"/>");
    under.feed("<vm-notification id=\"m3\" unread=\"true\"/>");
    // The first push is already read and the third names no caller, so neither plays an alert, yet
    // all three still cause a sync and a notification.
    EXPECT_EQ(alerts, std::vector<std::string>{"+2/Bo"});
    EXPECT_EQ(under.sent(), std::vector<std::string>(3, "<vm-sync></vm-sync>"));
    EXPECT_EQ(posted, std::vector<std::string>(3, "voicemail.notification"));
}

TEST_F(VoicemailStanzaHandlerTest, AListFetchAnswersOnce) {
    std::vector<std::size_t> sizes;
    auto keep = [&](VoicemailStanzaHandler::List list) { sizes.push_back(list.size()); };
    logged = false;
    handler->fetchVMList(5, keep);
    EXPECT_EQ(sizes, std::vector<std::size_t>{0});
    // A fetch while logged out answers without writing a request to the stream.
    EXPECT_EQ(under.sentCount(), 0u);

    logged = true;
    handler->fetchVMList(5, keep);
    handler->fetchVMList(5, keep);  // one waits already
    // The extra 0 belongs to the second fetch, which is turned away at once; the first is still
    // waiting and gets the list below.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 0}));
    under.feed("<vm-list>" + vm("id=\"a\" from=\"+1\" length=\"3\" timestamp=\"5\" resource-url=\"https://h/a.mp3\"") +
               "</vm-list>");
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 0, 1}));
    rt.advanceBy(10s);  // the ended watch does not fire
    EXPECT_EQ(sizes.size(), 3u);

    handler->fetchVMList(5, keep);
    rt.advanceBy(5s);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 0, 1, 0}));
    under.feed("<vm-list>" + vm("id=\"a\" from=\"+1\" length=\"3\" timestamp=\"5\" resource-url=\"https://h/a.mp3\"") +
               "</vm-list>");
    // The time-out has already answered this fetch with an empty list, so the late reply must not
    // run its completion again.
    EXPECT_EQ(sizes.size(), 4u);
}

TEST_F(VoicemailStanzaHandlerTest, TranscriptDownloadsAreKeptApartPerVoicemail) {
    auto voicemail = [&](const std::string& id, VMTranscription::State state) {
        Voicemail made;
        made.messageID = id;
        made.audioRemoteURL = server.url("/" + id + ".mp3");
        made.transcription.state = state;
        // Only a voicemail in the `full` state gets a transcript URL, so the `failed` one below
        // has nothing to download.
        if (state == VMTranscription::State::full) made.transcription.textRemoteURL = Voicemail::transcriptURLFor(made.audioRemoteURL);
        return made;
    };
    std::vector<std::string> texts;
    auto keep = [&](std::optional<std::string> text) { texts.push_back(text.value_or("(none)")); };

    handler->downloadTranscription(voicemail("m0", VMTranscription::State::failed), 5, keep);
    EXPECT_EQ(texts, std::vector<std::string>{"(none)"});

    // The first voicemail's transcript hangs and times out; the second one's is not held up.
    server.enqueue({200, {}, {}, true});
    handler->downloadTranscription(voicemail("m1", VMTranscription::State::full), 5, keep);
    handler->downloadTranscription(voicemail("m1", VMTranscription::State::full), 5, keep);  // runs already
    EXPECT_EQ(texts, (std::vector<std::string>{"(none)", "(none)"}));
    // Makes sure m1's request has reached the server before the clock moves, so that the time-out
    // hits a download in progress.
    ASSERT_TRUE(server.waitForRequests(1));
    rt.advanceBy(5s);
    EXPECT_EQ(texts.size(), 3u);

    const std::string words = "Hi, it's Ann. Call me back.";
    server.enqueue({200, {}, Bytes(words.begin(), words.end())});
    handler->downloadTranscription(voicemail("m2", VMTranscription::State::full), 5, keep);
    // This answer comes over a real socket, so the loop has to run until it arrives; moving the
    // test clock would not deliver it.
    ASSERT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] { return texts.size() == 4; }));
    EXPECT_EQ(texts.back(), words);
    // The audio at "/m2.mp3" leads to a request for "/m2.txt", the path built by
    // `transcriptURLFor`.
    EXPECT_EQ(server.requests().back().path, "/m2.txt");
}

}  // namespace
}  // namespace qv
