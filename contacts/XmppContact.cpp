/*
 * Builds service contacts and keeps their name and endpoint up to date. A new contact goes into
 * the shared tables' list at once; the temporary-contact path then makes an endpoint that points
 * at it and hands that endpoint back to the contact. Names flow from the fields into a cached
 * string, which name() and the update methods both fill.
 */
#include "contacts/XmppContact.h"

#include "contacts/ContactModel.h"
#include "session/EndpointRegistry.h"

namespace qv {

std::shared_ptr<XmppContact> XmppContact::initWithFields(ContactModel& model, std::shared_ptr<ZRContactFields> fields) {
    auto contact = std::make_shared<XmppContact>(ConstructionKey(), model.tables(), std::move(fields));
    model.tables()->stanzaContacts.push_back(contact);
    return contact;
}

std::shared_ptr<XmppQvrnGuidEndpoint> XmppContact::tempContactEndpointForGuid(ContactModel& model, const std::string& guid,
                                                                             std::shared_ptr<ZRContactFields> fields) {
    // The product name goes through the same split as a typed name, so a two-word name fills both
    // first and last name.
    if (!fields) {
        fields = std::make_shared<ZRContactFields>(
            ZRContactFields::initWithString(translatedProductName(model.tables()->strings)));
    }
    // The contact has to exist first, because the endpoint's factory takes it as an argument; only
    // then can the contact be given its endpoint.
    auto contact = initWithFields(model, std::move(fields));
    auto endpoint = XmppQvrnGuidEndpoint::initWithGuidString(model.registry(), guid, contact, false);
    contact->addEndpoint(endpoint);
    return endpoint;
}

XmppContact::XmppContact(ConstructionKey, std::shared_ptr<ContactTables> tables, std::shared_ptr<ZRContactFields> fields)
    : tables_(std::move(tables)), fields_(std::move(fields)) {}

std::string XmppContact::name() const {
    if (!name_.empty()) return name_;
    if (fields_) name_ = fields_->fullName();
    if (!name_.empty()) return name_;
    // The fallback is not cached, so a name that arrives in the fields later still shows.
    return tables_->strings.localizedString("Unknown contact");
}

bool XmppContact::containsUsefulName() const { return fields_ && !fields_->fullName().empty(); }

ZRContactType XmppContact::type() const {
    return containsValidName() ? ZRContactType::ZRContactTypeNamed : ZRContactType::ZRContactTypeUnknown;
}

ui::PictureRef XmppContact::smallRoundedPhoto() const {
    // A null picture is not remembered as a result: the next call asks again.
    if (!smallPhoto_ && tables_->initialsPicture) {
        smallPhoto_ = tables_->initialsPicture(fields_ ? *fields_ : ZRContactFields(), false, false);
    }
    return smallPhoto_;
}

std::vector<std::shared_ptr<ZREndpointProtocol>> XmppContact::endpoints() const {
    if (!endpoint_) return {};
    return {endpoint_};
}

void XmppContact::addEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) { endpoint_ = endpoint; }

void XmppContact::updateFieldsFromString(const std::string& name) {
    updateFromFields(std::make_shared<ZRContactFields>(ZRContactFields::initWithString(name)));
}

void XmppContact::updateFromFields(std::shared_ptr<ZRContactFields> fields) {
    // Null fields keep the present ones, and the name is still refreshed from those.
    if (fields) fields_ = std::move(fields);
    updateNameFromFields();
}

void XmppContact::updateNameFromFields() {
    if (!fields_) return;
    // Fields without a full name leave the cached name standing, so a known name is not lost to an
    // empty update.
    if (auto full = fields_->fullName(); !full.empty()) name_ = std::move(full);
}

}  // namespace qv
