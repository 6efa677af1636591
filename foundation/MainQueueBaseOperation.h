#pragma once

#include "foundation/BaseOperation.h"

namespace qv {

// An operation whose work (`execute`) runs on the main queue, always after `start` has
// returned, unless it has been cancelled by then; `enqueue` puts it on the app's one-at-a-time
// queue (`mainOperationQueue`).
class MainQueueBaseOperation : public BaseOperation {
public:
    using BaseOperation::BaseOperation;

    void start() override;
    virtual void execute() = 0;
    void enqueue();
};

}  // namespace qv
