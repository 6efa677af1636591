/*
 * Drives the call info screen end to end: a rig builds the history store, block list, contacts and
 * alert queue, fills the history with made-up calls, pushes the screen on a navigation stack and
 * taps its rows by title or identifier. Results are read back as short text lines (the head, the
 * table rows, the routes asked for) or as full view dumps, so an expectation reads like the screen
 * itself. Each test loads contacts and delivers calls before it shows the screen, because the row
 * handed to the screen is looked up in the merged history at that moment. A fresh rig is made for
 * each case, so blocked numbers, favourites and alerts do not carry over.
 */
#include "calls/screens/CallInfoViewController.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "contacts/ContactModel.h"
#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/XmppContact.h"
#include "contacts/screens/CallablePhoneNumberCell.h"
#include "contacts/screens/testing/ContactScreensRig.h"
#include "foundation/CoreDataHelper.h"
#include "foundation/NamedTimers.h"
#include "foundation/cells/ButtonLabelCell.h"
#include "foundation/views/WidgetTestSupport.h"
#include "history/HistoryEventCall.h"
#include "history/screens/CallsViewTableCell.h"
#include "platform/UserDefaults.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/ui/NavigationController.h"
#include "session/BlacklistStanzaHandler.h"
#include "session/XmppGroupContact.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/testing/StreamUnderTest.h"
#include "settings/Blacklist.h"

namespace qv {
namespace {

using testing::ContactScreensRig;
using namespace std::chrono_literals;

// Records each route asked for as a short line.
class Routes : public ContactsNavigation {
public:
    // The suffix tells a push from a replacement: a plain "details Ann Lee" in the steps proves
    // that replace was false.
    void changeDetailToContactDetailsForContact(const std::shared_ptr<NMContact>& c, bool replace) override {
        steps.push_back("details " + c->name() + (replace ? " replacing" : ""));
    }
    // The routes with empty bodies leave no step, so a test that compares the steps cannot notice
    // a call to one of them.
    void changeDetailToNewContactWithPhoneString(const std::optional<std::string>&, bool) override {}
    void changeDetailToEditContactFor(const std::shared_ptr<NMContact>&, bool) override {}
    void displayEmptyContactScreen() override {}
    void showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>& e) override { steps.push_back("call " + e->normalizedString()); }
    void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& e) override { steps.push_back("chat " + e->normalizedString()); }
    void openSettingsPage() override {}
    void showInviteFriendsDialogFor(int, ui::Rect, const std::shared_ptr<ZREndpointProtocol>&, const std::string&) override {}
    std::vector<std::string> steps;
};

// Milliseconds since 1970 of a local time on 14 March 2026.
int64_t localStamp(int hour, int minute) {
    // The empty braces zero the fields not set below, seconds among them. Years count from 1900
    // and months from 0, so 2026 becomes 126 and March is 2. A negative tm_isdst makes mktime work
    // out for itself whether daylight saving time applies on that day, which keeps the wall-clock
    // hour right in zones that have already changed their clocks.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    // The cast comes before the multiplication, so the product is formed in 64 bits: milliseconds
    // since 1970 are far beyond what 32 bits hold.
    return static_cast<int64_t>(std::mktime(&local)) * 1000;
}

// The call info screen on the contacts rig, over the real call history store (filled as the
// call-log handler fills it), with a block list over a scripted service stream whose changes
// reach the contacts' copy as they do in the app, the recording queue and the overlay. The screen
// is pushed over a plain root screen, as the recents list pushes it.
struct CallInfoRig : ContactScreensRig {
    CallInfoRig() {
        // The same recording queue is installed for the whole process and given to the overlay;
        // show() hands it to the screen as well. A test can later replace the process-wide one to
        // find out which of them an alert went through.
        ModalPresentationQueue::setInstance(queue);
        hud.setPresentation(queue);
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<BlacklistStanzaHandler>(under.stream, ServiceNamespaces{});
        // The handler and the limit are passed as closures that read the rig's members when
        // called. That is why a test can set maxBlocked after the rig is built and still have it
        // count.
        blacklist = std::make_shared<Blacklist>(
            Blacklist::Parts{host.rt.runtime, preferences, [this] { return handler; }, [this] { return maxBlocked; }});
        // Carries a change of the block list over to the contacts: each update notification passes
        // the whole current list to block(), not just the difference. Without this link an agreed
        // block request would reach the list, but not the contacts' copy that this rig keeps
        // beside it.
        mirror = host.rt.runtime.notificationCenter.addObserver(Blacklist::kUpdateNotification, nullptr,
                                                                [this](const platform::Notification&) { block(blacklist->blacklistedStrings()); });
        HistoryEventHelper::Links links;
        // The links replace what the app would supply to the history. Those that use the store,
        // the contacts or the answer to a question go through the captured rig, so they see its
        // state at the time of the call.
        links.context = [this] { return store->managedObjectContext(); };
        links.requestSave = [this] { store->requestSave(); };
        links.isAppActive = [] { return true; };
        links.notificationsAuthorized = [] { return false; };
        links.isLogged = [] { return true; };
        links.isContact = [this](const std::string& phone) { return contacts.model->nmEndpointForNumber(phone) != nullptr; };
        // Answers at once, within the call, with whatever confirmDelete holds then. The question
        // is noted first, so a test can check that it was asked even when the answer is no.
        links.askToDelete = [this](const std::string& question, std::function<void(bool)> answer) {
            questions.push_back(question);
            answer(confirmDelete);
        };
        // Formats in local time, the counterpart of localStamp, which builds its stamps from local
        // time. The two cancel out the zone: hour 9 reads back as "09:05" wherever the tests run.
        // The text takes five characters and a terminator, which fits the eight-byte buffer.
        links.shortTime = [](platform::Value::Date date) {
            const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
            std::tm local{};
            localtime_r(&seconds, &local);
            char text[8];
            std::strftime(text, sizeof text, "%H:%M", &local);
            return std::string(text);
        };
        history = HistoryEventHelper::make(host.rt.runtime, links);
        history->start();
        host.settle();
    }
    // The installed queue is process-wide and would otherwise stay in place after this rig, and
    // reach the next test. Clearing it here also drops a queue that a test installed in its place.
    ~CallInfoRig() { ModalPresentationQueue::setInstance({}); }

