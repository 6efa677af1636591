#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/views/InstalledService.h"
#include "platform/ui/ViewController.h"

namespace qv {

// What the shared screens need of the app's presentation queue, which shows one modal screen at
// a time by priority. The app shell's queue implements it and installs itself at start-up;
// until then there is none and nothing is presented. Main queue only.
class ModalPresentationQueue : public InstalledService<ModalPresentationQueue> {
public:
    virtual ~ModalPresentationQueue() = default;

    // Queues `controller` (its presentation style set from its flags) at `priority` (1 is the
    // ordinary one); true when it is shown now.
    virtual bool showAgnosticModalViewController(const std::shared_ptr<ui::ViewController>& controller, int priority) = 0;
    // Queues `controller` as a half-height sheet; false where the system offers no sheet sizes.
    virtual bool showAgnosticModalSheetViewController(const std::shared_ptr<ui::ViewController>& controller) = 0;
    // Dismisses `controller` (or takes it out of the queue); `completion` runs on the main queue.
    virtual void dismissPresentedViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                std::function<void()> completion) = 0;
    // Queues the simple alert at priority 1: the title, the message and the catalogue's "OK".
    // `completion` (may be empty) runs on the main queue once the alert has gone.
    virtual bool showAlertWithTitle(const std::string& title, const std::string& message, std::function<void()> completion) = 0;
    // Told that `controller` went away by itself (swiped down, its own close button): the queue
    // dismisses nothing and goes on with the next screen once it has gone.
    virtual void notifyAboutDismissal(const std::shared_ptr<ui::ViewController>& controller) = 0;
};

}  // namespace qv
