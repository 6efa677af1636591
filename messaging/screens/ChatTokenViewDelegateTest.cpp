/*
 * Runs the recipients delegate against a real token field and checks tokens, colours, alerts and
 * the endpoints it creates. The fixture answers the delegate's links from plain maps and sets, and
 * its callbacks record what they were told. A test therefore fills those sets first, then adds or
 * types recipients, then reads the outcome through tokens() and the recorded lists. Endpoints are
 * cached on first use, so names and flags have to be in place before an address is first asked
 * for.
 */
#include "messaging/screens/ChatTokenViewDelegate.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/styles/UIColorPalette.h"
#include "messaging/screens/testing/ConversationListRig.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// A token field with its recipients delegate; endpoints are the rig's, the service's status of
// numbers and the alerts are the test's.
class ChatTokenViewDelegateTest : public ::testing::Test {
protected:
    ChatTokenViewDelegateTest() {
        ChatTokenViewDelegate::Links links;
        // Answers null for an address that is not in known, even though endpoint() could make one.
        // That is how a test gets a token without an endpoint.
        links.findExistingEndpoint = [this](const std::string& normalized) -> std::shared_ptr<ZREndpointProtocol> {
            return known.count(normalized) ? endpoint(normalized) : nullptr;
        };
        links.findOrCreateEndpoint = [this](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
            // Recorded before the endpoint is made, so tests can see both the exact text passed in
            // and how many endpoints were asked for.
            made.push_back(text);
            return endpoint(text);
        };
        links.isPhoneStringVormelian = [this](const std::string& normalized) { return serviceNumbers.count(normalized) > 0; };
        links.showEmergencyServiceAlert = [this] { alerts.push_back("emergency"); };
        delegate = ChatTokenViewDelegate::initWithInputView(
            rt.runtime, field, links, [this](double height) { heights.push_back(height); }, [this] { ++updates; },
            [this](const std::string& text) {
                searches.push_back(text);
                return suggestions;
            },
            [this](const std::string& text) { alerts.push_back("duplicate " + text); });
        field->setDelegate(delegate);
    }

    // One endpoint per address: a service user's when listed, an emergency service's when listed.
    std::shared_ptr<ZREndpointProtocol> endpoint(const std::string& address) {
        // A reference to the map's slot, so filling it below also caches the endpoint. Later
        // changes to names, serviceUsers or emergency do not reach an endpoint that already
        // exists.
        auto& found = endpoints[address];
        if (!found) {
            // The count check comes first because indexing a missing name would add an empty entry
            // to names.
            auto contact = std::make_shared<testing::ListContact>(names.count(address) ? names[address] : "");
            contact->vormelian = serviceUsers.count(address) > 0;
            found = std::make_shared<EmergencyAwareEndpoint>(address, contact, emergency.count(address) > 0);
        }
        return found;
    }

    // Stands for typing and then leaving the text to be tokenized. Refused text stays in the
    // field, which the tests use to tell acceptance from refusal.
    void type(const std::string& text) {
        field->textField()->setText(text);
        field->tokenizeTypedText();
    }

    // Each token as "text:blue|green[:endpoint]".
    std::vector<std::string> tokens() const {
        std::vector<std::string> shown;
        for (const auto& token : field->tokens()) {
            // A tint that is neither colour shows as "?", so a wrong colour makes the string
            // comparison fail visibly.
            std::string colour = token.tintColor == UIColor::qvrnBlue() ? "blue" : token.tintColor == UIColor::qvrnGreen() ? "green" : "?";
            auto endpoint = ChatTokenViewDelegate::endpointOf(token);
            shown.push_back(token.displayText + ":" + colour + (endpoint ? ":" + endpoint->normalizedString() : ""));
        }
        return shown;
    }

    // Adds a fixed emergency answer to the rig's endpoint, which lets a test mark an address as an
    // emergency service's.
    class EmergencyAwareEndpoint : public testing::ListEndpoint {
    public:
        EmergencyAwareEndpoint(std::string address, std::shared_ptr<testing::ListContact> contact, bool emergency)
            : ListEndpoint(std::move(address), false, std::move(contact)), emergency_(emergency) {}
        bool isEmergencyService() const override { return emergency_; }

