/*
 * Drives the keypad through simulated taps and long presses on a hosted window and checks what the
 * screen shows and which links were called. KeypadRig replaces the links for calling, chatting and
 * caller-id look-up with recorders, and holds each look-up's callback until the test answers it by
 * hand. KeypadContactsRig instead puts the keypad over a contacts model and a recording
 * presentation queue, for the tests that add a number to contacts. Both keep the formatter real
 * and make normalization a no-op, so expected numbers are the characters as typed. The lambdas
 * capture their rig, so a rig has to outlive the use of its keypad and stay at one address.
 */
#include "calls/screens/KeypadViewController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "calls/testing/CallRig.h"
#include "contacts/NMContact.h"
#include "contacts/screens/testing/ContactScreensRig.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/views/GraphicsImageRenderer.h"
#include "foundation/views/WidgetTestSupport.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/testing/ScreenSizes.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::ui::testing::UITestHost;
using testing::FakeEndpoint;
namespace ui = platform::ui;

// Builds and shows one keypad per instance, so no text, guess or recorded call passes from one
// test to the next unless it is handed in as `remembered`. Contacts are reported ready, but the
// add-number links (model, presentation queue, contacts alert) stay unset; tests of adding use
// KeypadContactsRig.
struct KeypadRig {
    UITestHost host;
    CUtilPhoneNumberFormatter formatter;
    // The key is the bare digits, because the look-up below compares the whole text exactly.
    // "617555010" finds nothing, and the tenth digit turns it into Ann's number.
    std::map<std::string, std::string> stored{{"6175550100", "Ann Lee"}};
    std::vector<std::string> asked, calls, chats, events, tones;
    // Unanswered look-ups, in step with `asked`: answers[i] belongs to asked[i]. Nothing reaches
    // the keypad until a test calls one, so the state before and after an answer can be checked
    // separately.
    std::vector<std::function<void(std::optional<std::string>)>> answers;
    std::string dialled;
    // The preference store's remembered number, outliving the keypad.
    std::shared_ptr<std::optional<std::string>> entered = std::make_shared<std::optional<std::string>>();
    bool signedIn = true;
    int connectingAlerts = 0;
    std::shared_ptr<KeypadViewController> keypad;
    std::shared_ptr<ui::Window> window;

