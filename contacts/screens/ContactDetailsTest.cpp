/*
 * Drives the contact details screen as a user would and checks its rows, its drawing and the
 * places its taps lead to. A test builds a rig, loads contact records, sets up block list or
 * service users, and then shows the screen, which builds its rows from that state. Taps go through
 * the rig's driver, and settle() lets queued work run before the next check. What the screen asks
 * for ends up in recorders: routes as text lines, alerts and sheets in a recording queue, saved
 * contacts in the dispatcher's records.
 */
#include "contacts/screens/ContactDetailsViewController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "contacts/ContactModel.h"
#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/XmppContact.h"
#include "contacts/screens/CallablePhoneNumberCell.h"
#include "contacts/screens/EditContactViewController.h"
#include "contacts/screens/testing/ContactScreensRig.h"
#include "foundation/NamedTimers.h"
#include "foundation/cells/ButtonLabelCell.h"
#include "foundation/views/SignedInProfile.h"
#include "foundation/views/WidgetTestSupport.h"
#include "foundation/views/testing/ScreenGolden.h"
#include "platform/UserDefaults.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "session/BlacklistStanzaHandler.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/XmppVCardInfo.h"
#include "session/ZRStanza.h"
#include "session/testing/StreamUnderTest.h"
#include "settings/Blacklist.h"

namespace qv {
namespace {

using testing::ContactScreensRig;

// Records each route asked for as a short line.
class Routes : public ContactsNavigation {
public:
    // The name goes into the line, so an expected step tells which contact was opened; the flag is
    // dropped. The overrides with empty bodies leave no step, so a test that compares the steps
    // can't notice those calls.
    void changeDetailToContactDetailsForContact(const std::shared_ptr<NMContact>& c, bool) override { steps.push_back("details " + c->name()); }
    void changeDetailToNewContactWithPhoneString(const std::optional<std::string>&, bool) override {}
    void changeDetailToEditContactFor(const std::shared_ptr<NMContact>&, bool) override {}
    void displayEmptyContactScreen() override {}
    // The normalized form is recorded, not the form on screen: a call to the row "(212) 555-0100"
    // is expected as "call +12125550100".
    void showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>& e) override { steps.push_back("call " + e->normalizedString()); }
    void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& e) override { steps.push_back("chat " + e->normalizedString()); }
    void openSettingsPage() override {}
    // A missing endpoint is written as "-", so the line keeps its four parts. The rectangle is
    // left out because it depends on layout; a typical line is "invite 0 +12125550100
    // contactDetails_invite".
    void showInviteFriendsDialogFor(int type, ui::Rect, const std::shared_ptr<ZREndpointProtocol>& e, const std::string& origin) override {
        steps.push_back("invite " + std::to_string(type) + " " + (e ? e->normalizedString() : "-") + " " + origin);
    }
    // In the order of the calls, so comparing the whole vector checks the order and catches extra
    // steps too.
    std::vector<std::string> steps;
};

// The details screen over a plain screen in a navigation stack, on the contacts rig, with the
// recording queue, the overlay, and a block list over a scripted service stream whose changes
// reach the contacts' copy as they do in the app.
struct DetailsRig : ContactScreensRig {
    // The body wires up members that were already built by their initializers below. The handler
    // is created on the stream once that is ready, and the block list reaches the handler through
    // a callback.
    explicit DetailsRig(Status access = Status::authorized, ui::DeviceDescription device = {}) : ContactScreensRig(access, device) {
        ModalPresentationQueue::setInstance(queue);
        hud.setPresentation(queue);
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<BlacklistStanzaHandler>(under.stream, ServiceNamespaces{});
        // Both lambdas read the rig's members when they are called, not now. That is what lets a
        // test set maxBlocked to 0 after construction and have the list count as full when the
        // screen asks.
        blacklist = std::make_shared<Blacklist>(
            Blacklist::Parts{host.rt.runtime, preferences, [this] { return handler; }, [this] { return maxBlocked; }});
        // The screen takes its badge and row title from the contact's isBlocked(), not from the
        // list. Without this observer an accepted block would change the list and leave the
        // contact, and so the screen, as it was.
        mirror = host.rt.runtime.notificationCenter.addObserver(Blacklist::kUpdateNotification, nullptr,
                                                                [this](const platform::Notification&) { block(blacklist->blacklistedStrings()); });
    }
    // The installed queue is process-wide and would outlive the rig. Clearing it here also removes
    // a queue that a test put in place of the rig's own.
    ~DetailsRig() { ModalPresentationQueue::setInstance({}); }

