#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/NMEndpoint.h"
#include "contacts/ZRContactFields.h"
#include "platform/graphics/Picture.h"

namespace qv {

// A number added in the contact editor: its normalised form and label type.
struct PhoneInfo {
    std::string normalizedPhone;
    NMEndpointLabelType labelType = NMEndpointLabelType::NMEndpointLabelTypeMobile;
};

// The changes the contact editor hands to a contact (`NMContact::updateFrom`); every part may be
// absent. A plain value.
struct ContactUpdateData {
    std::shared_ptr<ZRContactFields> fields;
    ui::PictureRef avatar;  // none removes the photo
    std::vector<PhoneInfo> addedPhones;
    std::vector<std::shared_ptr<NMEndpoint>> deletedPhones;  // endpoints of the contact to drop
    std::optional<std::string> textTone;
    std::optional<std::string> ringTone;
};

}  // namespace qv