    // Calls from `phone` on 14 March at the given hours, as the call log delivers them.
    void calls(const std::string& phone, std::vector<int> hours, bool missed = false) {
        // Builds one event for each hour and hands them over as one batch. The final settle lets
        // the history take them in, so that rowOf finds the merged row straight afterwards.
        std::vector<ForwardedSipEvent> events;
        for (int hour : hours) {
            ForwardedSipEvent e;
            e.phone = phone;
            // The uid is made from the number and the hour, for example "+12125550177.9". Calls of
            // one number therefore need different hours to count as different events.
            e.uid = phone + "." + std::to_string(hour);
            e.isMissed = missed;
            e.isEstablished = !missed;
            // The hour also sets the direction: even hours are outgoing and odd ones incoming.
            // With hours 9 and 10 the tests expect "Incoming Call" at 09:05 and "Outgoing Call" at
            // 10:05.
            e.isOutgoing = hour % 2 == 0;
            e.timestamp = localStamp(hour, 5);
            // The length of 65 is what the rows show as "1 minute"; a missed call has no length.
            e.duration = missed ? 0 : 65;
            events.push_back(e);
        }
        history->handleEvents(events);
        host.settle();
    }
    // Takes the first merged row whose phone equals the text exactly, so the number must be
    // written as it was delivered, "+1" included. The result is null when the caller has no calls,
    // and show() would pass that null on to the screen.
    HistoryEventHelper::Row rowOf(const std::string& phone) {
        for (const auto& row : history->mergedEvents())
            if (row->phone() == phone) return row;
        return nullptr;
    }

    // Sorts the text into one of three kinds by its form. The group test must come first: a group
    // address such as kGroup contains dashes too and would otherwise be taken for a plain service
    // address.
    std::shared_ptr<ZREndpointProtocol> endpointFor(const std::string& text) {
        if (text.rfind("group.", 0) == 0) {
            // The reference is to the map's own slot, which indexing creates empty on first use,
            // so assigning to it stores the group. Later lookups of the same text get the same
            // group contact, with the name it was given here. The prefix "group." is six
            // characters long, hence the cut at 6.
            auto& group = groups[text];
            if (!group) {
                group = XmppGroupContact::initWithGroupGuid(contacts.registry, text.substr(6));
                group->updateFieldsFromString("Hiking Club");
            }
            return group->endpoint();
        }
        // A dash marks a service address, since the phone numbers used here are written with a
        // plus sign and digits alone. The temporary endpoint is kept in the map, so asking again
        // returns the same object instead of making another one.
        if (text.find('-') != std::string::npos) {
            auto found = guidEndpoints.find(text);
            if (found != guidEndpoints.end()) return found->second;
            auto endpoint = XmppContact::tempContactEndpointForGuid(*contacts.model, text, nullptr);
            guidEndpoints[text] = endpoint;
            return endpoint;
        }
        // A stored contact's endpoint wins; a temporary one is made when the book does not know
        // the number. The withheld caller "anonymous" has neither prefix nor dash, so it ends up
        // here as well.
        if (auto stored = contacts.model->nmEndpointForNumber(text)) return stored;
        return contacts.model->tempContactPhoneEndpoint(text);
    }

    // Needs the calls to have been delivered already, because the row is looked up once, here.
    // Changes to the rig that must affect the first build of the screen, such as a full block
    // list, also belong before this call.
    void show(const std::string& phone) {
        CallInfoViewController::Parts parts;
        parts.history = history;
        parts.helper = helper;
        parts.model = contacts.model;
        parts.navigation = routes;
        parts.blacklist = blacklist;
        parts.hud = &hud;
        parts.presentation = queue;
        parts.findOrCreateEndpoint = [this](const std::string& text) { return endpointFor(text); };
        screen = std::make_shared<CallInfoViewController>(std::move(parts));
        // The row must be in place before the push, since pushing the screen into a visible window
        // is what brings up its view, and the screen expects its row before the view loads.
        screen->setHistoryEventCall(rowOf(phone));
        stack = std::make_shared<ui::NavigationController>(below);
        window = host.show(stack);
        // Pushed without animation over the plain root, so the stack has two levels, and a return
        // to the root can be told from staying put by looking at the top controller.
        stack->pushViewController(screen, false);
        host.settle();
    }

