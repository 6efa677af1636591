#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/AlertPresenting.h"
#include "foundation/MainQueueBaseOperation.h"

namespace qv {

// Shows one alert and stays executing until the user dismisses it, so alerts queued on
// `mainOperationQueue` appear one at a time in the order they were queued. On dismissal its own
// completion handler runs, then the operation finishes; an operation released before that never
// runs its callbacks.
class AlertOperation : public MainQueueBaseOperation {
public:
    static constexpr int kPriority = 1;

    // `buttonTitle` none: the presenter's default "OK".
    AlertOperation(platform::Queue& mainQueue, std::shared_ptr<AlertPresenter> presenter, std::optional<std::string> title,
                   std::string message, std::optional<std::string> buttonTitle, std::function<void()> completionHandler);

    void execute() override;

private:
    std::shared_ptr<AlertPresenter> presenter_;
    std::optional<std::string> title_;
    std::string message_;
    std::optional<std::string> buttonTitle_;
    std::function<void()> completionHandler_;
};

}  // namespace qv
