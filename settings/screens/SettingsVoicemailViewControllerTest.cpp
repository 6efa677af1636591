/*
 * Drives the voicemail options screen from its data source down to the stanzas it sends, with the
 * test playing both the user and the service. The shared rig builds real preferences, a real
 * stanza handler on a fake stream and a window, then loads the screen, which at once sends two
 * requests. A test answers those first, since the replies decide whether the default or the custom
 * greeting is selected, then taps or picks a segment and settles the host so that queued work
 * runs. Results are read in four places: the table flattened to text lines, the persisted flags,
 * the sent stanzas, and the rig's list of dialog and navigation events.
 */
#include "settings/screens/SettingsVoicemailViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/cells/FlushLeftLabelTableFooter.h"
#include "foundation/cells/RightLabelWithDisclosureTableCell.h"
#include "foundation/cells/SegmentedControlTableCell.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "history/screens/AudioPlaybackViewController.h"
#include "media/audio/WavHeader.h"
#include "platform/Crypto.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/VoicemailSettingsStanzaHandler.h"
#include "session/VormelianState.h"
#include "session/testing/StreamUnderTest.h"
#include "settings/screens/AudioRecorderViewController.h"
#include "settings/screens/SettingsCells.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// A short take as the recorder hands it back: a header and four samples.
Bytes take(uint8_t sample) {
    // The 8 passed to the header is the data length in bytes and must match the loop below. With
    // the 44-byte WAV header the take is 52 bytes long, the size that the player row is later
    // expected to show.
    Bytes wav = wavHeader(8);
    for (int i = 0; i < 8; ++i) wav.push_back(sample);
    return wav;
}

// The voicemail options in a navigation stack over the real preferences and the real
// voicemail-settings handler, whose stream the test answers as the service.
struct VoicemailRig {
    // With `show` false, the rig stops before the screen loads, so a test can still change what
    // the screen reads while loading, such as `plan`. It must then call show() itself before using
    // any helper that reads the table, because `screen` is null until then.
    explicit VoicemailRig(bool customInUse = false, bool show = true) {
        // Set before the screen exists, because the flag alone decides what the table shows until
        // the service has answered: true gives "Custom" with an empty player.
        state.setFlag(VormelianState::Flag::useCustomVMGreeting, customInUse);
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<VoicemailSettingsStanzaHandler>(under.stream, ServiceNamespaces{}, host.rt.runtime);
        VCPresentationManager::setInstance(presentation);
        // The parameter hides the method of the same name, hence `this->`.
        if (show) this->show();
    }
    // The manager is registered process-wide, and its root callback reads `window` through this
    // rig. The destructor body runs before the members are destroyed, so the registration ends
    // while they still exist and the next rig starts without it.
    ~VoicemailRig() { VCPresentationManager::setInstance(nullptr); }