    // `inTabs`: as the Keypad tab shows it, over the tab bar.
    explicit KeypadRig(std::optional<std::string> remembered = std::nullopt, ui::DeviceDescription device = {}, bool inTabs = false)
        : host(device) {
        *entered = std::move(remembered);
        // The links have to be complete before the keypad is made, because they are moved into it
        // and the rig keeps no copy to change. What a test varies later, such as `signedIn`, is
        // therefore a rig member that the lambda reads at each call.
        KeypadViewController::Links links;
        links.format = [this](const std::string& text, bool replace) { return formatter.formatNumber(text, replace); };
        // Digits as typed: the keypad's own rules are what the tests look at.
        links.normalize = [](const std::string& text) { return text; };
        links.storedContactName = [this](const std::string& text) -> std::optional<std::string> {
            auto found = stored.find(text);
            return found == stored.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        // Stores the question and its callback and returns at once, so the keypad sees a look-up
        // that is still under way.
        links.resolvePhone = [this](const std::string& text, std::function<void(std::optional<std::string>)> done) {
            asked.push_back(text);
            answers.push_back(std::move(done));
        };
        links.isSignedIn = [this] { return signedIn; };
        links.showConnectingAlert = [this] { ++connectingAlerts; };
        links.findOrCreateEndpoint = [](const std::string& text) { return std::make_shared<FakeEndpoint>(text); };
        links.showCallScreen = [this](const std::shared_ptr<ZREndpointProtocol>& e) { calls.push_back(e->normalizedString()); };
        links.openChat = [this](const std::shared_ptr<ZREndpointProtocol>& e) { chats.push_back(e->normalizedString()); };
        links.previouslyDialedNumber = [this] { return dialled; };
        links.setPreviouslyDialedNumber = [this](const std::string& text) { dialled = text; };
        // These two lambdas hold the shared pointer itself rather than the rig. The keypad may
        // write its number while it is being released, and the storage must still be there then,
        // even after the rig's own members have gone.
        links.previouslyEnteredNumber = [entered = entered] { return *entered; };
        links.setPreviouslyEnteredNumber = [entered = entered](const std::string& text) { *entered = text; };
        links.playKeyTone = [this](int tag) { tones.push_back(std::to_string(tag)); };
        links.logEvent = [this](const std::string& event, const std::string& action) { events.push_back(event + " " + action); };
        links.contactsReady = [] { return true; };
        keypad = std::make_shared<KeypadViewController>(std::move(links));
        // Without tabs the keypad fills the window as its root. With tabs it shares the height
        // with the tab bar, which is the tighter case for the keys.
        if (!inTabs) {
            window = host.show(keypad);
            return;
        }
        auto tabs = std::make_shared<ui::TabBarController>();
        keypad->setTitle("Keypad");
        tabs->setViewControllers({keypad});
        window = host.show(tabs);
    }
    // Taps one key per character, so the text may hold only the twelve key characters; "+" needs a
    // long press on zero instead. The ASSERT leaves only this helper when a key can't be tapped:
    // the test is marked as failed but its next line still runs.
    void type(const std::string& keys) {
        for (char key : keys) ASSERT_TRUE(host.driver.tap("keypad.key." + std::string(1, key))) << key;
    }
    // A label the driver can't find gives "<hidden>", which keeps it apart from a label that is on
    // screen with an empty text.
    std::string text(const std::string& id) {
        auto label = host.driver.find<ui::Label>(id);
        return label ? label->text().value_or("") : "<hidden>";
    }
};

// Follows one number from the first key to cleared. With a leading "+" the look-up starts at seven
// digits: "+161755" asks nothing and "+1617555" asks once. The answer belongs to that text and
// goes on covering longer texts that begin with it.
TEST(KeypadViewController, ALocationIsAskedForOnceTheNumberIsLongEnoughAndShownWhileItCovers) {
    KeypadRig rig;
    ASSERT_TRUE(rig.host.driver.longPress("keypad.key.0", 0.5));
    EXPECT_EQ(rig.keypad->text(), "+");
    EXPECT_FALSE(rig.keypad->isFormatLocalized());  // the text begins with "+"
    rig.type("161755");
    EXPECT_TRUE(rig.asked.empty());  // "+" and six digits
    rig.type("5");
    ASSERT_EQ(rig.asked, std::vector<std::string>{"+1617555"});
    // The answer arrives with a leading comma, as if its first part were empty. The keypad has to
    // drop that comma and keep the inner one, giving "Boston, MA".
    rig.answers[0](std::string(",Boston, MA"));
    EXPECT_EQ(rig.text("keypad.name"), "Boston, MA");
    rig.type("01");
    // The text is now "+161755501", which still begins with "+1617555", so the answered guess
    // holds and no second request goes out.
    EXPECT_EQ(rig.asked.size(), 1U);  // the guess still covers the text
    EXPECT_EQ(rig.text("keypad.name"), "Boston, MA");
    EXPECT_TRUE(rig.host.driver.exists("keypad.add"));
    // The long press that typed "+" sounded the zero key once, which is the first "0" here. The
    // later "0" is the ordinary tap, so ten key presses give ten tones.
    EXPECT_EQ(rig.tones, (std::vector<std::string>{"0", "1", "6", "1", "7", "5", "5", "5", "0", "1"}));

    // Pins the whole view tree as text: order, nesting, fonts, colors and titles. Any deliberate
    // change to the keypad's look has to be made here and in the two dumps of the stored-contact
    // test as well.
    EXPECT_EQ(rig.host.driver.dump(*rig.keypad->view()),
              "View frame=(0,0,390,844) bg=systemBackground\n"
              "  Label#keypad.number interactive text=\"+1 (617) 555-01\" font=27.6/medium color=colorQvrnBlack\n"
              "  Label#keypad.name text=\"Boston, MA\" font=17.25/regular color=colorQvrnGray\n"
              "  Button#keypad.message title=\"Message\" font=15/regular titleColor=colorQvrnBlue\n"
              "  StackView axis=vertical spacing=16 alignment=center\n"
              "    StackView axis=horizontal spacing=24\n"
              "      Button#keypad.key.1 bg=colorQvrnLightGray layer={corner=36} title=\"1\" font=30/light titleColor=colorQvrnBlack\n"
              "      Button#keypad.key.2 bg=colorQvrnLightGray layer={corner=36} title=\"2\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"ABC\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.3 bg=colorQvrnLightGray layer={corner=36} title=\"3\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"DEF\" font=10/semibold color=colorQvrnBlack\n"
              "    StackView axis=horizontal spacing=24\n"
              "      Button#keypad.key.4 bg=colorQvrnLightGray layer={corner=36} title=\"4\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"GHI\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.5 bg=colorQvrnLightGray layer={corner=36} title=\"5\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"JKL\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.6 bg=colorQvrnLightGray layer={corner=36} title=\"6\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"MNO\" font=10/semibold color=colorQvrnBlack\n"
              "    StackView axis=horizontal spacing=24\n"
              "      Button#keypad.key.7 bg=colorQvrnLightGray layer={corner=36} title=\"7\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"PQRS\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.8 bg=colorQvrnLightGray layer={corner=36} title=\"8\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"TUV\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.9 bg=colorQvrnLightGray layer={corner=36} title=\"9\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"WXYZ\" font=10/semibold color=colorQvrnBlack\n"
              "    StackView axis=horizontal spacing=24\n"
              "      Button#keypad.key.* bg=colorQvrnLightGray layer={corner=36} title=\"*\" font=30/light titleColor=colorQvrnBlack\n"
              "      Button#keypad.key.0 bg=colorQvrnLightGray layer={corner=36} title=\"0\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"+\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.# bg=colorQvrnLightGray layer={corner=36} title=\"#\" font=30/light titleColor=colorQvrnBlack\n"
              "    StackView axis=horizontal spacing=24 alignment=center\n"
              "      Button#keypad.add title=\"Add\" font=15/regular titleColor=colorQvrnBlue\n"
              "      Button#keypad.call bg=colorQvrnGreen layer={corner=36} title=\"\" font=15/regular titleColor=colorQvrnBlack image=ic_call_accept\n"
              "      Button#keypad.delete title=\"\u232b\" font=15/regular titleColor=colorQvrnBlue\n");
    qv::testing::screenPicture(*rig.window, "keypad-guess");

    // Back below the text the guess was made for: nothing covers it.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig.host.driver.tap("keypad.delete"));
    // Three deletes take "+161755501" to "+16175550", "+1617555" and "+161755". The second still
    // equals the text the guess was made for; only the third falls short of it.
    EXPECT_EQ(rig.keypad->text(), "+161755");
    // The name label empties but stays in the tree, so this is "" and not "<hidden>". The number
    // and "Message" therefore have no reason to move when a name comes or goes.
    EXPECT_EQ(rig.text("keypad.name"), "");
    EXPECT_EQ(rig.asked.size(), 1U);  // "+" and six digits again
    // Holding delete clears the whole text at once. With nothing left to delete or add, both side
    // buttons disappear.
    ASSERT_TRUE(rig.host.driver.longPress("keypad.delete", 0.5));
    EXPECT_EQ(rig.keypad->text(), "");
    EXPECT_FALSE(rig.host.driver.exists("keypad.delete"));
    EXPECT_FALSE(rig.host.driver.exists("keypad.add"));
}

// The keys look like a phone's dial pad: round, each digit over its letters, and the call key
// a green disc with the handset that a finger still finds as "Call".
TEST(KeypadViewController, TheKeysAreRoundWithTheirLettersAndTheCallKeyShowsTheHandset) {
    KeypadRig rig;
    // One key and the letters expected beneath its digit. A null `letters` means that the key must
    // have no extra label at all, not an empty one.
    struct Case {
        const char* key;
        const char* letters;  // none: the digit alone, in the key's middle
    };
    for (const Case& c : {Case{"1", nullptr}, Case{"2", "ABC"}, Case{"6", "MNO"}, Case{"7", "PQRS"}, Case{"9", "WXYZ"},
                          Case{"0", "+"}, Case{"*", nullptr}, Case{"#", nullptr}}) {
        SCOPED_TRACE(c.key);
        auto key = rig.host.driver.find<ui::Button>(std::string("keypad.key.") + c.key);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->frame().size(), (ui::Size{72, 72}));
        EXPECT_EQ(key->layer().cornerRadius, 36);
        EXPECT_EQ(key->title(ui::ControlStateNormal), std::optional<std::string>(c.key));
        std::vector<std::string> letters;
        // The button's own title label is among its subviews, so it is skipped; otherwise the
        // digit would be collected as letters. What remains is exactly the label the keypad added.
        for (const auto& part : key->subviews()) {
            auto label = std::dynamic_pointer_cast<ui::Label>(part);
            if (!label || label == key->titleLabel()) continue;
            letters.push_back(label->text().value_or(""));
            // Under the digit, inside the key, and a finger on them presses the key.
            EXPECT_GT(label->frame().y, key->bounds().height / 2);
            EXPECT_LE(label->frame().maxY(), key->bounds().height);
            // A label that took touches would catch the finger before the button does, leaving the
            // lower part of the key dead.
            EXPECT_FALSE(label->isUserInteractionEnabled());
        }
        EXPECT_EQ(letters, c.letters ? std::vector<std::string>{c.letters} : std::vector<std::string>{});
        // Keys with letters lift their digit by a bottom inset to make room. Keys without letters
        // have no such inset, so "1", "*" and "#" stay centered.
        EXPECT_EQ(key->titleEdgeInsets().bottom > 0, c.letters != nullptr);
    }
    auto call = rig.host.driver.find<ui::Button>("keypad.call");
    ASSERT_NE(call, nullptr);
    ASSERT_NE(call->image(ui::ControlStateNormal), nullptr);
    EXPECT_EQ(call->image(ui::ControlStateNormal)->name(), "ic_call_accept");
    // Having an image with this name is not enough: the renderer must also have a drawing for it,
    // or the green disc would be blank in the picture.
    EXPECT_TRUE(GraphicsImageRenderer::drawsGlyphFor("ic_call_accept"));
    EXPECT_EQ(call->title(ui::ControlStateNormal).value_or(""), "");  // the handset, no stand-in text
    rig.type("5");
    // The title is empty, so the driver has to find the key through a label other than its visible
    // text. This keeps the key reachable by name although it shows only a picture.
    EXPECT_TRUE(rig.host.driver.tap("Call"));  // found by its label
    qv::testing::screenPicture(*rig.window, "keypad-keys");
}

