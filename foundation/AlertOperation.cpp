/*
 * Shows one alert through the presenter and ends the operation from the alert's completion, not
 * from `execute`, which returns while the alert is still up.
 */
#include "foundation/AlertOperation.h"

namespace qv {

AlertOperation::AlertOperation(platform::Queue& mainQueue, std::shared_ptr<AlertPresenter> presenter,
                               std::optional<std::string> title, std::string message,
                               std::optional<std::string> buttonTitle, std::function<void()> completionHandler)
    : MainQueueBaseOperation(mainQueue), presenter_(std::move(presenter)), title_(std::move(title)),
      message_(std::move(message)), buttonTitle_(std::move(buttonTitle)),
      completionHandler_(std::move(completionHandler)) {}

void AlertOperation::execute() {
    // Captured weakly so that a callback kept by the presenter does not keep the operation alive.
    auto weak = std::weak_ptr(std::static_pointer_cast<AlertOperation>(shared_from_this()));
    presenter_->showAlertWithTitle(title_, message_, {}, buttonTitle_, kPriority, [weak](int, bool) {
        auto self = weak.lock();
        if (!self) return;
        if (self->completionHandler_) self->completionHandler_();
        // Comes after the handler, because finishing lets the queue start its next operation.
        self->finish();
    });
}

}  // namespace qv
