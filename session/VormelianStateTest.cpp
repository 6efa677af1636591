/*
 * Runs VormelianState against real defaults files in a temporary folder. A launch is simulated by
 * building another state over the same suite and standard objects, so a value that reaches the new
 * state must have come through the store and not through memory. Where a test asks what the
 * notification extension would see, it opens a second UserDefaults on the same folder and suite
 * name. Time comes from the test runtime's clock and moves by hand, and profile updates arrive
 * through that runtime's notification centre. Within a test the files, the clock and earlier
 * states are shared, so the order of the steps matters.
 */
#include "session/VormelianState.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TestRuntime.h"
#include "session/VCardStanzaHandler.h"
#include "session/XmppVCardInfo.h"
#include "session/ZRStanza.h"
#include "session/ZRUUID.h"

namespace qv {
namespace {

using platform::Value;

// Fixed, so that the part of fullClientID before the "|" is known in advance.
constexpr const char* kVendor = "6B1D0C9E-0000-4000-8000-00000000AB01";

// States built by launch() keep references to rt_, *suite_ and *standard_, so they must be
// destroyed before the fixture. Being locals or temporaries of a test body, they are.
class VormelianStateTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs without its
    // folder.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-state-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place and creates the folder, which is why it gets the
        // string's own writable buffer; afterwards pattern holds the real path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        suite_ = std::make_unique<platform::UserDefaults>(folder_, "group.com.vormelian.main");
        standard_ = std::make_unique<platform::UserDefaults>(folder_, "standard");
    }
    // Runs after the test body's locals are gone, so no launched state is left using the folder.
    // Anything a test creates has to lie below folder_ to be removed here.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A new launch on the same files.
    std::unique_ptr<VormelianState> launch(std::string version = "4.2.1") {
        // The braces fill Parts by position, so a new field in the middle would shift these
        // values. The keychain comes last and is left at null, so states made here hold a passcode
        // in memory only.
        return std::make_unique<VormelianState>(
            VormelianState::Parts{rt_.runtime, *suite_, *standard_, folder_, std::string(kVendor), std::move(version)});
    }

    // Declared first and therefore destroyed last. Each state launched in a test shares this one
    // clock and notification centre.
    platform::testing::TestRuntime rt_;
    std::filesystem::path folder_;
    // Held by pointer because the defaults need the folder's path, which is not known until SetUp
    // has made it.
    std::unique_ptr<platform::UserDefaults> suite_;
    std::unique_ptr<platform::UserDefaults> standard_;
};

TEST_F(VormelianStateTest, FirstLaunchMakesAnInstallIdentifierAndTakesDefaults) {
    auto state = launch();
    // A reference into the first state, which must stay alive up to the last comparison with the
    // second launch.
    const std::string& id = state->vormelianId();
    EXPECT_TRUE(ZRUUID::initWithString(id).serialize().has_value()) << id;
    // Parsing and serializing again yields the canonical text, so equality shows that the
    // identifier is stored in exactly that form.
    EXPECT_EQ(ZRUUID::initWithString(id).serialize(), id);  // upper case
    EXPECT_EQ(suite_->stringForKey("qvrn.id"), id);
    EXPECT_EQ(state->fullClientID(), std::string(kVendor) + "|" + id);
    EXPECT_EQ(state->appGroupURL(), folder_);
    EXPECT_EQ(state->keepAliveInterval(), 300.0);
    EXPECT_EQ(state->pushToken(), std::nullopt);
    EXPECT_EQ(state->serverProxyString(), std::nullopt);
    EXPECT_FALSE(state->paidSubActive());
    EXPECT_EQ(state->ringtone(), "elation");
    EXPECT_EQ(state->incomingTextSound(), "ding");
    EXPECT_FALSE(state->showOnlyNotificationMessageSummary());
    EXPECT_EQ(state->previousVersion(), std::nullopt);

    // The second state finds the identifier under "qvrn.id" in the suite; had it made a new one,
    // the two would differ.
    EXPECT_EQ(launch()->vormelianId(), id);  // kept across launches
}

