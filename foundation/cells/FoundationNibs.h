#pragma once

#include "platform/ui/Bundle.h"

namespace qv {

// Registers in `bundle` the nibs of the shared cells and footer, each under its class's name:
// each nib makes the view, its subviews and outlets, and wakes it.
void installFoundationNibs(ui::Bundle& bundle);

}  // namespace qv
