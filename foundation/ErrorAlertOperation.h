#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/AlertPresenting.h"
#include "foundation/ErrorInfo.h"
#include "foundation/MainQueueBaseOperation.h"

namespace qv {

// Shows a server error through the navigation owner's error dialog and stays executing until
// the dialog is gone; then `completion` gets whether the user went on to contact support, and
// the operation finishes. Released early, it never calls back.
class ErrorAlertOperation : public MainQueueBaseOperation {
public:
    ErrorAlertOperation(platform::Queue& mainQueue, std::shared_ptr<ErrorDialogPresenter> presenter, ErrorInfo errInfo,
                        bool showContact, std::optional<std::string> event, std::optional<std::string> statusCode,
                        std::function<void(bool)> completion);

    void execute() override;

private:
    std::shared_ptr<ErrorDialogPresenter> presenter_;
    ErrorInfo errInfo_;
    bool showContact_;
    std::optional<std::string> event_;
    std::optional<std::string> statusCode_;
    std::function<void(bool)> completion_;
};

}  // namespace qv
