/*
 * Drives the contact sheets through a fake UI host: each test loads contacts into a rig, asks for
 * a sheet on the rig's recording queue, lets the screen settle, taps a button by its title and
 * checks what the callback received. The queue is the shared evidence, since it holds the sheet
 * now shown, the requests made and the sheets reported as gone. Settling between steps matters,
 * because the shown sheet and the effects of a tap are read only after it.
 */
#include "contacts/screens/ContactSheets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "contacts/NMContact.h"
#include "contacts/screens/testing/ContactScreensRig.h"
#include "foundation/views/WidgetTestSupport.h"
#include "platform/testing/StoreTestSupport.h"
#include "session/testing/FakeContactDirectory.h"

namespace qv {
namespace {

using testing::ContactScreensRig;

// The rig with a recording presentation queue the sheets are given (none is installed for the
// process) and a root screen shown.
struct SheetRig : ContactScreensRig {
    SheetRig() { host.show(root); }
    // The instance belongs to the whole process, so one left installed would reach the tests that
    // run after this one.
    ~SheetRig() { ModalPresentationQueue::setInstance({}); }  // a test may install another queue
    // Lists the current alert sheet's buttons in order, with " [red]" added to destructive ones so
    // that one string comparison covers both title and style. The result is empty when nothing is
    // shown or when the current screen is not an alert, such as the share sheet.
    std::vector<std::string> shownTitles() {
        std::vector<std::string> titles;
        auto sheet = std::dynamic_pointer_cast<ui::AlertController>(queue->current());
        if (!sheet) return titles;
        for (const auto& action : sheet->actions()) {
            titles.push_back(action.title + (action.style == ui::AlertController::Action::Style::Destructive ? " [red]" : ""));
        }
        return titles;
    }
    // Both members are initialised after the base class, so host.app already exists, and before
    // the constructor body, which shows root.
    std::shared_ptr<testing::RecordingQueue> queue = std::make_shared<testing::RecordingQueue>(host.app);
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
};

TEST(ContactSheets, TheNumberChoiceMarksBlockedAndServiceUsersNumbersInTheContactsOrder) {
    SheetRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101", "2125550102"})});
    rig.block({"+12125550100"});
    rig.serviceUsers = {"+12125550101"};
    auto ann = rig.contact("a");
    // The two forms mark a blocked number differently: the plain titles put "!" in front, while
    // the sheet below drops it and makes the button destructive. The "(V) " mark of a service user
    // is the same in both.
    EXPECT_EQ(ContactSheets::endpointTitles(*ann),
              (std::vector<std::string>{"!mobile: (212) 555-0100", "(V) mobile: (212) 555-0101", "mobile: (212) 555-0102"}));
    // Each call adds an entry, with "none" for a null endpoint, so a missing call, an empty answer
    // and a repeated call all look different.
    std::vector<std::string> answers;
    auto sheet = ContactSheets::showSelectEndpointSheetFrom(rig.queue, ann, rig.root->view(), [&](std::shared_ptr<NMEndpoint> e) {
        answers.push_back(e ? e->normalizedString() : "none");
    });
    rig.host.settle();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->alertTitle(), "Choose Phone Number");
    EXPECT_EQ(rig.shownTitles(), (std::vector<std::string>{"mobile: (212) 555-0100 [red]", "(V) mobile: (212) 555-0101",
                                                           "mobile: (212) 555-0102", "Cancel"}));
    // The driver needs the real button title; " [red]" exists only in the strings built by
    // shownTitles.
    ASSERT_TRUE(rig.host.driver.tap("(V) mobile: (212) 555-0101")) << rig.host.driver.lastError();
    rig.host.settle();
    EXPECT_EQ(answers, std::vector<std::string>{"+12125550101"});
}

TEST(ContactSheets, TheNumberChoiceAnswersWithoutASheetForNoneOrOneNumber) {
    SheetRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "", {}), ContactScreensRig::record("b", "Bo", "", {"2125550100"})});
    for (const auto& [id, answer] : {std::pair{"a", "none"}, std::pair{"b", "+12125550100"}}) {
        std::vector<std::string> answers;
        auto sheet = ContactSheets::showSelectEndpointSheetFrom(rig.queue, rig.contact(id), nullptr, [&](std::shared_ptr<NMEndpoint> e) {
            answers.push_back(e ? e->normalizedString() : "none");
        });
        EXPECT_FALSE(sheet) << id;
        // Nothing has settled yet, so the callback must have run before the call returned, exactly
        // once, with null for Ann and the only number for Bo.
        EXPECT_EQ(answers, std::vector<std::string>{answer}) << id;
    }
    EXPECT_TRUE(rig.queue->requests.empty());
}