    // The service links hold the handler weakly, so a copy kept by the screen or by a recorder's
    // save closure doesn't keep it alive; once it has gone, the two notice links report failure
    // and the two greeting links do nothing. The remaining closures capture the rig itself, which
    // therefore has to outlive whatever holds them.
    SettingsVoicemailViewController::Links links() {
        SettingsVoicemailViewController::Links links;
        std::weak_ptr<VoicemailSettingsStanzaHandler> weak = handler;
        links.getVoicemailNotification = [weak](std::function<void(std::optional<std::string>)> done) {
            auto h = weak.lock();
            if (!h) return done(std::nullopt);
            // A reply without a body or text is passed on as an empty string, not as none, because
            // none stands for a failed request. The screen shows an empty answer as switched off.
            h->getVoicemailNotification([done](const std::shared_ptr<ZRStanza>& body) { done(body && body->text() ? *body->text() : ""); },
                                        [done](const std::shared_ptr<ZRStanza>&) { done(std::nullopt); });
        };
        // Only the kind of reply counts here: a result gives true and an error gives false,
        // whatever the stanza holds.
        links.setVoicemailNotification = [weak](bool on, std::function<void(bool)> done) {
            auto h = weak.lock();
            if (!h) return done(false);
            h->setVoicemailNotification(on, [done](const std::shared_ptr<ZRStanza>&) { done(true); },
                                        [done](const std::shared_ptr<ZRStanza>&) { done(false); });
        };
        // An upload has no completion to pass on. Its failure becomes visible only through the
        // alert that appears when no result comes within the handler's wait.
        links.setCustomGreeting = [weak](const std::optional<Bytes>& audio) {
            if (auto h = weak.lock()) h->setCustomGreeting(audio);
        };
        links.requestCustomGreeting = [weak] {
            if (auto h = weak.lock()) h->getCustomGreeting();
        };
        // Reads the member at each call, so a test can change `plan` while the screen is up and
        // see the new value at the next reload.
        links.isPlanActive = [this] { return plan; };
        links.changeDetailToVormelianPlus = [this] { events.push_back("plan screen"); };
        links.showErrorDialog = [this](const std::string& title, const std::string& message) { events.push_back(title + ": " + message); };
        links.makePlayer = [this] { return std::make_shared<AudioPlaybackViewController>(host.rt.runtime, AudioPlaybackSession{}, nowPlaying); };
        // The recorder is kept in the rig as well as returned, which lets a test fetch its save
        // closure. A null `recorder` in turn proves that no recorder was ever opened.
        links.makeRecorder = [this] {
            AudioRecorderViewController::Links recorderLinks;
            recorderLinks.presentation = presentation;
            recorder = std::make_shared<AudioRecorderViewController>(host.rt.runtime, recorderLinks);
            return recorder;
        };
        links.presentation = presentation;
        return links;
    }

    // The screen is made the root of a navigation stack and the stack the root of the window.
    // Presentations start from that root, so `window` has to be set before anything can be
    // presented.
    void show() {
        screen = std::make_shared<SettingsVoicemailViewController>(host.rt.runtime, state, links());
        navigation = std::make_shared<ui::NavigationController>(screen);
        window = host.show(navigation);
    }

    // What the table shows, one line per row and footer.
    std::vector<std::string> rows() {
        // Tests index into this list, so its layout matters. With one row per section it is 0
        // notices header, 1 e-mail, 2 footer, 3 transcriptions header, 4 value, 5 footer, 6
        // greeting header, 7 greeting choice, and 8 the player if it is shown. A new row or footer
        // further up shifts the later indices, including the `begin() + 7` used to cut out the
        // greeting rows.
        std::vector<std::string> out;
        auto& table = *screen->tableView();
        auto& source = *screen->delegate();
        for (std::size_t s = 0; s < source.numberOfSections(table); ++s) {
            out.push_back("[" + source.titleForHeader(table, s).value_or("") + "]");
            // Row counts and cells are asked of the table, while headers and footers come straight
            // from the delegate.
            for (std::size_t r = 0; r < table.numberOfRows(s); ++r) {
                auto cell = table.cellForRow({s, r});
                if (auto sw = std::dynamic_pointer_cast<LabelWithRightSwitchTableCell>(cell)) {
                    out.push_back(sw->titleLabel->text().value_or("") + (sw->cellSwitch->isOn() ? " [on]" : " [off]"));
                } else if (auto value = std::dynamic_pointer_cast<RightLabelWithDisclosureTableCell>(cell)) {
                    out.push_back(value->textLabel()->text().value_or("") + " | " + value->rightLabel->text().value_or(""));
                } else if (auto segments = std::dynamic_pointer_cast<SegmentedControlTableCell>(cell)) {
                    auto control = segments->mainControl();
                    std::string line;
                    for (std::size_t i = 0; i < control->numberOfSegments(); ++i) {
                        // The chosen segment is put in parentheses: index 0 gives "(Default)
                        // Custom" and index 1 gives "Default (Custom)". If no index matches, no
                        // title is marked.
                        const bool chosen = static_cast<int>(i) == control->selectedSegmentIndex();
                        line += (i ? " " : "") + std::string(chosen ? "(" : "") + control->titleForSegment(i).value_or("") + (chosen ? ")" : "");
                    }
                    out.push_back(line);
                } else if (auto player = std::dynamic_pointer_cast<AudioPlaybackTableCell>(cell)) {
                    // No data reads "empty" and not "0 bytes", which keeps a player still waiting
                    // for its greeting apart from one given an empty buffer.
                    const auto& data = player->controller()->data();
                    out.push_back("player " + (data ? std::to_string(data->size()) + " bytes" : std::string("empty")));
                } else {
                    // A missing or unexpected cell still takes up a line, so it fails the
                    // comparison instead of vanishing and shifting the rows after it.
                    out.push_back("?");
                }
            }
            // The greeting section has no footer of this type, so the cast yields null and no line
            // is added. The label is held weakly by its footer and has to be locked before it is
            // read.
            auto footer = std::dynamic_pointer_cast<FlushLeftLabelTableFooter>(source.viewForFooter(table, s));
            auto label = footer ? footer->label.lock() : nullptr;
            if (label) out.push_back("  " + label->text().value_or(""));
        }
        return out;
    }

