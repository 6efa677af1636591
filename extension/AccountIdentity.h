#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qv::extension {

// The signed-in account's own number and service id, read from the account archive the app
// keeps in the app-group container ("AccountCache"), so the account can be told apart among a
// group's members. The archive is outside input to this process: it is decoded with the class
// table of the account and nothing else, and a file over `kMaxArchiveBytes` is not read.
// Reads once, at construction; then a plain value, any thread.
class AccountIdentity {
public:
    static constexpr std::size_t kMaxArchiveBytes = 1024 * 1024;

    AccountIdentity() = default;
    // Reads "AccountCache" in `container`; no container, no file, another shape: no values.
    explicit AccountIdentity(const std::optional<std::filesystem::path>& container);

    // The first archived account's profile attributes "did" and "qvrnguid".
    const std::optional<std::string>& accountOwnNumber() const { return ownNumber_; }
    const std::optional<std::string>& accountOwnGuid() const { return ownGuid_; }

private:
    std::optional<std::string> ownNumber_;
    std::optional<std::string> ownGuid_;
};

}  // namespace qv::extension
