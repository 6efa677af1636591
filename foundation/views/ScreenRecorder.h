#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"

namespace qv {

// Writes each screen the user sees into a folder as it appears: the key window drawn at the
// device's size as "NNN-<screen>.png" and its text tree as "NNN-<screen>.txt", numbered on from
// the highest number already in the folder (a relaunch goes on where the last run stopped), and
// tells `log` the picture's path, then each fault the layout check finds there ("layout check:
// NNN-<screen>: ..."). It listens for the application's screen changes and records
// once the main queue's turn has ended and no transition is in flight; a change that leaves the
// window as it was writes nothing. `<screen>` is the top screen's title (else its kind) in lower
// case letters, digits and dashes, so no title can name a file outside the folder. Main queue only.
class ScreenRecorder {
public:
    struct Options {
        std::filesystem::path folder;
        // Pixels a point; the device's when 0.
        double scale = 0;
        std::function<void(const std::string&)> log;
    };

    // Makes the folder when it is missing; none, with the reason in `error`, when it cannot.
    static std::unique_ptr<ScreenRecorder> make(platform::ui::Application& application, Options options, std::string& error);
    ~ScreenRecorder();
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // Writes the key window now unless it shows what was written last: the picture's path, or
    // none when nothing was written (no shown key window, an unchanged one, a failed write).
    std::optional<std::filesystem::path> record();

    // The file name part for a screen ("chats", "contact-details"); "screen" when nothing is left.
    static std::string nameFor(const std::string& title);
    // The screen the user looks at: the top presented one, into its containers' shown screens.
    static std::shared_ptr<platform::ui::ViewController> visibleScreen(const platform::ui::Window& window);

private:
    ScreenRecorder(platform::ui::Application& application, Options options, int lastNumber);
    void scheduleRecord();

    platform::ui::Application& application_;
    Options options_;
    int number_;
    std::string lastTree_;
    bool pending_ = false;
    std::shared_ptr<void> observation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
