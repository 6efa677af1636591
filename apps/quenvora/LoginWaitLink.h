#pragma once

#include <functional>
#include <memory>

#include "shell/FlowManager.h"

namespace qv {

// A screen's "wait till logged in" link through the flow manager, answered in the screen's own
// `Wait` (one with `logged`, `noNetwork` and `timedOut`); once the manager is gone it answers
// `timedOut`.
template <class Wait>
std::function<void(double, double, std::function<void(Wait)>)> loginWaitLink(std::weak_ptr<FlowManager> flow) {
    return [flow](double timeout, double interval, std::function<void(Wait)> answer) {
        auto manager = flow.lock();
        if (!manager) return answer(Wait::timedOut);
        manager->waitTillLoggedWithTimeout(timeout, interval, false, false, [answer](FlowManager::WaitLoginState state) {
            answer(state == FlowManager::WaitLoginState::logged         ? Wait::logged
                   : state == FlowManager::WaitLoginState::notReachable ? Wait::noNetwork
                                                                        : Wait::timedOut);
        });
    };
}

}  // namespace qv
