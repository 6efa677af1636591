#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "contacts/ContactsHelper.h"
#include "contacts/InMemoryContactsDispatcher.h"
#include "contacts/testing/ContactModelRig.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "foundation/views/ZRInitialsImage.h"
#include "platform/ui/testing/ScreenSizes.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::testing {

// The in-memory back end that, as the app's back ends do, announces "ContactsUpdated" after a
// save or a delete.
class AnnouncingDispatcher : public InMemoryContactsDispatcher {
public:
    using InMemoryContactsDispatcher::InMemoryContactsDispatcher;
    void saveContact(const std::shared_ptr<NMContact>& contact, std::function<void()> updateHandler) override {
        InMemoryContactsDispatcher::saveContact(contact, std::move(updateHandler));
        announce();
    }
    bool deleteContact(const std::shared_ptr<NMContact>& contact) override {
        const bool deleted = InMemoryContactsDispatcher::deleteContact(contact);
        if (deleted) announce();
        return deleted;
    }
    std::weak_ptr<ContactsHelper> helper;

private:
    void announce() {
        if (auto h = helper.lock()) h->postUpdateNotification();
    }
};

// The device a screen of `size` belongs to, already turned the way the size is held.
inline ui::DeviceDescription deviceFor(const ui::testing::ScreenSize& size) { return size.sidewaysDevice(); }

// The contacts screens' test ground: a host on virtual time, an isolated contact model whose
// facade keeps its contacts in memory (access as the test says), the service users' numbers
// and the block list as the test sets them.
struct ContactScreensRig {
    using Status = ContactsHelper::AuthorizationStatus;
    using Record = InMemoryContactsDispatcher::Record;

    explicit ContactScreensRig(Status access = Status::authorized, ui::DeviceDescription device = {})
        : host(device), status(access) {
        contacts.model->tables()->isVormelianNumber = [this](const std::string& number) { return serviceUsers.count(number) > 0; };
        // As the app draws them: initials, or "#" for a number without a name.
        contacts.model->tables()->initialsPicture = [](const ZRContactFields& fields, bool hasPhoneNumber, bool isLarge) {
            auto text = fields.initials();
            if (text.empty() && !hasPhoneNumber) return ui::PictureRef();
            if (text.empty()) text = "#";
            return ZRInitialsImage::createDefaultPhotoFromString(text, ui::Color::white(), nullptr, isLarge);
        };
        ContactsHelper::Parts parts{host.rt.runtime, contacts.model};
        parts.authorizationStatus = [this] { return status; };
        parts.makeNativeDispatcher = [this] { return dispatcher; };
        parts.makePrivateDispatcher = [this] { return dispatcher; };
        helper = ContactsHelper::create(std::move(parts));
        dispatcher->helper = helper;
    }

    // Stores `records` and loads them as the back end's contacts.
    void load(std::vector<Record> records) {
        dispatcher->setRecords(std::move(records));
        helper->loadAll();
        host.settle();
    }
    static Record record(std::string id, const std::string& first, const std::string& last,
                         std::vector<std::string> numbers, bool favourite = false) {
        Record r{std::move(id), *ContactModelRig::named(first, last), {}, nullptr, favourite, std::nullopt, std::nullopt};
        for (auto& number : numbers) r.phones.push_back({std::move(number), NMEndpointLabelType::NMEndpointLabelTypeMobile, ""});
        return r;
    }
    std::shared_ptr<NMContact> contact(const std::string& id) { return contacts.model->contactWithContactId(id); }
    void block(std::set<std::string> numbers) { helper->blackList()->setBlacklistedStrings(std::move(numbers)); }

    // Writes the view's picture where QV_SCREEN_PICTURES points: the pictures a developer opens to
    // see a screen as it is drawn.
    void writePicture(ui::View& view, const std::string& name, ui::Size size) { qv::testing::screenPicture(view, name, size); }

    ui::testing::UITestHost host;
    ContactModelRig contacts;
    Status status;
    std::set<std::string> serviceUsers;
    std::shared_ptr<AnnouncingDispatcher> dispatcher = std::make_shared<AnnouncingDispatcher>(contacts.model, host.rt.loop);
    std::shared_ptr<ContactsHelper> helper;
};

}  // namespace qv::testing
