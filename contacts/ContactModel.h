#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/ContactSortResult.h"
#include "contacts/ContactTables.h"
#include "session/ContactEndpointDirectory.h"

namespace qv {

class EndpointRegistry;
class NMContact;
class NMEndpoint;

// The in-memory model of the user's contacts and their numbers: the live contacts, the
// contactId table and the number table (normalised number to endpoint) with their locks, the
// temporary contacts of unknown numbers and service ids, and the contact list's sorting and
// search. The app has one, `shared()`, installed in the shared `EndpointRegistry` so that the
// session hub finds numbers through it; a test makes its own.
//
// Threads: a back end rebuilds the model on a queue of its own (contacts made aside, then
// `replaceAll`) while the main thread reads it; look-ups by number or contactId, `all`,
// `replaceAll` and `clearAll` are safe from any thread. The rest is main thread only.
class ContactModel : public ContactEndpointDirectory {
public:
    explicit ContactModel(EndpointRegistry& registry);
    ~ContactModel() override;
    ContactModel(const ContactModel&) = delete;
    ContactModel& operator=(const ContactModel&) = delete;

    // The app's model, over the shared registry (installed there when made).
    static const std::shared_ptr<ContactModel>& shared();
    // A model over `registry`, installed in it.
    static std::shared_ptr<ContactModel> installIn(EndpointRegistry& registry);

    const std::shared_ptr<ContactTables>& tables() const { return tables_; }
    EndpointRegistry& registry() const { return registry_; }

    // A copy of the live contacts.
    std::vector<std::shared_ptr<NMContact>> all() const;
    // Empties the model: every contact leaves the tables and its endpoints lose it.
    void clearAll();
    // Makes `contacts` (made aside, with their endpoints) the model in one step: the contactId
    // and number tables are built from them before the swap, and the old contacts' endpoints
    // lose their contacts. Readers see the old model or the new one, never a mix or a half.
    void replaceAll(const std::vector<std::shared_ptr<NMContact>>& contacts);

    std::shared_ptr<NMContact> contactWithContactId(const std::optional<std::string>& contactId) const;
    // The endpoint registered for a normalised number, or none.
    std::shared_ptr<NMEndpoint> nmEndpointForNumber(const std::string& normalizedNumber) const;
    // The contact of any number text (none for a service id or an unknown number).
    std::shared_ptr<NMContact> contactForString(const std::string& text) const;
    // A temporary contact (no fields, no contactId) with an endpoint for the number labelled
    // "unknown"; the number table points at it until a stored contact takes the number.
    std::shared_ptr<NMEndpoint> tempContactPhoneEndpoint(const std::string& normalizedNumber);
    // The custom labels of stored contacts, sorted; none before the first.
    std::optional<std::vector<std::string>> customLabels() const;

    // The stored contacts that match the search text.
    std::vector<std::shared_ptr<NMContact>> allDisplaybleMatchedWithString(const std::string& text) const;
    // The stored contacts in sections, sorted by the address book's order; sets each one's sort name.
    ContactSortResult sortedUserContactsWithSearchString(const std::string& text, bool onlyFavourites,
                                                         bool includeBlocked) const;

    // ContactEndpointDirectory.
    std::shared_ptr<ZREndpointProtocol> nmEndpointForPhoneString(const std::string& normalizedNumber) const override;
    std::shared_ptr<ZREndpointProtocol> tempContactEndpointForPhone(const std::string& normalizedNumber) override;
    std::shared_ptr<ZREndpointProtocol> tempContactEndpointForGuid(const std::string& guid,
                                                                   std::shared_ptr<ZRContactFields> fields) override;

private:
    EndpointRegistry& registry_;
    std::shared_ptr<ContactTables> tables_;
};

}  // namespace qv