// The Keypad tab on every phone and on a pad, with a number typed that has a location, so the
// name, "Add" and delete show: the keys stay below the number, the name and "Message" (the layout
// check runs on the picture), every control can be tapped, and the keys stay round.
TEST(KeypadViewController, TheKeysStayBelowTheNumberAndMessageOnEveryScreen) {
    // A new rig for each size, because the device is fixed when the host is built. SCOPED_TRACE
    // puts the size's name on every failure inside the loop, including those from helpers.
    for (const auto& size : ui::testing::screenSizes()) {
        SCOPED_TRACE(size.name);
        KeypadRig rig(std::nullopt, testing::deviceFor(size), true);
        rig.type("2125550123");
        // Calling back() on an empty vector is undefined, so the test stops here if no look-up was
        // made.
        ASSERT_FALSE(rig.answers.empty());
        // With no answer yet, every digit from the sixth on asks again, so ten digits leave five
        // look-ups waiting. The last one is for the full number, and answering it gives the name
        // for the text on screen.
        rig.answers.back()(std::string("New York, NY"));
        qv::testing::screenPicture(*rig.window, "keypad-" + size.name);
        auto message = rig.host.driver.find("keypad.message");
        auto name = rig.host.driver.find("keypad.name");
        ASSERT_TRUE(message && name);
        // "Message" and the keys sit in different parents, so their frames can't be compared
        // directly. Converting to a null view puts both in window coordinates. The top row of keys
        // is enough to check, since the other rows are stacked below it.
        const double above = message->convertRectTo(message->bounds(), nullptr).maxY();
        for (const char* id : {"keypad.key.1", "keypad.key.2", "keypad.key.3"}) {
            auto key = rig.host.driver.find<ui::Button>(id);
            ASSERT_NE(key, nullptr) << id;
            EXPECT_GE(key->convertRectTo(key->bounds(), nullptr).y, above) << id;
            // The keys shrink on short screens, so the radius is compared with the actual width
            // instead of 36. A radius left at its old value would no longer give a circle.
            EXPECT_EQ(key->layer().cornerRadius, key->frame().width / 2) << id;
            EXPECT_EQ(key->frame().width, key->frame().height) << id;
        }
        EXPECT_EQ(rig.text("keypad.name"), "New York, NY");
        // The order matters: "#" adds a character, delete takes that same one away, and only then
        // does "Message" open a chat, so the chat must get the original ten digits. The text is
        // still there afterwards because sending a message does not clear it.
        for (const char* id : {"keypad.key.#", "keypad.delete", "keypad.message"}) {
            EXPECT_TRUE(rig.host.driver.tap(id)) << id << ": " << rig.host.driver.lastError();
        }
        EXPECT_EQ(rig.keypad->text(), "2125550123");  // "#" typed, then deleted
        EXPECT_EQ(rig.chats, std::vector<std::string>{"2125550123"});
    }
}

