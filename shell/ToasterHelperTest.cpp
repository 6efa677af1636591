/*
 * Checks when ToasterHelper shows a missed-call, voicemail or message toast, what the toast says,
 * how long it stays and where a tap leads. SetUp builds the helper on callbacks that read the
 * fixture's fields at the time of the call, so a test sets its flags and canned answers first and
 * then asks for a toast. Toasts are found among the window's subviews, and the tests move time on
 * with host.advanceBy. A tap is checked twice, by the count of tap notifications and by the steps
 * the recording navigation has kept.
 */
#include "shell/ToasterHelper.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "contacts/testing/ContactModelRig.h"
#include "messaging/screens/EndpointToasterView.h"
#include "messaging/testing/MessagingFixture.h"
#include "platform/UserDefaults.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/VormelianState.h"
#include "shell/VCPresentationManager.h"
#include "foundation/views/testing/RecordingNavigation.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAlice = "+12125550101";
// Not stored as a contact, so a lookup falls through to a temporary contact, unlike kAlice, which
// SetUp stores.
constexpr const char* kStranger = "+12125550177";
// A toast slides in for half a second before its own time starts.
constexpr auto kSlide = 500ms;

// Keeps fractions down to a whole millisecond: 0.25 becomes 250ms, where a cast to
// std::chrono::seconds would leave 0.
std::chrono::milliseconds seconds(double s) { return std::chrono::milliseconds(static_cast<int64_t>(s * 1000)); }

// Sets just the fields these tests vary. The id has to equal the one given to showVoicemailToast,
// or the helper does not find the voicemail in the list.
Voicemail voicemail(std::string id, VMTranscription::State state, bool lowConfidence = false) {
    Voicemail vm;
    vm.messageID = std::move(id);
    vm.transcription.state = state;
    vm.transcription.lowConfidence = lowConfidence;
    return vm;
}

