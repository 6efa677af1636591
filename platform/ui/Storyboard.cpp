/*
 * Looks up a bundle's storyboard by name and builds its screens through the factories it declares,
 * stamping each with the storyboard and identifier it came from.
 */
#include "platform/ui/Storyboard.h"

namespace qv::platform::ui {

// A linear search where the first match wins; null when the source screen has no such segue.
const StoryboardDescription::Segue* StoryboardDescription::segue(const std::string& source,
                                                                 const std::string& identifier) const {
    for (const Segue& s : segues) {
        if (s.source == source && s.identifier == identifier) return &s;
    }
    return nullptr;
}

std::optional<Storyboard> Storyboard::named(const std::string& name, const Bundle& bundle) {
    auto description = bundle.storyboardNamed(name);
    if (!description) return std::nullopt;
    return Storyboard(std::move(description));
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() const {
    return instantiateViewController(d_->initialIdentifier);
}

std::shared_ptr<ViewController> Storyboard::instantiateViewController(const std::string& identifier) const {
    const auto it = d_->scenes.find(identifier);
    // An identifier listed with an empty factory counts as unknown too, since calling it would
    // throw.
    if (it == d_->scenes.end() || !it->second) return nullptr;
    auto controller = it->second();
    if (controller) controller->setStoryboardOrigin(d_, identifier);
    return controller;
}

}  // namespace qv::platform::ui
