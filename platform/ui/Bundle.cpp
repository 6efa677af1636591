/*
 * Keeps in-memory registries of the app's resources, keyed by name, and answers lookups from them.
 * The catalogue stores plain descriptions of colours and pictures and builds the objects when they
 * are asked for, while nibs, storyboards and file paths are handed back as registered. Registering
 * a name again replaces the earlier entry, and looking up an unknown name yields an empty result,
 * so registration must come before lookup.
 */
#include "platform/ui/Bundle.h"

#include "platform/ui/Storyboard.h"

namespace qv::platform::ui {

void AssetCatalog::addColor(const std::string& name, RGBA light, std::optional<RGBA> dark) {
    colors_[name] = ColorEntry{light, dark};
}

void AssetCatalog::addPicture(const std::string& name, PictureEntry entry) { pictures_[name] = std::move(entry); }

ColorRef AssetCatalog::colorNamed(const std::string& name) const {
    const auto it = colors_.find(name);
    if (it == colors_.end()) return nullptr;
    return Color::make(it->second.light, it->second.dark, name);
}

PictureRef AssetCatalog::pictureNamed(const std::string& name) const {
    const auto it = pictures_.find(name);
    if (it == pictures_.end()) return nullptr;
    Picture::Description d;
    d.name = name;
    d.size = it->second.size;
    d.renderingMode = it->second.renderingMode;
    d.bitmap = it->second.bitmap;
    d.capInsets = it->second.capInsets;
    // The description keeps its default scale when there is no bitmap or the bitmap reports a
    // scale of zero or less.
    if (d.bitmap && d.bitmap->scale() > 0) d.scale = d.bitmap->scale();
    return std::make_shared<const Picture>(std::move(d));
}

Bundle& Bundle::main() {
    static Bundle bundle;
    return bundle;
}

void Bundle::registerNib(const std::string& name, NibFactory factory) { nibs_[name] = std::move(factory); }

std::optional<Nib> Bundle::nibNamed(const std::string& name) const {
    const auto it = nibs_.find(name);
    if (it == nibs_.end()) return std::nullopt;
    return Nib{name, it->second};
}

void Bundle::registerStoryboard(std::shared_ptr<const StoryboardDescription> storyboard) {
    if (!storyboard) return;
    // The key is copied out first, because the pointer it is read through is given up on the next
    // line.
    const std::string name = storyboard->name;
    storyboards_[name] = std::move(storyboard);
}

std::shared_ptr<const StoryboardDescription> Bundle::storyboardNamed(const std::string& name) const {
    const auto it = storyboards_.find(name);
    return it == storyboards_.end() ? nullptr : it->second;
}

void Bundle::addResource(const std::string& name, const std::string& extension, std::filesystem::path file) {
    // The extension is passed without its dot: "splash1" and "mp4" are stored under "splash1.mp4".
    // pathForResource must build its key in the same way.
    resources_[name + "." + extension] = std::move(file);
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name, const std::string& extension) const {
    const auto it = resources_.find(name + "." + extension);
    if (it == resources_.end()) return std::nullopt;
    return it->second;
}

// Declared with the picture (platform/graphics), which cannot reach the bundle.
PictureRef Picture::named(const std::string& name) { return Bundle::main().assets().pictureNamed(name); }

}  // namespace qv::platform::ui
