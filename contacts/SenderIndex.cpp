/*
 * Writes, reloads and searches a text index that leads from normalised phone numbers to the cards
 * holding them. Writing lists and stats the card files, scans them, then lists and stats again,
 * and saves only if both looks agree. Loading parses the saved text and compares folder, probes
 * and file states with the present before handing the index out. serialize and parse must stay in
 * step: header, folder, probes, truncated flag, file lines, then number lines that refer to files
 * by their position in that list.
 */
#include "contacts/SenderIndex.h"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <system_error>

#include "contacts/AddressBookFolder.h"
#include "contacts/VCard.h"
#include "platform/AtomicFile.h"

namespace qv {
namespace {

// parse compares the whole line, so changing this text makes indexes written with the earlier one
// unusable.
constexpr std::string_view kHeader = "quenvora-sender-index 1";
// Numbers written as people write them, in a few regions' shapes.
constexpr std::array<const char*, 5> kProbes = {"2125550122", "(212) 555-0122", "5550122", "+44 20 7946 0018",
                                                "011 33 1 23 45 67 89"};

// The index has one item per line and no escaping, so a text holding a line break would read back
// as two lines.
bool isLineSafe(std::string_view text) {
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\0') return false;
    }
    return true;
}

// Works on the path's text without resolving links: /a/./b/../c becomes /a/c. write and load both
// use it, so such spellings compare equal. If `absolute` fails, the path is normalised as given.
std::string folderKey(const std::filesystem::path& folder) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(folder, error);
    return (error ? folder : absolute).lexically_normal().string();
}

// The next line of `text` from `at` (without its "\n"); none at the end or for a last line
// without its line break (a file cut short).
std::optional<std::string_view> nextLine(std::string_view text, std::size_t& at) {
    // `at` moves only when a whole line is taken, which lets parse tell a complete end from a cut
    // one.
    if (at >= text.size()) return std::nullopt;
    const auto end = text.find('\n', at);
    if (end == std::string_view::npos) return std::nullopt;
    auto line = text.substr(at, end - at);
    at = end + 1;
    return line;
}

// Reads unsigned or signed decimal fields separated by single spaces from `line`, advancing it;
// false on anything else.
template <typename Number>
bool takeNumber(std::string_view& line, Number& value) {
    const auto space = line.find(' ');
    const auto field = line.substr(0, space);
    if (field.empty()) return false;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The whole field must be used up: "12x" stops at the x and fails, "-1" fails for an unsigned
    // Number, and a value too large for the type gives an error.
    if (error != std::errc() || end != field.data() + field.size()) return false;
    // From "5 7 a.vcf" this takes 5 and leaves "7 a.vcf"; after the last field the line is empty.
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    return true;
}

bool takeWord(std::string_view& line, std::string_view word) {
    if (line.size() <= word.size() || line.substr(0, word.size()) != word || line[word.size()] != ' ') return false;
    line.remove_prefix(word.size() + 1);
    return true;
}

}  // namespace

std::vector<std::string> SenderIndex::probesOf(const Normalize& normalize) {
    std::vector<std::string> probes;
    for (const char* probe : kProbes) probes.push_back(normalize(probe));
    return probes;
}

std::optional<std::vector<SenderIndex::FileState>> SenderIndex::statesOf(
    const std::vector<std::filesystem::path>& files) {
    std::vector<FileState> states;
    states.reserve(files.size());
    for (const auto& file : files) {
        struct stat info {};
        // lstat does not follow links, so a symbolic link is not a regular file here. One such
        // entry gives up the whole list.
        if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        FileState state;
        state.name = file.filename().string();
        state.size = static_cast<uint64_t>(info.st_size);
        state.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        state.changed = static_cast<int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
        state.inode = static_cast<uint64_t>(info.st_ino);
        states.push_back(std::move(state));
    }
    return states;
}