TEST_F(VormelianStateTest, InstallIdentifiersDoNotFollowTheSeededRandomSource) {
    // Two installs whose runtimes are seeded alike must still get different identifiers.
    const std::string first = launch()->vormelianId();
    // Lies inside folder_, so TearDown removes it as well, but has its own files, so the second
    // install cannot read the first one's identifier.
    const auto otherFolder = folder_ / "other-install";
    std::filesystem::create_directory(otherFolder);
    platform::UserDefaults otherSuite(otherFolder, "group.com.vormelian.main");
    platform::UserDefaults otherStandard(otherFolder, "standard");
    // Built the same way as rt_, so its random source would repeat the same sequence. An
    // identifier drawn from it would come out equal in both installs.
    platform::testing::TestRuntime sameSeed;
    VormelianState second(
        VormelianState::Parts{sameSeed.runtime, otherSuite, otherStandard, otherFolder, std::string(kVendor), "4.2.1"});
    EXPECT_NE(second.vormelianId(), first);
}

// The app's own defaults take precedence over the suite until "dta.impotr.ed" is true, and an
// empty identifier there counts as none.
TEST_F(VormelianStateTest, TakesOverTheOldInstallIdentifierUntilDataWasImported) {
    struct Case {
        const char* standardId;
        bool imported;
        const char* suiteId;
        const char* expected;
    };
    // First row: nothing imported, so OLD-ID wins and replaces SUITE-ID. Second row: the flag is
    // set, so OLD-ID is ignored. Third row: the old value is empty, so SUITE-ID stays.
    for (Case c : {Case{"OLD-ID", false, "SUITE-ID", "OLD-ID"}, Case{"OLD-ID", true, "SUITE-ID", "SUITE-ID"},
                   Case{"", false, "SUITE-ID", "SUITE-ID"}}) {
        // All three keys are set again for each row, because the launch before has written its
        // chosen identifier into the suite.
        standard_->setObject(Value(c.standardId), "qvrn.id");
        suite_->setBool(c.imported, "dta.impotr.ed");
        suite_->setObject(Value(c.suiteId), "qvrn.id");
        auto state = launch();
        EXPECT_EQ(state->vormelianId(), c.expected) << c.standardId << " " << c.imported;
        EXPECT_EQ(suite_->stringForKey("qvrn.id"), c.expected);
    }
}

// Loading and setting treat small values differently: a stored 59 is discarded for the default of
// 300, while setting 30 is raised to 60.
TEST_F(VormelianStateTest, KeepAliveIsAtLeastAMinute) {
    struct Loaded {
        Value stored;
        double loaded;
    };
    // A stored value that is no usable number of seconds is damaged and loads as none.
    for (const Loaded& c : {Loaded{Value(), 300}, Loaded{Value(59.0), 300}, Loaded{Value(60.0), 60},
                            Loaded{Value(900.0), 900}, Loaded{Value(std::numeric_limits<double>::quiet_NaN()), 300},
                            Loaded{Value(std::numeric_limits<double>::infinity()), 300}, Loaded{Value(1e300), 300},
                            Loaded{Value("600"), 300}}) {
        // The text "600" also gives 300, since a stored value has to be a number and is not
        // converted. The lowest value accepted as stored is 60.
        suite_->setObject(c.stored, "keep.alive");
        EXPECT_EQ(launch()->keepAliveInterval(), c.loaded);
    }

    // Removes the last row's value so that the observed state starts from the default of 300, on
    // which the expected list below depends.
    suite_->removeObjectForKey("keep.alive");
    auto state = launch();
    std::vector<double> seen;
    // Registration itself reports nothing, as the list does not begin with 300. A new value that
    // is not a number would appear as -1.
    auto token = state->addPropertyObserver("keepAliveInterval", false, [&](const platform::PropertyChange& change) {
        seen.push_back(change.newValue.realOr(-1));
    });
    // From 300, the first 30 becomes 60 and is announced. The second also becomes 60, equals the
    // held value and stays silent. Then 120 and 300 are announced, giving three entries for four
    // calls.
    for (double set : {30.0, 30.0, 120.0, 300.0}) state->setKeepAliveInterval(set);
    EXPECT_EQ(state->keepAliveInterval(), 300.0);
    EXPECT_EQ(seen, (std::vector<double>{60, 120, 300}));  // only changes are announced
    EXPECT_EQ(suite_->doubleForKey("keep.alive"), 300.0);
}

