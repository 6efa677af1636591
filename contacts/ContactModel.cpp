/*
 * Keeps the live contacts in tables shared with the contacts and endpoints themselves, and answers
 * lookups by contact id, normalised number or free text. replaceAll builds new tables aside and
 * swaps them in under contactLock, then endpointLock. Lookups hold one lock just for the search
 * and hand out shared pointers or copies, so a result may have left the model by the time it is
 * used. Searching and sorting work on the copy all() gives. Endpoints for numbers or guids without
 * a contact are made on demand.
 */
#include "contacts/ContactModel.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_set>

#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/XmppContact.h"
#include "foundation/TextConversions.h"
#include "session/EndpointRegistry.h"

namespace qv {
namespace {

// The section of a sort key: its first character upper-cased when it is a letter, else "#".
std::string sectionInitial(const std::string& key) {
    int32_t at = 0;
    UChar32 c = 0;
    // Moves `at` past the first code point, however many bytes it has, and makes `c` negative for
    // malformed UTF-8. For "élan" with a two-byte "é", `at` becomes 2 and both bytes are
    // upper-cased together; "42 taxi" gives "#".
    U8_NEXT(key.data(), at, static_cast<int32_t>(key.size()), c);
    if (c < 0 || !u_isalpha(c)) return "#";
    return uppercasedString(key.substr(0, static_cast<std::size_t>(at)));
}

}  // namespace

ContactModel::ContactModel(EndpointRegistry& registry)
    : registry_(registry), tables_(std::make_shared<ContactTables>(registry.formatter(), registry.strings())) {}

ContactModel::~ContactModel() {
    // Contacts and endpoints hold the tables; emptying them lets everything go.
    std::vector<std::shared_ptr<NMContact>> live;
    // Declared outside the locked block, so the contacts and endpoints taken from the tables are
    // released only after both locks are.
    std::unordered_map<std::string, std::shared_ptr<NMContact>> byContactId;
    std::unordered_map<std::string, std::shared_ptr<NMEndpoint>> numbers;
    {
        std::lock_guard contacts(tables_->contactLock);
        std::lock_guard endpoints(tables_->endpointLock);
        live.swap(tables_->live);
        byContactId.swap(tables_->byContactId);
        numbers.swap(tables_->numbers);
    }
    auto stanzaContacts = std::move(tables_->stanzaContacts);
}

const std::shared_ptr<ContactModel>& ContactModel::shared() {
    // Built and installed in the shared registry on the first call; later calls give the same
    // model.
    static const std::shared_ptr<ContactModel> model = installIn(EndpointRegistry::shared());
    return model;
}

std::shared_ptr<ContactModel> ContactModel::installIn(EndpointRegistry& registry) {
    auto model = std::make_shared<ContactModel>(registry);
    registry.setContacts(model);
    return model;
}

std::vector<std::shared_ptr<NMContact>> ContactModel::all() const {
    std::lock_guard lock(tables_->contactLock);
    return tables_->live;
}

void ContactModel::clearAll() { replaceAll({}); }

void ContactModel::replaceAll(const std::vector<std::shared_ptr<NMContact>>& contacts) {
    // The new tables are built before any lock is taken; the contacts are not live yet, so
    // nothing else reads them.
    std::unordered_map<std::string, std::shared_ptr<NMContact>> byContactId;
    std::unordered_map<std::string, std::shared_ptr<NMEndpoint>> numbers;
    // Contacts are compared by address, so one passed in again counts as kept while an equal but
    // separate object does not.
    std::unordered_set<const NMContact*> kept;
    for (const auto& contact : contacts) {
        kept.insert(contact.get());
        // When two contacts share an id, the later one answers the lookup, though both stay in the
        // live list. Numbers below follow the same rule.
        if (auto id = contact->contactId()) byContactId.insert_or_assign(*id, contact);
        for (const auto& endpoint : contact->nmEndpoints()) {
            if (!endpoint->normalizedString().empty()) numbers.insert_or_assign(endpoint->normalizedString(), endpoint);
        }
    }
    // What the model held goes once the locks are released.
    std::vector<std::shared_ptr<NMContact>> old = contacts;
    {
        // contactLock comes before endpointLock, as in the destructor; taking them the other way
        // round elsewhere could deadlock.
        std::lock_guard contactLock(tables_->contactLock);
        // From here `old` holds the previous live list, and the tables hold the new one.
        old.swap(tables_->live);
        byContactId.swap(tables_->byContactId);
        std::lock_guard endpointLock(tables_->endpointLock);
        numbers.swap(tables_->numbers);
        for (const auto& contact : tables_->live) contact->live_.store(true, std::memory_order_release);
        for (const auto& contact : old) {
            // Going from contacts A and B to B and C, B is skipped and stays live, while A is
            // marked not live and its endpoints lose their link to it. Without the skip, B would
            // be cut off as well.
            if (kept.count(contact.get())) continue;
            contact->live_.store(false, std::memory_order_release);
            for (const auto& endpoint : contact->endpoints_) endpoint->contact_.reset();
        }
    }
}

std::shared_ptr<NMContact> ContactModel::contactWithContactId(const std::optional<std::string>& contactId) const {
    if (!contactId) return nullptr;
    std::lock_guard lock(tables_->contactLock);
    auto found = tables_->byContactId.find(*contactId);
    return found == tables_->byContactId.end() ? nullptr : found->second;
}

std::shared_ptr<NMEndpoint> ContactModel::nmEndpointForNumber(const std::string& normalizedNumber) const {
    std::lock_guard lock(tables_->endpointLock);
    // The number is matched as given: the caller must normalise it first, as contactForString
    // does.
    auto found = tables_->numbers.find(normalizedNumber);
    return found == tables_->numbers.end() ? nullptr : found->second;
}

std::shared_ptr<NMContact> ContactModel::contactForString(const std::string& text) const {
    if (!CUtilPhoneNumberFormatter::isPhoneNumberAddress(text)) return nullptr;
    auto endpoint = nmEndpointForNumber(tables_->formatter.normalizeNumber(text));
    return endpoint ? endpoint->nmContact() : nullptr;
}

std::shared_ptr<NMEndpoint> ContactModel::tempContactPhoneEndpoint(const std::string& normalizedNumber) {
    auto contact = NMContact::initWithFields(*this, nullptr);
    // No stored endpoint is looked up, so a caller who prefers a known contact must ask
    // nmEndpointForNumber first.
    return NMEndpoint::initWithNumberString(normalizedNumber, tables_->strings.localizedString("unknown"), contact);
}

std::optional<std::vector<std::string>> ContactModel::customLabels() const {
    std::lock_guard lock(tables_->endpointLock);
    // None means no label set exists; an existing but empty set gives an empty vector instead.
    if (!tables_->customLabels) return std::nullopt;
    return std::vector<std::string>(tables_->customLabels->begin(), tables_->customLabels->end());
}

std::vector<std::shared_ptr<NMContact>> ContactModel::allDisplaybleMatchedWithString(const std::string& text) const {
    std::vector<std::shared_ptr<NMContact>> matched;
    for (const auto& contact : all()) {
        if (contact->type() == ZRContactType::ZRContactTypeUser && contact->nameOrPhoneMatchesString(text)) {
            matched.push_back(contact);
        }
    }
    return matched;
}

ContactSortResult ContactModel::sortedUserContactsWithSearchString(const std::string& text, bool onlyFavourites,
                                                                   bool includeBlocked) const {
    const bool familyFirst = tables_->sortOrder == NameOrder::familyNameFirst;
    const auto primary = familyFirst ? ZRContactFieldIndex::ZRContactFieldLastName : ZRContactFieldIndex::ZRContactFieldFirstName;
    const auto secondary = familyFirst ? ZRContactFieldIndex::ZRContactFieldFirstName : ZRContactFieldIndex::ZRContactFieldLastName;

    std::map<std::string, std::vector<std::shared_ptr<NMContact>>> sections;
    for (const auto& contact : all()) {
        if (contact->type() != ZRContactType::ZRContactTypeUser) continue;
        if (!includeBlocked && contact->isBlocked()) continue;
        if (!text.empty() && !contact->nameOrPhoneMatchesString(text)) continue;
        if (onlyFavourites && !contact->favorite()) continue;

        const auto fields = contact->fields();
        std::string key = fields ? (*fields)[primary] : std::string();
        // The key falls back from the preferred name to the other one, then to the contact's whole
        // name. With family names first, a contact holding only the first name "Mia" is filed
        // under "M"; one with no name at all is left out.
        if (key.empty() && fields) key = (*fields)[secondary];
        if (key.empty()) key = contact->name();
        if (key.empty()) continue;
        // Stored on the shared contact itself, because the sort below compares these names; it
        // stays there after the call.
        contact->setSortName(key);
        sections[sectionInitial(key)].push_back(contact);
    }

    std::vector<std::string> initials;
    for (auto& [initial, members] : sections) {
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return a->sortName() < b->sortName(); });
        // The map yields its keys in byte order, which would put "#" ahead of the letters, so it
        // is held back and appended last: "#", "A", "M" becomes "A", "M", "#".
        if (initial != "#") initials.push_back(initial);
    }
    if (sections.count("#")) initials.push_back("#");
    return ContactSortResult::resultWithContacts(std::move(sections), std::move(initials));
}

std::shared_ptr<ZREndpointProtocol> ContactModel::nmEndpointForPhoneString(const std::string& normalizedNumber) const {
    // The result widens to the protocol type and stays null when the number is unknown; no
    // temporary endpoint is made in its place.
    return nmEndpointForNumber(normalizedNumber);
}

std::shared_ptr<ZREndpointProtocol> ContactModel::tempContactEndpointForPhone(const std::string& normalizedNumber) {
    return tempContactPhoneEndpoint(normalizedNumber);
}

std::shared_ptr<ZREndpointProtocol> ContactModel::tempContactEndpointForGuid(const std::string& guid,
                                                                           std::shared_ptr<ZRContactFields> fields) {
    return XmppContact::tempContactEndpointForGuid(*this, guid, std::move(fields));
}

}  // namespace qv