    private:
        bool emergency_;
    };

    // Declared first and so destroyed last: the delegate's observer token is released while the
    // runtime's notification centre is still there.
    platform::testing::TestRuntime rt;
    // Created by its initializer before the constructor's body runs, where the delegate is given
    // this field.
    std::shared_ptr<ui::TokenField> field = ui::TokenField::create();
    std::shared_ptr<ChatTokenViewDelegate> delegate;
    std::map<std::string, std::shared_ptr<ZREndpointProtocol>> endpoints;
    std::map<std::string, std::string> names;
    std::set<std::string> known, serviceUsers, serviceNumbers, emergency;
    std::vector<std::shared_ptr<ZREndpointProtocol>> suggestions;
    std::vector<std::string> alerts, searches, made;
    std::vector<double> heights;
    int updates = 0;
};

TEST_F(ChatTokenViewDelegateTest, ColoursFollowTheEndpointsAndTheRegistrysNotices) {
    names["+15550001"] = "Ann Lee";
    serviceUsers.insert("+15550001");
    names["+15550002"] = "Bo";
    delegate->addTokenForEndpoint(endpoint("+15550001"));
    delegate->addTokenForEndpoint(endpoint("+15550002"));
    type("+12125550003");
    EXPECT_EQ(tokens(), (std::vector<std::string>{"Ann Lee:blue:+15550001", "Bo:green:+15550002", "(212) 555-0003:green"}));
    // One update for each of the three tokens added.
    EXPECT_EQ(updates, 3);

    // The registry learns that the typed number is a service user's: only a notice about a listed
    // number recolours.
    serviceNumbers.insert("+12125550003");
    rt.center.post(ChatTokenViewDelegate::kDIDPhoneStatusUpdatedNotification, std::make_shared<std::string>("+15550009"));
    EXPECT_EQ(tokens().back(), "(212) 555-0003:green");
    rt.center.post(ChatTokenViewDelegate::kDIDPhoneStatusUpdatedNotification, std::make_shared<std::string>("+12125550003"));
    EXPECT_EQ(tokens().back(), "(212) 555-0003:blue");
    EXPECT_EQ(tokens().size(), 3u);
    // Recolouring took the three tokens out and put them back, yet the owner's callback was not
    // run for it.
    EXPECT_EQ(updates, 3);  // colours only
    EXPECT_EQ(delegate->proposedType(), 0u);  // Bo does not use the service

    // Removing Bo leaves only service users' endpoints.
    field->removeToken(1);
    // The typed number has no endpoint and so has no say here. Ann's endpoint alone gives 1.
    EXPECT_EQ(delegate->proposedType(), 1u);
    EXPECT_EQ(updates, 4);
}

TEST_F(ChatTokenViewDelegateTest, RefusesDuplicatesAndNonNumbers) {
    names["+15550001"] = "Ann Lee";
    known.insert("+15550001");
    delegate->addTokenForEndpoint(endpoint("+15550001"));
    delegate->addTokenForEndpoint(endpoint("+15550001"));
    EXPECT_TRUE(delegate->removeLastToken());
    EXPECT_EQ(alerts, std::vector<std::string>{"duplicate Ann Lee (+15550001)"});

    struct Case {
        std::string typed;
        bool accepted;
    };
    // In turn: a known endpoint already listed, text that is no number, a new number, and that
    // number again. The last is refused by its display text, since its token has no endpoint.
    for (const Case& c : {Case{"+15550001", false}, Case{"bob", false}, Case{"+15550002", true}, Case{"+15550002", false}}) {
        type(c.typed);
        EXPECT_EQ(field->text().empty(), c.accepted) << c.typed;  // a refused text stays typed
        // Clears refused text so that it cannot run into the next case.
        field->textField()->setText("");
    }
    // Two tokens but one endpoint, because the accepted number is not in known.
    EXPECT_EQ(delegate->endpoints().size(), 1u);
    EXPECT_EQ(field->tokens().size(), 2u);
}

