#pragma once

// Colours are shared with the drawing code below the kit; they live with it.
#include "platform/graphics/Color.h"
