/*
 * Runs an error dialog as an asynchronous operation: `execute` returns once the presenter has the
 * error's texts, and the dialog's callback later reports the answer and ends the operation.
 */
#include "foundation/ErrorAlertOperation.h"

namespace qv {

ErrorAlertOperation::ErrorAlertOperation(platform::Queue& mainQueue, std::shared_ptr<ErrorDialogPresenter> presenter,
                                         ErrorInfo errInfo, bool showContact, std::optional<std::string> event,
                                         std::optional<std::string> statusCode, std::function<void(bool)> completion)
    : MainQueueBaseOperation(mainQueue), presenter_(std::move(presenter)), errInfo_(std::move(errInfo)),
      showContact_(showContact), event_(std::move(event)), statusCode_(std::move(statusCode)),
      completion_(std::move(completion)) {}

void ErrorAlertOperation::execute() {
    // `shared_from_this` needs the operation to be owned by a `shared_ptr` already. The callback
    // holds it weakly, so a stored callback does not keep it alive.
    auto weak = std::weak_ptr(std::static_pointer_cast<ErrorAlertOperation>(shared_from_this()));
    presenter_->showErrorDialogWithTitle(errInfo_.title, errInfo_.message, showContact_, event_, std::nullopt,
                                         statusCode_, [weak](bool contacted) {
                                             // This strong reference keeps the operation alive
                                             // through `finish`, even if `completion_` drops the
                                             // last other owner.
                                             auto self = weak.lock();
                                             if (!self) return;
                                             if (self->completion_) self->completion_(contacted);
                                             self->finish();
                                         });
}

}  // namespace qv