// Compares the tree before typing and after a full stored number. A stored contact's name takes
// the place of a location guess and also removes the reason to offer "Add".
TEST(KeypadViewController, AStoredContactsNumberShowsTheNameWithoutAskingOrOfferingToAdd) {
    KeypadRig rig;
    // With no text the bottom row holds the call key alone. "Message" and the empty name label are
    // present from the start; only "Add" and delete come and go.
    EXPECT_EQ(rig.host.driver.dump(*rig.keypad->view()),
              "View frame=(0,0,390,844) bg=systemBackground\n"
              "  Label#keypad.number interactive text=\"\" font=27.6/medium color=colorQvrnBlack\n"
              "  Label#keypad.name text=\"\" font=17.25/regular color=colorQvrnGray\n"
              "  Button#keypad.message title=\"Message\" font=15/regular titleColor=colorQvrnBlue\n"
              "  StackView axis=vertical spacing=16 alignment=center\n"
              "    StackView axis=horizontal spacing=24\n"
              "      Button#keypad.key.1 bg=colorQvrnLightGray layer={corner=36} title=\"1\" font=30/light titleColor=colorQvrnBlack\n"
              "      Button#keypad.key.2 bg=colorQvrnLightGray layer={corner=36} title=\"2\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"ABC\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.3 bg=colorQvrnLightGray layer={corner=36} title=\"3\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"DEF\" font=10/semibold color=colorQvrnBlack\n"
              "    StackView axis=horizontal spacing=24\n"
              "      Button#keypad.key.4 bg=colorQvrnLightGray layer={corner=36} title=\"4\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"GHI\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.5 bg=colorQvrnLightGray layer={corner=36} title=\"5\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"JKL\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.6 bg=colorQvrnLightGray layer={corner=36} title=\"6\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"MNO\" font=10/semibold color=colorQvrnBlack\n"
              "    StackView axis=horizontal spacing=24\n"
              "      Button#keypad.key.7 bg=colorQvrnLightGray layer={corner=36} title=\"7\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"PQRS\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.8 bg=colorQvrnLightGray layer={corner=36} title=\"8\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"TUV\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.9 bg=colorQvrnLightGray layer={corner=36} title=\"9\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"WXYZ\" font=10/semibold color=colorQvrnBlack\n"
              "    StackView axis=horizontal spacing=24\n"
              "      Button#keypad.key.* bg=colorQvrnLightGray layer={corner=36} title=\"*\" font=30/light titleColor=colorQvrnBlack\n"
              "      Button#keypad.key.0 bg=colorQvrnLightGray layer={corner=36} title=\"0\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"+\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.# bg=colorQvrnLightGray layer={corner=36} title=\"#\" font=30/light titleColor=colorQvrnBlack\n"
              "    StackView axis=horizontal spacing=24 alignment=center\n"
              "      Button#keypad.call bg=colorQvrnGreen layer={corner=36} title=\"\" font=15/regular titleColor=colorQvrnBlack image=ic_call_accept\n");
    rig.type("6175550100");
    EXPECT_EQ(rig.text("keypad.name"), "Ann Lee");
    // Compared with the empty tree, three things differ: the formatted number, the name, and the
    // delete button after the call key. "Add" stays away because the number already has an owner.
    EXPECT_EQ(rig.host.driver.dump(*rig.keypad->view()),
              "View frame=(0,0,390,844) bg=systemBackground\n"
              "  Label#keypad.number interactive text=\"(617) 555-0100\" font=27.6/medium color=colorQvrnBlack\n"
              "  Label#keypad.name text=\"Ann Lee\" font=17.25/regular color=colorQvrnGray\n"
              "  Button#keypad.message title=\"Message\" font=15/regular titleColor=colorQvrnBlue\n"
              "  StackView axis=vertical spacing=16 alignment=center\n"
              "    StackView axis=horizontal spacing=24\n"
              "      Button#keypad.key.1 bg=colorQvrnLightGray layer={corner=36} title=\"1\" font=30/light titleColor=colorQvrnBlack\n"
              "      Button#keypad.key.2 bg=colorQvrnLightGray layer={corner=36} title=\"2\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"ABC\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.3 bg=colorQvrnLightGray layer={corner=36} title=\"3\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"DEF\" font=10/semibold color=colorQvrnBlack\n"
              "    StackView axis=horizontal spacing=24\n"
              "      Button#keypad.key.4 bg=colorQvrnLightGray layer={corner=36} title=\"4\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"GHI\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.5 bg=colorQvrnLightGray layer={corner=36} title=\"5\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"JKL\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.6 bg=colorQvrnLightGray layer={corner=36} title=\"6\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"MNO\" font=10/semibold color=colorQvrnBlack\n"
              "    StackView axis=horizontal spacing=24\n"
              "      Button#keypad.key.7 bg=colorQvrnLightGray layer={corner=36} title=\"7\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"PQRS\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.8 bg=colorQvrnLightGray layer={corner=36} title=\"8\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"TUV\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.9 bg=colorQvrnLightGray layer={corner=36} title=\"9\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"WXYZ\" font=10/semibold color=colorQvrnBlack\n"
              "    StackView axis=horizontal spacing=24\n"
              "      Button#keypad.key.* bg=colorQvrnLightGray layer={corner=36} title=\"*\" font=30/light titleColor=colorQvrnBlack\n"
              "      Button#keypad.key.0 bg=colorQvrnLightGray layer={corner=36} title=\"0\" font=30/light titleColor=colorQvrnBlack\n"
              "        Label text=\"+\" font=10/semibold color=colorQvrnBlack\n"
              "      Button#keypad.key.# bg=colorQvrnLightGray layer={corner=36} title=\"#\" font=30/light titleColor=colorQvrnBlack\n"
              "    StackView axis=horizontal spacing=24 alignment=center\n"
              "      Button#keypad.call bg=colorQvrnGreen layer={corner=36} title=\"\" font=15/regular titleColor=colorQvrnBlack image=ic_call_accept\n"
              "      Button#keypad.delete title=\"⌫\" font=15/regular titleColor=colorQvrnBlue\n");
    EXPECT_FALSE(rig.host.driver.exists("keypad.add"));
    // Six digits were worth a request before the number became the contact's.
    EXPECT_EQ(rig.asked, (std::vector<std::string>{"617555", "6175550", "61755501", "617555010"}));
}

