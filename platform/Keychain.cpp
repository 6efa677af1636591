/*
 * Stores each account's secret as one file in a folder, under a name derived from a hash of the
 * account name. Reads, writes and removals share that one name mapping, and the text methods are a
 * thin layer that converts to and from the byte methods.
 */
#include "platform/Keychain.h"

#include <sys/stat.h>

#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Crypto.h"

namespace qv::platform {

namespace {

constexpr std::size_t kMaxItemBytes = 64 * 1024;

std::string hexOf(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return text;
}

}  // namespace

Keychain::Keychain(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    ::chmod(folder_.c_str(), 0700);
}

std::filesystem::path Keychain::fileFor(std::string_view account) const {
    // The 32-byte hash gives 64 hex digits, so the file name has the same length for any account
    // name, even an empty or very long one.
    return folder_ / (hexOf(Crypto::sha256(Bytes(account.begin(), account.end()))) + ".item");
}

std::optional<Bytes> Keychain::dataForAccount(std::string_view account) const {
    return AtomicFile::read(fileFor(account), kMaxItemBytes);
}

bool Keychain::setData(const Bytes& data, std::string_view account) {
    return AtomicFile::write(fileFor(account), data, 0600);
}

void Keychain::removeAccount(std::string_view account) {
    std::error_code ignored;
    std::filesystem::remove(fileFor(account), ignored);
}

std::optional<std::string> Keychain::stringForAccount(std::string_view account) const {
    auto data = dataForAccount(account);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

void Keychain::setString(const std::optional<std::string>& text, std::string_view account) {
    // No text leaves an already stored item as it is; `removeAccount` is the way to delete one.
    if (!text) return;
    setData(Bytes(text->begin(), text->end()), account);
}

}  // namespace qv::platform
