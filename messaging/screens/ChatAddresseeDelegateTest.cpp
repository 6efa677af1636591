/*
 * Checks the suggestions against a small set of contacts and a table view: which numbers a text
 * brings up and in what order, which fonts the two lines get, and how the whole entry screen
 * looks. The fixture connects the delegate to the table through initWithTableView; tests then
 * change the text and read the results from the matched list, the table's cells and the numbers
 * recorded on taps. GoogleTest builds a new fixture for each test, so no match text carries over.
 */
#include "messaging/screens/ChatAddresseeDelegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/screens/ChatTokenViewDelegate.h"
#include "messaging/screens/testing/ConversationListRig.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// The suggestions of stored contacts: Ann (a service user, two numbers), Bob (one number) and an
// unsaved number's stand-in contact, which is never suggested.
class ChatAddresseeDelegateTest : public ::testing::Test {
protected:
    // Ann and Bob are marked as being in the contact book; stranger is left unmarked, so its
    // number can match the text and still has to stay out.
    ChatAddresseeDelegateTest() {
        ann->vormelian = true;
        ann->inContactBook = true;
        bob->inContactBook = true;
        // Endpoint and contact are linked both ways because the delegate uses both: matching goes
        // from contact to endpoints, filling a cell from endpoint to contact. The order fixes the
        // indexes used later: endpoints[0] is Ann's first number, endpoints[2] is Bob's.
        for (const auto& [contact, number] : {std::pair{ann, "+15550001"}, std::pair{ann, "+15550002"}, std::pair{bob, "+15553333"},
                                              std::pair{stranger, "+15554444"}}) {
            auto endpoint = std::make_shared<testing::ListEndpoint>(number, false, contact);
            contact->addEndpoint(endpoint);
            endpoints.push_back(endpoint);
        }
        delegate = ChatAddresseeDelegate::initWithTableView(
            table, [this] { return std::vector<std::shared_ptr<ZRContactProtocol>>{ann, bob, stranger}; },
            [this](std::shared_ptr<ZREndpointProtocol> endpoint) { added.push_back(endpoint->normalizedString()); });
    }

    // Keeps the list's order, so the comparisons check order as well as content.
    std::vector<std::string> matched() const {
        std::vector<std::string> numbers;
        for (const auto& endpoint : delegate->matchedEndpoints()) numbers.push_back(endpoint->normalizedString());
        return numbers;
    }

    // Members are built in this order and destroyed in reverse: the host needs the runtime, and
    // the table and delegate go before either of them.
    platform::testing::TestRuntime rt;
    ui::testing::UITestHost host{rt};
    std::shared_ptr<testing::ListContact> ann = std::make_shared<testing::ListContact>("Ann Lee");
    std::shared_ptr<testing::ListContact> bob = std::make_shared<testing::ListContact>("Bob Roe");
    std::shared_ptr<testing::ListContact> stranger = std::make_shared<testing::ListContact>("");
    std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints;
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>();
    std::shared_ptr<ChatAddresseeDelegate> delegate;
    std::vector<std::string> added;
};

TEST_F(ChatAddresseeDelegateTest, SuggestsStoredContactsByNameOrNumberLeavingOutChosenOnes) {
    struct Case {
        std::string text;
        std::vector<std::shared_ptr<ZREndpointProtocol>> excluded;
        std::vector<std::string> expected;
    };
    // The second case combines trimming, case and exclusion: " ANN " still finds Ann, and leaving
    // out endpoints[0] removes +15550001. The blank case follows one with a result, so it also
    // shows that the old list is cleared.
    const std::vector<Case> cases{
        {"ann", {}, {"+15550001", "+15550002"}},
        {" ANN ", {endpoints[0]}, {"+15550002"}},
        {"555", {}, {"+15550001", "+15550002", "+15553333"}},  // the unsaved number is not suggested
        {"3333", {}, {"+15553333"}},
        {"   ", {}, {}},
        {"zed", {}, {}},
    };
    for (const auto& c : cases) {
        delegate->updateMatchText(c.text, c.excluded);
        EXPECT_EQ(matched(), c.expected) << '"' << c.text << '"';
        // Asking the table too checks that it is connected to the delegate.
        EXPECT_EQ(table->numberOfRows(0), c.expected.size()) << '"' << c.text << '"';
    }
}