    // `loadFirst`: the screen's view is loaded before the screen tops its stack.
    void show(const std::shared_ptr<ZRContactProtocol>& contact, bool loadFirst = false) {
        // Collaborators are handed over first, then the contact, then the view may load. The
        // screen keeps plain pointers to the overlay and the main queue, so it must not be used
        // after the rig is gone.
        ContactDetailsViewController::Parts parts;
        parts.helper = helper;
        parts.model = contacts.model;
        parts.navigation = routes;
        parts.blacklist = blacklist;
        parts.hud = &hud;
        parts.presentation = queue;
        parts.documentsFolder = documents.path();
        // The work meant for the background goes to the main queue here, so sharing is finished
        // after settle() and the test needs no waiting on another thread.
        parts.background = &host.rt.runtime.mainQueue;
        // The editor gets the same helper, model and queue as the details screen, so a save made
        // in it changes the contacts that the details screen reads. The lambda captures the rig
        // and runs when Edit is tapped.
        parts.makeEditScreen = [this](const std::shared_ptr<NMContact>& c) {
            EditContactViewController::Parts edit;
            edit.helper = helper;
            edit.model = contacts.model;
            edit.navigation = routes;
            edit.hud = &hud;
            edit.presentation = queue;
            edit.callSounds = {{"Default", "ring.caf"}};
            edit.textSounds = {{"Note", "note.caf"}};
            // The app-wide tones name the files of the single entries in the two sound lists
            // above, so the editor can match them to a listed sound.
            edit.appRingTone = [] { return std::string("ring.caf"); };
            edit.appTextTone = [] { return std::string("note.caf"); };
            edit.preview = [](const std::optional<std::string>&) {};
            return std::make_shared<EditContactViewController>(std::move(edit), c, std::nullopt);
        };
        screen = std::make_shared<ContactDetailsViewController>(std::move(parts));
        // The contact is set before anything can load the view, because viewDidLoad already goes
        // through the contact's endpoints. This first call also fixes the contact id the screen
        // follows later.
        screen->setContact(contact);
        if (loadFirst) screen->view();
        // The plain screen is the root, so the details screen is pushed on top of something, as it
        // needs to be for the editor test, which pushes a further screen and comes back.
        stack = std::make_shared<ui::NavigationController>(below);
        window = host.show(stack);
        stack->pushViewController(screen, false);
        host.settle();
    }
    // The rows as shown: "[section] title" for actions (" (off)" when disabled), the label and
    // number with the marks for numbers.
    std::vector<std::string> rows() {
        // Asks the table for its cells instead of reading the screen's item codes, so the lines
        // cover the cell set-up as well. A service user's number in the first section reads "[0]
        // mobile (212) 555-0101 (V)".
        std::vector<std::string> lines;
        auto& table = *screen->tableView();
        for (std::size_t s = 0; s < table.numberOfSections(); ++s) {
            for (std::size_t r = 0; r < table.numberOfRows(s); ++r) {
                auto cell = table.cellForRow({s, r});
                std::string line = "[" + std::to_string(s) + "] ";
                if (auto number = std::dynamic_pointer_cast<CallablePhoneNumberCell>(cell)) {
                    line += number->typeLabel->text().value_or("") + " " + number->numberLabel->text().value_or("");
                    if (!number->qvrnLabel->isHidden()) line += " (V)";
                    if (!number->blockedLabel->isHidden()) line += " (blocked)";
                    // Judged by the call button alone; the text button isn't looked at.
                    if (number->callButton->isHidden()) line += " (no buttons)";
                } else if (auto action = std::dynamic_pointer_cast<ButtonLabelCell>(cell)) {
                    // The cell holds its button weakly, so it is locked first, and a button that
                    // is gone gives "?" in place of a title.
                    auto button = action->button.lock();
                    line += button ? button->title(ui::ControlStateNormal).value_or("") : "?";
                    if (button && !button->isEnabled()) line += " (off)";
                } else {
                    // Reached for a cell of another type and for a null cell, since both casts
                    // give null then. The line still counts, so a wrong row shows up as "?" and
                    // doesn't vanish from the list.
                    line += "?";
                }
                lines.push_back(line);
            }
        }
        return lines;
    }
    // Makes a contact for a bare number that is not in the contact book, as for an unknown caller.
    // Its rows carry the label "unknown" and offer "Add to existing contact".
    std::shared_ptr<NMContact> temporary(const std::string& number) { return contacts.model->tempContactPhoneEndpoint(number)->nmContact(); }

