#pragma once

// Test helpers of the shared widgets: a presentation queue that records what it is asked, and a
// host whose key window shows a plain root screen with that queue installed.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/views/ModalPresentationQueue.h"
#include "foundation/views/PresentationFlags.h"
#include "platform/ui/Picture.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::testing {

// A named picture of `size` points without pixels, as a headless asset is.
inline ui::PictureRef namedPicture(std::string name, ui::Size size) {
    ui::Picture::Description description;
    description.name = std::move(name);
    description.size = size;
    return std::make_shared<ui::Picture>(std::move(description));
}

// Presents one screen at a time from the key window's root, as the app's queue does; a request
// made while a screen is shown waits and is shown when that one goes. Alerts and the screens
// that went by themselves are only recorded.
class RecordingQueue : public ModalPresentationQueue,
                       public ui::PresentationController::Delegate,
                       public std::enable_shared_from_this<RecordingQueue> {
public:
    explicit RecordingQueue(ui::Application& app) : app_(app) {}

    bool showAgnosticModalViewController(const std::shared_ptr<ui::ViewController>& controller, int priority) override {
        requests.emplace_back(controller, priority);
        if (controller == current_) return true;
        applyAgnosticPresentationStyle(*controller, weak_from_this());
        if (current_) {
            waiting_.push_back({controller, priority});
            return false;
        }
        present(controller, priority);
        return true;
    }
    bool showAgnosticModalSheetViewController(const std::shared_ptr<ui::ViewController>& controller) override {
        return showAgnosticModalViewController(controller, 1);
    }
    void dismissPresentedViewController(const std::shared_ptr<ui::ViewController>& controller,
                                        std::function<void()> completion) override {
        dismissed.push_back(controller);
        if (controller == current_) {
            std::weak_ptr<RecordingQueue> weak = weak_from_this();
            controller->dismiss(true, [weak, completion = std::move(completion)] {
                if (completion) completion();
                if (auto self = weak.lock()) self->showNext();
            });
            return;
        }
        std::erase_if(waiting_, [&](const Entry& e) { return e.controller == controller; });
        if (completion) app_.runtime().mainQueue.async(std::move(completion));
    }
    bool showAlertWithTitle(const std::string& title, const std::string& message, std::function<void()>) override {
        alerts.emplace_back(title, message);
        return true;
    }
    void notifyAboutDismissal(const std::shared_ptr<ui::ViewController>& controller) override {
        notified.push_back(controller);
        if (controller == current_) showNext();
        std::erase_if(waiting_, [&](const Entry& e) { return e.controller == controller; });
    }
    void presentationControllerDidDismiss(ui::PresentationController& presentation) override {
        auto controller = presentation.presentedViewController().shared_from_this();
        willDismissWithSwipeDown(*controller);
        notifyAboutDismissal(controller);
    }

    const std::shared_ptr<ui::ViewController>& current() const { return current_; }
    // Nothing was asked of it: no screen, dismissal, notice or alert.
    bool untouched() const { return requests.empty() && dismissed.empty() && notified.empty() && alerts.empty(); }

    std::vector<std::pair<std::shared_ptr<ui::ViewController>, int>> requests;
    std::vector<std::shared_ptr<ui::ViewController>> dismissed;
    std::vector<std::shared_ptr<ui::ViewController>> notified;
    std::vector<std::pair<std::string, std::string>> alerts;

private:
    struct Entry {
        std::shared_ptr<ui::ViewController> controller;
        int priority;
    };

    void present(const std::shared_ptr<ui::ViewController>& controller, int priority) {
        current_ = controller;
        app_.keyWindow()->rootViewController()->present(controller, priority != 2);
    }
    void showNext() {
        current_.reset();
        if (waiting_.empty()) return;
        Entry next = waiting_.back();
        waiting_.pop_back();
        present(next.controller, next.priority);
    }

    ui::Application& app_;
    std::shared_ptr<ui::ViewController> current_;
    std::deque<Entry> waiting_;
};

// A phone (or the given device) showing a plain root screen, with the recording queue installed
// for the host's lifetime.
struct QueueHost {
    explicit QueueHost(ui::DeviceDescription device = {}) : host(device) {
        ModalPresentationQueue::setInstance(queue);
        host.show(root);
    }
    ~QueueHost() { ModalPresentationQueue::setInstance({}); }

    ui::testing::UITestHost host;
    std::shared_ptr<RecordingQueue> queue = std::make_shared<RecordingQueue>(host.app);
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
};

}  // namespace qv::testing
