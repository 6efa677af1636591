#pragma once

// The `ui::` name is shared with the drawing values below the kit.
#include "platform/graphics/Namespace.h"
