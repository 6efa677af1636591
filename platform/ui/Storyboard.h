#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Bundle.h"
#include "platform/ui/ViewController.h"

namespace qv::platform::ui {

// A storyboard as the app declares it: a factory per screen identifier (each builds the screen
// with its outlets), the initial screen, and the segues between screens.
struct StoryboardDescription {
    struct Segue {
        enum class Kind { Show, ShowDetail, Present };
        std::string identifier;
        std::string source;       // screen identifier
        std::string destination;  // screen identifier
        Kind kind = Kind::Show;
        std::optional<ModalPresentationStyle> presentationStyle;  // for Present
        bool animated = true;
    };

    std::string name;
    std::string initialIdentifier;
    std::map<std::string, std::function<std::shared_ptr<ViewController>()>, std::less<>> scenes;
    std::vector<Segue> segues;

    const Segue* segue(const std::string& source, const std::string& identifier) const;
};

// A storyboard of the bundle: makes its screens by identifier, each remembering where it came
// from so that its segues can be performed. Main queue only.
class Storyboard {
public:
    explicit Storyboard(std::shared_ptr<const StoryboardDescription> description) : d_(std::move(description)) {}

    // The storyboard of that name in `bundle`, or none.
    static std::optional<Storyboard> named(const std::string& name, const Bundle& bundle = Bundle::main());

    const std::string& name() const { return d_->name; }
    std::shared_ptr<ViewController> instantiateInitialViewController() const;
    // None for an identifier the storyboard does not have.
    std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier) const;

private:
    std::shared_ptr<const StoryboardDescription> d_;
};

}  // namespace qv::platform::ui
