#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/ContactModel.h"
#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/ZRContactFields.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/StringTable.h"
#include "session/EndpointRegistry.h"

namespace qv::testing {

// An isolated contact model for one test: its own formatter (country 1), an empty string table
// (every text shows its key) and a registry the model is installed in.
struct ContactModelRig {
    CUtilPhoneNumberFormatter formatter;
    StringTable strings;
    EndpointRegistry registry{formatter, strings};
    std::shared_ptr<ContactModel> model = ContactModel::installIn(registry);

    static std::shared_ptr<ZRContactFields> named(const std::string& first, const std::string& last = {}) {
        auto fields = std::make_shared<ZRContactFields>();
        fields->setObject(first, ZRContactFieldIndex::ZRContactFieldFirstName);
        fields->setObject(last, ZRContactFieldIndex::ZRContactFieldLastName);
        return fields;
    }

    // A live stored contact with mobile numbers.
    std::shared_ptr<NMContact> stored(const std::string& id, std::shared_ptr<ZRContactFields> fields,
                                      const std::vector<std::string>& numbers = {}) {
        auto contact = NMContact::initAsUserContactWithFields(*model, std::move(fields), id, nullptr);
        for (const auto& number : numbers) {
            NMEndpoint::registerEndpoint(number, NMEndpointLabelType::NMEndpointLabelTypeMobile, contact);
        }
        return contact;
    }

    std::string normalized(const std::string& number) { return formatter.normalizeNumber(number); }
    std::shared_ptr<NMEndpoint> lookUp(const std::string& number) { return model->nmEndpointForNumber(normalized(number)); }
};

}  // namespace qv::testing
