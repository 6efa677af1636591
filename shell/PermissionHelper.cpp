/*
 * Asks the photo library at once, on the caller's turn, then queues one block on the main queue
 * that turns the status into the receiver's two flags.
 */
#include "shell/PermissionHelper.h"

namespace qv {

void PermissionHelper::askForPhotoLibraryWithReceiver(std::function<void(bool granted, bool undetermined)> receiver) {
    using A = platform::PhotoLibrary::Authorization;
    // Without a library the status is restricted, so the receiver still gets (false, false).
    const A status = parts_.photoLibrary ? parts_.photoLibrary->requestAuthorization() : A::restricted;
    parts_.mainQueue.async([receiver = std::move(receiver), status] {
        if (!receiver) return;
        switch (status) {
            case A::restricted:
            case A::denied:
                return receiver(false, false);
            case A::authorized:
            case A::limited:
                return receiver(true, false);
            case A::notDetermined:
                return receiver(false, true);
        }
    });
}

}  // namespace qv
