#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Which address-book card holds a number, kept in the app-group container beside the address
// book so that the notification extension names a sender without reading every card. The app
// writes it (atomically) after each load of the address book; the extension trusts it only while
// it is current: written for the same folder, by the same number normalisation, and every card
// file still as it was then (the same names, sizes, modification and change times, inodes).
// Anything else (missing, damaged, stale, over its bounds) means reading the folder as before.
// Pure functions over the file system; any thread.
class SenderIndex {
public:
    static constexpr const char* kFileName = "AddressBookSenders.index";
    // Bounds of the file and of what it holds; a book whose index would pass them gets none.
    static constexpr std::size_t kMaxBytes = 8 * 1024 * 1024;
    static constexpr std::size_t kMaxNumbers = 100'000;
    static constexpr std::size_t kMaxFiles = 50'000;

    // A number as the app and the extension compare them.
    using Normalize = std::function<std::string(const std::string& number)>;

    // A card file as the index saw it.
    struct FileState {
        std::string name;
        uint64_t size = 0;
        int64_t modified = 0;  // nanoseconds
        int64_t changed = 0;   // nanoseconds
        uint64_t inode = 0;
        std::size_t cards = 0;  // as the reader read them (0: unreadable or no card)
        bool operator==(const FileState&) const = default;
    };
    // Where the first card holding a number lies.
    struct Entry {
        std::size_t file = 0;
        std::size_t card = 0;
        std::size_t begin = 0;  // the card's text in its file
        std::size_t end = 0;
        bool operator==(const Entry&) const = default;
    };
    // What a look-up found: the card's file, its position and its text's place.
    struct Hit {
        std::filesystem::path file;
        std::size_t card = 0;
        std::size_t cards = 0;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    // Builds the index of `folder`'s cards and writes it to `indexFile`. A folder that cannot be
    // read, that changed while it was read, or whose index would pass the bounds gets its old
    // index removed instead. False when no index was written.
    static bool write(const std::filesystem::path& folder, const std::filesystem::path& indexFile,
                      const Normalize& normalize);
    // The index of `indexFile` when it is current for `folder` and `normalize`; none otherwise.
    static std::optional<SenderIndex> load(const std::filesystem::path& indexFile, const std::filesystem::path& folder,
                                           const Normalize& normalize);

    // The text of an index, and back; `parse` refuses anything damaged or over the bounds.
    std::string serialize() const;
    static std::optional<SenderIndex> parse(std::string_view text);

    // The card holding the normalised number; none when no card read holds it.
    std::optional<Hit> find(const std::string& normalized) const;
    // Whether the reader's card limit left cards out.
    bool truncated() const { return truncated_; }

private:
    // What `normalize` makes of a few fixed numbers: an index made by another normalisation
    // (another region) is not used.
    static std::vector<std::string> probesOf(const Normalize& normalize);
    static std::optional<std::vector<FileState>> statesOf(const std::vector<std::filesystem::path>& files);

    std::string folder_;
    std::vector<std::string> probes_;
    bool truncated_ = false;
    std::vector<FileState> files_;
    std::map<std::string, Entry, std::less<>> numbers_;
};

}  // namespace qv
