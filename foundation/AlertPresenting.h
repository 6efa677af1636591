#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// The presentation queue as the alert steps see it (the app shell's presentation manager).
// Main queue.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Queues an alert: no title when `title` is none or empty; a cancel button titled
    // `cancelButtonTitle` (the catalogue's "OK" when none), then one button per further title.
    // `completion` gets the tapped button's index (-1 for the cancel button) and whether it was
    // the cancel button, on the main queue once the alert is gone. Gives whether it shows now.
    virtual bool showAlertWithTitle(std::optional<std::string> title, std::string message,
                                    std::vector<std::string> buttonTitlesArray,
                                    std::optional<std::string> cancelButtonTitle, int priority,
                                    std::function<void(int index, bool cancelled)> completion) = 0;
};

// The navigation owner's error dialog as the error step sees it. Main queue.
class ErrorDialogPresenter {
public:
    virtual ~ErrorDialogPresenter() = default;
    // Shows the error; `completion` gets true when the user went on to contact support.
    virtual void showErrorDialogWithTitle(std::string title, std::string message, bool showContact,
                                          std::optional<std::string> fabricEvent,
                                          std::optional<std::map<std::string, std::string>> fabricExtras,
                                          std::optional<std::string> statusCode,
                                          std::function<void(bool)> completion) = 0;
};

}  // namespace qv