TEST(KeypadViewController, CallingDialsTheNumberAndAnEmptyCallBringsItBack) {
    KeypadRig rig;
    // The call key on an empty text brings back the last dialled number. Here there is none, so
    // the text stays empty and no call is placed.
    ASSERT_TRUE(rig.host.driver.tap("keypad.call"));  // nothing typed, nothing dialled before
    EXPECT_EQ(rig.keypad->text(), "");
    rig.type("2125550199");
    ASSERT_TRUE(rig.host.driver.tap("keypad.call"));
    EXPECT_EQ(rig.calls, std::vector<std::string>{"2125550199"});
    EXPECT_EQ(rig.dialled, "2125550199");
    // Placing the call clears the keypad, so the number survives only as the last dialled one. The
    // next tap depends on that.
    EXPECT_EQ(rig.keypad->text(), "");
    EXPECT_EQ(rig.text("keypad.number"), "");
    EXPECT_TRUE(rig.keypad->nameGuesses().empty());
    // The first tap on an empty text only fills in the old number and places no call, hence still
    // one entry in `calls`. Calling again takes a second, deliberate tap.
    ASSERT_TRUE(rig.host.driver.tap("keypad.call"));
    EXPECT_EQ(rig.keypad->text(), "2125550199");
    EXPECT_EQ(rig.calls.size(), 1U);

    // The text is "2125550199" at this point, so the tap takes the calling path and not the refill
    // path. Without a sign-in it shows the connecting alert and no call is recorded.
    rig.signedIn = false;
    ASSERT_TRUE(rig.host.driver.tap("keypad.call"));
    EXPECT_EQ(rig.connectingAlerts, 1);
    EXPECT_EQ(rig.calls.size(), 1U);
}