    // The rows as shown: "[section] time | direction | duration" for calls, the label and number
    // for numbers, the title of actions (" (off)" when disabled, "(empty)" without one).
    std::vector<std::string> rows() {
        // Walks all sections and rows through the table and tells the cell kinds apart by casting,
        // as each kind keeps its text in different views. The section number in front lets a test
        // pick out the actions by the prefix "[2]".
        std::vector<std::string> lines;
        auto& table = *screen->tableView();
        for (std::size_t s = 0; s < table.numberOfSections(); ++s) {
            for (std::size_t r = 0; r < table.numberOfRows(s); ++r) {
                auto cell = table.cellForRow({s, r});
                std::string line = "[" + std::to_string(s) + "] ";
                if (auto call = std::dynamic_pointer_cast<ThreeColumnCell>(cell)) {
                    line += call->leftLabel()->text().value_or("") + " | " + call->centerLabel()->text().value_or("") + " | " +
                            call->rightLabel()->text().value_or("");
                } else if (auto number = std::dynamic_pointer_cast<CallablePhoneNumberCell>(cell)) {
                    line += number->typeLabel->text().value_or("") + " " + number->numberLabel->text().value_or("");
                } else if (auto action = std::dynamic_pointer_cast<ButtonLabelCell>(cell)) {
                    // The cell holds its button weakly, so it must be locked before use. A
                    // vanished button gives "?", which stays distinct from "(empty)", a button
                    // that exists but has no title.
                    auto button = action->button.lock();
                    const std::string title = button ? button->title(ui::ControlStateNormal).value_or("") : "?";
                    line += title.empty() ? "(empty)" : title;
                    if (button && !button->isEnabled()) line += " (off)";
                } else {
                    // A cell of some other kind still yields a line, so the row count and the
                    // positions of later rows stay right and the comparison fails visibly.
                    line += "?";
                }
                lines.push_back(line);
            }
        }
        return lines;
    }
    // The head: what is shown of the name, number, star, marks and info button.
    std::string head() {
        // The name is listed whatever its state, while the number, star and badges are listed when
        // they are not hidden. The info button is judged by whether it is enabled, so "info off"
        // means greyed out, not absent. For a caller outside the book the number serves as the
        // name, and the head is just "(212) 555-0177".
        std::string line = screen->nameLabel()->text().value_or("");
        if (!screen->endpointLabel()->isHidden()) line += " | " + screen->endpointLabel()->text().value_or("");
        if (!screen->favoriteButton()->isHidden()) line += " | star";
        if (!screen->vormelianUserBadge()->isHidden()) line += " | user";
        if (!screen->blockedContactBadge()->isHidden()) line += " | blocked";
        if (!screen->infoButton()->isEnabled()) line += " | info off";
        return line;
    }

    // The order of the members from here on matters, as they are built from top to bottom and
    // destroyed in reverse. The folder precedes the preferences and the store that take its path,
    // and the timers precede the overlay and the store that use them. The screen, stack and window
    // come last, so they are let go before the history, block list and overlay they work with.
    std::shared_ptr<testing::RecordingQueue> queue = std::make_shared<testing::RecordingQueue>(host.app);
    std::shared_ptr<Routes> routes = std::make_shared<Routes>();
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults preferences{folder.path(), "group.com.vormelian.main"};
    testing::StreamUnderTest under{host.rt.runtime};
    std::shared_ptr<BlacklistStanzaHandler> handler;
    std::shared_ptr<Blacklist> blacklist;
    // The block list asks for this limit through a closure. Setting it to 0 makes even an empty
    // list count as full, which spares a test from filling it.
    int maxBlocked = 100;
    platform::ObserverToken mirror;
    NamedTimers timers{host.rt.runtime};
    ProgressHUD hud{host.app, timers};
    // The store knows a single entity, the history call, and lives in the rig's own temporary
    // folder, so calls saved by one rig are not found by the next.
    std::unique_ptr<CoreDataHelper> store = std::make_unique<CoreDataHelper>(
        host.rt.runtime, timers, folder.path() / "store",
        std::vector<std::shared_ptr<const platform::store::EntityDescription>>{HistoryEventCall::entityDescription()});
    std::shared_ptr<HistoryEventHelper> history;
    std::map<std::string, std::shared_ptr<ZREndpointProtocol>> guidEndpoints;
    std::map<std::string, std::shared_ptr<XmppGroupContact>> groups;
    bool confirmDelete = true;
    std::vector<std::string> questions;
    std::shared_ptr<ui::ViewController> below = std::make_shared<ui::ViewController>();
    std::shared_ptr<CallInfoViewController> screen;
    std::shared_ptr<ui::NavigationController> stack;
    std::shared_ptr<ui::Window> window;
};

// Both have dashes, but just the second has the "group." prefix; this is what leads endpointFor to
// a service contact for the one and to a group for the other.
const char* const kServiceAddress = "0f5c1d7e-8a4b-4c3d-9e2f-1a2b3c4d5e6f";
const char* const kGroup = "group.7a1e2f3c-4b5d-4e6f-8a9b-0c1d2e3f4a5b";

