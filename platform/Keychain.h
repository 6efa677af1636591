#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.h"

namespace qv::platform {

// The platform's keychain of generic passwords, by account name: one file per item, readable
// by the user only (0600), written atomically, in a folder of the app's own (never the shared
// app-group container). File names are the SHA-256 of the account name, so no name can reach
// outside the folder. Any thread; an item is replaced whole.
class Keychain {
public:
    explicit Keychain(std::filesystem::path folder);

    std::optional<Bytes> dataForAccount(std::string_view account) const;
    // Replaces the account's item; false when it cannot be written.
    bool setData(const Bytes& data, std::string_view account);
    void removeAccount(std::string_view account);

    std::optional<std::string> stringForAccount(std::string_view account) const;
    // Nothing for none.
    void setString(const std::optional<std::string>& text, std::string_view account);

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path fileFor(std::string_view account) const;

    std::filesystem::path folder_;
};

}  // namespace qv::platform