    // The choice is row 0 of section 2; the player, when shown, comes after it.
    std::shared_ptr<ui::SegmentedControl> greetingControl() {
        auto cell = std::dynamic_pointer_cast<SegmentedControlTableCell>(screen->tableView()->cellForRow({2, 0}));
        return cell ? cell->mainControl() : nullptr;
    }
    // Acts as the user's pick, so the screen's reaction runs, unlike a selection made by code to
    // restore the control. The assertion leaves only this helper, not the calling test, as in the
    // other helpers that assert.
    void choose(std::size_t segment) {
        auto control = greetingControl();
        ASSERT_TRUE(control);
        control->selectSegmentByUser(segment);
        host.settle();
    }
    // Null when nothing is presented and also when something other than an alert is, such as the
    // recorder's navigation controller.
    std::shared_ptr<ui::AlertController> alert() {
        return std::dynamic_pointer_cast<ui::AlertController>(window->rootViewController()->presentedViewController());
    }
    std::string alertText() {
        auto shown = alert();
        return shown ? shown->alertTitle().value_or("") + ": " + shown->message().value_or("") : "(none)";
    }
    void tapAlert(const std::string& title) {
        ASSERT_TRUE(host.driver.tap(title)) << host.driver.lastError();
        host.settle();
    }
    // The service's answer to the greeting request.
    void answerGreeting(const std::string& base64) {
        under.feed("<vm-get-custom-greeting-result><result>" + base64 + "</result></vm-get-custom-greeting-result>");
        host.settle();
    }
    // Answers the IQ request that asked for `element`, as the service.
    void answerIq(const std::string& element, const std::string& type, const std::string& body) {
        // The search goes from the oldest stanza on and answers the first match, so a repeated
        // call for the same element answers the same request again. The name is matched as a
        // prefix after "<". The loop ends right after the reply is fed, so it never walks on over
        // stanzas that the reply caused.
        for (const auto& stanza : under.sent()) {
            if (stanza.rfind("<iq", 0) != 0 || stanza.find("<" + element) == std::string::npos) continue;
            // The 5 is the length of the searched text, a space followed by id=", so the id starts
            // right behind the quote and runs to the next one. The reply has to carry this id to
            // be matched with its request.
            const auto start = stanza.find(" id=\"") + 5;
            const std::string id = stanza.substr(start, stanza.find('"', start) - start);
            under.feed("<iq type=\"" + type + "\" id=\"" + id + "\">" + body + "</iq>");
            host.settle();
            return;
        }
        ADD_FAILURE() << "no request for " << element;
    }
    // The recorder closes, then hands back what it has.
    void recorderSaves(std::optional<Bytes> take) {
        // The parameter hides the function `take` here. None stands for a recorder closed without
        // a recording. The closure is fetched first and runs in the dismissal's completion, so the
        // screen gets the recording only once the recorder has closed.
        ASSERT_TRUE(recorder);
        auto save = recorder->saveClosure();
        presentation->dismissPresentedViewController(recorder->navigationController(), [save, take] { save(take); });
        host.settle();
    }
    // The stanzas the app wrote, without the IQ requests' ids.
    std::vector<std::string> plainSent() {
        // With the IQ requests left out, a freshly loaded screen leaves one entry, the greeting
        // request. That is why an upload is expected at index 1.
        std::vector<std::string> out;
        for (const auto& stanza : under.sent()) {
            if (stanza.rfind("<iq", 0) != 0) out.push_back(stanza);
        }
        return out;
    }