// The head and the three sections fit the caller: a stored favourite, a caller not in the book,
// one with a full block list, a blocked caller, a withheld number and a service address (no
// phone contact: every action row empty and disabled).
TEST(CallInfo, TheHeadAndRowsFitTheCaller) {
    // Each value stands for one way of preparing the rig in the switch below; the favourite needs
    // no preparation and falls to the default.
    enum class Who { favourite, stranger, fullList, blockedStranger, withheld, serviceAddress, group, notReady };
    struct Case {
        const char* what;
        Who who;
        std::string head;
        std::vector<std::string> actions;
    };
    // The expected actions show the rules for the rows. A stored contact gets the favourites row
    // where another phone caller gets "Add to existing contact", and the wording changes from
    // Caller to Contact. A withheld number has no block row at all. While the contacts are not
    // ready the favourites row is missing, yet the star in the head stays.
    const Case cases[] = {
        {"stored favourite", Who::favourite, "Ann Lee | (212) 555-0100 | star",
         {"[2] Remove from Favorites", "[2] Block this Contact", "[2] Delete all calls from this Contact"}},
        {"caller not in the book", Who::stranger, "(212) 555-0177",
         {"[2] Add to existing contact", "[2] Block this Caller", "[2] Delete all calls from this Caller"}},
        {"full block list", Who::fullList, "(212) 555-0177",
         {"[2] Add to existing contact", "[2] Block this Caller (off)", "[2] Delete all calls from this Caller"}},
        {"blocked caller, full list", Who::blockedStranger, "(212) 555-0177 | blocked",
         {"[2] Add to existing contact", "[2] Unblock this Caller", "[2] Delete all calls from this Caller"}},
        {"withheld number", Who::withheld, "anonymous | info off", {"[2] Add to existing contact", "[2] Delete all calls from this Caller"}},
        {"service address", Who::serviceAddress, "Vormelian | user | info off", {"[2] (empty) (off)"}},
        {"group", Who::group, "Hiking Club | user | info off", {"[2] (empty) (off)"}},
        {"contacts not ready", Who::notReady, "Ann Lee | (212) 555-0100 | star", {"[2] Block this Contact", "[2] Delete all calls from this Contact"}},
    };
    for (const Case& c : cases) {
        CallInfoRig rig;
        // One favourite contact with two numbers is loaded in each case, so the other callers are
        // strangers in a book that is not empty.
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101"}, true)});
        std::string phone = "+12125550100";
        switch (c.who) {
        case Who::stranger: phone = "+12125550177"; break;
        // With a limit of 0 the empty list is already full. Blocking must then be off, but the row
        // stays in the list.
        case Who::fullList:
            phone = "+12125550177";
            rig.maxBlocked = 0;
            break;
        // The number is put straight into the contacts' copy of the block list, without a request
        // to the service. The limit is 0 here too, which proves that a full list does not stop a
        // caller from being unblocked.
        case Who::blockedStranger:
            phone = "+12125550177";
            rig.block({phone});
            rig.maxBlocked = 0;
            break;
        case Who::withheld: phone = "anonymous"; break;
        case Who::serviceAddress: phone = kServiceAddress; break;
        case Who::group: phone = kGroup; break;
        case Who::notReady: rig.helper->setIsReady(false); break;
        default: break;
        }
        rig.calls(phone, {9, 10});
        rig.show(phone);
        EXPECT_EQ(rig.head(), c.head) << c.what;
        auto rows = rig.rows();
        // An assertion rather than an expectation, since the two lines after it read rows 0 and 1
        // and would run past the end of a shorter list. Those two also fix the order: the call at
        // 10:05 stands above the one at 09:05, the newest first.
        ASSERT_GE(rows.size(), 2u) << c.what;
        EXPECT_EQ(rows[0], "[0] 10:05 | Outgoing Call | 1 minute") << c.what;
        EXPECT_EQ(rows[1], "[0] 09:05 | Incoming Call | 1 minute") << c.what;
        std::vector<std::string> actions;
        for (const auto& row : rows)
            if (row.rfind("[2]", 0) == 0) actions.push_back(row);
        EXPECT_EQ(actions, c.actions) << c.what;
        // The middle section lists every number of a stored contact, two for Ann, and otherwise
        // the caller's single one. The total then rules out stray rows: 2 calls, 2 numbers and 3
        // actions make 7 for the favourite, while a service address has 2 + 1 + 1 = 4.
        const std::size_t numbers = c.who == Who::favourite || c.who == Who::notReady ? 2 : 1;
        EXPECT_EQ(rows.size(), 2 + numbers + c.actions.size()) << c.what;
    }
}