TEST(KeypadViewController, MessageOpensAChatOrSaysItWasEmpty) {
    KeypadRig rig;
    ASSERT_TRUE(rig.host.driver.tap("keypad.message"));
    rig.type("2125550199");
    ASSERT_TRUE(rig.host.driver.tap("keypad.message"));
    // Exactly one chat shows that the first tap, made with no text, opened nothing. That tap is
    // still logged, with its own action "empty".
    EXPECT_EQ(rig.chats, std::vector<std::string>{"2125550199"});
    EXPECT_EQ(rig.events, (std::vector<std::string>{"dialer_sms_tapped empty", "dialer_sms_tapped message_started"}));
}

TEST(KeypadViewController, CopyAndPasteGoThroughThePasteboard) {
    KeypadRig rig;
    EXPECT_FALSE(rig.keypad->canCopy());
    rig.type("2125550199");
    rig.keypad->copy();
    // What is copied is the display form, with its punctuation, and not the bare digits in
    // `text()`. The expected value comes from the same formatter, so the test does not depend on
    // one layout.
    EXPECT_EQ(rig.host.app.pasteboard().string(), rig.formatter.formatNumber("2125550199", false));
    rig.host.app.pasteboard().setString("Call me at (617) 555-0100 tonight");
    rig.keypad->paste();
    // Paste picks the number out of the sentence and keeps it as it was written there, brackets
    // and dash included; the digits are not extracted, because normalization is a no-op here.
    EXPECT_EQ(rig.keypad->text(), "(617) 555-0100");
    // Paste replaces the text even when there is nothing to take, so an empty pasteboard leaves an
    // empty keypad. The edit menu avoids this by offering Paste only when a number is found.
    rig.host.app.pasteboard().setString(std::nullopt);
    rig.keypad->paste();
    EXPECT_EQ(rig.keypad->text(), "");
}

// A long press on the number shows the edit menu where the finger was, with copy when there is
// a number and paste when the pasteboard holds one; the chosen item acts.
TEST(KeypadViewController, TheNumbersLongPressShowsCopyAndPasteAsTheyApply) {
    // One long press: the state before it, the menu titles in order, the item to choose and the
    // text afterwards. An empty `choose` ends the row once the menu has been checked.
    struct Case {
        const char* what;
        std::string typed;
        std::optional<std::string> pasteboard;
        std::vector<std::string> items;
        std::string choose;
        std::string textAfter;
    };
    // The last row starts from "21255" and ends with "*#06#" alone, which shows two rules: paste
    // does not append, and a code of stars and hashes counts as a number. The second row shows
    // that plain words on the pasteboard do not bring up Paste.
    const Case cases[] = {
        {"nothing to copy or paste", "", std::nullopt, {}, "", ""},
        {"text without a number", "", "see you at noon", {}, "", ""},
        {"typed number only", "2125550199", std::nullopt, {"Copy"}, "Copy", "2125550199"},
        {"pasteboard number only", "", "Call me at (617) 555-0100 tonight", {"Paste"}, "Paste", "(617) 555-0100"},
        {"both, paste replaces", "21255", "*#06#", {"Copy", "Paste"}, "Paste", "*#06#"},
    };
    for (const Case& c : cases) {
        KeypadRig rig;
        rig.type(c.typed);
        rig.host.app.pasteboard().setString(c.pasteboard);
        auto number = rig.host.driver.find<ui::View>("keypad.number");
        ASSERT_TRUE(number) << c.what;
        ASSERT_TRUE(rig.host.driver.longPress(number, 0.5, ui::Point{20, 10})) << rig.host.driver.lastError();
        auto& menu = rig.host.app.editMenu();
        // The menu is presented even when no item applies, so the first two rows expect it visible
        // with an empty list.
        EXPECT_TRUE(menu.isVisible()) << c.what;
        EXPECT_EQ(menu.view(), number) << c.what;
        // The finger's position becomes a target of zero width and height in the label's own
        // coordinates, so the menu points at the touch and not at the whole label.
        EXPECT_EQ(menu.target(), (ui::Rect{20, 10, 0, 0})) << c.what;
        std::vector<std::string> titles;
        for (const auto& item : menu.items()) titles.push_back(item.title);
        EXPECT_EQ(titles, c.items) << c.what;
        if (c.choose.empty()) continue;
        ASSERT_TRUE(rig.host.driver.chooseEditMenuItem(c.choose)) << rig.host.driver.lastError();
        EXPECT_EQ(rig.keypad->text(), c.textAfter) << c.what;
        // Copy leaves the typed text alone, so its effect can be seen only on the pasteboard,
        // again in display form.
        if (c.choose == "Copy") {
            EXPECT_EQ(rig.host.app.pasteboard().string(), rig.formatter.formatNumber(c.typed, false)) << c.what;
        }
    }
}

