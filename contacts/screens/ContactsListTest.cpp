#include "contacts/screens/ContactsViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contacts/NMContact.h"
#include "contacts/screens/testing/ContactScreensRig.h"
#include "foundation/NamedTimers.h"
#include "foundation/cells/SingleLabelCell.h"
#include "foundation/views/SignedInProfile.h"
#include "foundation/views/WidgetTestSupport.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "session/BlacklistStanzaHandler.h"
#include "session/ZRStanza.h"
#include "session/testing/StreamUnderTest.h"
#include "settings/Blacklist.h"

namespace qv {
namespace {

using testing::ContactScreensRig;
using Status = ContactScreensRig::Status;

// Records each route asked for as a short line.
class RecordingContactsNavigation : public ContactsNavigation {
public:
    void changeDetailToContactDetailsForContact(const std::shared_ptr<NMContact>& contact, bool replace) override {
        steps.push_back("details " + contact->name() + (replace ? " (replacing)" : ""));
    }
    void changeDetailToNewContactWithPhoneString(const std::optional<std::string>& phone, bool replace) override {
        steps.push_back("new " + phone.value_or("-") + (replace ? " (replacing)" : ""));
    }
    void changeDetailToEditContactFor(const std::shared_ptr<NMContact>& contact, bool replace) override {
        steps.push_back("edit " + contact->name() + (replace ? " (replacing)" : ""));
    }
    void displayEmptyContactScreen() override { steps.push_back("blank"); }
    void showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) override {
        steps.push_back("call " + endpoint->normalizedString());
    }
    void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) override {
        steps.push_back("chat " + endpoint->normalizedString());
    }
    void openSettingsPage() override { steps.push_back("settings"); }
    void showInviteFriendsDialogFor(int shareType, ui::Rect, const std::shared_ptr<ZREndpointProtocol>&,
                                    const std::string& origin) override {
        steps.push_back("invite " + std::to_string(shareType) + " " + origin);
    }
    std::vector<std::string> steps;
};

// The contacts list on the contacts rig, in a navigation stack, with the recording queue, a
// signed-in profile, the progress overlay and a block list over a scripted service stream.
struct ListRig : ContactScreensRig {
    explicit ListRig(Status access = Status::authorized) : ContactScreensRig(access) {
        ModalPresentationQueue::setInstance(queue);
        auto profile = XmppVCardInfo::initWithStanza([] {
            auto stanza = ZRStanza::initWithName("sip-vCard");
            stanza->addAttributeNamed("did", "+12125550000");
            return stanza;
        }());
        SignedInProfile::setSource([profile] { return profile; });
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<BlacklistStanzaHandler>(under.stream, ServiceNamespaces{});
        blacklist = std::make_shared<Blacklist>(Blacklist::Parts{host.rt.runtime, preferences, [this] { return handler; }, [] { return 100; }});
    }
    ~ListRig() {
        ModalPresentationQueue::setInstance({});
        SignedInProfile::setSource({});
    }

    // Shows the list (after `load`, when the test loads contacts first).
    void show() {
        ContactsViewController::Parts parts;
        parts.helper = helper;
        parts.model = contacts.model;
        parts.navigation = navigation;
        parts.blacklist = blacklist;
        parts.hud = &hud;
        parts.isLogged = [this] { return logged; };
        parts.hasAccount = [this] { return logged; };
        parts.documentsFolder = documents.path();
        parts.background = &host.rt.runtime.mainQueue;
        screen = std::make_shared<ContactsViewController>(std::move(parts));
        stack = std::make_shared<ui::NavigationController>(screen);
        window = host.show(stack);
    }
    // The rows shown: section titles and names, one line each.
    std::vector<std::string> rows() {
        std::vector<std::string> lines;
        auto& table = *screen->tableView();
        for (std::size_t s = 0; s < table.numberOfSections(); ++s) {
            if (auto title = screen->titleForHeader(table, s)) lines.push_back("[" + *title + "]");
            for (std::size_t r = 0; r < table.numberOfRows(s); ++r) {
                auto contact = screen->contactAtIndexPath({s, r});
                lines.push_back(contact ? contact->name() : "my number");
            }
        }
        return lines;
    }