// Golden dumps of the kinds of caller (stored favourite, not in the book, a group, a service
// address), and their pictures.
TEST(CallInfo, IsDrawnForAFavouriteAStrangerAndAGroup) {
    struct Case {
        const char* name;
        std::string phone;
        std::string dump;
    };
    // The frames can be added up when a golden must change. The day header is 36 high, a call or
    // action row 44, a number row 57 and the gap before a later section 12. For the favourite this
    // gives 36 + 3*44 = 168, then 12 + 2*57 up to 294, then 12 + 3*44 up to the content height of
    // 438. The stranger has one number less, so the height is 57 smaller, 381.
    const Case cases[] = {
        {"call-info-favourite", "+12125550100",
             "View frame=(0,0,390,844)\n"
             "  View#detail.alert\n"
             "  View#detail.content bg=colorQvrnBackground\n"
             "    View#callInfo.head\n"
             "      ImageView#callInfo.photo layer={corner=40 clips} image=\"bitmap 38x38\"\n"
             "      StackView axis=horizontal spacing=6 alignment=center\n"
             "        Label#callInfo.name text=\"Ann Lee\" font=27.6/regular color=colorQvrnBlue\n"
             "        ImageView#callInfo.serviceUser image=qvrnCallIndicatorSmall\n"
             "      Label#callInfo.number text=\"(212) 555-0100\" font=17.25/medium color=colorQvrnGray\n"
             "      Button#callInfo.favorite tint=colorQvrnBlue noninteractive image=ic_star_fill_30x30(template)\n"
             "      Button#callInfo.info tint=colorQvrnBlue image=ic_info_30x30(template)\n"
             "    TableView#callInfo content=390x438 rows=[3,2,3]\n"
             "      View frame=(0,0,390,36)\n"
             "        Label#callInfo.day text=\"March 14, 2026\" font=17.25/medium color=colorQvrnBlack\n"
             "      ThreeColumnCell#callInfo.call.0 frame=(0,36,390,44) row=0.0\n"
             "        View frame=(0,0,390,44)\n"
             "          Label text=\"13:05\" font=14.95/regular color=colorQvrnBlack\n"
             "          Label text=\"Incoming Call\" font=14.95/medium color=colorQvrnBlack\n"
             "          Label text=\"1 minute\" font=14.95/regular color=colorQvrnBlack\n"
             "      ThreeColumnCell#callInfo.call.1 frame=(0,80,390,44) row=0.1\n"
             "        View frame=(0,0,390,44)\n"
             "          Label text=\"10:05\" font=14.95/regular color=colorQvrnBlack\n"
             "          Label text=\"Outgoing Call\" font=14.95/medium color=colorQvrnBlack\n"
             "          Label text=\"1 minute\" font=14.95/regular color=colorQvrnBlack\n"
             "      ThreeColumnCell#callInfo.call.2 frame=(0,124,390,44) row=0.2\n"
             "        View frame=(0,0,390,44)\n"
             "          Label text=\"09:05\" font=14.95/regular color=colorQvrnBlack\n"
             "          Label text=\"Incoming Call\" font=14.95/medium color=colorQvrnBlack\n"
             "          Label text=\"1 minute\" font=14.95/regular color=colorQvrnBlack\n"
             "      View frame=(0,168,390,12)\n"
             "      CallablePhoneNumberCell#callInfo.phone.+12125550100 frame=(0,180,390,57) row=1.0\n"
             "        View\n"
             "          StackView axis=vertical spacing=2 alignment=leading\n"
             "            Label#numberType text=\"mobile\" font=14.95/medium color=colorQvrnBlack\n"
             "            StackView axis=horizontal spacing=6 alignment=center\n"
             "              Label#number text=\"(212) 555-0100\" font=17.25/medium color=colorQvrnBlack\n"
             "          StackView axis=horizontal spacing=12\n"
             "            Button#textNumber tint=colorQvrnBlue image=ic_message_30x30(template)\n"
             "            Button#callNumber tint=colorQvrnBlue image=ic_call_30x30(template)\n"
             "      CallablePhoneNumberCell#callInfo.phone.+12125550101 frame=(0,237,390,57) row=1.1\n"
             "        View\n"
             "          StackView axis=vertical spacing=2 alignment=leading\n"
             "            Label#numberType text=\"mobile\" font=14.95/medium color=colorQvrnBlack\n"
             "            StackView axis=horizontal spacing=6 alignment=center\n"
             "              Label#number text=\"(212) 555-0101\" font=17.25/medium color=colorQvrnBlack\n"
             "              ImageView#numberServiceUser image=qvrnCallIndicatorSmall\n"
             "          StackView axis=horizontal spacing=12\n"
             "            Button#textNumber tint=colorQvrnBlue image=ic_message_30x30(template)\n"
             "            Button#callNumber tint=colorQvrnBlue image=ic_call_30x30(template)\n"
             "      View frame=(0,294,390,12)\n"
             "      ButtonLabelCell#favoriteRow frame=(0,306,390,44) row=2.0\n"
             "        View\n"
             "          Button tint=colorQvrnBlue title=\"Remove from Favorites\" font=17.25/medium titleColor=colorQvrnBlue\n"
             "      ButtonLabelCell#blockRow frame=(0,350,390,44) row=2.1\n"
             "        View\n"
             "          Button tint=colorQvrnRed title=\"Block this Contact\" font=17.25/medium titleColor=colorQvrnRed\n"
             "      ButtonLabelCell#deleteAllRow frame=(0,394,390,44) row=2.2\n"
             "        View\n"
             "          Button tint=colorQvrnRed title=\"Delete all calls from this Contact\" font=17.25/medium titleColor=colorQvrnRed\n"
             "      View frame=(0,438,390,0)\n"
             "  View#detail.banner\n"},
        {"call-info-stranger", "+12125550177",
             "View frame=(0,0,390,844)\n"
             "  View#detail.alert\n"
             "  View#detail.content bg=colorQvrnBackground\n"
             "    View#callInfo.head\n"
             "      ImageView#callInfo.photo layer={corner=40 clips} image=\"bitmap 38x38\"\n"
             "      StackView axis=horizontal spacing=6 alignment=center\n"
             "        Label#callInfo.name text=\"(212) 555-0177\" font=27.6/regular color=colorQvrnBlack\n"
             "      Button#callInfo.info tint=colorQvrnBlue image=ic_info_30x30(template)\n"
             "    TableView#callInfo content=390x381 rows=[3,1,3]\n"
             "      View frame=(0,0,390,36)\n"
             "        Label#callInfo.day text=\"March 14, 2026\" font=17.25/medium color=colorQvrnBlack\n"
             "      ThreeColumnCell#callInfo.call.0 frame=(0,36,390,44) row=0.0\n"
             "        View frame=(0,0,390,44)\n"
             "          Label text=\"13:05\" font=14.95/regular color=colorQvrnBlack\n"
             "          Label text=\"Incoming Call\" font=14.95/medium color=colorQvrnBlack\n"
             "          Label text=\"1 minute\" font=14.95/regular color=colorQvrnBlack\n"
             "      ThreeColumnCell#callInfo.call.1 frame=(0,80,390,44) row=0.1\n"
             "        View frame=(0,0,390,44)\n"
             "          Label text=\"10:05\" font=14.95/regular color=colorQvrnBlack\n"
             "          Label text=\"Outgoing Call\" font=14.95/medium color=colorQvrnBlack\n"
             "          Label text=\"1 minute\" font=14.95/regular color=colorQvrnBlack\n"
             "      ThreeColumnCell#callInfo.call.2 frame=(0,124,390,44) row=0.2\n"
             "        View frame=(0,0,390,44)\n"
             "          Label text=\"09:05\" font=14.95/regular color=colorQvrnBlack\n"
             "          Label text=\"Incoming Call\" font=14.95/medium color=colorQvrnBlack\n"
             "          Label text=\"1 minute\" font=14.95/regular color=colorQvrnBlack\n"
             "      View frame=(0,168,390,12)\n"
             "      CallablePhoneNumberCell#callInfo.phone.+12125550177 frame=(0,180,390,57) row=1.0\n"
             "        View\n"
             "          StackView axis=vertical spacing=2 alignment=leading\n"
             "            Label#numberType text=\"unknown\" font=14.95/medium color=colorQvrnBlack\n"
             "            StackView axis=horizontal spacing=6 alignment=center\n"
             "              Label#number text=\"(212) 555-0177\" font=17.25/medium color=colorQvrnBlack\n"
             "          StackView axis=horizontal spacing=12\n"
             "            Button#textNumber tint=colorQvrnBlue image=ic_message_30x30(template)\n"
             "            Button#callNumber tint=colorQvrnBlue image=ic_call_30x30(template)\n"
             "      View frame=(0,237,390,12)\n"
             "      ButtonLabelCell#addToExistingRow frame=(0,249,390,44) row=2.0\n"
             "        View\n"
             "          Button tint=colorQvrnBlue title=\"Add to existing contact\" font=17.25/medium titleColor=colorQvrnBlue\n"
             "      ButtonLabelCell#blockRow frame=(0,293,390,44) row=2.1\n"
             "        View\n"
             "          Button tint=colorQvrnRed title=\"Block this Caller\" font=17.25/medium titleColor=colorQvrnRed\n"
             "      ButtonLabelCell#deleteAllRow frame=(0,337,390,44) row=2.2\n"
             "        View\n"
             "          Button tint=colorQvrnRed title=\"Delete all calls from this Caller\" font=17.25/medium titleColor=colorQvrnRed\n"
             "      View frame=(0,381,390,0)\n"
             "  View#detail.banner\n"},
        {"call-info-group", kGroup,
             "View frame=(0,0,390,844)\n"
             "  View#detail.alert\n"
             "  View#detail.content bg=colorQvrnBackground\n"
             "    View#callInfo.head\n"
             "      ImageView#callInfo.photo layer={corner=40 clips} image=contacts\n"
             "      StackView axis=horizontal spacing=6 alignment=center\n"
             "        Label#callInfo.name text=\"Hiking Club\" font=27.6/regular color=colorQvrnBlue\n"
             "        ImageView#callInfo.serviceUser image=qvrnCallIndicatorSmall\n"
             "      Button#callInfo.info tint=colorQvrnBlue disabled image=ic_info_30x30(template)\n"
             "    TableView#callInfo content=390x293 rows=[3,1,1]\n"
             "      View frame=(0,0,390,36)\n"
             "        Label#callInfo.day text=\"March 14, 2026\" font=17.25/medium color=colorQvrnBlack\n"
             "      ThreeColumnCell#callInfo.call.0 frame=(0,36,390,44) row=0.0\n"
             "        View frame=(0,0,390,44)\n"
             "          Label text=\"13:05\" font=14.95/regular color=colorQvrnBlack\n"
             "          Label text=\"Incoming Call\" font=14.95/medium color=colorQvrnBlack\n"
             "          Label text=\"1 minute\" font=14.95/regular color=colorQvrnBlack\n"
             "      ThreeColumnCell#callInfo.call.1 frame=(0,80,390,44) row=0.1\n"
             "        View frame=(0,0,390,44)\n"
             "          Label text=\"10:05\" font=14.95/regular color=colorQvrnBlack\n"
             "          Label text=\"Outgoing Call\" font=14.95/medium color=colorQvrnBlack\n"
             "          Label text=\"1 minute\" font=14.95/regular color=colorQvrnBlack\n"
             "      ThreeColumnCell#callInfo.call.2 frame=(0,124,390,44) row=0.2\n"
             "        View frame=(0,0,390,44)\n"
             "          Label text=\"09:05\" font=14.95/regular color=colorQvrnBlack\n"
             "          Label text=\"Incoming Call\" font=14.95/medium color=colorQvrnBlack\n"
             "          Label text=\"1 minute\" font=14.95/regular color=colorQvrnBlack\n"
             "      View frame=(0,168,390,12)\n"
             "      CallablePhoneNumberCell#callInfo.phone.7a1e2f3c-4b5d-4e6f-8a9b-0c1d2e3f4a5b frame=(0,180,390,57) row=1.0\n"
             "        View\n"
             "          StackView axis=vertical spacing=2 alignment=leading\n"
             "            Label#numberType text=\"unknown\" font=14.95/medium color=colorQvrnBlack\n"
             "            StackView axis=horizontal spacing=6 alignment=center\n"
             "              Label#number text=\"Hiking Club\" font=17.25/medium color=colorQvrnBlack\n"
             "              ImageView#numberServiceUser image=qvrnCallIndicatorSmall\n"
             "          StackView axis=horizontal spacing=12\n"
             "            Button#textNumber tint=colorQvrnBlue image=ic_message_30x30(template)\n"
             "            Button#callNumber tint=colorQvrnBlue image=ic_call_30x30(template)\n"
             "      View frame=(0,237,390,12)\n"
             "      ButtonLabelCell#callInfo.action.0 frame=(0,249,390,44) row=2.0\n"
             "        View\n"
             "          Button tint=colorQvrnBlue disabled title=\"\" font=17.25/medium titleColor=colorQvrnBlue\n"
             "      View frame=(0,293,390,0)\n"
             "  View#detail.banner\n"},
        {"call-info-service-address", kServiceAddress,
             "View frame=(0,0,390,844)\n"
             "  View#detail.alert\n"
             "  View#detail.content bg=colorQvrnBackground\n"
             "    View#callInfo.head\n"
             "      ImageView#callInfo.photo layer={corner=40 clips} image=\"bitmap 38x38\"\n"
             "      StackView axis=horizontal spacing=6 alignment=center\n"
             "        Label#callInfo.name text=\"Vormelian\" font=27.6/regular color=colorQvrnBlue\n"
             "        ImageView#callInfo.serviceUser image=qvrnCallIndicatorSmall\n"
             "      Button#callInfo.info tint=colorQvrnBlue disabled image=ic_info_30x30(template)\n"
             "    TableView#callInfo content=390x293 rows=[3,1,1]\n"
             "      View frame=(0,0,390,36)\n"
             "        Label#callInfo.day text=\"March 14, 2026\" font=17.25/medium color=colorQvrnBlack\n"
             "      ThreeColumnCell#callInfo.call.0 frame=(0,36,390,44) row=0.0\n"
             "        View frame=(0,0,390,44)\n"
             "          Label text=\"13:05\" font=14.95/regular color=colorQvrnBlack\n"
             "          Label text=\"Incoming Call\" font=14.95/medium color=colorQvrnBlack\n"
             "          Label text=\"1 minute\" font=14.95/regular color=colorQvrnBlack\n"
             "      ThreeColumnCell#callInfo.call.1 frame=(0,80,390,44) row=0.1\n"
             "        View frame=(0,0,390,44)\n"
             "          Label text=\"10:05\" font=14.95/regular color=colorQvrnBlack\n"
             "          Label text=\"Outgoing Call\" font=14.95/medium color=colorQvrnBlack\n"
             "          Label text=\"1 minute\" font=14.95/regular color=colorQvrnBlack\n"
             "      ThreeColumnCell#callInfo.call.2 frame=(0,124,390,44) row=0.2\n"
             "        View frame=(0,0,390,44)\n"
             "          Label text=\"09:05\" font=14.95/regular color=colorQvrnBlack\n"
             "          Label text=\"Incoming Call\" font=14.95/medium color=colorQvrnBlack\n"
             "          Label text=\"1 minute\" font=14.95/regular color=colorQvrnBlack\n"
             "      View frame=(0,168,390,12)\n"
             "      CallablePhoneNumberCell#callInfo.phone.0f5c1d7e-8a4b-4c3d-9e2f-1a2b3c4d5e6f frame=(0,180,390,57) row=1.0\n"
             "        View\n"
             "          StackView axis=vertical spacing=2 alignment=leading\n"
             "            Label#numberType text=\"unknown\" font=14.95/medium color=colorQvrnBlack\n"
             "            StackView axis=horizontal spacing=6 alignment=center\n"
             "              Label#number text=\"Vormelian\" font=17.25/medium color=colorQvrnBlack\n"
             "              ImageView#numberServiceUser image=qvrnCallIndicatorSmall\n"
             "          StackView axis=horizontal spacing=12\n"
             "            Button#textNumber tint=colorQvrnBlue image=ic_message_30x30(template)\n"
             "            Button#callNumber tint=colorQvrnBlue image=ic_call_30x30(template)\n"
             "      View frame=(0,237,390,12)\n"
             "      ButtonLabelCell#callInfo.action.0 frame=(0,249,390,44) row=2.0\n"
             "        View\n"
             "          Button tint=colorQvrnBlue disabled title=\"\" font=17.25/medium titleColor=colorQvrnBlue\n"
             "      View frame=(0,293,390,0)\n"
             "  View#detail.banner\n"},
    };
    for (const Case& c : cases) {
        CallInfoRig rig;
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101"}, true)});
        // The service user is Ann's second number, not the one that called. Her head still carries
        // the service mark, while among the number rows it appears beside 555-0101 alone. Without
        // this line both marks would be missing from the favourite's golden.
        rig.serviceUsers = {"+12125550101"};
        rig.calls(c.phone, {9, 10, 13});
        rig.show(c.phone);
        testing::screenPicture(*rig.window, c.name, {390, 844});
        // The dump starts at the screen's own view, so the navigation stack around it does not
        // show up in the goldens.
        EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()), c.dump) << c.name;
    }
}

