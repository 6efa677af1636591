#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contacts/VCard.h"

namespace qv {

// The platform's contacts permission, as the address book keeps it for the app and its
// extension.
enum class AddressBookAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };

// The system address book's files, read-only: the one rule the app and the notification
// extension share for where the folder is, which files in it are cards, what a card's
// identifier is, and where the permission is kept. Only regular ".vcf" files (no links, no
// hidden or temporary files) no larger than the vCard reader's limit are read; names from
// outside never become paths. Pure functions over the file system; any thread.
struct AddressBookFolder {
    // The folder given to the program, else "AddressBook" in the app-group container.
    static std::filesystem::path location(const std::filesystem::path& container,
                                          const std::optional<std::filesystem::path>& given = std::nullopt);

    static bool isCardFile(const std::string& fileName);
    // The card's "UID", else the file's name (with "#n" for the n-th card of a file holding more).
    static std::string identifierOf(const VCardContact& card, const std::filesystem::path& file, std::size_t index,
                                    std::size_t count);

    // Hands `visit` every card file of `folder` with its cards, in file-name order, until it
    // gives false. Unreadable, oversized and cardless files are skipped; the reading ends once
    // the cards read reach the reader's limit, and `truncated` (when given) tells whether cards
    // were left unread for it. Pictures are decoded as `pictures` says. The error's text when
    // the folder cannot be read.
    using Visit = std::function<bool(const std::filesystem::path& file, std::vector<VCardContact>& cards)>;
    static std::optional<std::string> scan(const std::filesystem::path& folder, const Visit& visit,
                                           bool* truncated = nullptr,
                                           VCard::Pictures pictures = VCard::Pictures::decode);
    // The same reading, handing each file's text and its cards with where they lie in it.
    using VisitSpans = std::function<bool(const std::filesystem::path& file, const std::string& text,
                                          std::vector<VCard::Span>& cards)>;
    static std::optional<std::string> scanSpans(const std::filesystem::path& folder, const VisitSpans& visit,
                                                bool* truncated = nullptr,
                                                VCard::Pictures pictures = VCard::Pictures::decode);
    // Every regular file of `folder` named as a card, in file-name order (whether readable or
    // not); the error's text when the folder cannot be read.
    static std::optional<std::string> cardFiles(const std::filesystem::path& folder,
                                                std::vector<std::filesystem::path>& files);
    // A card file's text, when it is a regular file within the reader's limit.
    static std::optional<std::string> readCardFile(const std::filesystem::path& file);
    // What the log says when the limit left cards unread.
    static std::string truncationNote();

    // The permission the platform keeps beside the cards (".permission"): what the app was given,
    // read by the extension. A missing or unreadable record reads as never asked.
    static AddressBookAuthorization readAuthorization(const std::filesystem::path& folder);
    // Written atomically; false when it could not be written.
    static bool writeAuthorization(const std::filesystem::path& folder, AddressBookAuthorization status);
};

}  // namespace qv
