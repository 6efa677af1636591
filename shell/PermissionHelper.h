#pragma once

#include <functional>
#include <memory>

#include "platform/PhotoLibrary.h"
#include "platform/Queue.h"

namespace qv {

// What the app may use (contacts, location, microphone, pushes, advertising tracking), for the
// support form and the screens that ask; and the photo library's question. The answers come
// from functions the app hands in, read afresh on every query. Main queue only.
class PermissionHelper {
public:
    struct Parts {
        platform::Queue& mainQueue;
        std::function<bool()> contactsAuthorized{};
        std::function<bool()> locationEnabled{};
        std::function<bool()> micGranted{};
        // The regular push token stored; a user who allowed notifications has none until the
        // platform hands one over.
        std::function<bool()> hasRegularPushToken{};
        std::function<bool()> trackingAuthorized{};
        std::shared_ptr<platform::PhotoLibrary> photoLibrary{};
    };

    explicit PermissionHelper(Parts parts) : parts_(std::move(parts)) {}

    bool isContactsPermissionGranted() const { return ask(parts_.contactsAuthorized); }
    bool isLocatioPermisionGranted() const { return ask(parts_.locationEnabled); }
    bool isMicPermissionGranted() const { return ask(parts_.micGranted); }
    bool isPushPermissionGranted() const { return ask(parts_.hasRegularPushToken); }
    bool isIdfaPermissionGranted() const { return ask(parts_.trackingAuthorized); }

    // Asks the photo library; on the main queue the receiver gets (granted, undetermined):
    // (false, false) restricted or denied, (true, false) authorised or limited, (false, true) not
    // determined.
    void askForPhotoLibraryWithReceiver(std::function<void(bool granted, bool undetermined)> receiver);

private:
    static bool ask(const std::function<bool()>& query) { return query && query(); }

    Parts parts_;
};

}  // namespace qv