TEST(CallInfo, TheFavouriteRowFlipsTheStarAndTheInfoButtonOpensTheContact) {
    CallInfoRig rig;
    // Loaded without the favourite flag, so the star starts hidden and the first tap has something
    // to change.
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
    rig.calls("+12125550100", {9});
    rig.show("+12125550100");
    EXPECT_TRUE(rig.screen->favoriteButton()->isHidden());
    // The row is found by its title, so the later tap on "Remove from Favorites" also proves that
    // the row was renamed after the first one. Both the contact's flag and the star are checked
    // after each tap, as the one could change without the other.
    ASSERT_TRUE(rig.host.driver.tap("Add to Favorites")) << rig.host.driver.lastError();
    rig.host.settle();
    EXPECT_TRUE(rig.contact("a")->favorite());
    EXPECT_FALSE(rig.screen->favoriteButton()->isHidden());
    ASSERT_TRUE(rig.host.driver.tap("Remove from Favorites")) << rig.host.driver.lastError();
    rig.host.settle();
    EXPECT_FALSE(rig.contact("a")->favorite());
    EXPECT_TRUE(rig.screen->favoriteButton()->isHidden());

    // The info button shows an image and no title, so it is tapped by its identifier.
    ASSERT_TRUE(rig.host.driver.tap("callInfo.info")) << rig.host.driver.lastError();
    EXPECT_EQ(rig.routes->steps, (std::vector<std::string>{"details Ann Lee"}));
}

