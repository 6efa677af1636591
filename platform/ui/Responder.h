#pragma once

#include <memory>
#include <optional>
#include <string>

namespace qv::platform::ui {

class Window;

// The edit menu's own actions, named as the responder chain names them. An app's menu items
// name their actions the same way ("shareText:").
namespace EditAction {
inline constexpr const char* cut = "cut:";
inline constexpr const char* copy = "copy:";
inline constexpr const char* paste = "paste:";
inline constexpr const char* select = "select:";
inline constexpr const char* selectAll = "selectAll:";
}  // namespace EditAction

// What views and screens share as links of the responder chain: keyboard focus (the window
// keeps one first responder, a view or a screen) and the edit menu's question of who offers an
// action. A view passes on to its screen when it is that screen's root view, else to its
// superview; a screen passes on to its view's superview, or to its parent or presenter. Main
// queue only.
class Responder {
public:
    virtual ~Responder() = default;

    virtual bool canBecomeFirstResponder() const { return false; }
    // Told when focus arrives and leaves (text fields start and end editing here).
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}

    // Whether this responder offers `action`: true or false, or none to leave the question to
    // the next responder, as one that does not implement the action does.
    virtual std::optional<bool> canPerformAction(const std::string& /*action*/) const { return std::nullopt; }
    // Runs `action`, which this responder said it offers; false when it has no such action.
    virtual bool performAction(const std::string& /*action*/) { return false; }

    virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }
    // The window the responder is in, if any.
    virtual std::shared_ptr<Window> responderWindow() const { return nullptr; }

    // The first responder from `start` along the chain that answers for `action`, when its
    // answer is yes; null when the first answer is no or nobody answers.
    static std::shared_ptr<Responder> targetForAction(const std::shared_ptr<Responder>& start, const std::string& action);
};

}  // namespace qv::platform::ui