// The keypad in a navigation stack (its bar hidden, as the tab shows it) over the contacts
// rig's model, with the recording presentation queue.
struct KeypadContactsRig : testing::ContactScreensRig {
    // The base rig and all members, `queue` included, are ready before this body runs, although
    // they are declared further down. Only the links for adding a number are set. The tests type
    // full numbers here, so they also need the keypad to do without the links for look-ups, tones
    // and stored names.
    KeypadContactsRig() {
        ModalPresentationQueue::setInstance(queue);
        KeypadViewController::Links links;
        links.format = [this](const std::string& text, bool replace) { return formatter.formatNumber(text, replace); };
        links.normalize = [](const std::string& text) { return text; };
        // Asks the helper at each call, so a test can make the contacts unready after the keypad
        // has been built.
        links.contactsReady = [this] { return helper->isReady(); };
        links.showContactsAlert = [this] { steps.push_back("contacts alert"); };
        links.newContact = [this](const std::string& text) { steps.push_back("new contact " + text); };
        links.contactModel = contacts.model;
        links.presentation = queue;
        keypad = std::make_shared<KeypadViewController>(std::move(links));
        stack = std::make_shared<ui::NavigationController>(keypad);
        // The hidden bar is the starting state the tests compare with: only the new-contact path
        // is expected to bring it back.
        stack->setNavigationBarHidden(true);
        window = host.show(stack);
        host.settle();
    }
    // The installed queue is shared by the whole process, so it is taken out again; otherwise one
    // test's setting would carry over into the next.
    ~KeypadContactsRig() { ModalPresentationQueue::setInstance({}); }
    // Looks at the latest request only. It is null when nothing was requested and also when the
    // request was not an alert, so a test has to assert it before using it.
    std::shared_ptr<ui::AlertController> sheet() {
        return queue->requests.empty() ? nullptr : std::dynamic_pointer_cast<ui::AlertController>(queue->requests.back().first);
    }

    CUtilPhoneNumberFormatter formatter;
    std::shared_ptr<testing::RecordingQueue> queue = std::make_shared<testing::RecordingQueue>(host.app);
    std::vector<std::string> steps;
    std::shared_ptr<KeypadViewController> keypad;
    std::shared_ptr<ui::NavigationController> stack;
    std::shared_ptr<ui::Window> window;
};