    // Members are built in this order and destroyed in reverse. The host comes first because the
    // state, the stream and the presentation manager take its runtime, and the folder precedes the
    // preferences stored in it.
    ui::testing::UITestHost host;
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults suite{folder.path(), "group.com.vormelian.main"};
    platform::UserDefaults standard{folder.path(), "standard"};
    VormelianState state{VormelianState::Parts{host.rt.runtime, suite, standard, folder.path(), std::string("vendor"), std::string("1.0")}};
    testing::StreamUnderTest under{host.rt.runtime};
    std::shared_ptr<VoicemailSettingsStanzaHandler> handler;
    NowPlaying nowPlaying;
    std::shared_ptr<ui::Window> window;
    // The callback reads `window` when it is called, not now, since the window is created only in
    // show(); until then it returns null.
    std::shared_ptr<VCPresentationManager> presentation =
        VCPresentationManager::initInternal({host.rt.runtime, [this] { return window ? window->rootViewController() : nullptr; }});
    bool plan = false;
    std::vector<std::string> events;
    std::shared_ptr<AudioRecorderViewController> recorder;
    std::shared_ptr<SettingsVoicemailViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
};

// Covers both replies to the load requests together. The cases pair the notices being on, off and
// empty with a greeting that is absent, valid and undecodable; text that is not Base64 has to
// leave the default greeting in use, just as an empty answer does.
TEST(SettingsVoicemailViewController, LoadingAsksForTheNoticesAndTheGreetingAndShowsTheAnswers) {
    struct Case {
        const char* name;
        bool plan;
        std::string notification;  // the reply's text
        std::string greeting;      // Base64 of the service's greeting
        std::vector<std::string> rows;
    };
    // The two leading spaces are the indent that rows() puts before a footer.
    const std::string premium = "  Voicemail transcription is a premium feature. You need to buy Vormelian Plus subscription in order to unlock it.";
    const std::vector<Case> cases = {
        {"default",
         false,
         "true",
         "",
         {"[NOTIFICATIONS]", "Email [on]", "  You will be notified via email for incoming voicemails.", "[TRANSCRIPTIONS]",
          "Transcriptions | Off", premium, "[GREETING]", "(Default) Custom"}},
        {"custom with player",
         false,
         "false",
         "UklGRgAAAAA=",
         {"[NOTIFICATIONS]", "Email [off]", "  Enable to receive email notifications for voicemails.", "[TRANSCRIPTIONS]",
          "Transcriptions | Off", premium, "[GREETING]", "Default (Custom)", "player 8 bytes"}},
        {"transcriptions on",
         true,
         "",
         "not base64 at all!",
         {"[NOTIFICATIONS]", "Email [off]", "  Enable to receive email notifications for voicemails.", "[TRANSCRIPTIONS]",
          "Transcriptions | On", "  Voicemail transcriptions are active.", "[GREETING]", "(Default) Custom"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built without showing, because the plan has to be set before the screen first reads it.
        VoicemailRig rig(false, false);
        rig.plan = c.plan;
        rig.show();
        // Two stanzas leave in all: the notices request, which is an IQ and comes first, and the
        // greeting request, the only one that plainSent() keeps.
        EXPECT_EQ(rig.plainSent(), (std::vector<std::string>{"<vm-get-custom-greeting></vm-get-custom-greeting>"}));
        ASSERT_EQ(rig.under.sent().size(), 2u);
        EXPECT_NE(rig.under.sent()[0].find("<vm-get-notification"), std::string::npos);
        rig.answerIq("vm-get-notification", "result", "<vm-get-notification xmlns=\"https://www.vormelian.com/vm\">" + c.notification + "</vm-get-notification>");
        rig.answerGreeting(c.greeting);
        EXPECT_EQ(rig.rows(), c.rows);
        // Only the decodable greeting may set the flag. Its 12 Base64 characters, one of them
        // padding, give the 8 bytes shown in the player row.
        EXPECT_EQ(rig.state.flag(VormelianState::Flag::useCustomVMGreeting), c.greeting == "UklGRgAAAAA=");
        qv::testing::screenPicture(*rig.window, std::string("voicemail-") + c.name);
    }
}

// Pins the whole layout, so a change of font, color, identifier or spacing shows up here. The
// frames add up: 56 header, 44 row and 47 footer end the first section at 147; 56, 44 and 65 end
// the second at 312; 56 and 44 end the third at 412, the content height. The last footer is an
// empty view of height 0.
TEST(SettingsVoicemailViewController, TheDefaultScreenAsDrawn) {
    VoicemailRig rig;
    rig.answerIq("vm-get-notification", "result", "<vm-get-notification xmlns=\"https://www.vormelian.com/vm\">true</vm-get-notification>");
    rig.answerGreeting("");
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->tableView()), R"(TableView#voicemail.table content=390x412 rows=[1,1,1]
  TableViewHeaderFooterView frame=(0,0,390,56)
    View
      Label text="NOTIFICATIONS" font=17.25/regular color=colorQvrnGray
  LabelWithRightSwitchTableCell frame=(0,56,390,44) row=0.0
    View frame=(0,0,390,44)
      Label text="Email" font=17.25/regular color=colorQvrnBlack
      Switch#voicemail.email on
  FlushLeftLabelTableFooter frame=(0,100,390,47)
    View
      LinkableLabel text="You will be notified via email for incoming voicemails." font=14.95/regular color=colorQvrnDarkGray lines=0
  TableViewHeaderFooterView frame=(0,147,390,56)
    View
      Label text="TRANSCRIPTIONS" font=17.25/regular color=colorQvrnGray
  RightLabelWithDisclosureTableCell frame=(0,203,390,44) row=1.0 accessory=disclosure
    View frame=(0,0,360,44)
      Label text="Transcriptions" font=17/regular color=label
      Label#voicemail.transcriptions text="Off" font=17.25/regular color=colorQvrnBlack
  FlushLeftLabelTableFooter frame=(0,247,390,65)
    View
      LinkableLabel interactive text="Voicemail transcription is a premium feature. You need to buy Vormelian Plus subscription in order to unlock it." font=14.95/regular color=colorQvrnDarkGray runs="Voicemail transcription is a premium feature. You need to "{14.95/regular colorQvrnDarkGray} "buy Vormelian Plus subscription"{14.95/medium colorQvrnBlue} " in order to unlock it."{14.95/regular colorQvrnDarkGray} lines=0
  TableViewHeaderFooterView frame=(0,312,390,56)
    View
      Label text="GREETING" font=17.25/regular color=colorQvrnGray
  SegmentedControlTableCell frame=(0,368,390,44) row=2.0
    View frame=(0,0,390,44)
      SegmentedControl#voicemail.greeting segments=["Default","Custom"] selected=0
  View frame=(0,412,390,0)
)");
}

