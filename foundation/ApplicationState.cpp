/*
 * Makes the process's one state on first use, as active.
 */
#include "foundation/ApplicationState.h"

namespace qv {

ApplicationState& ApplicationState::shared() {
    static ApplicationState state;
    return state;
}

}  // namespace qv
