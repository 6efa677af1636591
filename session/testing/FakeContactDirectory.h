#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "session/ContactEndpointDirectory.h"
#include "session/EndpointRegistry.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/ZRContactProtocol.h"

namespace qv::testing {

// A contact of the fake directory: a name and the endpoints added to it.
class FakeContact : public ZRContactProtocol {
public:
    explicit FakeContact(std::string name) : name_(std::move(name)) {}
    void addEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) override { endpoints_.push_back(endpoint); }
    std::string name() const override { return name_; }
    bool containsUsefulName() const override { return !name_.empty(); }
    bool isVormelianUser() const override { return false; }
    bool isBlocked() const override { return false; }
    std::shared_ptr<ZRContactFields> fields() const override { return nullptr; }
    ZRContactType type() const override { return ZRContactType::ZRContactTypeUnknown; }
    ui::PictureRef originalPhoto() const override { return nullptr; }
    ui::PictureRef smallRoundedPhoto() const override { return nullptr; }
    std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints() const override { return endpoints_; }
    bool containsValidName() const override { return !name_.empty(); }
    void updateFieldsFromString(const std::string& name) override { name_ = name; }

private:
    std::string name_;
    std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints_;
};

// A phone endpoint of the fake directory: the normalised number, its display form and its contact.
class FakePhoneEndpoint : public ZREndpointProtocol {
public:
    FakePhoneEndpoint(std::string number, std::string display, const std::shared_ptr<ZRContactProtocol>& contact)
        : number_(std::move(number)), display_(std::move(display)), contact_(contact) {}
    std::string displayString() const override { return display_; }
    std::string labeledDisplayString() const override { return "unknown: " + display_; }
    std::string label() const override { return "unknown"; }
    bool isBlocked() const override { return false; }
    std::shared_ptr<ZRContactProtocol> contact() const override { return contact_.lock(); }
    bool blockable() const override { return true; }
    bool callable() const override { return true; }
    bool isVormelian() const override { return false; }
    bool isEmergencyService() const override { return false; }
    std::string contactDisplayName() const override { return display_; }
    const std::string& normalizedString() const override { return number_; }
    bool isPhoneNumber() const override { return true; }

private:
    std::string number_;
    std::string display_;
    std::weak_ptr<ZRContactProtocol> contact_;
};

// The least contact model the session's tests need: temporary contacts for numbers (kept in a
// number table) and for service ids (held only by their endpoint's users, as a test expects of
// a temporary contact nothing else keeps). Main thread only.
class FakeContactDirectory : public ContactEndpointDirectory {
public:
    explicit FakeContactDirectory(EndpointRegistry& registry) : registry_(registry) {}

    // A registry with a fresh fake directory installed.
    static void installIn(EndpointRegistry& registry) {
        registry.setContacts(std::make_shared<FakeContactDirectory>(registry));
    }

    std::shared_ptr<ZREndpointProtocol> nmEndpointForPhoneString(const std::string& normalizedNumber) const override {
        auto found = numbers_.find(normalizedNumber);
        return found == numbers_.end() ? nullptr : found->second;
    }
    std::shared_ptr<ZREndpointProtocol> tempContactEndpointForPhone(const std::string& normalizedNumber) override {
        const std::string display = registry_.formatter().formatNumber(normalizedNumber, true);
        auto contact = std::make_shared<FakeContact>(display);
        auto endpoint = std::make_shared<FakePhoneEndpoint>(normalizedNumber, display, contact);
        contact->addEndpoint(endpoint);
        contacts_.push_back(contact);
        if (!normalizedNumber.empty()) numbers_[normalizedNumber] = endpoint;
        return endpoint;
    }
    std::shared_ptr<ZREndpointProtocol> tempContactEndpointForGuid(const std::string& guid,
                                                                   std::shared_ptr<ZRContactFields>) override {
        auto contact = std::make_shared<FakeContact>(translatedProductName(registry_.strings()));
        auto endpoint = XmppQvrnGuidEndpoint::initWithGuidString(registry_, guid, contact, false);
        contact->addEndpoint(endpoint);
        return endpoint;
    }

private:
    EndpointRegistry& registry_;
    std::map<std::string, std::shared_ptr<ZREndpointProtocol>> numbers_;
    std::vector<std::shared_ptr<FakeContact>> contacts_;
};

// A registry with a fake directory of its own installed.
class FakeEndpointRegistry : public EndpointRegistry {
public:
    FakeEndpointRegistry() { FakeContactDirectory::installIn(*this); }
};

}  // namespace qv::testing
