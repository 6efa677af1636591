#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Picture.h"

namespace qv {

class ZRContactFields;
class ZREndpointProtocol;

// The kind of a contact.
enum class ZRContactType : uint64_t {
    ZRContactTypeUnknown = 0,  // a contact that is not stored and has no name of its own
    ZRContactTypeNamed = 1,    // a service or group contact with a name
    ZRContactTypeUser = 2,     // one of the user's stored contacts
};

// What every contact (a person of the contact book, a temporary contact of a number, a service
// user, a group) offers, whatever its kind. The contacts subsystem implements it; the session
// and the screens see contacts only through it. Each implementation states its threads.
class ZRContactProtocol {
public:
    virtual ~ZRContactProtocol() = default;

    virtual void addEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) = 0;
    // The display name.
    virtual std::string name() const = 0;
    // The display name is not empty.
    virtual bool containsUsefulName() const = 0;
    virtual bool isVormelianUser() const = 0;
    virtual bool isBlocked() const = 0;
    // The name fields; none for a contact without any.
    virtual std::shared_ptr<ZRContactFields> fields() const = 0;
    virtual ZRContactType type() const = 0;
    // The full-size photo, or none.
    virtual ui::PictureRef originalPhoto() const = 0;
    // The small avatar, or none.
    virtual ui::PictureRef smallRoundedPhoto() const = 0;
    virtual std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints() const = 0;

    // The name fields hold a name (any of them is not empty).
    virtual bool containsValidName() const = 0;
    // Replaces the name fields by those of `name` typed as one text, and shows that name: how a
    // service endpoint names a contact that has no name yet.
    virtual void updateFieldsFromString(const std::string& name) = 0;
};

}  // namespace qv
