#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The positions of the seven name fields.
enum class ZRContactFieldIndex : std::size_t {
    ZRContactFieldPrefix = 0,
    ZRContactFieldFirstName = 1,
    ZRContactFieldMiddleName = 2,
    ZRContactFieldLastName = 3,
    ZRContactFieldSuffix = 4,
    ZRContactFieldNickname = 5,
    ZRContactFieldCompany = 6,
};

// Whether names are shown family name first (set on the device); read once per process.
enum class NameOrder { givenNameFirst, familyNameFirst };

// The name of a contact of any kind: seven text fields at fixed positions, each trimmed of white
// space and line breaks as it is stored, never absent (an unset field is empty), with the display
// name and initials made from them in the device's name order. A plain value: copies are
// independent. Not locked: a contact's back end fills it while building the contact, and the
// main thread reads and replaces it afterwards.
class ZRContactFields {
public:
    static constexpr std::size_t kFieldCount = 7;

    // Seven empty fields.
    ZRContactFields() = default;
    // The first name (or none), the rest empty.
    static ZRContactFields initWithFirstName(const std::optional<std::string_view>& firstName);
    // A name typed as one text, split into a first and a last name: one word is the first
    // name; more are halved, the first half taking the smaller share.
    static ZRContactFields initWithString(std::string_view text, NameOrder order = deviceNameOrder());

    // The field at `index`; the empty text above 6.
    const std::string& objectAtIndexedSubscript(std::size_t index) const;
    const std::string& operator[](ZRContactFieldIndex index) const {
        return objectAtIndexedSubscript(static_cast<std::size_t>(index));
    }
    // Stores `value` trimmed (none stores the empty text); an index above 6 changes nothing.
    void setObject(const std::optional<std::string_view>& value, std::size_t index);
    void setObject(const std::optional<std::string_view>& value, ZRContactFieldIndex index) {
        setObject(value, static_cast<std::size_t>(index));
    }

    bool isEqualTo(const ZRContactFields& other) const { return fields_ == other.fields_; }
    bool operator==(const ZRContactFields& other) const { return isEqualTo(other); }
    // Any field, nickname and company included, is not empty.
    bool containsValidName() const;

    // Prefix, the three names in the device's order, suffix; else the nickname in straight
    // double quotes; else the company; else empty.
    std::string fullName(NameOrder order = deviceNameOrder()) const;
    // Two letters from first and last name (in the device's order) when both are there, else
    // one from the first of first name, last name, nickname and company that is there; else empty.
    std::string initials(NameOrder order = deviceNameOrder()) const;

    // The first character of `text` upper-cased, or none for the empty text.
    static std::optional<std::string> upperCaseFirstCharacterInString(std::string_view text);
    // "Prefix", "First Name", ... "Company"; empty above 6.
    static std::string labelForIndex(std::size_t index);
    // Debugging text: "fields 0x...," and " label=value" for each field that is set.
    std::string description() const;

    // The device's name order: given name first until the app sets the device profile's at launch.
    static NameOrder deviceNameOrder();
    static void setDeviceNameOrder(NameOrder order);

private:
    std::array<std::string, kFieldCount> fields_{};
};

}  // namespace qv