// The numbers change while the sheet is up: a tap answers with the number its button showed,
// wherever it is now, or with nothing when the contact no longer has it; Cancel answers nothing.
TEST(ContactSheets, TheNumberChoiceAnswersWithTheTappedNumberEvenAfterTheNumbersChanged) {
    struct Case {
        const char* what;
        std::vector<std::string> numbersMeanwhile;
        const char* tapped;
        const char* answer;
    };
    // The tapped number starts at index 1. After the reorder that index holds 0100, after the
    // first removal it is past the end, and after the tapped number's own removal it holds 0102,
    // so an answer looked up by position would fail these cases.
    const Case cases[] = {
        {"unchanged", {"2125550100", "2125550101"}, "mobile: (212) 555-0101", "+12125550101"},
        {"reordered", {"2125550101", "2125550100"}, "mobile: (212) 555-0101", "+12125550101"},
        {"one removed before it", {"2125550101"}, "mobile: (212) 555-0101", "+12125550101"},
        {"the tapped one removed", {"2125550100", "2125550102"}, "mobile: (212) 555-0101", "none"},
        {"cancelled", {"2125550100", "2125550101"}, "Cancel", "none"},
    };
    for (const Case& c : cases) {
        SheetRig rig;
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101"})});
        std::vector<std::string> answers;
        ContactSheets::showSelectEndpointSheetFrom(rig.queue, rig.contact("a"), nullptr, [&](std::shared_ptr<NMEndpoint> e) {
            answers.push_back(e ? e->normalizedString() : "none");
        });
        // The sheet has to be up before the reload, so that its buttons still carry the old
        // numbers.
        rig.host.settle();
        // A reload of the back end while the sheet is up.
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", c.numbersMeanwhile)});
        ASSERT_TRUE(rig.host.driver.tap(c.tapped)) << c.what << ": " << rig.host.driver.lastError();
        rig.host.settle();
        EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << c.what;
    }
}

TEST(ContactSheets, TheGeneralChoiceListsServiceUsersFirst) {
    SheetRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101", "2125550102"})});
    rig.serviceUsers = {"+12125550102"};
    std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints;
    for (const auto& e : rig.contact("a")->nmEndpoints()) endpoints.push_back(e);
    rig.block({"+12125550100"});  // no mark in the general choice
    std::shared_ptr<ZREndpointProtocol> chosen;
    ContactSheets::selectFrom(rig.queue, endpoints, "Invite", nullptr, [&](std::shared_ptr<ZREndpointProtocol> e) { chosen = e; });
    rig.host.settle();
    // Only 0102 moves, from last to first; the others keep their order. 0100 is blocked by now,
    // yet carries no " [red]".
    EXPECT_EQ(rig.shownTitles(), (std::vector<std::string>{"(V) mobile: (212) 555-0102", "mobile: (212) 555-0100",
                                                           "mobile: (212) 555-0101", "Cancel"}));
    // This is button 2 on the sheet but index 1 in the list passed in, where index 2 is 0102, so
    // the choice has to follow the sorted order.
    ASSERT_TRUE(rig.host.driver.tap("mobile: (212) 555-0101"));
    rig.host.settle();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->normalizedString(), "+12125550101");
}

