/*
 * Saves pictures as numbered files in one folder, behind a scripted permission. The permission is
 * settled on the caller's thread; the encoding, the writing and the completion then run on the
 * serial queue, which is why the number counter needs no lock. Listing the folder takes no part in
 * that queue, so it shows only the saves finished by then.
 */
#include "platform/PhotoLibrary.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/SerialQueue.h"
#include "platform/WholeWrite.h"

namespace qv::platform {

namespace {

constexpr uint64_t kMaxNumber = 999999;

}  // namespace

PhotoLibrary::PhotoLibrary(std::filesystem::path folder, Authorization authorization)
    : folder_(std::move(folder)), authorization_(authorization),
      queue_(std::make_unique<SerialQueue>("photolibrary.save")) {}

// Pending tasks use `this`, so they must finish before any member is destroyed.
PhotoLibrary::~PhotoLibrary() { flush(); }

PhotoLibrary::Authorization PhotoLibrary::requestAuthorization() {
    auto expected = Authorization::notDetermined;
    // The exchange takes effect only from notDetermined, so a status already settled is never
    // replaced, and of two racing first requests one decides for both.
    authorization_.compare_exchange_strong(expected,
                                           grantOnRequest_.load() ? Authorization::authorized : Authorization::denied);
    return authorization_.load();
}

void PhotoLibrary::saveImage(Image image, std::function<void(std::optional<std::filesystem::path>)> completion) {
    const auto status = requestAuthorization();
    // Decided at the time of the call: a later status change does not affect a save already
    // queued.
    const bool allowed = status == Authorization::authorized || status == Authorization::limited;
    queue_->async([this, allowed, image = std::move(image), completion = std::move(completion)] {
        auto saved = allowed ? write(image) : std::nullopt;
        if (completion) completion(std::move(saved));
    });
}

void PhotoLibrary::flush() { queue_->sync([] {}); }

std::optional<std::filesystem::path> PhotoLibrary::write(const Image& image) {
    if (image.isEmpty()) return std::nullopt;
    auto bytes = image.hasAlpha() ? image.pngData() : image.jpegData(0.9);
    if (!bytes) return std::nullopt;
    // A failure here is not checked: without the folder, creating the temporary file fails and
    // ends the save.
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    // The picture is written whole under a temporary name, then linked to the next free number:
    // no one sees a partly written picture, and a file made meanwhile is never overwritten.
    std::string temporary = (folder_ / ".saving-XXXXXX").string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const bool written = writeAll(fd, *bytes);
    // Closing can report a late write error, so a picture counts as written only when this
    // succeeds too.
    const bool closed = ::close(fd) == 0;
    std::optional<std::filesystem::path> saved;
    const char* extension = image.hasAlpha() ? "png" : "jpg";
    for (; written && closed && nextNumber_ <= kMaxNumber; ++nextNumber_) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04llu.%s", static_cast<unsigned long long>(nextNumber_), extension);
        const auto path = folder_ / name;
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            // The break skips the loop's own increment, so the used number is passed here.
            ++nextNumber_;
            saved = path;
            break;
        }
        // Only a taken name moves on to the next number. Other errors would repeat for each
        // number, so the save gives up and the counter stays.
        if (errno != EEXIST) break;
    }
    ::unlink(temporary.c_str());
    return saved;
}

std::vector<std::filesystem::path> PhotoLibrary::savedItems() const {
    std::vector<std::filesystem::path> items;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        // The dot check keeps out temporary files of saves still under way.
        if (it->is_regular_file(error) && !it->path().filename().string().starts_with(".")) items.push_back(it->path());
    }
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace qv::platform
