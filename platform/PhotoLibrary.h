#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Image.h"

namespace qv::platform {

class SerialQueue;

// The device's photo library as a folder (by default "PhotoLibrary" in the app-group container,
// or one given on the command line). A saved picture becomes a new file whose name the library
// makes ("IMG_0001.jpg", "IMG_0002.png", ... counting on past the files already there): JPEG
// for an opaque picture, PNG for one with an alpha channel. Nothing from outside names a file.
//
// The permission is scripted: its state, and what a request for access answers. Adding a
// picture needs access (authorized or limited); while never asked, saving asks first.
//
// Threads: any. Files are written on the serial queue "photolibrary.save", in the order asked.
class PhotoLibrary {
public:
    // The platform's photo library permission.
    enum class Authorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };

    PhotoLibrary(std::filesystem::path folder, Authorization authorization);
    ~PhotoLibrary();
    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    Authorization authorizationStatus() const { return authorization_.load(); }
    void setAuthorizationStatus(Authorization status) { authorization_.store(status); }
    // What the user answers when asked.
    void setAnswersRequestWith(bool grant) { grantOnRequest_.store(grant); }
    // Asks the user when never asked (the status becomes authorized or denied); answers the
    // status after asking.
    Authorization requestAuthorization();

    // Adds the picture, after asking when never asked. `completion`, when given, gets the new
    // file on the saving queue, or none when access is refused, the picture is empty or the
    // file could not be written.
    void saveImage(Image image, std::function<void(std::optional<std::filesystem::path>)> completion = {});
    // Waits until every save asked for so far is done (tests and shutdown).
    void flush();
    // The pictures in the library, in name order.
    std::vector<std::filesystem::path> savedItems() const;

private:
    std::optional<std::filesystem::path> write(const Image& image);

    std::filesystem::path folder_;
    std::atomic<Authorization> authorization_;
    std::atomic<bool> grantOnRequest_{true};
    uint64_t nextNumber_ = 1;  // saving queue only
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace qv::platform
