// The conversation screen opened without a recipient: the token field, its suggestions, the
// recipient limit, the contact picker chain, the alerts and the first send to one recipient.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/testing/RecordingNavigation.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/model/ChatDrafts.h"
#include "messaging/screens/ChatViewController.h"
#include "messaging/screens/testing/ConversationListRig.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The list rig's people, with the service's settings (the recipient limit), on a navigation
// stack; alerts, the contact pickers and the emergency alert are recorded.
class ChatRecipientsTest : public testing::ConversationListRig {
protected:
    // Both numbers contain "555", which lets one typed fragment match both people.
    static constexpr const char* kAnna = "+15550001";
    static constexpr const char* kBen = "+15550002";

    // Starts from the parts of the rig's context, adds the settings and creates the context anew,
    // because the recipient limit is read from them. Anna is a service user and Ben is not, which
    // decides the token colours.
    ChatRecipientsTest() {
        MessagingContext::Parts parts = context->parts();
        parts.settings = settings.get();
        context = MessagingContext::create(parts);
        names[kAnna] = "Anna Berg";
        names[kBen] = "Ben Lund";
        inContactBook = {kAnna, kBen};
        serviceUsers = {kAnna};
        // Registers the store's background context with the driver: the empty performAndWait block
        // returns after it has run there, so settling can take background store work into account.
        host.driver.addBackgroundQueue([this] {
            if (auto background = store.backgroundObjectContext()) background->performAndWait([] {});
        });
        root = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        window = host.show(root);
    }

    // Releases the screens while the whole fixture still exists. The links capture the fixture,
    // and members declared after the window, such as the alerts, would otherwise be destroyed
    // before the screens that write to them.
    ~ChatRecipientsTest() override {
        window.reset();
        root.reset();
    }

    // Opens the screen with a null endpoint, which is what puts it in recipient mode. Everything
    // outside the screen is replaced by a link that records the request or answers from the rig.
    std::shared_ptr<ChatViewController> openNew() {
        ChatViewController::Links links;
        auto& r = links.recipients;
        // Knows just the endpoints the rig already has. An unknown number gives null, so its token
        // stays without an endpoint until findOrCreateEndpoint is asked for it.
        r.tokens.findExistingEndpoint = [this](const std::string& normalized) -> std::shared_ptr<ZREndpointProtocol> {
            return endpoints.count(normalized) ? listEndpoint(normalized, false) : nullptr;
        };
        r.tokens.findOrCreateEndpoint = [this](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
            return listEndpoint(text, false);
        };
        r.tokens.showEmergencyServiceAlert = [this] { alerts.push_back("emergency"); };
        r.allContacts = [this] {
            std::vector<std::shared_ptr<ZRContactProtocol>> all;
            for (const auto& address : inContactBook) all.push_back(listEndpoint(address, false)->contact());
            return all;
        };
        r.contactsReady = [this] { return contactsReady; };
        r.showContactsAlert = [this] { alerts.push_back("contacts"); };
        // Keeps the picker's callback instead of answering, so the test chooses the moment and the
        // contacts; an empty pickerAnswer also shows that no picker was opened.
        r.selectContacts = [this](std::function<void(std::vector<std::shared_ptr<ZRContactProtocol>>)> done) {
            pickerAnswer = std::move(done);
        };
        // Answers at once with the first choice, or null when there is none, and records the title
        // as proof that the question was asked.
        r.selectEndpoint = [this](const std::vector<std::shared_ptr<ZREndpointProtocol>>& choices, const std::string& title,
                                  const std::shared_ptr<ui::View>&, std::function<void(std::shared_ptr<ZREndpointProtocol>)> done) {
            choiceTitles.push_back(title);
            done(choices.empty() ? nullptr : choices.front());
        };
        r.showAlert = [this](const std::string& title, const std::string& message) { alerts.push_back(title + ": " + message); };
        auto screen = std::make_shared<ChatViewController>(context, navigation, nullptr, links);
        root->pushViewController(screen, true);
        host.settle();
        return screen;
    }

    std::vector<std::string> tokenTexts(const ChatViewController& screen) const {
        std::vector<std::string> texts;
        for (const auto& token : screen.addresseeTokenView()->tokens()) texts.push_back(token.displayText);
        return texts;
    }