    // The order of these members matters. The preferences need the folder's path, the handler and
    // list need the stream, and the overlay needs the timers. Destruction runs backwards, so the
    // rig lets go of window, stack and screen before the overlay, to which the screen has a plain
    // pointer, and drops the observer token before the block list its callback reads.
    std::shared_ptr<testing::RecordingQueue> queue = std::make_shared<testing::RecordingQueue>(host.app);
    std::shared_ptr<Routes> routes = std::make_shared<Routes>();
    platform::testing::TemporaryFolder documents;
    platform::UserDefaults preferences{documents.path(), "group.com.vormelian.main"};
    testing::StreamUnderTest under{host.rt.runtime};
    std::shared_ptr<BlacklistStanzaHandler> handler;
    std::shared_ptr<Blacklist> blacklist;
    // The limit the block list asks for through its callback. With 0 even an empty list is full.
    int maxBlocked = 100;
    platform::ObserverToken mirror;
    NamedTimers timers{host.rt.runtime};
    ProgressHUD hud{host.app, timers};
    std::shared_ptr<ui::ViewController> below = std::make_shared<ui::ViewController>();
    std::shared_ptr<ContactDetailsViewController> screen;
    std::shared_ptr<ui::NavigationController> stack;
    std::shared_ptr<ui::Window> window;
};

// Ten digits without a country code. They appear on screen as "(212) 555-0100" and in identifiers
// and routes as "+12125550100", so the tests below use both forms for the same number.
const std::vector<std::string> kAnn = {"2125550100", "2125550101", "2125550102"};

// Table-driven: a case picks a contact and the state around it, and the screen must come up with
// exactly the listed rows, in order and with their section numbers.
TEST(ContactDetails, TheRowsFitTheContact) {
    enum class Who { stored, temporary, serviceUser, blocked, fullList, noNumbers, noNumbersNotReady, anonymous, notAPhoneContact };
    // `golden` names the text tree of the whole window (testdata/screens/contact-details-<golden>.txt,
    // drawn under the same name) once the Edit button's delay has passed; the stored contact's tree
    // is checked in TheStoredContactIsDrawnWithItsHeadAndRows.
    struct Case {
        // Added to the failure messages, because the cases share the same checks.
        const char* what;
        Who who;
        std::vector<std::string> rows;
        // Null means that no tree is compared and no picture written for the case; its rows and
        // badges are still checked.
        const char* golden = nullptr;
    };
    // The section numbers follow from updateData(). Ann has three numbers, which fill section 0;
    // favourites and messages share 1, invite and share 2, and blocking lands in 3. A temporary
    // contact has no favourite row but gains "Add to existing contact" in 3, which moves blocking
    // to 4. Without numbers the favourite row starts at section 0 and nothing follows it. A
    // service user loses the invite row, while sharing keeps section 2 in use, so blocking stays
    // in 3.
    const Case cases[] = {
        {"stored with three numbers", Who::stored,
         {"[0] mobile (212) 555-0100", "[0] mobile (212) 555-0101", "[0] mobile (212) 555-0102", "[1] Add to Favorites", "[1] Send Message",
          "[2] Invite to Vormelian", "[2] Share Contact", "[3] Block this Contact"}},
        {"temporary", Who::temporary,
         {"[0] unknown (212) 555-0177", "[1] Send Message", "[2] Invite to Vormelian", "[2] Share Contact", "[3] Add to existing contact",
          "[4] Block this Caller"},
         "temporary"},
        {"service user", Who::serviceUser,
         {"[0] mobile (212) 555-0100", "[0] mobile (212) 555-0101 (V)", "[0] mobile (212) 555-0102", "[1] Add to Favorites",
          "[1] Send Message", "[2] Share Contact", "[3] Block this Contact"},
         "service-user"},
        {"blocked", Who::blocked,
         {"[0] mobile (212) 555-0100 (blocked)", "[0] mobile (212) 555-0101 (blocked)", "[0] mobile (212) 555-0102 (blocked)",
          "[1] Add to Favorites", "[1] Send Message", "[2] Invite to Vormelian", "[2] Share Contact", "[3] Unblock this Contact"}},
        {"full block list", Who::fullList,
         {"[0] mobile (212) 555-0100", "[0] mobile (212) 555-0101", "[0] mobile (212) 555-0102", "[1] Add to Favorites", "[1] Send Message",
          "[2] Invite to Vormelian", "[2] Share Contact"},
         "full-block-list"},
        {"no numbers", Who::noNumbers, {"[0] Add to Favorites"}, "no-numbers"},
        {"no numbers, back end not ready", Who::noNumbersNotReady, {}},
        {"anonymous first number", Who::anonymous,
         {"[0] unknown anonymous (no buttons)", "[1] Send Message (off)", "[2] Invite to Vormelian (off)", "[2] Share Contact (off)",
          "[3] Add to existing contact (off)", "[4] Block this Caller (off)"},
         "anonymous"},
        {"not a phone contact", Who::notAPhoneContact, {}},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so service users, blocked numbers, the limit and the readiness
        // flag don't leak into the next one.
        DetailsRig rig;
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", kAnn), ContactScreensRig::record("n", "Nia", "Roe", {})});
        std::shared_ptr<ZRContactProtocol> contact = rig.contact("a");
        switch (c.who) {
        case Who::temporary: contact = rig.temporary("+12125550177"); break;
        // Just the second of Ann's three numbers belongs to a service user. That is enough for the
        // badge at the head and for the invite row to go, while the mark "(V)" stays with that one
        // number.
        case Who::serviceUser: rig.serviceUsers = {"+12125550101"}; break;
        case Who::blocked: rig.block({"+12125550100", "+12125550101", "+12125550102"}); break;
        // The list is full while Ann is not blocked, so the block row is left out altogether, not
        // shown disabled.
        case Who::fullList: rig.maxBlocked = 0; break;
        case Who::noNumbers: contact = rig.contact("n"); break;
        // Without numbers the favourite row is the last one left, and it needs the back end to be
        // ready; turning that off leaves an empty table.
        case Who::noNumbersNotReady:
            contact = rig.contact("n");
            rig.helper->setIsReady(false);
            break;
        // "anonymous" can't be converted to a phone number, so the screen keeps the action rows
        // but disables them. This is the case that tells disabling apart from leaving out.
        case Who::anonymous: contact = rig.temporary("anonymous"); break;
        // An XmppContact is not an NMContact, so setContact() ignores it and the screen is shown
        // with no contact at all. It must cope with that: no rows, and both badges stay hidden as
        // setupUI() left them.
        case Who::notAPhoneContact:
            contact = XmppContact::tempContactEndpointForGuid(*rig.contacts.model, "0f5c1d7e-8a4b-4c3d-9e2f-1a2b3c4d5e6f", nullptr)->contact();
            break;
        default: break;
        }
        // Shown after the switch, because the rows are built as the screen appears and later
        // changes to the rig's state would not reach them by themselves.
        rig.show(contact);
        EXPECT_EQ(rig.rows(), c.rows) << c.what;
        // The badges are checked in each case, so one that shows up for the wrong kind of contact
        // fails too.
        EXPECT_EQ(rig.screen->vormelianUserBadge()->isHidden(), c.who != Who::serviceUser) << c.what;
        EXPECT_EQ(rig.screen->blockedContactBadge()->isHidden(), c.who != Who::blocked) << c.what;
        if (c.golden) {
            const std::string name = std::string("contact-details-") + c.golden;
            rig.host.advanceBy(std::chrono::milliseconds(500));  // past the Edit button's delay
            const auto shown = rig.host.driver.dump();
            EXPECT_EQ(shown, qv::testing::screenGolden(name, shown)) << c.what;
            rig.writePicture(*rig.window, name, {390, 844});
        }
    }
}

