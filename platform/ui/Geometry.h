#pragma once

// Plane geometry is shared with the drawing code below the kit; it lives with it.
#include "platform/graphics/Geometry.h"