bool SenderIndex::write(const std::filesystem::path& folder, const std::filesystem::path& indexFile,
                        const Normalize& normalize) {
    // The refusals below go through here, so a write that fails also takes away the earlier index.
    // An error from the removal is ignored.
    auto give = [&indexFile] {
        std::error_code ignored;
        std::filesystem::remove(indexFile, ignored);
        return false;
    };
    std::vector<std::filesystem::path> files;
    if (AddressBookFolder::cardFiles(folder, files) || files.size() > kMaxFiles) return give();
    auto before = statesOf(files);
    if (!before) return give();

    SenderIndex index;
    index.folder_ = folderKey(folder);
    index.probes_ = probesOf(normalize);
    // A copy: the scan fills in its card counts, while `before` keeps them at 0 as the second
    // statesOf does, so those two can be compared directly.
    index.files_ = *before;
    std::map<std::string, std::size_t, std::less<>> positions;
    for (std::size_t i = 0; i < files.size(); ++i) positions[files[i].filename().string()] = i;
    bool ok = isLineSafe(index.folder_);
    for (const auto& probe : index.probes_) ok = ok && isLineSafe(probe);
    for (const auto& file : files) ok = ok && isLineSafe(file.filename().string());
    if (!ok) return give();
    // `ok` is captured by reference, so a refusal inside the callback is still seen after the
    // scan, whatever scanSpans itself gives back.
    const auto error = AddressBookFolder::scanSpans(
        folder,
        [&](const std::filesystem::path& file, const std::string&, std::vector<VCard::Span>& cards) {
            const auto position = positions.find(file.filename().string());
            if (position == positions.end()) return ok = false;  // came after the listing
            // A file the scan does not hand over keeps 0 cards, and no entry points into it.
            index.files_[position->second].cards = cards.size();
            for (std::size_t card = 0; card < cards.size(); ++card) {
                for (const auto& phone : cards[card].contact.phones) {
                    if (phone.number.empty()) continue;
                    std::string number = normalize(phone.number);
                    // parse refuses a number line with nothing after the positions, so a single
                    // empty number stored here would make the whole index unreadable.
                    if (number.empty()) continue;
                    if (!isLineSafe(number)) return ok = false;
                    // The first card holding a number is the one a search in file order finds.
                    index.numbers_.try_emplace(std::move(number),
                                               Entry{position->second, card, cards[card].begin, cards[card].end});
                    if (index.numbers_.size() > kMaxNumbers) return ok = false;
                }
            }
            return true;
        },
        &index.truncated_, VCard::Pictures::skip);
    if (error || !ok) return give();
    // Changed while it was read: what was read may be neither the old book nor the new one.
    std::vector<std::filesystem::path> again;
    if (AddressBookFolder::cardFiles(folder, again) || again != files) return give();
    auto after = statesOf(again);
    if (!after || *after != *before) return give();

    const std::string text = index.serialize();
    if (text.size() > kMaxBytes) return give();
    if (!platform::AtomicFile::write(indexFile, Bytes(text.begin(), text.end()), 0600)) return give();
    return true;
}

std::optional<SenderIndex> SenderIndex::load(const std::filesystem::path& indexFile, const std::filesystem::path& folder,
                                             const Normalize& normalize) {
    auto bytes = platform::AtomicFile::read(indexFile, kMaxBytes);
    if (!bytes) return std::nullopt;
    auto index = parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // A changed normalisation shows up here: if 2125550122 now gives another text than it did at
    // writing, the probes differ and the index is not used.
    if (!index || index->folder_ != folderKey(folder) || index->probes_ != probesOf(normalize)) return std::nullopt;
    std::vector<std::filesystem::path> files;
    // The counts must match first, since the loop below reads both lists by the same position.
    if (AddressBookFolder::cardFiles(folder, files) || files.size() != index->files_.size()) return std::nullopt;
    auto states = statesOf(files);
    if (!states) return std::nullopt;
    for (std::size_t i = 0; i < states->size(); ++i) {
        FileState now = (*states)[i];
        now.cards = index->files_[i].cards;  // the listing does not read the cards
        if (!(now == index->files_[i])) return std::nullopt;
    }
    return index;
}

