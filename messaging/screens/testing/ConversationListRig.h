#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "contacts/ZRContactFields.h"
#include "foundation/CUtilSimpleDateFormatter.h"
#include "foundation/StringTable.h"
#include "messaging/screens/MessagesCell.h"
#include "messaging/testing/MessagingFixture.h"
#include "session/PYXGroupInfoStanzaHandler.h"

namespace qv::testing {

// A person of the list's tests: named when the test names the number, in the address book when
// the test says so.
class ListContact : public ZRContactProtocol {
public:
    explicit ListContact(std::string name) { updateFieldsFromString(name); }
    // Held weakly: the endpoint holds its contact.
    void addEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) override { endpoints_.push_back(endpoint); }
    std::string name() const override { return name_; }
    bool containsUsefulName() const override { return !name_.empty(); }
    bool isVormelianUser() const override { return vormelian; }
    bool isBlocked() const override { return false; }
    std::shared_ptr<ZRContactFields> fields() const override { return fields_; }
    ZRContactType type() const override { return inContactBook ? ZRContactType::ZRContactTypeUser : ZRContactType::ZRContactTypeUnknown; }
    ui::PictureRef originalPhoto() const override { return nullptr; }
    ui::PictureRef smallRoundedPhoto() const override { return nullptr; }
    std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints() const override {
        std::vector<std::shared_ptr<ZREndpointProtocol>> alive;
        for (const auto& weak : endpoints_)
            if (auto endpoint = weak.lock()) alive.push_back(endpoint);
        return alive;
    }
    bool containsValidName() const override { return !name_.empty(); }
    void updateFieldsFromString(const std::string& name) override {
        name_ = name;
        fields_ = name.empty() ? nullptr : std::make_shared<ZRContactFields>(ZRContactFields::initWithString(name));
    }

    bool vormelian = false;
    bool inContactBook = false;

private:
    std::string name_;
    std::shared_ptr<ZRContactFields> fields_;
    std::vector<std::weak_ptr<ZREndpointProtocol>> endpoints_;
};

// The endpoint of a number, a service user or a group as the list's tests describe it.
class ListEndpoint : public ZREndpointProtocol {
public:
    ListEndpoint(std::string address, bool isGroup, std::shared_ptr<ListContact> contact)
        : address_(std::move(address)), isGroup_(isGroup), contact_(std::move(contact)) {}
    std::string displayString() const override { return address_; }
    std::string labeledDisplayString() const override { return address_; }
    std::string label() const override { return ""; }
    bool isBlocked() const override { return false; }
    std::shared_ptr<ZRContactProtocol> contact() const override { return contact_; }
    bool blockable() const override { return isPhoneNumber(); }
    bool callable() const override { return !isGroup_; }
    bool isVormelian() const override { return isGroup_ || !isPhoneNumber() || (contact_ && contact_->vormelian); }
    bool isEmergencyService() const override { return emergency || address_ == "911" || address_ == "112"; }
    std::string contactDisplayName() const override { return contact_ && !contact_->name().empty() ? contact_->name() : address_; }
    const std::string& normalizedString() const override { return address_; }
    bool isPhoneNumber() const override { return !isGroup_ && address_.size() != 36; }

    // Set by a test whose number turns out to be an emergency service's.
    bool emergency = false;

private:
    std::string address_;
    bool isGroup_;
    std::shared_ptr<ListContact> contact_;
};

// The messaging fixture with the list's endpoints (names, service users and address-book entries
// chosen by the test), a clock at noon of a fixed day and dates in UTC.
class ConversationListRig : public MessagingFixture {
protected:
    static constexpr const char* kOtherGroup = "0a1b2c3d-0000-4000-8000-00000000000f";

    ConversationListRig() {
        rt.advanceBy(std::chrono::hours(12));
        MessagingContext::Parts parts{rt.runtime, store, timers};
        parts.messagingHandler = [this] { return handler; };
        parts.endpointFor = [this](const std::string& address, bool isGroup) { return listEndpoint(address, isGroup); };
        parts.profile = [this] { return profile; };
        parts.playSound = [this](const std::string& sound, bool) { sounds.push_back(sound); };
        parts.handleIncomingMessage = [this](const std::shared_ptr<Message>& m) { announced.push_back(m->guid()); };
        context = MessagingContext::create(parts);
        listContext = context;
    }

    // One endpoint per address, made at first use with what the test said of the address.
    std::shared_ptr<ListEndpoint> listEndpoint(const std::string& address, bool isGroup) {
        auto& found = endpoints[address];
        if (found) return found;
        std::shared_ptr<ListContact> contact;
        if (!isGroup) {
            auto named = names.find(address);
            contact = std::make_shared<ListContact>(named == names.end() ? std::string() : named->second);
            contact->vormelian = serviceUsers.count(address) > 0;
            contact->inContactBook = inContactBook.count(address) > 0;
        }
        found = std::make_shared<ListEndpoint>(address, isGroup, contact);
        if (contact) contact->addEndpoint(found);
        return found;
    }

    // The wire time, in milliseconds, of `offset` after the start of today.
    std::string at(std::chrono::system_clock::duration offset) const {
        const auto today = std::chrono::floor<std::chrono::days>(rt.clock.wallNow());
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>((today + offset).time_since_epoch()).count());
    }

    // A stored message at a wire time, of a conversation or of a group.
    std::shared_ptr<Message> insertAt(const std::string& id, const std::string& fromto, const std::string& text, MessageType type,
                                      const std::string& millis, std::optional<std::string> group = std::nullopt) {
        XmppMessage wire;
        wire.uid = id;
        wire.fromto = fromto;
        wire.text = text;
        wire.type = type;
        wire.groupGUID = std::move(group);
        wire.timestamp = platform::Value::Date(std::chrono::milliseconds(std::stoll(millis)));
        return Message::messageFor(*context, wire);
    }
    std::shared_ptr<Message> insertGroupAt(const std::string& id, const std::string& fromto, const std::string& text,
                                           MessageType type, const std::string& millis, const std::string& group) {
        return insertAt(id, fromto, text, type, millis, group);
    }

    // Dates as the list shows them, in UTC and in British English, on the rig's clock.
    MessagesCell::DateFormat formatDate() {
        return [this](platform::Value::Date date) { return dates.formatDate(date); };
    }

    std::map<std::string, std::string> names;
    std::set<std::string> serviceUsers;
    std::set<std::string> inContactBook;
    std::map<std::string, std::shared_ptr<ListEndpoint>> endpoints;
    std::shared_ptr<MessagingContext> listContext;
    CUtilSimpleDateFormatter dates{rt.clock, StringTable::main(), DateLocale{"en_GB", "UTC"}};
};

}  // namespace qv::testing