// With a signed-in profile that has ads the banner slot sits under the rows, also when the
// screen was loaded before it was shown: on every phone and on a pad, a contact with many numbers
// scrolls until its last row lies fully above the slot and the banner in it.
TEST(ContactDetails, TheLastRowScrollsClearOfTheBanner) {
    // The profile is parsed from a stanza that carries nothing but a number.
    auto profile = XmppVCardInfo::initWithStanza([] {
        auto stanza = ZRStanza::initWithName("sip-vCard");
        stanza->addAttributeNamed("did", "+12125550000");
        return stanza;
    }());
    // A precondition of the test: if the screen displayed no ad, its banner slot would be held at
    // height 0 and there would be nothing for the rows to clear.
    ASSERT_TRUE(profile->hasRegularAds());
    // Installed before the rigs are built, as the screen decides about the ad while it loads and
    // appears.
    SignedInProfile::setSource([profile] { return profile; });
    struct Reset {
        // The source is process-wide. A failed ASSERT returns from the test at once, and the
        // destructor still takes the source out again for the tests that follow.
        ~Reset() { SignedInProfile::setSource({}); }
    } reset;
    for (const auto& size : ui::testing::screenSizes()) {
        SCOPED_TRACE(size.name);
        DetailsRig rig(ContactScreensRig::Status::authorized, testing::deviceFor(size));
        // Seven numbers make a long table. With the row heights of the stored contact's tree
        // below, it comes to 667 points: 7 x 57 for the numbers, 5 x 44 for the actions and four
        // gaps of 12.
        rig.load({ContactScreensRig::record("a", "Ann", "Lee",
                                            {"2125550100", "2125550101", "2125550102", "2125550103", "2125550104", "2125550105", "2125550106"})});
        // Loading first is the harder path: viewDidLoad gives the slot height 0 while the screen
        // isn't on top of its stack yet, and viewWillAppear has to release it again.
        rig.show(rig.contact("a"), true);
        ASSERT_TRUE(rig.screen->displaysAd());
        auto holder = rig.screen->adBannerHolderView();
        ASSERT_TRUE(holder);
        // The banner as the banner manager puts it in the slot: filling it, 50 points high.
        auto ad = std::make_shared<ui::View>();
        ad->setBackgroundColor(ui::Color::systemBlue());
        ad->setTranslatesAutoresizingMaskIntoConstraints(false);
        holder->addSubview(ad);
        ui::LayoutConstraint::activate({ad->leadingAnchor().constraintEqualTo(holder->leadingAnchor()),
                                        ad->trailingAnchor().constraintEqualTo(holder->trailingAnchor()),
                                        ad->bottomAnchor().constraintEqualTo(holder->bottomAnchor()), ad->heightAnchor().constraintEqualToConstant(50)});
        rig.host.settle();
        // A null target converts to window coordinates. The last row is converted the same way
        // below, so the two rectangles can be compared although they sit in different parent
        // views.
        const ui::Rect slot = ad->convertRectTo(ad->bounds(), nullptr);
        EXPECT_EQ(holder->frame().height, 50);
        auto& table = *rig.screen->tableView();
        // The distance is far more than the table's height, so the scroll ends at the bottom and
        // not somewhere on the way.
        ASSERT_TRUE(rig.host.driver.scroll("contactDetails", ui::Driver::Direction::Down, 2000)) << rig.host.driver.lastError();
        std::size_t section = table.numberOfSections();
        while (section > 0 && table.numberOfRows(section - 1) == 0) --section;
        // The loop above steps back over empty sections at the end. If nothing were left, section
        // - 1 would wrap around, as the type is unsigned, so the test stops here in that case.
        ASSERT_GT(section, 0U);
        auto last = table.cellForRow({section - 1, table.numberOfRows(section - 1) - 1});
        ASSERT_TRUE(last);
        const ui::Rect row = last->convertRectTo(last->bounds(), nullptr);
        // The row may touch the slot but not reach into it. The driver's check below adds that the
        // row can really be touched, which the two frames alone don't show.
        EXPECT_LE(row.maxY(), slot.y);
        EXPECT_TRUE(rig.host.driver.canTouch(last)) << rig.host.driver.lastError();
        rig.writePicture(*rig.window, std::string("contact-details-scrolled-") + size.name, {size.width(), size.height()});
    }
}