// File names and numbers stand last on their lines, after fields that hold no spaces, so spaces
// inside them survive the way back through parse.
std::string SenderIndex::serialize() const {
    std::string text(kHeader);
    text += "\nfolder " + folder_ + "\n";
    for (const auto& probe : probes_) text += "probe " + probe + "\n";
    text += truncated_ ? "truncated 1\n" : "truncated 0\n";
    for (const auto& file : files_) {
        text += "file " + std::to_string(file.size) + " " + std::to_string(file.modified) + " " +
                std::to_string(file.changed) + " " + std::to_string(file.inode) + " " + std::to_string(file.cards) +
                " " + file.name + "\n";
    }
    for (const auto& [number, entry] : numbers_) {
        text += "number " + std::to_string(entry.file) + " " + std::to_string(entry.card) + " " +
                std::to_string(entry.begin) + " " + std::to_string(entry.end) + " " + number + "\n";
    }
    return text;
}

std::optional<SenderIndex> SenderIndex::parse(std::string_view text) {
    if (text.size() > kMaxBytes) return std::nullopt;
    std::size_t at = 0;
    auto line = nextLine(text, at);
    if (!line || *line != kHeader) return std::nullopt;
    SenderIndex index;
    line = nextLine(text, at);
    if (!line || !takeWord(*line, "folder")) return std::nullopt;
    index.folder_ = std::string(*line);
    // Expects exactly as many probe lines as kProbes has entries, so changing the length of that
    // list changes the format. An empty probe is accepted.
    for (std::size_t i = 0; i < kProbes.size(); ++i) {
        line = nextLine(text, at);
        if (!line || line->substr(0, 6) != "probe ") return std::nullopt;
        index.probes_.emplace_back(line->substr(6));
    }
    line = nextLine(text, at);
    if (!line || (*line != "truncated 0" && *line != "truncated 1")) return std::nullopt;
    index.truncated_ = *line == "truncated 1";
    while ((line = nextLine(text, at))) {
        if (takeWord(*line, "file")) {
            // Files must come before numbers, because each number line is checked against the file
            // list read so far.
            if (!index.numbers_.empty() || index.files_.size() >= kMaxFiles) return std::nullopt;
            FileState file;
            if (!takeNumber(*line, file.size) || !takeNumber(*line, file.modified) || !takeNumber(*line, file.changed) ||
                !takeNumber(*line, file.inode) || !takeNumber(*line, file.cards)) {
                return std::nullopt;
            }
            file.name = std::string(*line);
            if (!AddressBookFolder::isCardFile(file.name) || file.name.find('/') != std::string::npos ||
                file.cards > VCard::kMaxCards) {
                return std::nullopt;
            }
            index.files_.push_back(std::move(file));
        } else if (takeWord(*line, "number")) {
            if (index.numbers_.size() >= kMaxNumbers) return std::nullopt;
            Entry entry;
            if (!takeNumber(*line, entry.file) || !takeNumber(*line, entry.card) || !takeNumber(*line, entry.begin) ||
                !takeNumber(*line, entry.end) || line->empty()) {
                return std::nullopt;
            }
            if (entry.file >= index.files_.size()) return std::nullopt;
            const FileState& file = index.files_[entry.file];
            // For a file of 300 bytes with 2 cards, card 1 at 0 to 300 passes; card 2, an end of
            // 301, or a span from 10 to 10 is refused.
            if (entry.card >= file.cards || entry.begin >= entry.end || entry.end > file.size) return std::nullopt;
            if (!index.numbers_.try_emplace(std::string(*line), entry).second) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (at != text.size()) return std::nullopt;  // a last line cut short
    return index;
}

// Expects a number already put through the same normalisation. entry.file needs no check here:
// write takes it from the file list, and parse has bounded it.
std::optional<SenderIndex::Hit> SenderIndex::find(const std::string& normalized) const {
    const auto found = numbers_.find(normalized);
    if (found == numbers_.end()) return std::nullopt;
    const Entry& entry = found->second;
    const FileState& file = files_[entry.file];
    return Hit{std::filesystem::path(folder_) / file.name, entry.card, file.cards, entry.begin, entry.end};
}

}  // namespace qv
