/*
 * Turns each way of closing the browser into one sequence: tell the queue, post the closed
 * notification, run the caller's closure. The swipe and the browser's finish callback both lead to
 * closedByUser.
 */
#include "foundation/views/BrowserController.h"

#include "foundation/views/ModalPresentationQueue.h"
#include "platform/Runtime.h"
#include "platform/ui/Application.h"

namespace qv {

BrowserController::BrowserController(std::weak_ptr<ModalPresentationQueue> presentation, std::string url,
                                     std::function<void()> dismissClosure)
    : ui::BrowserViewController(std::move(url)), presentation_(std::move(presentation)), dismissClosure_(std::move(dismissClosure)) {}

std::shared_ptr<BrowserController> BrowserController::make(std::weak_ptr<ModalPresentationQueue> presentation, std::string url,
                                                           std::function<void()> dismissClosure) {
    auto browser = std::make_shared<BrowserController>(std::move(presentation), std::move(url), std::move(dismissClosure));
    // Needs a shared_ptr that already owns the browser, so the constructor cannot do it.
    browser->setDelegate(std::static_pointer_cast<ui::BrowserDelegate>(browser));
    return browser;
}

void BrowserController::willDismissWithSwipeDown() { closedByUser(); }

void BrowserController::browserDidFinish(ui::BrowserViewController&) { closedByUser(); }

void BrowserController::closedByUser() {
    // Keeps the browser alive to the end of the sequence, even if the queue or an observer drops
    // its own reference before dismissClosure_ is read.
    auto keep = shared_from_this();
    // If the queue is gone, the notification and the closure still follow.
    if (auto queue = presentation_.lock()) queue->notifyAboutDismissal(keep);
    postBrowserDidDismissNotification();
    if (dismissClosure_) dismissClosure_();
}

void postBrowserDidPresentNotification() {
    ui::Application::shared().runtime().notificationCenter.post(BrowserController::kOpenedNotification);
}

void postBrowserDidDismissNotification() {
    ui::Application::shared().runtime().notificationCenter.post(BrowserController::kClosedNotification);
}

}  // namespace qv