// Pins the whole tree of the screen's view for one contact that is both a favourite and a service
// user, so the star, the blue name and the mark appear together.
TEST(ContactDetails, TheStoredContactIsDrawnWithItsHeadAndRows) {
    DetailsRig rig;
    // The last argument makes the record a favourite, which is why the star is shown and the row
    // below reads "Remove from Favorites".
    auto record = ContactScreensRig::record("a", "Ann", "Lee", kAnn, true);
    rig.load({record});
    rig.serviceUsers = {"+12125550101"};
    rig.show(rig.contact("a"));
    EXPECT_EQ(rig.screen->title(), "Contact Details");
    EXPECT_FALSE(rig.screen->favoriteButton()->isHidden());
    // The head (photo, name in the service user's style, mark, star), then the rows.
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()),
              "View frame=(0,0,390,844)\n"
              "  View#detail.alert\n"
              "  View#detail.content bg=colorQvrnBackground\n"
              "    View#detailsHead\n"
              "      ImageView#detailsPhoto layer={corner=40 clips} image=\"bitmap 38x38\"\n"
              "      StackView axis=horizontal spacing=6 alignment=center\n"
              "        Label#detailsName text=\"Ann Lee\" font=27.6/regular color=colorQvrnBlue\n"
              "        ImageView#detailsServiceUser image=qvrnCallIndicatorSmall\n"
              "      Button#detailsFavorite tint=colorQvrnBlue image=ic_star_fill_30x30(template)\n"
              "    TableView#contactDetails content=390x395 rows=[3,2,1,1]\n"
              "      View frame=(0,0,390,12)\n"
              "      CallablePhoneNumberCell#phone.+12125550100 frame=(0,12,390,57) row=0.0\n"
              "        View\n"
              "          StackView axis=vertical spacing=2 alignment=leading\n"
              "            Label#numberType text=\"mobile\" font=14.95/medium color=colorQvrnBlack\n"
              "            StackView axis=horizontal spacing=6 alignment=center\n"
              "              Label#number text=\"(212) 555-0100\" font=17.25/medium color=colorQvrnBlack\n"
              "          StackView axis=horizontal spacing=12\n"
              "            Button#textNumber tint=colorQvrnBlue image=ic_message_30x30(template)\n"
              "            Button#callNumber tint=colorQvrnBlue image=ic_call_30x30(template)\n"
              "      CallablePhoneNumberCell#phone.+12125550101 frame=(0,69,390,57) row=0.1\n"
              "        View\n"
              "          StackView axis=vertical spacing=2 alignment=leading\n"
              "            Label#numberType text=\"mobile\" font=14.95/medium color=colorQvrnBlack\n"
              "            StackView axis=horizontal spacing=6 alignment=center\n"
              "              Label#number text=\"(212) 555-0101\" font=17.25/medium color=colorQvrnBlack\n"
              "              ImageView#numberServiceUser image=qvrnCallIndicatorSmall\n"
              "          StackView axis=horizontal spacing=12\n"
              "            Button#textNumber tint=colorQvrnBlue image=ic_message_30x30(template)\n"
              "            Button#callNumber tint=colorQvrnBlue image=ic_call_30x30(template)\n"
              "      CallablePhoneNumberCell#phone.+12125550102 frame=(0,126,390,57) row=0.2\n"
              "        View\n"
              "          StackView axis=vertical spacing=2 alignment=leading\n"
              "            Label#numberType text=\"mobile\" font=14.95/medium color=colorQvrnBlack\n"
              "            StackView axis=horizontal spacing=6 alignment=center\n"
              "              Label#number text=\"(212) 555-0102\" font=17.25/medium color=colorQvrnBlack\n"
              "          StackView axis=horizontal spacing=12\n"
              "            Button#textNumber tint=colorQvrnBlue image=ic_message_30x30(template)\n"
              "            Button#callNumber tint=colorQvrnBlue image=ic_call_30x30(template)\n"
              "      View frame=(0,183,390,12)\n"
              "      ButtonLabelCell#favoriteRow frame=(0,195,390,44) row=1.0\n"
              "        View\n"
              "          Button tint=colorQvrnBlue title=\"Remove from Favorites\" font=17.25/medium titleColor=colorQvrnBlue\n"
              "      ButtonLabelCell#sendMessageRow frame=(0,239,390,44) row=1.1\n"
              "        View\n"
              "          Button tint=colorQvrnBlue title=\"Send Message\" font=17.25/medium titleColor=colorQvrnBlue\n"
              "      View frame=(0,283,390,12)\n"
              "      ButtonLabelCell#shareRow frame=(0,295,390,44) row=2.0\n"
              "        View\n"
              "          Button tint=colorQvrnBlue title=\"Share Contact\" font=17.25/medium titleColor=colorQvrnBlue\n"
              "      View frame=(0,339,390,12)\n"
              "      ButtonLabelCell#blockRow frame=(0,351,390,44) row=3.0\n"
              "        View\n"
              "          Button tint=colorQvrnRed title=\"Block this Contact\" font=17.25/medium titleColor=colorQvrnRed\n"
              "      View frame=(0,395,390,0)\n"
              "  View#detail.banner\n");
    rig.writePicture(*rig.window, "contact-details-stored", {390, 844});
}

