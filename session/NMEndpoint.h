#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

class EndpointRegistry;

// One phone number of a contact, as far as the session needs one (the contacts subsystem grows
// it). Holds its contact strongly. Main queue only.
class NMEndpoint : public ZREndpointProtocol, public std::enable_shared_from_this<NMEndpoint> {
public:
    // A new endpoint for the number text, added to `contact` and, when its normalised number is
    // not empty, registered in `registry`'s number table (replacing an earlier entry).
    static std::shared_ptr<NMEndpoint> initWithNumberString(EndpointRegistry& registry, const std::string& number,
                                                            std::optional<std::string> customLabel,
                                                            std::shared_ptr<NMContact> contact);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    NMEndpoint(ConstructionKey, EndpointRegistry& registry, std::string number, std::optional<std::string> label,
               std::shared_ptr<NMContact> contact);

    // The normalised number: "+", country calling code, national number.
    const std::string& normalizedString() const override { return normalizedString_; }
    // The number it was made with, in localised display form.
    std::string displayString() const override;
    // "label: display", with the translated "other" when there is no label.
    std::string labeledDisplayString() const override;
    // The contact's name when its fields hold a valid name, otherwise the display text.
    std::string contactDisplayName() const override;
    std::shared_ptr<NMContact> contact() const override { return contact_; }

private:
    EndpointRegistry& registry_;
    std::string number_;
    std::string normalizedString_;
    std::optional<std::string> label_;
    std::shared_ptr<NMContact> contact_;
};

}  // namespace qv
