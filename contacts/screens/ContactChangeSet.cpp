/*
 * Turns the state of a contact editor into the change set that a save applies. Rows are matched to
 * endpoints by position: the first displayedNumbers.size() rows belong to existing endpoints and
 * the rest are new. Numbers are trimmed and normalised before they are compared or stored.
 * Building is not free of side effects, because changed endpoints are updated during the call
 * while additions and removals are just listed in the result.
 */
#include "contacts/screens/ContactChangeSet.h"

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/StringTable.h"
#include "foundation/TextExtensions.h"

namespace qv {

PhoneRowInfo PhoneRowInfo::initWithPhone(std::optional<std::string> phone, NMEndpointLabelType type,
                                         const std::optional<std::string>& customLabel, const StringTable& strings) {
    return PhoneRowInfo{std::move(phone), type, customLabel ? *customLabel : NMEndpoint::labelForPhoneLabelType(type, strings)};
}

PhoneRowInfo PhoneRowInfo::initFrom(const NMEndpoint& endpoint) {
    return PhoneRowInfo{endpoint.displayString(), endpoint.labelType(), endpoint.label()};
}

PhoneRowInfo PhoneRowInfo::defaultPhoneInfo(const StringTable& strings) {
    return initWithPhone(std::string(), NMEndpointLabelType::NMEndpointLabelTypeMobile, std::nullopt, strings);
}

// Blank text counts as no number and never reaches the formatter. The formatter's own result may
// be empty too, which is why build() tests for both.
std::optional<std::string> PhoneRowInfo::normalizedPhone(CUtilPhoneNumberFormatter& formatter) const {
    if (!phone) return std::nullopt;
    const std::string trimmed = whiteSpaceTrimmed(*phone);
    if (trimmed.empty()) return std::nullopt;
    return formatter.normalizeNumber(trimmed);
}

bool ContactChangeSet::doneEnabled(bool isContentChanged, const ZRContactFields* fields, const std::vector<PhoneRowInfo>& phones) {
    // The null test comes first, as fields is dereferenced right after it.
    if (!isContentChanged || !fields || !fields->containsValidName()) return false;
    for (const auto& row : phones) {
        if (row.phone && !row.phone->empty()) return true;
    }
    return false;
}

ContactUpdateData ContactChangeSet::build(const ContactEditState& state, CUtilPhoneNumberFormatter& formatter,
                                          const std::string& appRingTone, const std::string& appTextTone) {
    ContactUpdateData update;
    std::vector<std::shared_ptr<NMEndpoint>> deleted;
    for (std::size_t i = 0; i < state.displayedNumbers.size(); ++i) {
        const auto& endpoint = state.displayedNumbers[i];
        // An endpoint without a matching row gets a null row and is treated like one whose row was
        // emptied.
        const PhoneRowInfo* row = i < state.phones.size() ? &state.phones[i] : nullptr;
        const auto normalized = row ? row->normalizedPhone(formatter) : std::nullopt;
        if (!normalized || normalized->empty()) {
            deleted.push_back(endpoint);
        } else if (*normalized != endpoint->normalizedString() || row->label != endpoint->label()) {
            // Reached when number or label differs, so an untouched row leaves its endpoint alone.
            endpoint->updateRawPhoneNumber(*normalized, row->label);
        }
    }
    for (std::size_t i = state.displayedNumbers.size(); i < state.phones.size(); ++i) {
        const auto normalized = state.phones[i].normalizedPhone(formatter);
        if (normalized && !normalized->empty()) update.addedPhones.push_back(PhoneInfo{*normalized, state.phones[i].type});
    }
    // Endpoints of emptied rows come first, followed by those deleted explicitly.
    deleted.insert(deleted.end(), state.deletedNumbers.begin(), state.deletedNumbers.end());
    update.deletedPhones = std::move(deleted);
    update.fields = state.fields;
    // An unset tone means that the contact uses the app-wide one, so choosing that same tone is
    // stored as unset.
    if (state.selectedTextToneName && !state.selectedTextToneName->empty() && *state.selectedTextToneName != appTextTone) {
        update.textTone = state.selectedTextToneName;
    }
    if (state.selectedRingToneName && !state.selectedRingToneName->empty() && *state.selectedRingToneName != appRingTone) {
        update.ringTone = state.selectedRingToneName;
    }
    update.avatar = state.avatar;
    return update;
}

}  // namespace qv