// Blocking waits for the block list under the overlay; a refusal alerts only while the overlay
// is up, and silence ends with the overlay's own time-out. The alert goes through the screen's
// own queue, whatever queue the process has installed.
TEST(ContactDetails, BlockingWaitsForTheBlockListsAnswer) {
    // How the service behaves after the request: it accepts, it sends an error, or it sends
    // nothing.
    enum class Answer { agree, refuse, silent };
    struct Case {
        const char* what;
        Answer answer;
        bool blocked;
        // Counts alerts in the screen's own queue once the case has run its course.
        std::size_t alerts;
    };
    // Refusal and silence look the same to the user: one alert, and the contact stays unblocked.
    // They differ in what ends the wait.
    const Case cases[] = {{"agreed", Answer::agree, true, 0}, {"refused", Answer::refuse, false, 1}, {"silent", Answer::silent, false, 1}};
    for (const Case& c : cases) {
        DetailsRig rig;
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101"})});
        rig.show(rig.contact("a"));
        // A second queue is installed after the screen was built with the first one. An alert sent
        // through the process-wide instance would land here and be noticed at the end of the case.
        auto installed = std::make_shared<testing::RecordingQueue>(rig.host.app);
        ModalPresentationQueue::setInstance(installed);
        ASSERT_TRUE(rig.host.driver.tap("Block this Contact")) << rig.host.driver.lastError();
        rig.host.settle();
        // The second number is looked for because blocking a contact sends its whole list of
        // numbers, not just the first.
        EXPECT_NE(rig.under.lastSent().find("<blacklist-item>+12125550101</blacklist-item>"), std::string::npos) << c.what;
        // The overlay must still be up at this point: the request is sent, but nothing has been
        // answered yet.
        EXPECT_TRUE(rig.hud.shouldHide()) << c.what;
        if (c.answer == Answer::agree) rig.under.answer("result", "");
        if (c.answer == Answer::refuse) rig.under.answer("error", "<error/>");
        // Long enough for the overlay's default time-out to run out, as the next check on the
        // overlay confirms.
        if (c.answer == Answer::silent) rig.host.advanceBy(std::chrono::seconds(20));
        rig.host.settle();
        EXPECT_FALSE(rig.hud.shouldHide()) << c.what;
        EXPECT_EQ(rig.queue->alerts.size(), c.alerts) << c.what;
        if (c.alerts) {
            // Holds for the refusal and for the time-out alike, so both must use the same title
            // and text.
            EXPECT_EQ(rig.queue->alerts.back(), (std::pair<std::string, std::string>{"Connection Issue",
                                                                                      "There was a connection problem. Please try again later."}));
        }
        // The badge and the row title come from the same isBlocked() but are set in different
        // methods, so both are checked after the answer.
        EXPECT_EQ(rig.screen->blockedContactBadge()->isHidden(), !c.blocked) << c.what;
        EXPECT_EQ(rig.rows().back(), c.blocked ? "[3] Unblock this Contact" : "[3] Block this Contact") << c.what;
        // An error with no overlay up adds nothing.
        rig.host.rt.runtime.notificationCenter.post(Blacklist::kErrorNotification);
        rig.host.settle();
        EXPECT_EQ(rig.queue->alerts.size(), c.alerts) << c.what;
        EXPECT_TRUE(installed->alerts.empty()) << c.what;
    }
    // Unblocking sends the removal.
    DetailsRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
    // Two copies need the number: the list, from which the removal is made, and the contacts'
    // copy, from which the screen decides that this is an unblock.
    rig.blacklist->setBlacklistedStrings({"+12125550100"});
    rig.block({"+12125550100"});
    rig.show(rig.contact("a"));
    ASSERT_TRUE(rig.host.driver.tap("Unblock this Contact")) << rig.host.driver.lastError();
    rig.host.settle();
    // The screen changes nothing on the tap itself; the row flips back once the accepted removal
    // has updated the list and, through the rig's observer, the contact.
    rig.under.answer("result", "");
    rig.host.settle();
    EXPECT_TRUE(rig.screen->blockedContactBadge()->isHidden());
    EXPECT_EQ(rig.rows().back(), "[3] Block this Contact");
}

