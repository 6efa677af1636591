/*
 * Lists a folder's card files, reads each within a size limit and hands the parsed cards to a
 * visitor; a small permission record beside them is read and written here too. A scan goes from
 * cardFiles, which filters and sorts the names, through readSmallFile and VCard::readCards to the
 * visitor, file by file. scan is a thin layer over scanSpans that drops the text and positions.
 * Nothing is kept between calls, so a later call sees whatever the folder holds by then.
 */
#include "contacts/AddressBookFolder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/AtomicFile.h"

namespace qv {
namespace {

// The leading dot makes isCardFile refuse it, so the record is not taken for a card.
constexpr const char* kPermissionFile = ".permission";
// Indexed by the enum's value, so the order must follow AddressBookAuthorization: "authorized"
// stands at 3, which is authorized. Reordering would change the meaning of records already
// written.
constexpr std::array<std::string_view, 5> kAuthorizationWords = {"not-determined", "restricted", "denied", "authorized",
                                                                 "limited"};

// A regular file's bytes, at most `limit` of them; none for anything else or a larger file.
std::optional<std::string> readSmallFile(const std::filesystem::path& file, std::size_t limit) {
    std::error_code error;
    // symlink_status does not follow links, so a link is refused even when its target is a regular
    // file.
    const auto status = std::filesystem::symlink_status(file, error);
    if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > limit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.reserve(static_cast<std::size_t>(size));
    // The file may have grown since it was measured: read no more than the limit.
    std::copy_n(std::istreambuf_iterator<char>(in), std::min<std::size_t>(size, limit), std::back_inserter(text));
    return text;
}

}  // namespace

std::filesystem::path AddressBookFolder::location(const std::filesystem::path& container,
                                                  const std::optional<std::filesystem::path>& given) {
    return given.value_or(container / "AddressBook");
}

bool AddressBookFolder::isCardFile(const std::string& name) {
    // The shortest name accepted has five characters, such as "a.vcf"; the length check also keeps
    // the substr below in range.
    if (name.size() < 5 || name.front() == '.') return false;  // hidden and temporary files are not cards
    std::string suffix = name.substr(name.size() - 4);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::tolower(c); });
    return suffix == ".vcf";
}

std::string AddressBookFolder::identifierOf(const VCardContact& card, const std::filesystem::path& file,
                                            std::size_t index, std::size_t count) {
    if (!card.uid.empty()) return card.uid;
    std::string name = file.stem().string();
    // With three cards in "team.vcf", index 2 gives "team#2"; a lone card there is just "team".
    return count == 1 ? name : name + "#" + std::to_string(index);
}

std::optional<std::string> AddressBookFolder::readCardFile(const std::filesystem::path& file) {
    return readSmallFile(file, VCard::kMaxTextBytes);
}

std::string AddressBookFolder::truncationNote() {
    return "the address book holds more than " + std::to_string(VCard::kMaxCards) + " cards; only the first " +
           std::to_string(VCard::kMaxCards) + " are read";
}

std::optional<std::string> AddressBookFolder::cardFiles(const std::filesystem::path& folder,
                                                        std::vector<std::filesystem::path>& files) {
    files.clear();
    std::error_code error;
    // The error_code forms report file system failures without throwing; a failed step ends the
    // loop and falls to the check below, where `files` may already hold part of the list.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto status = it->symlink_status(error);
        if (error) break;
        if (std::filesystem::is_regular_file(status) && isCardFile(it->path().filename().string())) {
            files.push_back(it->path());
        }
    }
    if (error) return "cannot read the address book folder: " + error.message();
    // Directory order is unspecified; sorting makes scans repeatable, including where the card
    // limit cuts.
    std::sort(files.begin(), files.end());
    return std::nullopt;
}

std::optional<std::string> AddressBookFolder::scanSpans(const std::filesystem::path& folder, const VisitSpans& visit,
                                                        bool* truncated, VCard::Pictures pictures) {
    if (truncated) *truncated = false;
    std::vector<std::filesystem::path> files;
    if (auto error = cardFiles(folder, files)) return error;
    std::size_t total = 0;
    for (const auto& file : files) {
        auto text = readSmallFile(file, VCard::kMaxTextBytes);
        if (!text) continue;
        auto spans = VCard::readCards(*text, pictures);
        if (spans.empty()) continue;
        // The reader stops at its limit within one file too.
        if (spans.size() >= VCard::kMaxCards && truncated) {
            // Only the text after the last card read is searched, in upper case so that
            // "begin:vcard" counts as well.
            std::string rest = text->substr(spans.back().end);
            std::transform(rest.begin(), rest.end(), rest.begin(), [](unsigned char c) { return std::toupper(c); });
            if (rest.find("BEGIN:VCARD") != std::string::npos) *truncated = true;
        }
        total += spans.size();
        // Checked before the visit, so a file that would pass the limit is left out whole: were
        // the limit 10, files of 6 and 5 cards would give only the first 6.
        if (total > VCard::kMaxCards) {
            if (truncated) *truncated = true;
            break;
        }
        if (!visit(file, *text, spans)) break;
    }
    return std::nullopt;
}

std::optional<std::string> AddressBookFolder::scan(const std::filesystem::path& folder, const Visit& visit,
                                                   bool* truncated, VCard::Pictures pictures) {
    return scanSpans(
        folder,
        [&visit](const std::filesystem::path& file, const std::string&, std::vector<VCard::Span>& spans) {
            std::vector<VCardContact> cards;
            cards.reserve(spans.size());
            for (auto& span : spans) cards.push_back(std::move(span.contact));
            return visit(file, cards);
        },
        truncated, pictures);
}

AddressBookAuthorization AddressBookFolder::readAuthorization(const std::filesystem::path& folder) {
    auto bytes = platform::AtomicFile::read(folder / kPermissionFile, 64);
    if (!bytes) return AddressBookAuthorization::notDetermined;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    for (std::size_t i = 0; i < kAuthorizationWords.size(); ++i) {
        if (text == kAuthorizationWords[i]) return static_cast<AddressBookAuthorization>(i);
    }
    // Unknown words count as never asked, so a damaged record grants nothing.
    return AddressBookAuthorization::notDetermined;
}

bool AddressBookFolder::writeAuthorization(const std::filesystem::path& folder, AddressBookAuthorization status) {
    const auto index = static_cast<std::size_t>(status);
    // A value outside the enum is refused before it can index past the words.
    if (index >= kAuthorizationWords.size()) return false;
    std::string text(kAuthorizationWords[index]);
    text += '\n';
    return platform::AtomicFile::write(folder / kPermissionFile, Bytes(text.begin(), text.end()));
}

}  // namespace qv