// The add key asks for the contacts alert while the contacts are not ready; otherwise a sheet
// at priority 1 offers a new contact (the bar comes back, the flow manager gets the raw text)
// or an existing one (the picked contact keeps the number as "mobile"); cancel does nothing.
TEST(KeypadViewController, TheAddKeyAddsTheNumberToANewOrAnExistingContact) {
    enum class Choice { notReady, newContact, existing, existingCancelled, cancel };
    // `annsNumbers` is how many numbers Ann has at the end. She starts with one, so 2 means the
    // typed number was saved to her and 1 means her record was left alone.
    struct Case {
        const char* what;
        Choice choice;
        std::vector<std::string> steps;
        std::size_t annsNumbers;
    };
    const Case cases[] = {
        {"contacts not ready", Choice::notReady, {"contacts alert"}, 1},
        {"new contact", Choice::newContact, {"new contact 6175550142"}, 1},
        {"existing contact", Choice::existing, {}, 2},
        {"picker cancelled", Choice::existingCancelled, {}, 1},
        {"sheet cancelled", Choice::cancel, {}, 1},
    };
    for (const Case& c : cases) {
        KeypadContactsRig rig;
        rig.load({testing::ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
        if (c.choice == Choice::notReady) rig.helper->setIsReady(false);
        for (char key : std::string("6175550142")) ASSERT_TRUE(rig.host.driver.tap("keypad.key." + std::string(1, key))) << key;
        ASSERT_TRUE(rig.host.driver.tap("keypad.add")) << rig.host.driver.lastError();
        rig.host.settle();
        if (c.choice != Choice::notReady) {
            auto sheet = rig.sheet();
            ASSERT_TRUE(sheet) << c.what;
            // Each request is a pair of the controller and its priority.
            EXPECT_EQ(rig.queue->requests.back().second, 1) << c.what;
            EXPECT_EQ(sheet->preferredStyle(), ui::AlertController::Style::ActionSheet) << c.what;
            EXPECT_FALSE(sheet->alertTitle()) << c.what;
            std::vector<std::string> titles;
            for (const auto& action : sheet->actions()) titles.push_back(action.title);
            EXPECT_EQ(titles, (std::vector<std::string>{"Add new contact", "Add to existing contact", "Cancel"})) << c.what;
            if (c.choice == Choice::newContact) qv::testing::screenPicture(*rig.window, "keypad-add-sheet");
            // Both rows about an existing contact tap the same item here. They part only in the
            // picker that follows.
            const char* tap = c.choice == Choice::newContact ? "Add new contact" : c.choice == Choice::cancel ? "Cancel" : "Add to existing contact";
            ASSERT_TRUE(rig.host.driver.tap(tap)) << rig.host.driver.lastError();
            rig.host.settle();
        } else {
            EXPECT_TRUE(rig.queue->requests.empty());
        }
        // By now the sheet is gone and the picker is showing, so "Cancel" here is the picker's
        // button and not the sheet's.
        if (c.choice == Choice::existing || c.choice == Choice::existingCancelled) {
            ASSERT_TRUE(rig.host.driver.tap(c.choice == Choice::existing ? "pick.Ann Lee" : "Cancel")) << rig.host.driver.lastError();
            rig.host.settle();
        }
        EXPECT_EQ(rig.steps, c.steps) << c.what;
        // The bar is visible only after "Add new contact". The picker and both cancels leave it
        // hidden, and so does the contacts alert.
        EXPECT_EQ(rig.stack->isNavigationBarHidden(), c.choice != Choice::newContact) << c.what;
        const auto records = rig.dispatcher->records();
        // An ASSERT, because phones[1] is read just below and must exist. Ann is the only record
        // loaded, so index 0 is hers.
        ASSERT_EQ(records[0].phones.size(), c.annsNumbers) << c.what;
        if (c.annsNumbers == 2) {
            // The new number goes after the one she had, as the raw digits typed and not the
            // formatted text.
            EXPECT_EQ(records[0].phones[1].number, "6175550142") << c.what;
            EXPECT_EQ(records[0].phones[1].labelType, NMEndpointLabelType::NMEndpointLabelTypeMobile) << c.what;
        }
    }
}

// The add sheet comes and goes through the keypad's own queue, whatever queue the process has
// installed (none, as an app without the shared hub has, or another).
TEST(KeypadViewController, TheAddSheetGoesThroughTheKeypadsOwnQueue) {
    for (const bool another : {false, true}) {
        KeypadContactsRig rig;
        auto installed = std::make_shared<testing::RecordingQueue>(rig.host.app);
        // Overrides the queue that the rig's constructor installed. The slot takes a weak pointer,
        // so the local `installed` has to stay in scope to keep the second queue alive through the
        // pass.
        ModalPresentationQueue::setInstance(another ? std::weak_ptr<ModalPresentationQueue>(installed)
                                                    : std::weak_ptr<ModalPresentationQueue>());
        rig.load({});
        for (char key : std::string("6175550142")) ASSERT_TRUE(rig.host.driver.tap("keypad.key." + std::string(1, key))) << key;
        ASSERT_TRUE(rig.host.driver.tap("keypad.add")) << rig.host.driver.lastError();
        rig.host.settle();
        auto sheet = rig.sheet();
        ASSERT_TRUE(sheet) << another;
        EXPECT_EQ(rig.queue->current(), sheet) << another;
        ASSERT_TRUE(rig.host.driver.tap("Cancel")) << rig.host.driver.lastError();
        rig.host.settle();
        // The queue that presented the sheet must also hear, exactly once, that this same sheet
        // has closed. If the notice went elsewhere, the sheet would remain its current one and the
        // next line would fail.
        EXPECT_EQ(rig.queue->notified, std::vector<std::shared_ptr<ui::ViewController>>{sheet}) << another;
        EXPECT_FALSE(rig.queue->current()) << another;
        // In the second pass this proves that the process-wide queue was bypassed both when
        // showing and when closing the sheet. In the first pass nothing was installed, so this
        // queue stays untouched in any case.
        EXPECT_TRUE(installed->requests.empty() && installed->notified.empty()) << another;
    }
}

TEST(KeypadViewController, ANumberTypedBeforeComesBackAndIsKeptOnRelease) {
    // Declared outside the block so that the storage remains after the rig and its keypad are
    // gone. The value is read only then, which covers a number written at release.
    std::shared_ptr<std::optional<std::string>> kept;
    {
        KeypadRig rig;
        rig.type("21255");
        kept = rig.entered;
    }
    EXPECT_EQ(*kept, "21255");
    // A new keypad given the kept number starts with it as its text and shows it formatted,
    // without a key being tapped.
    KeypadRig again(*kept);
    EXPECT_EQ(again.keypad->text(), "21255");
    EXPECT_EQ(again.text("keypad.number"), again.formatter.formatNumber("21255", false));
    // "21255" has no leading "+", so the format counts as localized, unlike the number begun with
    // a long press on zero in the first test. The flag must be right for restored text as well as
    // for typed text.
    EXPECT_TRUE(again.keypad->isFormatLocalized());
}

}  // namespace
}  // namespace qv
