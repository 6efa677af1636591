#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/ContactUpdateData.h"
#include "contacts/NMEndpoint.h"
#include "contacts/ZRContactFields.h"

namespace qv {

class CUtilPhoneNumberFormatter;
class StringTable;

// One phone row of the contact editor: the number as the row holds it, its label type (-1 for a
// custom label) and the label text on its button. A plain value.
struct PhoneRowInfo {
    std::optional<std::string> phone;
    NMEndpointLabelType type = NMEndpointLabelType::NMEndpointLabelTypeMobile;
    std::string label;

    // A row with a number and a label type; the custom label names the label when given.
    static PhoneRowInfo initWithPhone(std::optional<std::string> phone, NMEndpointLabelType type,
                                      const std::optional<std::string>& customLabel, const StringTable& strings);
    // The row of an existing number: its display form, label type and label.
    static PhoneRowInfo initFrom(const NMEndpoint& endpoint);
    // An empty "mobile" row.
    static PhoneRowInfo defaultPhoneInfo(const StringTable& strings);
    // The trimmed number's normalised form; none when the row holds no number.
    std::optional<std::string> normalizedPhone(CUtilPhoneNumberFormatter& formatter) const;
};

// What the contact editor holds until it saves: the endpoints that still have rows (endpoint i
// belongs to row i), the rows, the endpoints whose rows were deleted, the edited name fields,
// the photo candidate and the chosen tones (none: the app-wide tone).
struct ContactEditState {
    std::vector<std::shared_ptr<NMEndpoint>> displayedNumbers;
    std::vector<PhoneRowInfo> phones;
    std::vector<std::shared_ptr<NMEndpoint>> deletedNumbers;
    std::shared_ptr<ZRContactFields> fields;
    ui::PictureRef avatar;
    std::optional<std::string> selectedRingToneName;
    std::optional<std::string> selectedTextToneName;
};

struct ContactChangeSet {
    // Done is offered once something changed, the fields hold a name and some row a number.
    static bool doneEnabled(bool isContentChanged, const ZRContactFields* fields, const std::vector<PhoneRowInfo>& phones);

    // The change set a save hands to the contact. Rows of existing numbers change their
    // endpoints in place (a new number or only a new label); an emptied row or a deleted one
    // drops its endpoint; later rows with a number are added; a tone equal to the app-wide one
    // is left out (which clears the contact's own tone); no photo removes it.
    static ContactUpdateData build(const ContactEditState& state, CUtilPhoneNumberFormatter& formatter,
                                   const std::string& appRingTone, const std::string& appTextTone);
};

}  // namespace qv
