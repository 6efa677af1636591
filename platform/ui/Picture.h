#pragma once

// Pictures are shared with the models below the kit (contacts' photos); they live with the
// drawing values.
#include "platform/graphics/Picture.h"