    std::shared_ptr<testing::RecordingQueue> queue = std::make_shared<testing::RecordingQueue>(host.app);
    std::shared_ptr<RecordingContactsNavigation> navigation = std::make_shared<RecordingContactsNavigation>();
    platform::testing::TemporaryFolder documents;
    platform::UserDefaults preferences{documents.path(), "group.com.vormelian.main"};
    testing::StreamUnderTest under{host.rt.runtime};
    std::shared_ptr<BlacklistStanzaHandler> handler;
    std::shared_ptr<Blacklist> blacklist;
    NamedTimers timers{host.rt.runtime};
    ProgressHUD hud{host.app, timers};
    bool logged = true;
    std::shared_ptr<ContactsViewController> screen;
    std::shared_ptr<ui::NavigationController> stack;
    std::shared_ptr<ui::Window> window;
};

TEST(ContactsList, WithoutContactsShowsTheOwnNumberAndFooterOrOnlyThePrivateContactsNotice) {
    // With access: the own-number row, the invitation footer and the empty image. Without: only
    // the notice (the app keeps the contacts in its private store).
    const std::pair<Status, std::string> cases[] = {
        {Status::authorized,
              "Window frame=(0,0,390,844) key\n"
              "  View frame=(0,0,390,844)\n"
              "    View frame=(0,0,390,844) bg=white\n"
              "      TableView#contacts content=390x135 rows=[1]\n"
              "        SingleLabelCell#myNumber frame=(0,0,390,55) row=0.0\n"
              "          View\n"
              "            StackView axis=horizontal spacing=8 alignment=center\n"
              "              ImageView tint=colorQvrnDarkBlack image=phone_in_circle(template)\n"
              "              Label text=\"MY NUMBER: (212) 555-0000\" font=17/regular color=label runs=\"MY NUMBER: \"{14.95/regular} \"(212) 555-0000\"{14.95/medium}\n"
              "        View frame=(0,55,390,80)\n"
              "          Button#inviteFriends tint=colorQvrnBlue title=\"Invite Friends\" font=15/regular titleColor=colorQvrnBlue background=ic_rounded_box_r6(template) insets=(5,15,5,15)\n"
              "      ImageView#noContactsImage image=ic_contact_book\n"
              "    NavigationBar\n"
              "      Button title=\"Search\" font=15/regular titleColor=systemBlue\n"
              "      SegmentedControl#contactsSegments frame=(0,0,200,32) segments=[\"Contacts\",\"Favorites\"] selected=0\n"
              "      Button title=\"Add\" font=15/regular titleColor=systemBlue\n"},
        {Status::denied,
              "Window frame=(0,0,390,844) key\n"
              "  View frame=(0,0,390,844)\n"
              "    View frame=(0,0,390,844) bg=white\n"
              "      StackView#privateContactsNotice axis=vertical spacing=12\n"
              "        ImageView image=ic_contact_shield_32x32(template)\n"
              "        Label text=\"You're using Private Contacts\" font=17.25/medium color=colorQvrnBlack lines=0\n"
              "        Label text=\"If you want to use Native Contacts\" font=17.25/regular color=colorQvrnBlack lines=0\n"
              "        Button#openAppSettings bg=clear tint=colorQvrnGray title=\"Open Settings\" font=15/regular titleColor=colorQvrnGray background=ic_rounded_box_r6(template) insets=(8,16,8,16)\n"
              "    NavigationBar\n"
              "      Button title=\"Search\" font=15/regular titleColor=systemBlue\n"
              "      SegmentedControl#contactsSegments frame=(0,0,200,32) segments=[\"Contacts\",\"Favorites\"] selected=0\n"
              "      Button title=\"Add\" font=15/regular titleColor=systemBlue\n"},
    };
    for (const auto& [access, golden] : cases) {
        ListRig rig(access);
        rig.load({});
        rig.show();
        EXPECT_EQ(rig.host.driver.dump(), golden) << static_cast<int>(access);
        EXPECT_TRUE(rig.screen->sectionIndexTitles(*rig.screen->tableView()).empty());
        rig.writePicture(*rig.window, access == Status::authorized ? "list-empty" : "list-private-notice", {390, 844});
    }
}

}  // namespace
}  // namespace qv