// The message store of the messaging tests, its senders found among real contacts.
class ToasterHelperTest : public testing::MessagingFixture {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-toast-XXXXXX").string();
        // mkdtemp replaces the X characters in place and creates the directory, so the path is
        // taken from pattern only after the call. Each test thereby gets a directory of its own,
        // which TearDown removes.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        prefs = pattern;
        suite = std::make_unique<platform::UserDefaults>(prefs, "group.com.vormelian.main");
        standard = std::make_unique<platform::UserDefaults>(prefs, "standard");
        state = std::make_unique<VormelianState>(
            VormelianState::Parts{host.rt.runtime, *suite, *standard, prefs, std::string("vendor"), std::string("1.0")});
        MessagingContext::Parts parts{rt.runtime, store, timers};
        parts.endpointFor = [this](const std::string& address, bool) -> std::shared_ptr<ZREndpointProtocol> {
            // An address that is not found falls back to a temporary contact's endpoint under the
            // normalized number. The helper's own lookup below goes the same way, so both see a
            // sender alike.
            if (auto known = contacts.lookUp(address)) return known;
            return contacts.model->tempContactPhoneEndpoint(contacts.normalized(address));
        };
        context = MessagingContext::create(parts);
        alice = contacts.stored("1", testing::ContactModelRig::named("Alice", "Smith"), {kAlice});
        // Needed before the first toast: toasts become subviews of this window, and the
        // presentation manager asks it for the root controller.
        window = host.show(std::make_shared<platform::ui::ViewController>());
        presentation = VCPresentationManager::initInternal({host.rt.runtime, [this] { return window->rootViewController(); }});
        tapToken = host.rt.center.addObserver(ToasterHelper::kToasterTapNotification, nullptr,
                                              [this](const platform::Notification&) { ++taps; });
        // The callbacks capture the fixture and not the values, so a field changed after SetUp
        // counts for the next toast without building the helper again.
        helper = std::make_unique<ToasterHelper>(ToasterHelper::Parts{
            host.rt.runtime, *state, [this] { return normal; }, [this] { return window; },
            [this](const std::string& number) -> std::shared_ptr<ZREndpointProtocol> {
                if (auto known = contacts.lookUp(number)) return known;
                return contacts.model->tempContactPhoneEndpoint(contacts.normalized(number));
            },
            navigation, presentation, [this] { return openConversation; }, [this] { return voicemailListShown; },
            [this] { return callListShown; }, [this] { return transcripts; },
            [this](double timeout, std::function<void(std::vector<Voicemail>)> done) {
                // Recorded before the answer, and answered within the call, so the entries stand
                // in the order in which the helper asked.
                requests.push_back("list " + std::to_string(static_cast<int>(timeout)));
                done(list);
            },
            [this](const Voicemail& vm, double timeout, std::function<void(std::optional<std::string>)> done) {
                // The id is part of the record and shows which voicemail was asked about: vm1 with
                // a timeout of 3 gives "transcript vm1 3".
                requests.push_back("transcript " + vm.messageID + " " + std::to_string(static_cast<int>(timeout)));
                done(transcript);
            },
            context});
    }
    void TearDown() override { std::filesystem::remove_all(prefs); }

    std::vector<std::shared_ptr<ToasterView>> toasts() {
        std::vector<std::shared_ptr<ToasterView>> shown;
        // The cast skips other subviews of the window.
        for (const auto& view : window->subviews())
            if (auto toast = std::dynamic_pointer_cast<ToasterView>(view)) shown.push_back(toast);
        return shown;
    }
    std::shared_ptr<ToasterView> toast() {
        auto shown = toasts();
        // Null for no toast and for several alike, so a non-null result also proves that no second
        // toast is up.
        return shown.size() == 1 ? shown.front() : nullptr;
    }
    // Shown until `seconds` after sliding in, gone soon after.
    void expectStaysFor(double s) {
        // For 4 seconds the toast must still be there at 4.4 s and be gone at 5.4 s. The times
        // hold only when the toast was shown just before, with no advance in between.
        host.advanceBy(kSlide + seconds(s) - 100ms);
        EXPECT_TRUE(toast()) << s;
        host.advanceBy(1s);
        host.settle();
        EXPECT_TRUE(toasts().empty()) << s;
    }
    // A message stored as received, handed over as the app hands it.
    LocalNotificationManager::IncomingMessage messageFrom(const std::string& number, std::string text) {
        // The counter keeps ids unique within a test: m1, m2 and so on. The insert has to come
        // first, as the next statement moves the text away.
        auto stored = insert("m" + std::to_string(++messages), number, text);
        LocalNotificationManager::IncomingMessage incoming{contacts.lookUp(number), nullptr, std::move(text), {}};
        incoming.message = stored;
        return incoming;
    }

    // Built on the base fixture's rt, so the toasts and the message context share one runtime.
    platform::ui::testing::UITestHost host{rt};
    testing::ContactModelRig contacts;
    std::shared_ptr<NMContact> alice;
    std::filesystem::path prefs;
    std::unique_ptr<platform::UserDefaults> suite;
    std::unique_ptr<platform::UserDefaults> standard;
    std::unique_ptr<VormelianState> state;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<VCPresentationManager> presentation;
    std::shared_ptr<testing::RecordingNavigation> navigation = std::make_shared<testing::RecordingNavigation>();
    platform::ObserverToken tapToken;
    std::unique_ptr<ToasterHelper> helper;
    // The starting values let a toast appear: normal mode, no open conversation and neither list
    // on screen. Transcripts start off, so a voicemail toast stays plain until a test turns them
    // on.
    bool normal = true;
    std::shared_ptr<ZREndpointProtocol> openConversation;
    bool voicemailListShown = false;
    bool callListShown = false;
    bool transcripts = false;
    std::vector<Voicemail> list;
    std::optional<std::string> transcript;
    std::vector<std::string> requests;
    int taps = 0;
    int messages = 0;
};

