#pragma once

// The tab container is declared with the split view.
#include "platform/ui/SplitViewController.h"
