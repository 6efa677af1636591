#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/views/PresentationFlags.h"
#include "platform/ui/AlertController.h"

namespace qv {

class ModalPresentationQueue;

// The app's in-app browser (help, legal and support pages, ad landing pages): the platform's
// browser with the app's presentation rules. Callers hand it to the presentation queue at
// `modalPriority`; it shows as a page sheet on regular windows and as a card that can be swiped
// away on compact ones. However the user closes it (a swipe down or "Done"), it tells the queue
// it was made for, posts "BrowserClosedNotification" and runs its dismiss closure. Main queue
// only; holds its queue weakly.
class BrowserController : public ui::BrowserViewController, public ui::BrowserDelegate, public PresentationFlags {
public:
    static constexpr const char* kOpenedNotification = "BrowserOpenedNotification";
    static constexpr const char* kClosedNotification = "BrowserClosedNotification";

    // A browser of `url` that `presentation` shows, its own delegate, at priority 1.
    static std::shared_ptr<BrowserController> make(std::weak_ptr<ModalPresentationQueue> presentation, std::string url,
                                                   std::function<void()> dismissClosure);

    const std::function<void()>& dismissClosure() const { return dismissClosure_; }
    int modalPriority() const { return modalPriority_; }
    void setModalPriority(int priority) { modalPriority_ = priority; }

    bool isDeckPresentable() const override { return true; }
    bool isModalPresentable() const override { return true; }
    bool isSwipeDownDissmisible() const override { return true; }
    void willDismissWithSwipeDown() override;
    void browserDidFinish(ui::BrowserViewController& browser) override;

    // Use `make`: the browser must be shared to be its own delegate.
    BrowserController(std::weak_ptr<ModalPresentationQueue> presentation, std::string url, std::function<void()> dismissClosure);

private:
    void closedByUser();

    std::weak_ptr<ModalPresentationQueue> presentation_;
    std::function<void()> dismissClosure_;
    int modalPriority_ = 1;
};

// Posts "BrowserOpenedNotification" or "BrowserClosedNotification" on the default centre, with
// no object and no user information.
void postBrowserDidPresentNotification();
void postBrowserDidDismissNotification();

}  // namespace qv