TEST(ContactSheets, SharingWritesContactVcfAndPresentsTheShareSheet) {
    SheetRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
    platform::testing::TemporaryFolder documents;
    // The second round finds contact.vcf already in the folder and must still write and present
    // it.
    for (int round = 0; round < 2; ++round) {
        // The main queue is passed for both queue arguments, so settling the host carries the
        // writing and the presenting through.
        ContactSheets::showShareUIFromView(rig.queue, rig.contact("a"), rig.root->view(), documents.path(), rig.host.rt.runtime.mainQueue,
                                           rig.host.rt.runtime.mainQueue);
        rig.host.settle();
        auto share = std::dynamic_pointer_cast<ui::ActivityViewController>(rig.queue->current());
        ASSERT_TRUE(share) << round;
        ASSERT_EQ(share->activityItems().size(), 1u);
        EXPECT_EQ(share->activityItems()[0], platform::Value((documents.path() / "contact.vcf").string()));
        std::ifstream in(documents.path() / "contact.vcf");
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("FN:Ann Lee"), std::string::npos);
        // Frees the queue, so the next round's sheet does not wait behind this one.
        rig.queue->dismissPresentedViewController(share, {});
        rig.host.settle();
    }
    // A folder that cannot be written: no sheet.
    const auto requests = rig.queue->requests.size();
    // The parent folder does not exist, so the card cannot be created. The request count is
    // compared with its earlier value because the rounds above used the same queue.
    ContactSheets::showShareUIFromView(rig.queue, rig.contact("a"), nullptr, documents.path() / "missing" / "deeper",
                                       rig.host.rt.runtime.mainQueue, rig.host.rt.runtime.mainQueue);
    rig.host.settle();
    EXPECT_EQ(rig.queue->requests.size(), requests);
}

// A sheet that goes with a tap tells the presentation queue, so the next sheet shows at once
// instead of waiting behind one that is no longer there.
TEST(ContactSheets, ATappedSheetLetsTheNextOneShow) {
    for (const char* tapped : {"mobile: (212) 555-0101", "Cancel"}) {
        SheetRig rig;
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101"})});
        auto first = ContactSheets::showSelectEndpointSheetFrom(rig.queue, rig.contact("a"), rig.root->view(), [](auto) {});
        rig.host.settle();
        ASSERT_TRUE(rig.host.driver.tap(tapped)) << rig.host.driver.lastError();
        rig.host.settle();
        // Exactly one notice is expected, for this very sheet, whether the tap chose a number or
        // cancelled.
        EXPECT_EQ(rig.queue->notified, std::vector<std::shared_ptr<ui::ViewController>>{first}) << tapped;
        auto second = ContactSheets::selectFrom(rig.queue, rig.contact("a")->endpoints(), "Invite", rig.root->view(), [](auto) {});
        rig.host.settle();
        EXPECT_EQ(rig.queue->current(), second) << tapped;
        // The same title works again because the general sheet shows these unmarked numbers alike
        // and also ends with Cancel.
        ASSERT_TRUE(rig.host.driver.tap(tapped)) << tapped << ": " << rig.host.driver.lastError();
        rig.host.settle();
        EXPECT_FALSE(rig.queue->current()) << tapped;
    }
}

// The sheets come and go through the queue they are given, not the one the process installed.
TEST(ContactSheets, GoThroughTheGivenQueueNotTheInstalledOne) {
    SheetRig rig;
    // A second recorder stands in as the process's queue, so a sheet that went there would leave a
    // trace.
    auto installed = std::make_shared<testing::RecordingQueue>(rig.host.app);
    ModalPresentationQueue::setInstance(installed);
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101"})});
    auto sheet = ContactSheets::showSelectEndpointSheetFrom(rig.queue, rig.contact("a"), rig.root->view(), [](auto) {});
    rig.host.settle();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(rig.queue->current(), sheet);
    ASSERT_TRUE(rig.host.driver.tap("Cancel")) << rig.host.driver.lastError();
    rig.host.settle();
    EXPECT_EQ(rig.queue->notified, std::vector<std::shared_ptr<ui::ViewController>>{sheet});
    platform::testing::TemporaryFolder documents;
    ContactSheets::showShareUIFromView(rig.queue, rig.contact("a"), rig.root->view(), documents.path(), rig.host.rt.runtime.mainQueue,
                                       rig.host.rt.runtime.mainQueue);
    rig.host.settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ActivityViewController>(rig.queue->current()));
    // Empty requests show that no sheet was presented there, and empty notices that no dismissal
    // was reported there.
    EXPECT_TRUE(installed->requests.empty());
    EXPECT_TRUE(installed->notified.empty());
}

}  // namespace
}  // namespace qv