TEST_F(ChatTokenViewDelegateTest, RemovesEmergencyNumbersWithTheAlert) {
    emergency.insert("+15559110000");
    delegate->addTokenForEndpoint(endpoint("+15559110000"));
    EXPECT_TRUE(field->tokens().empty());
    // This token has no endpoint, so its text decides, with the blanks around it trimmed. The case
    // before it went by the endpoint's own answer.
    field->addToken({" 911 ", nullptr, UIColor::qvrnGreen()});
    EXPECT_TRUE(field->tokens().empty());
    EXPECT_EQ(alerts, (std::vector<std::string>{"emergency", "emergency"}));
}

TEST_F(ChatTokenViewDelegateTest, EndpointsMadeAtSendTimeAreCheckedForEmergencyServicesToo) {
    // A typed number that is not yet known gets its endpoint only when the message goes; that
    // endpoint turns out to be an emergency service's.
    emergency.insert("(555) 911-0000");  // endpoints are made from the display text
    type("+15550002");
    type("+15559110000");
    ASSERT_EQ(field->tokens().size(), 2u);
    // Neither typed number has an endpoint yet, and "(555) 911-0000" is not the bare emergency
    // number, so nothing is noticed at this point.
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(delegate->createMissingEndpoints(), ChatTokenViewDelegate::MissingEndpoints::emergencyRemoved);
    EXPECT_EQ(made, (std::vector<std::string>{"555-0002", "(555) 911-0000"}));
    EXPECT_EQ(alerts, std::vector<std::string>{"emergency"});
    // The remaining token kept its place and colour and now carries the endpoint made from its
    // display text.
    EXPECT_EQ(tokens(), std::vector<std::string>{"555-0002:green:555-0002"});

    // Sending again: every token has its endpoint.
    EXPECT_EQ(delegate->createMissingEndpoints(), ChatTokenViewDelegate::MissingEndpoints::created);
    // Still the two from the first attempt: the resolved token was not looked up again.
    EXPECT_EQ(made.size(), 2u);

    // A typed text that is refused is left for the screen's alert.
    field->textField()->setText("bob");
    EXPECT_EQ(delegate->createMissingEndpoints(), ChatTokenViewDelegate::MissingEndpoints::textLeft);
}

TEST_F(ChatTokenViewDelegateTest, ARefusedGroupSelectsTheOneMemberNamedAndTypedTextGetsItsAlert) {
    names = {{"+15550001", "Ann Lee"}, {"+15550002", "Bob Roe"}};
    delegate->addTokenForEndpoint(endpoint("+15550001"));
    delegate->addTokenForEndpoint(endpoint("+15550002"));
    delegate->selectTokensForRefusedNames({"Ann Lee", "Bob Roe"}, delegate->endpoints());  // more than one: nothing
    EXPECT_FALSE(field->selectedTokenIndex());
    // The bare display name is enough to find the member; the longer form with the number is tried
    // next.
    delegate->selectTokensForRefusedNames({"Bob Roe"}, delegate->endpoints());
    EXPECT_EQ(field->selectedTokenIndex(), 1u);
    // As the group handler names a refused member: the name and the number in brackets.
    delegate->selectTokensForRefusedNames({"Ann Lee (+15550001)"}, delegate->endpoints());
    EXPECT_EQ(field->selectedTokenIndex(), 0u);

    struct Case {
        std::string typed, title, message;
    };
    // The first case also shows that surrounding blanks are trimmed and that the number appears in
    // its display form.
    for (const Case& c : {Case{" +12125550003 ", "Duplicate Listed",
                               "(212) 555-0003 is already listed for this group, please remove or edit this number."},
                          Case{"bob", "Wrong Phone Number", "bob is invalid phone number or contact, please remove or edit this number."}}) {
        const auto alert = ChatTokenViewDelegate::alertForRefusedText(c.typed);
        EXPECT_EQ(alert.title, c.title) << c.typed;
        EXPECT_EQ(alert.message, c.message) << c.typed;
    }
}

}  // namespace
}  // namespace qv