// Blocking waits for the block list under the overlay; a refusal alerts only while the overlay
// is up, and silence ends with the overlay's own time-out and no alert after it. The alert goes
// through the screen's own queue, whatever queue the process has installed.
TEST(CallInfo, BlockingWaitsForTheBlockListsAnswer) {
    enum class Answer { agree, refuse, silent };
    struct Case {
        const char* what;
        Answer answer;
        bool blocked;
    };
    // The blocked column is what the contacts must say at the end: a number counts as blocked
    // after the service agrees, and a refusal or no answer leaves it as it was.
    const Case cases[] = {{"agreed", Answer::agree, true}, {"refused", Answer::refuse, false}, {"silent", Answer::silent, false}};
    for (const Case& c : cases) {
        CallInfoRig rig;
        rig.load({});
        rig.calls("+12125550177", {9});
        rig.show("+12125550177");
        // A second queue takes over the process-wide place after the screen was given its own. An
        // alert that went through the installed queue would land here, and the check that this one
        // stays empty would fail.
        auto installed = std::make_shared<testing::RecordingQueue>(rig.host.app);
        ModalPresentationQueue::setInstance(installed);
        ASSERT_TRUE(rig.host.driver.tap("Block this Caller")) << rig.host.driver.lastError();
        rig.host.settle();
        EXPECT_NE(rig.under.lastSent().find("<blacklist-item>+12125550177</blacklist-item>"), std::string::npos) << c.what;
        // The overlay's flag is true while the request waits for its answer and false once it has
        // ended, so the pair of checks before and after the answer brackets the wait.
        EXPECT_TRUE(rig.hud.shouldHide()) << c.what;
        if (c.answer == Answer::agree) rig.under.answer("result", "");
        if (c.answer == Answer::refuse) rig.under.answer("error", "<error/>");
        // No answer is sent; the clock is moved on by 20 seconds instead, enough for the request
        // to give up. This case expects the same single alert as a refusal.
        if (c.answer == Answer::silent) rig.host.advanceBy(20s);
        rig.host.settle();
        EXPECT_FALSE(rig.hud.shouldHide()) << c.what;
        // Silence ends in the block list's own time-out, while the overlay is still up.
        const std::size_t alerts = c.answer == Answer::agree ? 0 : 1;
        // Must stop the test on a mismatch, because back() on an empty list is undefined.
        ASSERT_EQ(rig.queue->alerts.size(), alerts) << c.what;
        if (alerts) {
            EXPECT_EQ(rig.queue->alerts.back(), (std::pair<std::string, std::string>{"Connection Issue",
                                                                                      "There was a connection problem. Please try again later."}));
        }
        // The badge and the row title are read from the same screen that sent the request. In the
        // agreed case the change has come back by way of the block list's update notification and
        // the contacts.
        EXPECT_EQ(rig.screen->blockedContactBadge()->isHidden(), !c.blocked) << c.what;
        // Index 3 is the block row: one call, one number and "Add to existing contact" come before
        // it.
        EXPECT_EQ(rig.rows().at(3), c.blocked ? "[2] Unblock this Caller" : "[2] Block this Caller") << c.what;
        // An error after the overlay has gone shows nothing.
        rig.host.rt.runtime.notificationCenter.post(Blacklist::kErrorNotification);
        rig.host.settle();
        // The count is compared with the earlier one, not with zero, since the refused and silent
        // cases already have their one alert.
        EXPECT_EQ(rig.queue->alerts.size(), alerts) << c.what;
        EXPECT_TRUE(installed->alerts.empty()) << c.what;
    }
}