    // Types into the recipient field and ends the token with ",".
    void addTyped(const std::string& text) {
        // A failed assertion here leaves this helper, not the calling test, which goes on with one
        // token fewer.
        ASSERT_TRUE(host.driver.typeText("chat.recipients.text", text + ","));
        host.settle();
    }

    ui::testing::UITestHost host{rt};
    std::shared_ptr<testing::RecordingNavigation> navigation = std::make_shared<testing::RecordingNavigation>();
    std::shared_ptr<ui::NavigationController> root;
    std::shared_ptr<ui::Window> window;
    std::vector<std::string> alerts;
    std::vector<std::string> choiceTitles;
    std::function<void(std::vector<std::shared_ptr<ZRContactProtocol>>)> pickerAnswer;
    bool contactsReady = true;
};

TEST_F(ChatRecipientsTest, TypedNameSuggestsTheContactsNumbersAndATapMakesABlueToken) {
    auto screen = openNew();
    // The mode reads 2 while the recipient field is in use and 1 once the screen has become a
    // conversation, as the first-send test shows.
    EXPECT_EQ(screen->currentChatMode(), 2);
    EXPECT_EQ(screen->title(), "New Message");
    EXPECT_EQ(screen->addresseeViewHeightConstraint()->constant(), ChatViewController::kAddresseeViewHeight);
    EXPECT_FALSE(screen->sendButton()->isEnabled());

    ASSERT_TRUE(host.driver.typeText("chat.recipients.text", "ann"));
    host.settle();
    ASSERT_EQ(screen->addresseeEndpointTableDelegate()->matchedEndpoints().size(), 1u);
    EXPECT_TRUE(host.driver.exists("Anna Berg"));
    testing::screenPicture(*root->view(), "chat-recipients-suggestions");
    ASSERT_TRUE(host.driver.tap("Anna Berg"));
    host.settle();
    EXPECT_EQ(tokenTexts(*screen), (std::vector<std::string>{"Anna Berg"}));
    // Blue because Anna is in serviceUsers; Ben is not, so his token below is green.
    EXPECT_EQ(screen->addresseeTokenView()->tokens()[0].tintColor, UIColor::qvrnBlue());

    // A chosen number is no longer suggested; a second recipient makes a group chat.
    ASSERT_TRUE(host.driver.typeText("chat.recipients.text", "555"));
    host.settle();
    // "555" occurs in both numbers, yet one match is left: Anna is already a token and is filtered
    // out.
    ASSERT_EQ(screen->addresseeEndpointTableDelegate()->matchedEndpoints().size(), 1u);
    EXPECT_EQ(screen->addresseeEndpointTableDelegate()->matchedEndpoints()[0]->normalizedString(), kBen);
    ASSERT_TRUE(host.driver.tap("Ben Lund"));
    host.settle();
    EXPECT_EQ(tokenTexts(*screen), (std::vector<std::string>{"Anna Berg", "Ben Lund"}));
    EXPECT_EQ(screen->addresseeTokenView()->tokens()[1].tintColor, UIColor::qvrnGreen());
    EXPECT_EQ(screen->title(), "New Group Chat");
    // With two recipients there is no single endpoint to name the conversation. Sending must not
    // depend on one, so the button is enabled by the recipients and the text.
    EXPECT_EQ(screen->endpoint(), nullptr);
    ASSERT_TRUE(host.driver.typeText("composer", "hi both"));
    host.settle();
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    testing::screenPicture(*root->view(), "chat-recipients-group");
}

TEST_F(ChatRecipientsTest, OneRecipientBecomesTheConversationOnTheFirstSend) {
    auto screen = openNew();
    addTyped(kBen);
    EXPECT_EQ(tokenTexts(*screen), (std::vector<std::string>{"Ben Lund"}));
    // One token is enough to give the screen an endpoint, but the mode and the visible field
    // change with the send, not before it.
    ASSERT_TRUE(screen->endpoint());
    ASSERT_TRUE(host.driver.typeText("composer", "hello Ben"));
    host.settle();
    ASSERT_TRUE(host.driver.tap("composer.send"));
    host.settle();
    host.driver.wait(0.5);
    EXPECT_EQ(screen->currentChatMode(), 1);
    EXPECT_EQ(screen->title(), "Ben Lund");
    EXPECT_TRUE(screen->addresseeTokenView()->isHidden());
    EXPECT_EQ(screen->addresseeViewHeightConstraint()->constant(), 0);
    std::size_t sent = 0;
    // Adds one for each stanza that holds both the text and Ben's number, so a total of 1 rules
    // out a second copy as well as a missing one.
    for (const auto& text : stream.sent()) sent += text.find("hello Ben") != std::string::npos && text.find(kBen) != std::string::npos;
    EXPECT_EQ(sent, 1u);
    EXPECT_TRUE(screen->textView()->text().empty());
}

