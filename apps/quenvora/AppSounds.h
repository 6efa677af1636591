#pragma once

#include "apps/quenvora/HeadlessApp.h"
#include "apps/quenvora/HeadlessCalls.h"
#include "foundation/NamedTimers.h"
#include "media/audio/SoundPlayer.h"

namespace qv {

// Sounds the app's own screens play: on its runtime, through the calls' audio manager, the one
// owner of the app's audio session.
inline SoundPlayer::Environment soundEnvironment(const HeadlessApp::Parts& app, HeadlessCalls& calls) {
    return SoundPlayer::environmentWith(app.runtime, calls.audioManager(), app.applicationState, app.timers ? *app.timers : NamedTimers::shared());
}

}  // namespace qv
