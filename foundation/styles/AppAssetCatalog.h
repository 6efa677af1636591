#pragma once

#include "platform/ui/Bundle.h"

namespace qv {

// The app's asset catalogue: the named colours of the palette (with their dark-mode variants)
// and the image sets the shared views and screens show, by their entry names.
void installAppAssets(ui::AssetCatalog& catalog);

// Installs, once per process, what the foundation ships in the main bundle: the asset
// catalogue and the nibs of the shared cells. The palette and the cell registrations call it
// themselves; the app shell may call it at launch. Safe from any thread.
void ensureFoundationResources();

}  // namespace qv
