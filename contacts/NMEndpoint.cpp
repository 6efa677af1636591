/*
 * Holds one phone number of a contact, keeps the model's number table in step as that number
 * changes or leaves, and turns number and label into display text. Both factory methods end in the
 * contact's `attachNewEndpoint`; `updateRawPhoneNumber` and `removeContact` later move or drop the
 * table entry under the shared endpoint lock. The contact is reached through `nmContact`, which
 * may give null, so callers test the pointer and hold it while they use it. The static label
 * methods convert between label types, localised texts and the editor's positions by way of the
 * texts.
 */
#include "contacts/NMEndpoint.h"

#include <array>

#include "contacts/ContactServices.h"
#include "contacts/NMContact.h"

namespace qv {
namespace {

using Type = NMEndpointLabelType;

// Label keys of types 0 to 10, in order of value.
constexpr std::array<const char*, 11> kLabelKeys = {"mobile",   "home",     "work",  "iPhone", "main",       "home fax",
                                                    "work fax", "pager",    "other", "school", "Apple Watch"};
// The editor's order of the labels.
constexpr std::array<const char*, 11> kSortedLabelKeys = {"mobile", "home",     "work",     "school", "iPhone", "Apple Watch",
                                                          "main",   "home fax", "work fax", "pager",  "other"};

}  // namespace

std::shared_ptr<NMEndpoint> NMEndpoint::initWithNumberString(const std::optional<std::string>& number,
                                                             NMEndpointLabelType labelType,
                                                             const std::shared_ptr<NMContact>& contact) {
    if (!number || !contact) return nullptr;
    // The tables come from the contact, so the endpoint shares the lock, formatter and number
    // table of its contact's model.
    auto endpoint = std::make_shared<NMEndpoint>(ConstructionKey(), contact->tables(), *number, labelType,
                                                 std::string(), contact);
    contact->attachNewEndpoint(endpoint, false);
    return endpoint;
}

std::shared_ptr<NMEndpoint> NMEndpoint::initWithNumberString(const std::optional<std::string>& number,
                                                             const std::string& customLabel,
                                                             const std::shared_ptr<NMContact>& contact) {
    if (!number || !contact) return nullptr;
    auto endpoint = std::make_shared<NMEndpoint>(ConstructionKey(), contact->tables(), *number,
                                                 Type::NMEndpointLabelTypeCustom, customLabel, contact);
    // The label is collected only for a stored contact, and never when it is empty.
    contact->attachNewEndpoint(endpoint, contact->isInContactBook() && !customLabel.empty());
    return endpoint;
}

void NMEndpoint::registerEndpoint(const std::optional<std::string>& number, NMEndpointLabelType labelType,
                                  const std::shared_ptr<NMContact>& contact) {
    initWithNumberString(number, labelType, contact);
}

// The normalised form has to be worked out before `number` is moved away. Members are initialised
// in the order the class declares them, so `tables_` must stay ahead of `normalizedString_`, and
// that ahead of `rawNumberString_`, whatever the order written here.
NMEndpoint::NMEndpoint(ConstructionKey, std::shared_ptr<ContactTables> tables, std::string number,
                       NMEndpointLabelType labelType, std::string customLabel, const std::shared_ptr<NMContact>& contact)
    : tables_(std::move(tables)),
      contact_(contact),
      customLabel_(std::move(customLabel)),
      normalizedString_(tables_->formatter.normalizeNumber(number)),
      labelType_(labelType),
      rawNumberString_(std::move(number)) {}

std::shared_ptr<NMContact> NMEndpoint::nmContact() const {
    // `removeContact` may reset the weak pointer on another thread, so even reading it needs the
    // lock.
    std::lock_guard lock(tables_->endpointLock);
    return contact_.lock();
}

std::shared_ptr<ZRContactProtocol> NMEndpoint::contact() const { return nmContact(); }

void NMEndpoint::removeContact() {
    std::lock_guard lock(tables_->endpointLock);
    auto contact = contact_.lock();
    // An endpoint of a contact that left the model (or never joined it) has no entry to remove;
    // the entry under its number belongs to the model that replaced it.
    if (contact && contact->isLive()) tables_->numbers.erase(normalizedString_);
    contact_.reset();
}

void NMEndpoint::updateRawPhoneNumber(const std::string& number, const std::string& label) {
    if (number.empty()) return;
    {
        // Normalised before the lock is taken, so that other threads do not wait for the
        // formatting.
        std::string normalized = tables_->formatter.normalizeNumber(number);
        std::lock_guard lock(tables_->endpointLock);
        auto contact = contact_.lock();
        const bool live = contact && contact->isLive();
        // The old entry must go while `normalizedString_` still holds its key. Moving from
        // 2125550100 to 212-555-0199 then leaves one entry, under the normal form of the new
        // number.
        if (live) tables_->numbers.erase(normalizedString_);
        normalizedString_ = std::move(normalized);
        // A number that normalises to nothing stays out of the table, where all such numbers would
        // share the empty key.
        if (live && !normalizedString_.empty()) tables_->numbers.insert_or_assign(normalizedString_, shared_from_this());
    }
    rawNumberString_ = number;
    // The label arrives as text in the app's language; one that matches no known label makes the
    // type custom and is itself kept as the label.
    labelType_ = typeForLabelString(label, tables_->strings);
    if (labelType_ == Type::NMEndpointLabelTypeCustom) {
        customLabel_ = label;
    } else {
        customLabel_.clear();
    }
}

std::string NMEndpoint::label() const {
    if (labelType_ == Type::NMEndpointLabelTypeCustom) return customLabel_;
    return labelForPhoneLabelType(labelType_, tables_->strings);
}

std::string NMEndpoint::displayString() const {
    auto& formatter = tables_->formatter;
    return formatter.adjustFormattedNumber(formatter.formatNumber(rawNumberString_, true), true);
}

std::string NMEndpoint::labeledDisplayString() const {
    std::string text = label();
    if (text.empty()) text = tables_->strings.localizedString("other");
    return text + ": " + displayString();
}

std::string NMEndpoint::contactDisplayName() const {
    auto contact = nmContact();
    if (contact && contact->containsValidName()) return contact->name();
    return displayString();
}

bool NMEndpoint::callable() const { return CUtilPhoneNumberFormatter::isNumberStringConvertible(rawNumberString_); }

bool NMEndpoint::blockable() const { return callable(); }

bool NMEndpoint::isBlocked() const {
    // The tables hold the facade weakly; without it no number counts as blocked.
    auto services = tables_->services.lock();
    return services && services->isBlacklisted(*this);
}

bool NMEndpoint::isVormelian() const {
    return tables_->isVormelianNumber && tables_->isVormelianNumber(normalizedString_);
}

bool NMEndpoint::isEmergencyService() const {
    // Typed with punctuation ("9-1-1", "(911)") the number is only recognised in normalised form.
    // A pause or a wait (",", ";") and the digits after it are dialled once the call runs: the
    // number called is what comes before the first of them.
    static constexpr std::string_view kEmergency = "911";
    const auto dialled = [](std::string_view number) { return number.substr(0, number.find_first_of(",;")); };
    // Both forms are cut before they are compared: "911,1" passes as typed, "(911);5" only in
    // normalised form, and ",911" is cut to nothing and fails.
    return dialled(rawNumberString_) == kEmergency ||
           dialled(normalizedString_) == tables_->formatter.normalizeNumber(kEmergency);
}

bool NMEndpoint::hasContactInBook() const {
    auto contact = nmContact();
    return contact && contact->isInContactBook();
}

bool NMEndpoint::hasContactOutsideBook() const {
    auto contact = nmContact();
    return contact && !contact->isInContactBook();
}

std::string NMEndpoint::description() const {
    // Takes the text of the type, so a number labelled "boat" reads "custom" here, while `label`
    // gives "boat".
    return displayString() + ": " + labelForPhoneLabelType(labelType_, tables_->strings);
}

std::string NMEndpoint::labelForPhoneLabelType(NMEndpointLabelType type, const StringTable& strings) {
    const auto value = static_cast<int64_t>(type);
    // Custom is -1 and has to be tested first, or the range check below would turn it into
    // "other".
    if (type == Type::NMEndpointLabelTypeCustom) return strings.localizedString("custom");
    if (value < 0 || value >= static_cast<int64_t>(kLabelKeys.size())) return strings.localizedString("other");
    return strings.localizedString(kLabelKeys[static_cast<std::size_t>(value)]);
}

NMEndpointLabelType NMEndpoint::typeForLabelString(const std::string& label, const StringTable& strings) {
    // Exact localised texts are compared in order of value, so where a language gives two labels
    // the same text the lower type wins.
    for (std::size_t value = 0; value < kLabelKeys.size(); ++value) {
        if (strings.localizedString(kLabelKeys[value]) == label) return static_cast<Type>(value);
    }
    return Type::NMEndpointLabelTypeCustom;
}

std::vector<std::string> NMEndpoint::allSortedPhoneLabels(const StringTable& strings) {
    std::vector<std::string> labels;
    for (const char* key : kSortedLabelKeys) labels.push_back(strings.localizedString(key));
    return labels;
}

std::size_t NMEndpoint::indexForSortedAllPhonesType(NMEndpointLabelType type, const StringTable& strings) {
    const auto labels = allSortedPhoneLabels(strings);
    for (std::size_t index = 0; index < labels.size(); ++index) {
        // Goes from position to text to type: "iPhone" stands at position 4 and is type 3. Custom
        // has no position and ends in the 0 below, which is also the position of mobile, so a
        // caller has to tell the two apart by the type.
        if (typeForLabelString(labels[index], strings) == type) return index;
    }
    return 0;
}

NMEndpointLabelType NMEndpoint::typeForSortedAllPhoneIndex(std::size_t index, const StringTable& strings) {
    const auto labels = allSortedPhoneLabels(strings);
    // Valid positions run from 0 to 10; 11 and above give custom.
    if (index >= labels.size()) return Type::NMEndpointLabelTypeCustom;
    return typeForLabelString(labels[index], strings);
}

}  // namespace qv