TEST_F(ToasterHelperTest, NoToastOfAnyKindWithToastsOffOrOutsideTheNormalMode) {
    struct Case {
        bool toasters;
        bool normalMode;
        bool shown;
    };
    for (const Case& c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        state->setUseMessageToasters(c.toasters);
        normal = c.normalMode;
        helper->showMissedCallToast(std::string(kAlice));
        helper->showVoicemailToast("vm1", kAlice);
        helper->showMessageToast(messageFrom(kAlice, "hi"));
        // Queued work runs before the count, so 0 means that no toast is coming and not that it is
        // late. The three kinds are up together, which makes 3 when they are allowed.
        host.rt.runUntilIdle();
        EXPECT_EQ(toasts().size(), c.shown ? 3u : 0u) << c.toasters << " " << c.normalMode;
        // Ten seconds outlast the longest stay tested here, half a second of sliding plus six, so
        // the next case starts with an empty window.
        host.advanceBy(10s);
        host.settle();
    }
}

TEST_F(ToasterHelperTest, AMissedCallToastNamesTheCallerStaysFourSecondsAndLeadsToTheCalls) {
    helper->showMissedCallToast(std::string(kAlice));
    ASSERT_TRUE(toast());
    EXPECT_EQ(toast()->titleLabel()->text(), "Alice Smith");
    EXPECT_EQ(toast()->bodyLabel()->text(), "Missed call");
    EXPECT_TRUE(toast()->bodyIcon()->isHidden()) << "a contact of the address book";
    expectStaysFor(4);

    // Asked for only after the first toast is gone, because toast() gives null while two are up.
    helper->showMissedCallToast(std::string(kStranger));
    ASSERT_TRUE(toast());
    EXPECT_FALSE(toast()->bodyIcon()->isHidden()) << "a caller outside the address book";
    toast()->handleTap();
    host.settle();
    EXPECT_EQ(taps, 1);
    // A single step also shows that the first toast, which ran out without a tap, led nowhere.
    EXPECT_EQ(navigation->steps, std::vector<std::string>{"calls"});
}

TEST_F(ToasterHelperTest, NoMissedCallToastWithoutANumberOrOverTheCallList) {
    helper->showMissedCallToast(std::nullopt);
    // An empty number is refused like a missing one. Both come before the call list is set as
    // shown, so that only the last call is held back by the list.
    helper->showMissedCallToast(std::string());
    callListShown = true;
    helper->showMissedCallToast(std::string(kAlice));
    EXPECT_TRUE(toasts().empty());
}

TEST_F(ToasterHelperTest, MessagesFromTheShownSenderRefillItsToast) {
    helper->showMessageToast(messageFrom(kAlice, "first"));
    auto first = toast();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bodyLabel()->text(), "first");
    host.advanceBy(3s);
    helper->showMessageToast(messageFrom(kAlice, "second"));
    // Pointers are compared, so this is the very same view with new text. A second toast would
    // make toast() null.
    EXPECT_EQ(toast(), first);
    EXPECT_EQ(first->bodyLabel()->text(), "second");
    // Six seconds from the refill.
    host.advanceBy(5900ms);
    // This is 8.9 s after the first message, beyond the 6.5 s its toast would have had, so the
    // refill has started the time anew. No slide is added, since the toast is already in place.
    EXPECT_EQ(toast(), first);
    host.advanceBy(1s);
    host.settle();
    EXPECT_TRUE(toasts().empty());

    // Gone, the next message gets a toast of its own.
    helper->showMessageToast(messageFrom(kAlice, "third"));
    ASSERT_TRUE(toast());
    // The variable still owns the old view, so a new toast cannot have the same address by chance.
    EXPECT_NE(toast(), first);
    toast()->handleTap();
    host.settle();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(navigation->steps, std::vector<std::string>{"chat " + contacts.normalized(kAlice)});
}

