/*
 * Walks the chain link by link; an empty answer moves on, while a false ends the walk as surely as
 * a true.
 */
#include "platform/ui/Responder.h"

namespace qv::platform::ui {

std::shared_ptr<Responder> Responder::targetForAction(const std::shared_ptr<Responder>& start, const std::string& action) {
    for (auto responder = start; responder; responder = responder->nextResponder()) {
        if (auto answer = responder->canPerformAction(action)) return *answer ? responder : nullptr;
    }
    return nullptr;
}

}  // namespace qv::platform::ui
