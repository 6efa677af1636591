#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Picture.h"

namespace qv::platform::ui {

class View;
class ViewController;

// The named colours and pictures that ship with the app. Main queue, or before the app starts.
class AssetCatalog {
public:
    struct PictureEntry {
        Size size;
        RenderingMode renderingMode = RenderingMode::Automatic;
        std::shared_ptr<const platform::Image> bitmap;
        // A sliced picture: the edges that keep their size when the picture is stretched.
        std::optional<EdgeInsets> capInsets;
    };

    void addColor(const std::string& name, RGBA light, std::optional<RGBA> dark = std::nullopt);
    void addPicture(const std::string& name, PictureEntry entry);

    // A new colour object of that entry, or none.
    ColorRef colorNamed(const std::string& name) const;
    // A new picture object of that entry, or none.
    PictureRef pictureNamed(const std::string& name) const;

private:
    struct ColorEntry {
        RGBA light;
        std::optional<RGBA> dark;
    };
    std::map<std::string, ColorEntry, std::less<>> colors_;
    std::map<std::string, PictureEntry, std::less<>> pictures_;
};

// What a nib makes: its view with subviews connected to the view's outlets, woken from the nib.
using NibFactory = std::function<std::shared_ptr<View>()>;

// A nib of the bundle: instantiating it runs its factory.
struct Nib {
    std::string name;
    NibFactory factory;
    std::shared_ptr<View> instantiate() const { return factory ? factory() : nullptr; }
};

struct StoryboardDescription;

// The app's resources: the asset catalogue, nibs by name, storyboards by name and files by name
// and extension (videos). Subsystems register theirs at start-up (a test registers what it
// needs). Main queue only.
class Bundle {
public:
    // The app's main bundle, made empty on first use.
    static Bundle& main();

    AssetCatalog& assets() { return assets_; }
    const AssetCatalog& assets() const { return assets_; }

    void registerNib(const std::string& name, NibFactory factory);
    std::optional<Nib> nibNamed(const std::string& name) const;

    void registerStoryboard(std::shared_ptr<const StoryboardDescription> storyboard);
    std::shared_ptr<const StoryboardDescription> storyboardNamed(const std::string& name) const;

    // A file resource, found by its name and extension ("splash1", "mp4"); a later one of the
    // same name and extension replaces it.
    void addResource(const std::string& name, const std::string& extension, std::filesystem::path file);
    // Its file; none when the bundle has no such resource.
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& extension) const;

private:
    AssetCatalog assets_;
    std::map<std::string, NibFactory, std::less<>> nibs_;
    std::map<std::string, std::shared_ptr<const StoryboardDescription>, std::less<>> storyboards_;
    // By name, "." and extension.
    std::map<std::string, std::filesystem::path, std::less<>> resources_;
};

}  // namespace qv::platform::ui