// The flag is already set when the screen loads, so the player row is there before any bytes are.
// The service's answer then overrides the stored flag: bytes fill the player, while an empty
// answer removes the row and clears the flag.
TEST(SettingsVoicemailViewController, AGreetingInUseShowsItsPlayerUntilTheServiceAnswers) {
    struct Case {
        const char* name;
        std::string answer;
        std::vector<std::string> greetingRows;
        bool customAfter;
    };
    const std::vector<Case> cases = {
        {"bytes arrive", "UklGRgAAAAA=", {"Default (Custom)", "player 8 bytes"}, true},
        {"none", "", {"(Default) Custom"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoicemailRig rig(true);
        auto greeting = [&rig] {
            auto rows = rig.rows();
            return std::vector<std::string>(rows.begin() + 7, rows.end());
        };
        EXPECT_EQ(greeting(), (std::vector<std::string>{"Default (Custom)", "player empty"}));
        rig.answerGreeting(c.answer);
        EXPECT_EQ(greeting(), c.greetingRows);
        EXPECT_EQ(rig.state.flag(VormelianState::Flag::useCustomVMGreeting), c.customAfter);
    }
}

TEST(SettingsVoicemailViewController, SwitchingTheNoticesKeepsTheServicesAnswer) {
    struct Case {
        const char* name;
        const char* replyType;  // "result" or "error"
        // The flag expected after the reply, and also the position the switch has to show.
        bool stored;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"taken", "result", false, {}},
        {"refused", "error", true, {"Network Error: Cannot change voicemail state. Please try again later."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoicemailRig rig;
        // Starts from "on", so the tap asks for false. A refusal then has a visible effect, as the
        // switch has to go back to on.
        rig.answerIq("vm-get-notification", "result", "<vm-get-notification xmlns=\"https://www.vormelian.com/vm\">true</vm-get-notification>");
        ASSERT_TRUE(rig.host.driver.tap("voicemail.email")) << rig.host.driver.lastError();
        rig.host.settle();
        EXPECT_NE(rig.under.sent().back().find(">false</vm-set-notification>"), std::string::npos);
        rig.under.answer(c.replyType, "");
        rig.host.settle();
        EXPECT_EQ(rig.state.flag(VormelianState::Flag::voicemailEmailSettingsShadow), c.stored);
        EXPECT_EQ(rig.rows()[1], std::string("Email ") + (c.stored ? "[on]" : "[off]"));
        // Only a refusal opens the dialog; a change that was taken leaves the list empty.
        EXPECT_EQ(rig.events, c.events);
    }
}

// Picking "Default" while a custom greeting is in use only opens the question. "Cancel" has to put
// the choice back on "Custom" and keep the player; "OK" clears the flag, removes the row and sends
// the empty element, all without waiting for a reply.
TEST(SettingsVoicemailViewController, ResettingAsksFirstAndSendsTheEmptyGreetingAtOnce) {
    struct Case {
        const char* button;
        std::vector<std::string> greetingRows;
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases = {
        {"Cancel", {"Default (Custom)", "player 8 bytes"}, {}},
        {"OK", {"(Default) Custom"}, {"<vm-set-custom-greeting></vm-set-custom-greeting>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        VoicemailRig rig;
        rig.answerGreeting("UklGRgAAAAA=");
        // Counted after loading, so that the greeting request is skipped and only what the button
        // caused is compared.
        const auto before = rig.plainSent().size();
        rig.choose(0);
        EXPECT_EQ(rig.alertText(),
                  "Reset Voicemail Greeting: This will permanently discard your custom greeting. This action cannot be undone. Are you sure?");
        rig.tapAlert(c.button);
        auto rows = rig.rows();
        EXPECT_EQ(std::vector<std::string>(rows.begin() + 7, rows.end()), c.greetingRows);
        auto sent = rig.plainSent();
        EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()), c.sent);
        EXPECT_EQ(rig.state.flag(VormelianState::Flag::useCustomVMGreeting), std::string(c.button) == "Cancel");
    }
}

TEST(SettingsVoicemailViewController, ASavedTakeIsUploadedAndPlayedAndAFailedUploadIsAlerted) {
    VoicemailRig rig;
    rig.answerGreeting("");
    rig.choose(1);
    ASSERT_TRUE(rig.recorder);
    // What is presented is the navigation controller around the recorder, not the recorder itself,
    // and it is also what has to be dismissed.
    EXPECT_EQ(rig.presentation->topPresentedViewController(), rig.recorder->navigationController());
    rig.recorderSaves(take(7));
    ASSERT_EQ(rig.plainSent().size(), 2u);
    // The 52 bytes become 72 Base64 characters. The wait for the service's result is worked out
    // from this encoded length, not from the byte count.
    EXPECT_EQ(rig.plainSent()[1], "<vm-set-custom-greeting>" + platform::Crypto::base64Encode(take(7)) + "</vm-set-custom-greeting>");
    auto rows = rig.rows();
    // The take is shown and the flag set before the service has said anything about the upload.
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 7, rows.end()), (std::vector<std::string>{"Default (Custom)", "player 52 bytes"}));
    EXPECT_TRUE(rig.state.flag(VormelianState::Flag::useCustomVMGreeting));
    qv::testing::screenPicture(*rig.window, "voicemail-new-take");
    // No result within the wait: the upload alert.
    rig.host.advanceBy(VoicemailSettingsStanzaHandler::greetingResultTimeout(platform::Crypto::base64Encode(take(7)).size()));
    rig.host.settle();
    // The clock was moved on by the full wait with no result fed, which is what raises this alert.
    EXPECT_EQ(rig.alertText(), "Network Error: Vormelian was unable to upload your audio. Please wait a moment and try again.");
}

TEST(SettingsVoicemailViewController, ATakeSavedAfterTheScreenHasGoneIsStillUploaded) {
    VoicemailRig rig;
    rig.answerGreeting("");
    rig.choose(1);
    ASSERT_TRUE(rig.recorder);
    // Fetched while the screen still exists. The closure holds the screen weakly and has its own
    // state and links, so the upload and the flag don't depend on the screen.
    auto save = rig.recorder->saveClosure();
    // The screen is held by the navigation stack, the window's root and the rig, so all three have
    // to let go before it can be released. From here on `screen` is null, and helpers that read
    // the table must not be called.
    rig.navigation.reset();
    rig.window->setRootViewController(std::make_shared<ui::ViewController>());
    rig.screen.reset();
    rig.host.settle();
    save(take(9));
    ASSERT_EQ(rig.plainSent().size(), 2u);
    EXPECT_EQ(rig.plainSent()[1], "<vm-set-custom-greeting>" + platform::Crypto::base64Encode(take(9)) + "</vm-set-custom-greeting>");
    EXPECT_TRUE(rig.state.flag(VormelianState::Flag::useCustomVMGreeting));
}

// Opening the recorder has already moved the control to "Custom", so closing it without a take has
// to move it back. The single stanza left is the greeting request sent on loading.
TEST(SettingsVoicemailViewController, AClosedRecorderPutsTheChoiceBackAndSendsNothing) {
    VoicemailRig rig;
    rig.answerGreeting("");
    rig.choose(1);
    rig.recorderSaves(std::nullopt);
    EXPECT_EQ(rig.rows()[7], "(Default) Custom");
    EXPECT_EQ(rig.plainSent().size(), 1u);
}

// Guards both directions: "Custom" again must not open a second recording over the greeting in
// use, and "Default" again must not ask to discard a greeting that isn't there.
TEST(SettingsVoicemailViewController, ChoosingTheSelectedGreetingAgainRunsNothing) {
    struct Case {
        const char* name;
        std::string answer;
        std::size_t segment;
        std::vector<std::string> greetingRows;
    };
    const std::vector<Case> cases = {
        {"custom in use, Custom again", "UklGRgAAAAA=", 1, {"Default (Custom)", "player 8 bytes"}},
        {"default in use, Default again", "", 0, {"(Default) Custom"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoicemailRig rig;
        rig.answerGreeting(c.answer);
        const auto before = rig.plainSent().size();
        rig.choose(c.segment);
        EXPECT_FALSE(rig.recorder);  // no recorder opened
        EXPECT_EQ(rig.alertText(), "(none)");
        auto rows = rig.rows();
        EXPECT_EQ(std::vector<std::string>(rows.begin() + 7, rows.end()), c.greetingRows);
        EXPECT_EQ(rig.plainSent().size(), before);
    }
}

TEST(SettingsVoicemailViewController, TranscriptionsFollowTheProfileAndOpenThePlan) {
    VoicemailRig rig;
    EXPECT_EQ(rig.rows()[4], "Transcriptions | Off");
    // Changed before the notification is posted, because the screen asks for the plan again when
    // it reloads the row in response.
    rig.plan = true;
    rig.host.rt.center.post(SettingsVoicemailViewController::kVCardUpdatedNotification);
    rig.host.settle();
    EXPECT_EQ(rig.rows()[4], "Transcriptions | On");
    EXPECT_EQ(rig.rows()[5], "  Voicemail transcriptions are active.");
    // The delegate is called directly, without a tap. It returns no index path, so the row isn't
    // selected, yet the call opens the plan screen, here even though the plan is already active.
    EXPECT_FALSE(rig.screen->delegate()->willSelectRow(*rig.screen->tableView(), {1, 0}));
    EXPECT_EQ(rig.events, (std::vector<std::string>{"plan screen"}));
}

}  // namespace
}  // namespace qv