TEST_F(ChatAddresseeDelegateTest, EmphasisesTheMatchedLineInTheRecipientsColour) {
    // The table needs a size, or the layout pass would have no visible rows to make cells for.
    table->setFrame({0, 0, 390, 400});
    struct Case {
        std::string text;
        std::size_t row;
        QVRNFontStyle name, number;
    };
    // One case for each style pair in cellForRow: name or number matched, for a service user and
    // for another contact. "555000" occurs in both of Ann's numbers but not in Bob's +15553333, so
    // row 0 is hers.
    const Case cases[] = {
        {"ann", 0, QVRNFontStyle(22), QVRNFontStyle(32)},
        {"555000", 0, QVRNFontStyle(15), QVRNFontStyle(42)},
        {"bob", 0, QVRNFontStyle(23), QVRNFontStyle(33)},
        {"3333", 0, QVRNFontStyle(18), QVRNFontStyle(43)},
    };
    for (const auto& c : cases) {
        delegate->updateMatchText(c.text, {});
        table->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<ChatViewControllerCell>(table->cellForRow({0, c.row}));
        ASSERT_TRUE(cell) << c.text;
        EXPECT_EQ(cell->topLabel()->font(), UIFont::fontFor(c.name)) << c.text;
        EXPECT_EQ(cell->bottomLabel()->font(), UIFont::fontFor(c.number)) << c.text;
    }
    // The last case left "3333" as the text, so row 0 is Bob's number and the list has just that
    // one entry.
    table->delegate()->didSelectRow(*table, {0, 0});
    table->delegate()->didSelectRow(*table, {0, 5});  // beyond the list: nothing
    EXPECT_EQ(added, std::vector<std::string>{"+15553333"});
}

// Recipient entry as the screen shows it: the token field with a service user's blue token and a
// number's green one, and the suggestions for what is typed.
TEST_F(ChatAddresseeDelegateTest, RecipientEntryPicture) {
    auto screen = std::make_shared<ui::ViewController>();
    auto field = ui::TokenField::create();
    field->setFieldName("To:");
    field->setPlaceholder("Enter a name or phone number");
    field->setShowsBottomBorder(true);
    field->setTintColor(UIColor::qvrnBlue());
    auto tokens = ChatTokenViewDelegate::initWithInputView(rt.runtime, field, {}, {}, {}, {}, {});
    field->setDelegate(tokens);
    tokens->addTokenForEndpoint(endpoints[0]);
    // This number belongs to none of the fixture's contacts, so its token is expected in green
    // beside Ann's blue one.
    field->textField()->setText("+12125550003");
    field->tokenizeTypedText();
    field->textField()->setText("b");
    // Of the stored names only "Bob Roe" contains a "b", so a single suggestion is expected. The
    // chosen tokens are passed as exclusions.
    delegate->updateMatchText("b", tokens->endpoints());
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{field, table}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        screen->view()->addSubview(view);
    }
    auto& root = *screen->view();
    // The table's top follows the field's bottom, so the table shrinks when the tokens need more
    // height.
    ui::LayoutConstraint::activate({
        field->topAnchor().constraintEqualTo(root.safeAreaAnchor(ui::LayoutAttribute::Top)),
        field->leadingAnchor().constraintEqualTo(root.leadingAnchor()),
        field->trailingAnchor().constraintEqualTo(root.trailingAnchor()),
        table->topAnchor().constraintEqualTo(field->bottomAnchor()),
        table->leadingAnchor().constraintEqualTo(root.leadingAnchor()),
        table->trailingAnchor().constraintEqualTo(root.trailingAnchor()),
        table->bottomAnchor().constraintEqualTo(root.bottomAnchor()),
    });
    auto window = host.show(screen);
    // Stops the test here if a token is missing, before the list is indexed below.
    ASSERT_EQ(field->tokens().size(), 2u);
    EXPECT_EQ(field->tokens()[0].tintColor, UIColor::qvrnBlue());
    EXPECT_EQ(field->tokens()[1].tintColor, UIColor::qvrnGreen());
    EXPECT_TRUE(host.driver.exists("suggestion.+15553333"));
    testing::screenPicture(*window, "recipients");
}

}  // namespace
}  // namespace qv