TEST_F(VormelianStateTest, PushTokenBelongsToTheClientIdItWasStoredFor) {
    auto state = launch();
    std::vector<Value> seen;
    auto token = state->addPropertyObserver(
        "pushToken", false, [&](const platform::PropertyChange& change) { seen.push_back(change.newValue); });
    // Set twice on purpose: the second call brings an equal token and must not notify observers.
    state->setPushToken("voip-1");
    state->setPushToken("voip-1");
    EXPECT_EQ(seen, std::vector<Value>{Value("voip-1")});
    // The owner is recorded beside the token, which lets a later launch tell whether the token
    // still belongs to it.
    EXPECT_EQ(suite_->stringForKey("push.token.for"), state->fullClientID());
    EXPECT_EQ(launch()->pushToken(), "voip-1");

    // A new install identifier makes the stored token someone else's.
    state->resetVormelianId();
    // The reset changes the part after the "|" in fullClientID, so the owner recorded with
    // "voip-1" no longer matches and the new launch holds no token.
    EXPECT_EQ(launch()->pushToken(), std::nullopt);

    // Clearing the token removes its owner entry too, and observers receive a null value.
    state->setPushToken(std::nullopt);
    EXPECT_EQ(suite_->objectForKey("push.token.for"), std::nullopt);
    EXPECT_EQ(seen.back(), Value());
}

TEST_F(VormelianStateTest, RegularTokenIsReadAgainWhileNoneIsHeld) {
    auto state = launch();
    EXPECT_EQ(state->regularPushToken(), std::nullopt);
    // Stands in for the notification extension: a separate object on the same suite, whose write
    // the running state has to notice.
    platform::UserDefaults extension(folder_, "group.com.vormelian.main");
    extension.setObject(Value("alert-7"), "push.token.regular");
    // The same getter gave none a moment ago. It goes back to the suite because that empty result
    // was not kept as final.
    EXPECT_EQ(state->regularPushToken(), "alert-7");

    state->setRegularPushToken("alert-8");
    EXPECT_EQ(extension.stringForKey("push.token.regular"), "alert-8");
}

TEST_F(VormelianStateTest, PreviousVersionStaysAsLoadedForTheRun) {
    suite_->setObject(Value("4.1.0"), "prv.vsr");
    auto state = launch("4.2.1");
    // Writes 4.2.1 to the suite, while the getter goes on answering 4.1.0 so that code running
    // later in this launch can still detect an upgrade.
    state->updatePreviousVersion();
    EXPECT_EQ(state->previousVersion(), "4.1.0");
    // The 4.2.1 comes from the suite and not from launch()'s default argument, which is the
    // running version and is not recorded until updatePreviousVersion is called.
    EXPECT_EQ(launch()->previousVersion(), "4.2.1");
}