// "Add to existing contact" stores the number with the picked contact; after the reload the
// screen opened for the temporary contact shows the stored one.
TEST(ContactDetails, AddingToAnExistingContactShowsTheStoredContact) {
    // The first round cancels the picker and must leave everything alone; the second picks Ann.
    for (bool pick : {false, true}) {
        DetailsRig rig;
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
        rig.show(rig.temporary("+12125550177"));
        ASSERT_TRUE(rig.host.driver.tap("Add to existing contact")) << rig.host.driver.lastError();
        rig.host.settle();
        ASSERT_TRUE(rig.host.driver.tap(pick ? "pick.Ann Lee" : "Cancel")) << rig.host.driver.lastError();
        rig.host.settle();
        if (!pick) {
            // After a cancel Ann still has her one number, and the screen still shows the
            // temporary contact.
            EXPECT_EQ(rig.dispatcher->records()[0].phones.size(), 1u);
            EXPECT_FALSE(rig.screen->contact()->isInContactBook());
            continue;
        }
        // Read before the reload, so the checks on it concern what the save itself stored.
        const auto records = rig.dispatcher->records();
        ASSERT_EQ(records[0].phones.size(), 2u);
        rig.helper->loadAll();  // the app's back ends load everything again after a save
        rig.host.settle();
        // The temporary contact's number had the label "unknown"; it is stored as mobile.
        EXPECT_EQ(records[0].phones[1].labelType, NMEndpointLabelType::NMEndpointLabelTypeMobile);
        ASSERT_TRUE(rig.screen->contact());
        // The screen was opened for a bare number, so after the reload it looks that number up
        // again and finds it with Ann. Her id shows that the stored contact took over.
        EXPECT_EQ(rig.screen->contact()->contactId(), std::optional<std::string>("a"));
        EXPECT_EQ(rig.screen->nameLabel()->text(), std::optional<std::string>("Ann Lee"));
        // Now that the contact is stored, the favourite row appears, "Add to existing contact" is
        // gone, and the block row speaks of a contact instead of a caller.
        EXPECT_EQ(rig.rows(), (std::vector<std::string>{"[0] mobile (212) 555-0100", "[0] mobile (212) 555-0177", "[1] Add to Favorites",
                                                        "[1] Send Message", "[2] Invite to Vormelian", "[2] Share Contact",
                                                        "[3] Block this Contact"}));
    }
}

