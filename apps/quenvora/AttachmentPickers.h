#pragma once

#include <functional>
#include <memory>

#include "platform/PhotoLibrary.h"
#include "platform/Queue.h"
#include "platform/ui/ImagePickerController.h"

namespace qv {

class AttachmentPicker;
class FlowManager;
class VCPresentationManager;

// What the picture pickers of the conversation screen and the contact editor reach in the app:
// the photo library and its permission, the device's picture sources (the camera, its
// permission, and the library the system's image picker offers, the photo library's folder),
// the presentation queue's sheet, alerts and image picker, the flow manager's sticker picker and
// settings page, and (with `trackActions`) the stats tracker.
struct AttachmentPickerParts {
    platform::Queue& mainQueue;
    platform::PhotoLibrary& photos;
    std::shared_ptr<platform::ui::ImagePickerSources> sources;
    std::weak_ptr<VCPresentationManager> presentation;
    // The flow manager as it is at each pick: the contact screens are given their pickers before
    // it exists.
    std::function<std::weak_ptr<FlowManager>()> flow{};
    // The app's life: expired once the app is going (a pick then makes no picker).
    std::weak_ptr<bool> alive{};
    bool trackActions = false;
};

// Makes a picker for one pick, with the remove choice or without. Main queue only.
std::function<std::shared_ptr<AttachmentPicker>(bool withClear)> attachmentPickers(AttachmentPickerParts parts);

}  // namespace qv
