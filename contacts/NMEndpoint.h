#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/ContactTables.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

class NMContact;

// The phone labels of an endpoint.
enum class NMEndpointLabelType : int64_t {
    NMEndpointLabelTypeCustom = -1,
    NMEndpointLabelTypeMobile = 0,
    NMEndpointLabelTypeHome = 1,
    NMEndpointLabelTypeWork = 2,
    NMEndpointLabelTypeIPhone = 3,
    NMEndpointLabelTypeMain = 4,
    NMEndpointLabelTypeHomeFax = 5,
    NMEndpointLabelTypeWorkFax = 6,
    NMEndpointLabelTypePager = 7,
    NMEndpointLabelTypeOther = 8,
    NMEndpointLabelTypeSchool = 9,
    NMEndpointLabelTypeAppleWatch = 10,
};

// One phone number of an `NMContact`: the number as given, its normalised form and its label.
// A new endpoint joins its contact and, once the contact is live in its model, the model's
// number table under its normalised number (the last one registered under a number wins).
// Holds its contact weakly (the contact owns its endpoints).
//
// Threads: `contact`, `removeContact` and `updateRawPhoneNumber` take the model's endpoint lock
// and may be used from any thread; the number and label are changed on the main thread (or by
// a back end while the endpoint is not yet live) and read there.
class NMEndpoint : public ZREndpointProtocol, public std::enable_shared_from_this<NMEndpoint> {
public:
    // A new endpoint with a label type, added to `contact`; none without a number or a contact.
    static std::shared_ptr<NMEndpoint> initWithNumberString(const std::optional<std::string>& number,
                                                            NMEndpointLabelType labelType,
                                                            const std::shared_ptr<NMContact>& contact);
    // The same with a label text of its own (label type custom); a stored contact's label joins
    // the model's custom labels.
    static std::shared_ptr<NMEndpoint> initWithNumberString(const std::optional<std::string>& number,
                                                            const std::string& customLabel,
                                                            const std::shared_ptr<NMContact>& contact);
    // Makes an endpoint for `contact`, which keeps it.
    static void registerEndpoint(const std::optional<std::string>& number, NMEndpointLabelType labelType,
                                 const std::shared_ptr<NMContact>& contact);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    NMEndpoint(ConstructionKey, std::shared_ptr<ContactTables> tables, std::string number, NMEndpointLabelType labelType,
               std::string customLabel, const std::shared_ptr<NMContact>& contact);
    NMEndpoint(const NMEndpoint&) = delete;
    NMEndpoint& operator=(const NMEndpoint&) = delete;

    // Leaves the number table (whichever endpoint the entry under this number holds) and the contact.
    void removeContact();
    // Moves the endpoint to a new number (ignored when empty) under a label found by its text:
    // the entry of the old number goes, the new number points here.
    void updateRawPhoneNumber(const std::string& number, const std::string& label);

    const std::string& rawNumberString() const { return rawNumberString_; }
    NMEndpointLabelType labelType() const { return labelType_; }
    void setLabelType(NMEndpointLabelType type) { labelType_ = type; }
    // "%@: %@" of the display text and the text of its label type.
    std::string description() const;

    // ZREndpointProtocol.
    const std::string& normalizedString() const override { return normalizedString_; }
    // The custom label, or the text of the label type.
    std::string label() const override;
    // The number in display form, "+" as the trunk prefix.
    std::string displayString() const override;
    // "label: number", "other" standing in for an empty label.
    std::string labeledDisplayString() const override;
    // The contact's name when its fields hold one, else the display text.
    std::string contactDisplayName() const override;
    std::shared_ptr<ZRContactProtocol> contact() const override;
    std::shared_ptr<NMContact> nmContact() const;
    // Both false only for the caller ids "restricted" and "anonymous".
    bool callable() const override;
    bool blockable() const override;
    bool isBlocked() const override;
    bool isVormelian() const override;
    // The emergency number, as typed ("911", "9-1-1") or in normalised form.
    bool isEmergencyService() const override;
    bool isPhoneNumber() const override { return true; }

    // The endpoint's contact is one of the user's stored contacts / a contact outside the
    // store (temporary or unsaved); both false without a contact.
    bool hasContactInBook() const;
    bool hasContactOutsideBook() const;

    // The label table: the text of a label type ("other" for a type without one); the type of a
    // label text (-1 when none matches); the labels offered in the editor, in order, and the
    // conversions between their positions and label types.
    static std::string labelForPhoneLabelType(NMEndpointLabelType type, const StringTable& strings);
    static NMEndpointLabelType typeForLabelString(const std::string& label, const StringTable& strings);
    static std::vector<std::string> allSortedPhoneLabels(const StringTable& strings);
    static std::size_t indexForSortedAllPhonesType(NMEndpointLabelType type, const StringTable& strings);
    static NMEndpointLabelType typeForSortedAllPhoneIndex(std::size_t index, const StringTable& strings);

private:
    friend class ContactModel;
    friend class NMContact;

    std::shared_ptr<ContactTables> tables_;
    std::weak_ptr<NMContact> contact_;  // endpoint lock
    std::string customLabel_;
    std::string normalizedString_;
    NMEndpointLabelType labelType_;
    std::string rawNumberString_;
};

}  // namespace qv