// What typed text left in the field at send time brings, 0.5 s later.
TEST_F(ChatRecipientsTest, TextLeftInTheFieldAtSendTimeBringsItsAlertAndSendsNothing) {
    struct Case {
        std::string typed;
        std::string alert;
    };
    // "bob" matches no contact and is no number; Anna's number is valid but already a token. The
    // second alert names it in its display form, 555-0001, not as typed.
    const std::vector<Case> cases = {
        {"bob", "Wrong Phone Number: bob is invalid phone number or contact, please remove or edit this number."},
        {kAnna, "Duplicate Listed: 555-0001 is already listed for this group, please remove or edit this number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        alerts.clear();
        auto screen = openNew();
        addTyped(kAnna);
        // Typed without the closing comma, so it remains loose text in the field and is looked at
        // when the message is sent.
        ASSERT_TRUE(host.driver.typeText("chat.recipients.text", c.typed));
        ASSERT_TRUE(host.driver.typeText("composer", "hi"));
        host.settle();
        ASSERT_TRUE(host.driver.tap("composer.send"));
        host.settle();
        // Checked before the clock moves: the alert is delayed, and 500 ms of test time bring it.
        // The typed text and the composed message must both still be there afterwards, so that the
        // user can correct the recipient and send again.
        EXPECT_TRUE(alerts.empty());
        host.advanceBy(500ms);
        host.settle();
        EXPECT_EQ(alerts, (std::vector<std::string>{c.alert}));
        EXPECT_EQ(screen->currentChatMode(), 2);
        EXPECT_EQ(screen->addresseeTokenView()->text(), c.typed);
        EXPECT_EQ(screen->textView()->text(), "hi");
        // Leaves the screen so that the next row opens a fresh one, with no tokens or text carried
        // over.
        root->popViewController(false);
        host.settle();
    }
    for (const auto& text : stream.sent()) EXPECT_EQ(text.find("<body>hi"), std::string::npos) << text;
}

TEST_F(ChatRecipientsTest, TheRecipientLimitBlocksInputAndTheAddButtonUntilATokenGoes) {
    auto screen = openNew();
    ASSERT_EQ(screen->groupChatUserLimit(), 10u);
    for (int i = 0; i < 10; ++i) {
        // Checked before each of the ten additions, so a limit that takes effect too early fails
        // at its index. The numbers run from +15550100 to +15550109 and differ, so none is turned
        // away as a duplicate.
        ASSERT_FALSE(screen->addresseeTokenView()->isInputBlocked()) << i;
        addTyped("+1555010" + std::to_string(i));
    }
    EXPECT_EQ(screen->addresseeTokenView()->tokens().size(), 10u);
    // The tokens wrapped onto more rows, and the field grew with them.
    EXPECT_GT(screen->addresseeViewHeightConstraint()->constant(), ChatViewController::kAddresseeViewHeight);
    EXPECT_EQ(screen->addresseeViewHeightConstraint()->constant(), screen->addresseeTokenView()->frame().height);
    EXPECT_TRUE(screen->addresseeTokenView()->isInputBlocked());
    EXPECT_FALSE(screen->pickEndpointButton()->isEnabled());
    // Index 9 is the last of ten tokens; nine are left, one below the limit, and both ways of
    // adding a recipient open again.
    screen->addresseeTokenView()->removeToken(9);
    host.settle();
    EXPECT_FALSE(screen->addresseeTokenView()->isInputBlocked());
    EXPECT_TRUE(screen->pickEndpointButton()->isEnabled());
}

TEST_F(ChatRecipientsTest, TheContactPickerAsksOneEndpointPerContactAndRefusesADuplicate) {
    auto screen = openNew();
    addTyped(kAnna);
    ASSERT_TRUE(host.driver.tap("chat.recipients.add"));
    host.settle();
    EXPECT_EQ(navigation->steps, (std::vector<std::string>{"hide 0"}));
    ASSERT_TRUE(pickerAnswer);
    // Anna is already a token and Ben is not, so one answer covers both the refusal and the
    // addition.
    pickerAnswer({listEndpoint(kAnna, false)->contact(), listEndpoint(kBen, false)->contact()});
    host.settle();
    // Sorted because the test checks that each contact was asked about once, not in which order.
    std::sort(choiceTitles.begin(), choiceTitles.end());
    EXPECT_EQ(choiceTitles, (std::vector<std::string>{"Send message to Anna Berg", "Send message to Ben Lund"}));
    EXPECT_EQ(tokenTexts(*screen), (std::vector<std::string>{"Anna Berg", "Ben Lund"}));
    host.advanceBy(500ms);
    host.settle();
    EXPECT_EQ(alerts, (std::vector<std::string>{
                          "Duplicate Listed: Anna Berg is already listed for this group, please remove or edit this number."}));

    // Contacts not yet loaded: their alert, and no picker.
    contactsReady = false;
    // Cleared so that the last expectation tells a new picker request from the callback kept
    // earlier.
    pickerAnswer = nullptr;
    alerts.clear();
    screen->addresseeTokenView()->removeToken(1);
    ASSERT_TRUE(host.driver.tap("chat.recipients.add"));
    host.settle();
    EXPECT_EQ(alerts, (std::vector<std::string>{"contacts"}));
    EXPECT_FALSE(pickerAnswer);
}

TEST_F(ChatRecipientsTest, AnEmergencyNumberIsRemovedWithItsAlert) {
    names["911"] = "Campus Safety";
    inContactBook.insert("911");
    auto screen = openNew();
    ASSERT_TRUE(host.driver.typeText("chat.recipients.text", "campus"));
    host.settle();
    // Choosing the suggestion is enough: the token goes and the alert comes before any message is
    // written or sent.
    ASSERT_TRUE(host.driver.tap("Campus Safety"));
    host.settle();
    EXPECT_TRUE(tokenTexts(*screen).empty());
    EXPECT_EQ(alerts, (std::vector<std::string>{"emergency"}));
    EXPECT_EQ(screen->endpoint(), nullptr);
}

// A typed number gets its endpoint only when the message goes; when that endpoint is an
// emergency service's, its token goes with the alert and nothing is sent.
TEST_F(ChatRecipientsTest, AnEmergencyNumberFoundAtSendTimeIsRemovedAndNothingIsSent) {
    auto screen = openNew();
    addTyped(kAnna);
    addTyped("+15559110000");
    const auto texts = tokenTexts(*screen);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_FALSE(screen->addresseeTokenView()->tokens()[1].context);  // no endpoint yet
    // Marked after the token was made without an endpoint, so the emergency check can succeed no
    // earlier than the send, when the endpoint is looked up.
    listEndpoint(texts[1], false)->emergency = true;
    ASSERT_TRUE(host.driver.typeText("composer", "are you there"));
    host.settle();
    ASSERT_TRUE(host.driver.tap("composer.send"));
    host.settle();
    host.advanceBy(1s);
    host.settle();
    EXPECT_EQ(alerts, std::vector<std::string>{"emergency"});
    // The other recipient stays, and the composed text is kept; refusing the send takes away the
    // emergency token alone.
    EXPECT_EQ(tokenTexts(*screen), std::vector<std::string>{texts[0]});
    EXPECT_EQ(screen->currentChatMode(), 2);
    EXPECT_EQ(screen->textView()->text(), "are you there");
    for (const auto& text : stream.sent()) EXPECT_EQ(text.find("are you there"), std::string::npos) << text;
    // The stored messages are searched as well as the stream: a message kept in the store could
    // appear in the conversation list although it was never sent.
    std::size_t stored = 0;
    for (const auto& message : Message::messages(*context).value_or(std::vector<std::shared_ptr<Message>>{}))
        stored += message->bodyText() == "are you there";
    EXPECT_EQ(stored, 0u);
}

TEST_F(ChatRecipientsTest, CancelClearsTheRecipientsAndLeaves) {
    auto screen = openNew();
    addTyped(kAnna);
    ASSERT_TRUE(host.driver.tap("chat.cancel"));
    host.settle();
    EXPECT_TRUE(screen->addresseeTokenView()->tokens().empty());
    // Only the root controller that the fixture put on the stack remains.
    EXPECT_EQ(root->viewControllers().size(), 1u);
}

}  // namespace
}  // namespace qv
