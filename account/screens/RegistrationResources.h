#pragma once

#include <filesystem>

#include "platform/Bytes.h"
#include "platform/ui/Bundle.h"

namespace qv {

// The artwork the registration screens ask the bundle for, as this app ships it: stills drawn
// here (the screens' background "registration_bg" and each carousel page's image) and the
// carousel's videos ("mp4"), placeholder movies written into `folder` (made when missing; a
// file already holding the same bytes is left alone). Returns false when a video could not be
// written; the stills are there whatever, and a page without its video keeps its still. Main
// queue, or before the app starts.
bool installRegistrationResources(platform::ui::Bundle& bundle, const std::filesystem::path& folder);

// A placeholder movie: an "mp4" file (ISO base media) with its file type and an empty movie of
// `seconds`, which a player plays as a clip of that length with nothing to show.
Bytes placeholderMovie(uint32_t seconds);

}  // namespace qv