// "Add to existing contact" stores the row's number with the picked contact; the screen then
// shows that contact.
TEST(CallInfo, AddingToAnExistingContactStoresTheNumber) {
    // The cancelled run comes first and shows that opening the picker alone stores nothing.
    for (bool pick : {false, true}) {
        CallInfoRig rig;
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
        rig.calls("+12125550177", {9});
        rig.show("+12125550177");
        ASSERT_TRUE(rig.host.driver.tap("Add to existing contact")) << rig.host.driver.lastError();
        rig.host.settle();
        ASSERT_TRUE(rig.host.driver.tap(pick ? "pick.Ann Lee" : "Cancel")) << rig.host.driver.lastError();
        rig.host.settle();
        // Taken as a copy before the reload further down, so the checks on it concern what the
        // pick itself stored.
        const auto records = rig.dispatcher->records();
        if (!pick) {
            EXPECT_EQ(records[0].phones.size(), 1u);
            EXPECT_EQ(rig.head(), "(212) 555-0177");
            continue;
        }
        // Guards the access to the second phone below. The new number is expected at the end of
        // the list, after the one the contact already had.
        ASSERT_EQ(records[0].phones.size(), 2u);
        EXPECT_EQ(records[0].phones[1].labelType, NMEndpointLabelType::NMEndpointLabelTypeMobile);
        rig.helper->loadAll();  // the app's back ends load everything again after a save
        rig.host.settle();
        // The head keeps the number of the row that was opened, 555-0177, and not the contact's
        // first number; the name above it is now Ann Lee's.
        EXPECT_EQ(rig.head(), "Ann Lee | (212) 555-0177");
        // The whole table has changed over on the same screen: both of the contact's numbers are
        // listed, the favourites row has replaced "Add to existing contact", and the other actions
        // speak of a Contact instead of a Caller.
        EXPECT_EQ(rig.rows(), (std::vector<std::string>{"[0] 09:05 | Incoming Call | 1 minute", "[1] mobile (212) 555-0100",
                                                        "[1] mobile (212) 555-0177", "[2] Add to Favorites", "[2] Block this Contact",
                                                        "[2] Delete all calls from this Contact"}));
    }
}

// Deleting the caller's history asks first; confirmed, the calls go and the stack returns to its
// root; declined, nothing changes.
TEST(CallInfo, DeletingAllCallsAsksAndReturnsToTheRoot) {
    for (bool confirm : {false, true}) {
        CallInfoRig rig;
        rig.load({});
        rig.calls("+12125550177", {9, 10});
        // A second caller makes the deletion measurable: two merged rows exist at first, and one
        // must be left after a confirmed delete, which shows that other callers' calls are kept.
        rig.calls("+12125550188", {11});
        rig.show("+12125550177");
        // Set after the screen is up, which still works because the question's closure reads the
        // flag when it is called.
        rig.confirmDelete = confirm;
        ASSERT_TRUE(rig.host.driver.tap("Delete all calls from this Caller")) << rig.host.driver.lastError();
        // Moves the clock on by 300 ms before settling, so that work put off for a short while
        // after the tap has run when the stack is checked.
        rig.host.advanceBy(300ms);
        rig.host.settle();
        EXPECT_EQ(rig.questions.size(), 1u) << confirm;
        EXPECT_EQ(rig.history->mergedEvents().size(), confirm ? 1u : 2u) << confirm;
        // Compares the controllers themselves: the root after a confirmed delete, this very screen
        // after a declined one.
        EXPECT_EQ(rig.stack->topViewController(), confirm ? rig.below : std::static_pointer_cast<ui::ViewController>(rig.screen)) << confirm;
    }
}

// New calls of the row's number (a history pass) and a contacts reload are taken again.
TEST(CallInfo, FollowsHistoryPassesAndContactReloads) {
    CallInfoRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
    rig.calls("+12125550100", {9});
    rig.show("+12125550100");
    ASSERT_EQ(rig.rows().front(), "[0] 09:05 | Incoming Call | 1 minute");
    // The test does not hand the screen a new row, so a second call can appear in calls() just
    // because the screen looks again after the history has changed.
    rig.calls("+12125550100", {11});
    EXPECT_EQ(rig.screen->calls().size(), 2u);
    EXPECT_EQ(rig.rows().front(), "[0] 11:05 | Incoming Call | 1 minute");

    // Loads the same contact id with one more number, as a change made elsewhere would arrive.
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550199"})});
    EXPECT_EQ(rig.screen->endpoints().size(), 2u);
    // Index 3 follows from the two calls and the contact's first number before it, so this also
    // confirms that the calls taken earlier survived the reload.
    EXPECT_EQ(rig.rows().at(3), "[1] mobile (212) 555-0199");
}

}  // namespace
}  // namespace qv