// Taps through the screen in one go with a contact that has two numbers, so messages and
// invitations have to ask which number is meant, while a call button belongs to its row.
TEST(ContactDetails, TheRowsAndButtonsGoThroughTheNavigation) {
    DetailsRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101"}),
              ContactScreensRig::record("b", "Bo", "Ray", {"2125550200"})});
    rig.show(rig.contact("a"));
    // The sheets go through the screen's own queue, not the one the process installed.
    auto installed = std::make_shared<testing::RecordingQueue>(rig.host.app);
    ModalPresentationQueue::setInstance(installed);
    auto& driver = rig.host.driver;
    ASSERT_TRUE(driver.tap("callNumber"));  // the first number's
    ASSERT_TRUE(driver.tap("Send Message"));
    rig.host.settle();
    // The choices in the sheet are titled with label and number. Picking the second one proves
    // that the choice is passed on and not simply the first number.
    ASSERT_TRUE(driver.tap("mobile: (212) 555-0101")) << driver.lastError();
    rig.host.settle();
    ASSERT_TRUE(driver.tap("Invite to Vormelian"));  // two numbers: the general choice first
    rig.host.settle();
    ASSERT_TRUE(driver.tap("mobile: (212) 555-0100")) << driver.lastError();
    rig.host.settle();
    // The steps stand in the order of the taps, and there is one per action: opening a sheet alone
    // leads nowhere.
    EXPECT_EQ(rig.routes->steps, (std::vector<std::string>{"call +12125550100", "chat +12125550101",
                                                           "invite 0 +12125550100 contactDetails_invite"}));

    // Sharing writes the card and presents the sheet.
    ASSERT_TRUE(driver.tap("Share Contact"));
    rig.host.settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ActivityViewController>(rig.queue->current()));
    EXPECT_TRUE(std::filesystem::exists(rig.documents.path() / "contact.vcf"));
    // The sheet is taken away so that the following taps reach the details screen again.
    rig.queue->dismissPresentedViewController(rig.queue->current(), {});
    rig.host.settle();
    // Covers the sheets for the message, the invitation and the sharing together: none of them
    // went to the process-wide queue.
    EXPECT_TRUE(installed->requests.empty());

    // The favourite row adds, the star (shown only for a favourite) removes.
    ASSERT_TRUE(driver.tap("Add to Favorites"));
    rig.host.settle();
    // The contact is fetched again from the rig, so the check is about the contacts' state and not
    // just about what the screen shows.
    EXPECT_TRUE(rig.contact("a")->favorite());
    EXPECT_FALSE(rig.screen->favoriteButton()->isHidden());
    // The star and the row share one handler, which flips the current state; since the star is
    // visible for favourites alone, tapping it removes.
    ASSERT_TRUE(driver.tap("detailsFavorite"));
    rig.host.settle();
    EXPECT_FALSE(rig.contact("a")->favorite());
    EXPECT_TRUE(rig.screen->favoriteButton()->isHidden());

    // A contact with one number invites it at once.
    DetailsRig one;
    one.load({ContactScreensRig::record("b", "Bo", "Ray", {"2125550200"})});
    one.show(one.contact("b"));
    ASSERT_TRUE(one.host.driver.tap("Invite to Vormelian"));
    // No settle() is needed before this check: with one number there is no sheet, and the route is
    // asked for within the tap.
    EXPECT_EQ(one.routes->steps, (std::vector<std::string>{"invite 0 +12125550200 contactDetails_invite"}));
}

// The Edit button comes back 0.5 s after the screen shows (only with the back end ready); the
// editor's save brings the user back to the details, which show the result.
TEST(ContactDetails, EditingFromTheDetailsShowsTheSavedContact) {
    DetailsRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
    rig.show(rig.contact("a"));
    EXPECT_FALSE(rig.screen->editButton()->isEnabled());
    // Checks both sides of the limit: 499 ms after showing, the button is still off, and one more
    // millisecond makes the full 500.
    rig.host.advanceBy(std::chrono::milliseconds(499));
    EXPECT_FALSE(rig.screen->editButton()->isEnabled());
    rig.host.advanceBy(std::chrono::milliseconds(1));
    ASSERT_TRUE(rig.screen->editButton()->isEnabled());
    ASSERT_TRUE(rig.host.driver.tap("Edit"));
    rig.host.settle();
    auto editor = std::dynamic_pointer_cast<EditContactViewController>(rig.stack->topViewController());
    ASSERT_TRUE(editor);
    // The editor was pushed by the screen with the contact it currently shows.
    EXPECT_EQ(editor->baseContact(), rig.contact("a"));
    // The text is typed after what the field already holds, so "Lee" becomes "Lee-Park".
    ASSERT_TRUE(rig.host.driver.typeText("field.Last Name", "-Park")) << rig.host.driver.lastError();
    ASSERT_TRUE(rig.host.driver.tap("Done"));
    rig.host.settle();
    // The same screen object is back on top, not a new one, so its label must have been refreshed.
    EXPECT_EQ(rig.stack->topViewController(), rig.screen);
    EXPECT_EQ(rig.screen->nameLabel()->text(), std::optional<std::string>("Ann Lee-Park"));

    // Not ready when shown again: the button stays off.
    rig.helper->setIsReady(false);
    // Called directly to stand for the screen appearing again; it switches the button off and
    // starts a new delay.
    rig.screen->viewWillAppear(false);
    // A full second is well past the delay. The timer has fired by now and found the back end not
    // ready.
    rig.host.advanceBy(std::chrono::seconds(1));
    EXPECT_FALSE(rig.screen->editButton()->isEnabled());
}

}  // namespace
}  // namespace qv
