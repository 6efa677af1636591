#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace qv::platform::ui {

// An alert or action sheet: title, message, text fields and buttons. A tapped button
// dismisses the alert, then runs its handler. Alerts show over the full screen; action sheets
// too on phones, and as popovers on pads.
// What an alert shows over the dimmed screen: a card in the middle (an action sheet's at the
// bottom) holding the title, the message, the text fields and the buttons one under another, two
// buttons side by side and more stacked. Its layout gives each part its frame in the view, so a
// finger finds the buttons where they are drawn.
class AlertView : public View {
public:
    explicit AlertView(Rect frame, bool actionSheet) : View(frame), actionSheet_(actionSheet) {}

    // The card, in the view's coordinates, as the last layout placed it.
    Rect card() const { return card_; }
    void layoutSubviews() override;

private:
    bool actionSheet_;
    Rect card_;
};

class AlertController : public ViewController {
public:
    enum class Style { ActionSheet = 0, Alert = 1 };
    struct Action {
        enum class Style { Default = 0, Cancel = 1, Destructive = 2 };
        std::string title;
        Style style = Style::Default;
        std::function<void()> handler;
        bool enabled = true;
    };

    AlertController(std::optional<std::string> title, std::optional<std::string> message, Style style);

    const std::optional<std::string>& alertTitle() const { return title_; }
    const std::optional<std::string>& message() const { return message_; }
    Style preferredStyle() const { return style_; }
    void addAction(Action action) { actions_.push_back(std::move(action)); }
    const std::vector<Action>& actions() const { return actions_; }
    void addTextField(const std::function<void(TextField&)>& configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }

    // The user taps the button of that title: false when there is none or it is disabled.
    bool userTapAction(const std::string& title);

    void loadView() override;

private:
    std::optional<std::string> title_;
    std::optional<std::string> message_;
    Style style_;
    std::vector<Action> actions_;
    std::vector<std::shared_ptr<TextField>> textFields_;
};

// The share sheet: the items handed to it are kept; the user's choice ends it.
class ActivityViewController : public ViewController {
public:
    using Completion = std::function<void(std::optional<std::string> activityType, bool completed)>;

    explicit ActivityViewController(std::vector<platform::Value> items);

    const std::vector<platform::Value>& activityItems() const { return items_; }
    void setCompletion(Completion completion) { completion_ = std::move(completion); }
    // The user shares through `activityType` (completed) or closes the sheet (none): the sheet
    // is dismissed, then the completion runs.
    void userFinish(std::optional<std::string> activityType, bool completed);

    void loadView() override;

private:
    std::vector<platform::Value> items_;
    Completion completion_;
};

class BrowserViewController;

class BrowserDelegate {
public:
    virtual ~BrowserDelegate() = default;
    virtual void browserDidFinish(BrowserViewController&) {}
};

// The in-app browser: the address it opened, and a "Done" button that closes it.
class BrowserViewController : public ViewController {
public:
    explicit BrowserViewController(std::string url);

    const std::string& url() const { return url_; }
    void setDelegate(std::weak_ptr<BrowserDelegate> delegate) { delegate_ = std::move(delegate); }
    const ColorRef& preferredControlTintColor() const { return controlTint_; }
    void setPreferredControlTintColor(ColorRef color) { controlTint_ = std::move(color); }
    // The user taps "Done": the browser is dismissed, then its delegate is told.
    void userTapDone();

    void loadView() override;

private:
    std::string url_;
    std::weak_ptr<BrowserDelegate> delegate_;
    ColorRef controlTint_;
};

}  // namespace qv::platform::ui
