#pragma once

#include "platform/OperationQueue.h"

namespace qv {

// The app's process-wide operation queue, made on first use: one operation at a time, started
// on the main queue. Alerts and other one-at-a-time steps (permission requests, group queries)
// wait their turn on it.
platform::OperationQueue& mainOperationQueue();

}  // namespace qv