TEST_F(VormelianStateTest, SettersReachTheSharedSuite) {
    auto state = launch();
    state->setPaidSubActive(true);
    state->setNotificationContentMode(2);
    // Opened after the setters with no explicit synchronize between, so the values must already be
    // within its reach when each setter returns.
    platform::UserDefaults extension(folder_, "group.com.vormelian.main");
    EXPECT_TRUE(extension.boolForKey("paid.sub.active"));
    EXPECT_EQ(extension.integerForKey("notification.content.mode"), 2);
    EXPECT_TRUE(launch()->paidSubActive());
    // There is no separate switch for the call screen: useCallKit answers with the paid flag, so
    // it turns on and off along with it.
    EXPECT_TRUE(state->useCallKit()) << "the system's call screen comes with the paid plan";
    state->setPaidSubActive(false);
    EXPECT_FALSE(state->useCallKit());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(VormelianStateTest, DisabledAdPartnersSurviveALaunchAndNoneRemovesThem) {
    auto state = launch();
    // None and an empty set are different answers: none means that the key is absent.
    EXPECT_FALSE(state->disabledAdPartners());
    state->setDisabledAdPartners(std::set<std::string>{"admob", "house"});
    EXPECT_EQ(launch()->disabledAdPartners(), (std::set<std::string>{"admob", "house"}));
    state->setDisabledAdPartners(std::nullopt);
    EXPECT_FALSE(launch()->disabledAdPartners());
    EXPECT_EQ(state->bannerAdPriceFloor(), 0.0F);  // in memory, zero at start
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(VormelianStateTest, SwitchesTakeTheirDefaultsAndWriteThroughToTheSuite) {
    using Flag = VormelianState::Flag;
    struct Case {
        Flag flag;
        const char* key;
        bool whenAbsent;
        bool storedWhenOn;  // the value the key holds for "on"
    };
    // Includes the three switches that default to on and the two read at each access. A switch
    // added to the enum stays untested until it gets a row.
    const Case cases[] = {
        {Flag::incomingMessageVibrateInFg, "ntf.vbr.dsbl", true, false},
        {Flag::useMessageToasters, "msg.local.toasters", true, true},
        {Flag::voicemailEmailSettingsShadow, "VoicemailEmailSettingsShadow", true, true},
        {Flag::usePinLock, "pn.s.pn.lck", false, true},
        {Flag::disableAutocorrect, "aut.corr.", false, true},
        {Flag::isPushAlertHidden, "push.alert.ui.disabled", false, true},
        {Flag::ageConfirmationEventLogged, "AgeEventLogged", false, true},
    };
    auto state = launch();
    for (const Case& c : cases) {
        EXPECT_EQ(state->flag(c.flag), c.whenAbsent) << c.key;
        // Moves away from the default, because storing the default would look the same as a
        // missing key at the next launch.
        state->setFlag(c.flag, !c.whenAbsent);
        EXPECT_EQ(state->flag(c.flag), !c.whenAbsent) << c.key;
        platform::UserDefaults extension(folder_, "group.com.vormelian.main");
        // Vibration defaults to on, so it is set to off; off equals its storedWhenOn of false, and
        // the key must hold true. The passcode lock is set to on, which equals its storedWhenOn of
        // true, so its key holds true as well. Toasts are set to off, which differs from true, so
        // that key holds false.
        EXPECT_EQ(extension.boolForKey(c.key), (!c.whenAbsent) == c.storedWhenOn) << c.key;
        EXPECT_EQ(launch()->flag(c.flag), !c.whenAbsent) << c.key;
    }
}

// The state is created before the other object writes, so a value cached at creation would still
// be false here.
TEST_F(VormelianStateTest, SwitchesReadAtEachAccessFollowTheOtherProcess) {
    auto state = launch();
    platform::UserDefaults extension(folder_, "group.com.vormelian.main");
    extension.setObject(Value(true), "push.alert.ui.disabled");
    extension.synchronize();
    EXPECT_TRUE(state->isPushAlertHidden());
}

TEST_F(VormelianStateTest, CurrentTabIsZeroUntilChosenAndKeptAcrossLaunches) {
    auto state = launch();
    EXPECT_EQ(state->currentTab(), 0);
    state->setCurrentTab(3);
    // The temporary state reads the tab from the suite; the older state's memory plays no part.
    EXPECT_EQ(launch()->currentTab(), 3);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

using namespace std::chrono_literals;

// tone() indexes an array by enumerator value, and each tone has its own key and default, so a
// mismatch between the two shows up as a wrong name in some row.
TEST_F(VormelianStateTest, TonesTakeTheirDefaultsAndStoreFileNames) {
    using Tone = VormelianState::Tone;
    struct Case {
        Tone tone;
        const char* key;
        const char* whenAbsent;
    };
    const Case cases[] = {
        {Tone::incomingTextSound, "snd.in.msg", "ding"},
        {Tone::outgoingTextSound, "snd.out.msg", "dong"},
        {Tone::ringtone, "snd.ring", "elation"},
        {Tone::callOverTone, "snd.ovr.call", "flicklighter"},
    };
    auto state = launch();
    for (const Case& c : cases) {
        EXPECT_EQ(state->tone(c.tone), c.whenAbsent) << c.key;
        state->setTone(c.tone, "chime");
        platform::UserDefaults extension(folder_, "group.com.vormelian.main");
        EXPECT_EQ(extension.stringForKey(c.key), "chime") << c.key;
        EXPECT_EQ(launch()->tone(c.tone), "chime") << c.key;
        // None does not leave "chime" in place: the default's name is put in its stead, and the
        // next launch reads it.
        state->setTone(c.tone, std::nullopt);  // back to the default
        EXPECT_EQ(launch()->tone(c.tone), c.whenAbsent) << c.key;
    }
}

// Checks each value three times: its default in an empty suite, its stored form under the key, and
// its form after a new launch.
TEST_F(VormelianStateTest, ValuesWriteThroughAndSurviveALaunch) {
    auto state = launch();
    EXPECT_EQ(state->taglineSms(), "");
    EXPECT_EQ(state->askPinInterval(), 0);
    EXPECT_EQ(state->appResignActiveTimestamp(), 0.0);
    EXPECT_TRUE(state->blacklistedStrings().empty());
    EXPECT_EQ(state->cachedCallForwardingNumber(), "");
    EXPECT_TRUE(state->cachedChatData().empty());
    EXPECT_EQ(state->callCount(), 0);

    state->setTaglineSms("Sent from my phone");
    state->setAskPinInterval(60);
    state->setAppResignActiveTimestamp(1.7e9);
    state->setBlacklistedStrings(std::set<std::string>{"+12125550100", "+442071838750"});
    state->setCachedCallForwardingNumber("+12125550199");
    state->setCachedChatData({{"+12125550100", Value("half a thought")}});
    // Each increment goes through the setter and is stored, so two calls starting from 0 leave 2
    // in the suite.
    state->incrementCallCount();
    state->incrementCallCount();

    platform::UserDefaults extension(folder_, "group.com.vormelian.main");
    EXPECT_EQ(extension.stringForKey("tagline"), "Sent from my phone");
    EXPECT_EQ(extension.integerForKey("pn.sk.pn.ntrvl"), 60);
    EXPECT_EQ(extension.doubleForKey("app.resign.active.timestamp"), 1.7e9);
    // The set is written as an array in its own sorted order, so "+1..." comes before "+4..." and
    // the comparison can rely on that order.
    EXPECT_EQ(extension.objectForKey("blacklist"), Value(Value::Array{Value("+12125550100"), Value("+442071838750")}));
    EXPECT_EQ(extension.stringForKey("fwd_number"), "+12125550199");
    EXPECT_EQ(extension.integerForKey("call_count"), 2);

    auto next = launch();
    EXPECT_EQ(next->taglineSms(), "Sent from my phone");
    EXPECT_EQ(next->askPinInterval(), 60);
    EXPECT_EQ(next->appResignActiveTimestamp(), 1.7e9);
    EXPECT_EQ(next->blacklistedStrings(), (std::set<std::string>{"+12125550100", "+442071838750"}));
    EXPECT_EQ(next->cachedCallForwardingNumber(), "+12125550199");
    EXPECT_EQ(next->cachedChatData(), (Value::Map{{"+12125550100", Value("half a thought")}}));
    EXPECT_EQ(next->callCount(), 2);

    // Here none replaces the stored numbers with the empty set, unlike the prompt dates and
    // disabled ad partners, where none removes the key.
    next->setBlacklistedStrings(std::nullopt);
    EXPECT_EQ(launch()->blacklistedStrings(), std::set<std::string>{});
}

TEST_F(VormelianStateTest, InstallDateIsTheFirstLaunchAndPromptDatesRemoveTheirKeyForNone) {
    // Read before the launch. The exact comparison works because the test clock stands still until
    // advanceBy moves it.
    const auto first = rt_.clock.wallNow();
    auto state = launch();
    EXPECT_EQ(state->firstInstallDate(), first);
    EXPECT_EQ(suite_->objectForKey("InstallDate"), Value(first));
    // Two days later the current time differs from the stored date, so an equal result shows that
    // the launch kept "InstallDate" and did not write it again.
    rt_.advanceBy(48h);
    EXPECT_EQ(launch()->firstInstallDate(), first);

    using Setter = void (VormelianState::*)(const std::optional<VormelianState::Date>&);
    using Getter = const std::optional<VormelianState::Date>& (VormelianState::*)() const;
    // Holds member pointers, so that the three prompt dates, which share one contract, run through
    // the same steps.
    struct Case {
        const char* key;
        Setter set;
        Getter get;
    };
    const Case cases[] = {
        {"ReviewDismissedDate", &VormelianState::setReviewDismissedDate, &VormelianState::reviewDismissedDate},
        {"ReviewDelayedDate", &VormelianState::setReviewDelayedDate, &VormelianState::reviewDelayedDate},
        {"InviteFriendsDialogShownDate", &VormelianState::setInviteFriendsDialogLastShownDate,
         &VormelianState::inviteFriendsDialogLastShownDate},
    };
    const auto now = rt_.clock.wallNow();
    for (const Case& c : cases) {
        // The parentheses around the ->* expression are required, because the call operator binds
        // more tightly than ->*.
        EXPECT_FALSE((state.get()->*c.get)()) << c.key;
        (state.get()->*c.set)(now);
        EXPECT_EQ((launch().get()->*c.get)(), now) << c.key;
        (state.get()->*c.set)(std::nullopt);
        // Looks at the suite itself: the key has to be gone, not merely read back as none.
        EXPECT_FALSE(suite_->objectForKey(c.key)) << c.key;
        EXPECT_FALSE((launch().get()->*c.get)()) << c.key;
    }
}

TEST_F(VormelianStateTest, ThePasscodeLivesInTheKeychainAndAnOldOneMovesThere) {
    platform::Keychain keychain(folder_ / "keychain");
    // Like launch(), but with a keychain. All states made here share that one keychain, as
    // successive launches on a device would.
    auto withKeychain = [&] {
        return std::make_unique<VormelianState>(
            VormelianState::Parts{rt_.runtime, *suite_, *standard_, folder_, std::string(kVendor), "4.2.1", &keychain});
    };
    // Plants the passcode where it used to be kept. Creating the state then has to read it, put it
    // in the keychain and remove it from the suite.
    suite_->setObject(Value("2468"), "pn.pn.cd");
    auto state = withKeychain();
    EXPECT_EQ(state->pinCode(), "2468");
    EXPECT_FALSE(suite_->objectForKey("pn.pn.cd"));
    EXPECT_EQ(keychain.stringForAccount("pn.pn.cd"), "2468");
    EXPECT_EQ(withKeychain()->pinCode(), "2468");

    state->setPinCode("1357");
    EXPECT_EQ(keychain.stringForAccount("pn.pn.cd"), "1357");
    EXPECT_EQ(withKeychain()->pinCode(), "1357");
    // Forces the suite to disk first, so that the scan reads its current contents and not an older
    // file.
    suite_->synchronize();
    // Searches for 1357, which was set after the move, and not 2468, which this test put in the
    // suite itself. The iterator does not descend, so files inside subfolders are not read.
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {  // the defaults' files
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // Stream-buffer iterators copy every byte, whitespace included, so the search covers the
        // whole file.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("1357"), std::string::npos) << entry.path();
    }
    state->setPinCode(std::nullopt);
    EXPECT_FALSE(keychain.stringForAccount("pn.pn.cd"));
    EXPECT_FALSE(withKeychain()->pinCode());

    // An empty old value is dropped without touching the keychain's item.
    state->setPinCode("9999");
    suite_->setObject(Value(""), "pn.pn.cd");
    // The keychain's 9999 wins: an empty text in the suite is no passcode and must not overwrite
    // it.
    EXPECT_EQ(withKeychain()->pinCode(), "9999");
    EXPECT_FALSE(suite_->objectForKey("pn.pn.cd"));

    // With nowhere safe to put it, an old passcode is not thrown away.
    suite_->setObject(Value("2468"), "pn.pn.cd");
    // This state has no keychain, so the 9999 still stored there is out of its reach. It uses the
    // suite's 2468 and leaves the key alone.
    EXPECT_EQ(launch()->pinCode(), "2468");
    EXPECT_EQ(suite_->stringForKey("pn.pn.cd"), "2468");
}

TEST_F(VormelianStateTest, DeveloperURLsSetOrRemoveOneSettingAndAlwaysRewriteThem) {
    auto state = launch();
    std::vector<std::string> overrides;
    auto token = state->addPropertyObserver("onboardingOverrideID", false, [&](const platform::PropertyChange& change) {
        // A removed override arrives as a value without text and is listed as "none", so that
        // setting and removal can be compared in one list.
        overrides.push_back(change.newValue.asText() ? *change.newValue.asText() : "none");
    });
    struct Case {
        const char* url;
        bool applied;
        std::optional<std::string> showDeck;
    };
    // The rows run on one state and build on each other: the 7 from the first row persists through
    // the adLabels change and the four refused URLs, until the bare key removes it.
    const Case cases[] = {
        {"qvrn://secret?showDeck=7", true, "7"},
        {"qvrn://secret?adLabels=ON", true, "7"},
        {"qvrn://secret?a=b=c", false, "7"},
        {"qvrn://secret?=x", false, "7"},
        {"qvrn://secret?showDeck=", false, "7"},
        {"qvrn://secret", false, "7"},
        {"qvrn://secret?showDeck", true, std::nullopt},
        {"qvrn://secret?showDeck", true, std::nullopt},  // already gone: still true
    };
    for (const Case& c : cases) {
        // Deleted before each URL, so finding the key afterwards shows that this very call wrote
        // it, even when it answered false.
        suite_->removeObjectForKey("scrt.sttngs");
        EXPECT_EQ(state->addSecretFromURL(c.url), c.applied) << c.url;
        EXPECT_EQ(state->onboardingOverrideID(), c.showDeck) << c.url;
        EXPECT_TRUE(suite_->objectForKey("scrt.sttngs")) << c.url << " rewrites the settings";
        EXPECT_EQ(state->serverProxyString(), std::nullopt);
    }
    // Eight URLs give two announcements: the first sets 7 and the first bare showDeck removes it.
    // The others leave the override equal to what it was.
    EXPECT_EQ(overrides, (std::vector<std::string>{"7", "none"}));
    EXPECT_EQ(state->secretSettings().at("adLabels"), "ON");

    // The settings survive a launch; the forced deck is set only when a setting is applied.
    state->addSecretFromURL("qvrn://secret?showDeck=3");
    auto next = launch();
    EXPECT_EQ(next->secretSettings().at("showDeck"), "3");
    EXPECT_EQ(next->onboardingOverrideID(), std::nullopt);
}

TEST_F(VormelianStateTest, TheKeypadNumberIsOfferedForLessThanFiveMinutes) {
    struct Case {
        std::chrono::seconds after;
        bool offered;
    };
    // The limit is exclusive: at an age of 299 seconds the number is still offered, at exactly 300
    // it is dropped.
    for (const Case& c : {Case{0s, true}, Case{299s, true}, Case{300s, false}}) {
        auto state = launch();
        // A new state has no kept number yet, so there is nothing to restore and the answer is
        // false.
        EXPECT_FALSE(state->usePreviouslyEnteredNumber());
        state->setPreviouslyEnteredNumber("+12125550100");
        state->setPreviouslyEnteredNumber(std::nullopt);  // clears the number, keeps the entry
        EXPECT_EQ(state->previouslyEnteredNumber(), std::nullopt);
        rt_.advanceBy(c.after);
        EXPECT_EQ(state->usePreviouslyEnteredNumber(), c.offered) << c.after.count();
        EXPECT_EQ(state->previouslyEnteredNumber(), c.offered ? std::optional<std::string>("+12125550100") : std::nullopt);
        // Once too old, later calls also give false.
        rt_.advanceBy(300s);
        // The entry is now 300, 599 or 600 seconds old, depending on the row, and so past the
        // limit in each. The second call shows that asking again does not bring it back.
        EXPECT_FALSE(state->usePreviouslyEnteredNumber());
        EXPECT_FALSE(state->usePreviouslyEnteredNumber());
    }
}

TEST_F(VormelianStateTest, PrivacyModesHaveTheirTexts) {
    // The last two rows lie just outside the known range of 0 to 2, one on each side; both give
    // the fallback text and not an error.
    const std::pair<int64_t, const char*> cases[] = {{0, "All"}, {1, "Contact Name Only"}, {2, "Anonymous"}, {3, "Unknown"}, {-1, "Unknown"}};
    for (const auto& [mode, text] : cases) EXPECT_EQ(VormelianState::stringForNotificationContentMode(mode), text) << mode;
}

TEST_F(VormelianStateTest, AProfileWithAForwardingNumberReplacesTheCachedOneInMemory) {
    auto state = launch();
    state->setCachedCallForwardingNumber("+12125550101");
    auto stanza = ZRStanza::initWithName("sip-vCard");
    stanza->setAttributes({{"did", "12125550100"}, {"call-fwd", "+12125550199"}});
    auto info = XmppVCardInfo::initWithStanza(stanza);
    // The profile travels as an archived value inside the notification's map, with no sender
    // object. The check right after it expects the state to have handled the post by the time it
    // returns.
    rt_.center.post(VCardStanzaHandler::kVCardUpdatedNotification, nullptr,
                    Value(Value::Map{{VCardStanzaHandler::kVCardInfoKey, info->archive()}}));
    EXPECT_EQ(state->cachedCallForwardingNumber(), "+12125550199");
    // The suite keeps the number set by hand, so a new launch would start from +12125550101 until
    // another profile arrives.
    EXPECT_EQ(suite_->stringForKey("fwd_number"), "+12125550101");
}

}  // namespace
}  // namespace qv