TEST_F(ToasterHelperTest, NoMessageToastOverItsConversationOrWithoutAnEndpoint) {
    // Taken from the same lookup that messageFrom uses, so the sender and the open conversation
    // match.
    openConversation = contacts.lookUp(kAlice);
    helper->showMessageToast(messageFrom(kAlice, "seen already"));
    helper->showMessageToast({nullptr, nullptr, std::string("lost"), {}});
    EXPECT_TRUE(toasts().empty());
}

// With transcripts on, the list is fetched first, and the text is asked for only if the list holds
// vm1 in state full. Text is trimmed: "  Call me back.\n" shows as "Call me back.", while " \t\n"
// shrinks to nothing and leaves a plain toast. A toast with text stays 6 seconds, a plain one 4.
TEST_F(ToasterHelperTest, VoicemailToastsShowTheTranscriptOnlyWhenOneComes) {
    using State = VMTranscription::State;
    struct Case {
        const char* name;
        bool enabled;
        std::vector<Voicemail> list;
        std::optional<std::string> text;
        std::string subtitle;
        std::string body;
        bool low;
        double stays;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"transcript", true, {voicemail("vm1", State::full)}, "  Call me back.\n", "Voicemail (transcription)", "Call me back.", false, 6,
         {"list 5", "transcript vm1 3"}},
        {"low confidence", true, {voicemail("vm1", State::full, true)}, "Maybe", "Voicemail (transcription)", "Maybe", true, 6,
         {"list 5", "transcript vm1 3"}},
        {"blank transcript", true, {voicemail("vm1", State::full)}, " \t\n", "", "New voicemail", false, 4,
         {"list 5", "transcript vm1 3"}},
        {"no text", true, {voicemail("vm1", State::full)}, std::nullopt, "", "New voicemail", false, 4, {"list 5", "transcript vm1 3"}},
        {"not transcribed", true, {voicemail("vm1", State::failed)}, "x", "", "New voicemail", false, 4, {"list 5"}},
        {"not listed", true, {voicemail("vm2", State::full)}, "x", "", "New voicemail", false, 4, {"list 5"}},
        {"no paid plan", false, {voicemail("vm1", State::full)}, "x", "", "New voicemail", false, 4, {}},
    };
    for (const Case& c : cases) {
        transcripts = c.enabled;
        list = c.list;
        transcript = c.text;
        // Entries of the previous case would otherwise count in the comparison below.
        requests.clear();
        helper->showVoicemailToast("vm1", kAlice);
        host.rt.runUntilIdle();
        ASSERT_TRUE(toast()) << c.name;
        // A plain toast's subtitle is the caller's number.
        EXPECT_EQ(toast()->subtitleLabel()->text(), c.subtitle.empty() ? contacts.lookUp(kAlice)->displayString() : c.subtitle)
            << c.name;
        EXPECT_EQ(toast()->bodyLabel()->text(), c.body) << c.name;
        auto endpointToast = std::dynamic_pointer_cast<EndpointToasterView>(toast());
        ASSERT_TRUE(endpointToast) << c.name;
        // Both parts matter: the badge must be visible and must read LOW, so a label on a hidden
        // badge does not count.
        const bool badge = !endpointToast->subtitleBadgeView()->isHidden() && endpointToast->subtitleBadgeLabel()->text() == "LOW";
        EXPECT_EQ(badge, c.low) << c.name;
        EXPECT_EQ(requests, c.requests) << c.name;
        // Also empties the window, without which toast() would be null in the next case.
        expectStaysFor(c.stays);
    }
}

TEST_F(ToasterHelperTest, AVoicemailToastLeadsToThatVoicemailButNotOverTheList) {
    voicemailListShown = true;
    helper->showVoicemailToast("vm1", kAlice);
    EXPECT_TRUE(toasts().empty());

    voicemailListShown = false;
    // A different id from the refused request, so the recorded step can only belong to this toast.
    helper->showVoicemailToast("vm7", kAlice);
    ASSERT_TRUE(toast());
    toast()->handleTap();
    host.settle();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(navigation->steps, std::vector<std::string>{"voicemails #vm7"});
}

}  // namespace
}  // namespace qv
