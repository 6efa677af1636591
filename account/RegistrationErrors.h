#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/StreamReadyHUDStanzaOperation.h"
#include "foundation/AlertPresenting.h"
#include "foundation/ErrorInfo.h"
#include "foundation/MainQueueBaseOperation.h"

namespace qv {

// The table that turns a registration status into an error to show: two built-in entries
// ("noinet", "timeout") merged under the service's table (setting
// "base-registration-errors-json": a JSON object of status to {"title", "message", "category"
// ("minor", "major", "internalRetry", "internalRetryWithSupport"), "comment"}), whose entries win.
// A service table that does not decode as a whole is ignored. Built once, on first look-up.
class RegistrationErrorTable {
public:
    explicit RegistrationErrorTable(std::function<std::optional<std::string>()> serverJSON)
        : serverJSON_(std::move(serverJSON)) {}

    // The entry of the status, else the fallback "Registration Error" (major).
    ErrorInfo lookup(const std::string& status);

    static std::map<std::string, ErrorInfo> builtIn();
    static ErrorInfo defaultError();
    // None when the text is not one JSON object of valid entries.
    static std::optional<std::map<std::string, ErrorInfo>> decode(std::string_view json);
    // Category texts; none for any other.
    static std::optional<ErrorInfo::Category> categoryFromText(std::string_view text);

private:
    std::function<std::optional<std::string>()> serverJSON_;
    std::optional<std::map<std::string, ErrorInfo>> table_;
};

// The alert of connection trouble: "Retry" (and "Contact Support" for
// `internalRetryWithSupport`) with "OK". Retry runs a fresh copy of the request that failed.
// The first alert of `internalRetryWithSupport` in a run logs "reg_not_connected" (the
// connection is active) or "total_reg_fail". Finishes when the alert is gone. Main queue.
class RegErrorInfoAlertOperation : public MainQueueBaseOperation {
public:
    struct Parts {
        platform::Queue& mainQueue;
        std::shared_ptr<AlertPresenter> presenter;
        // Opens the support form with a text.
        std::function<void(const std::string& error)> showSupportForm{};
        std::function<bool()> isConnectionActive{};
        // Logs an event to the tracker and the analytics SDK.
        std::function<void(const std::string& event)> trackEvent{};
        // Whether the connection-failure event was logged in this run (shared by all alerts).
        std::shared_ptr<bool> connectionFailureTracked = std::make_shared<bool>(false);
    };

    static constexpr const char* kSupportText =
        "Vormelian is unable to establish a network connection. Please check your internet settings and try again. "
        "If the problem persists please contact Customer Support.";

    RegErrorInfoAlertOperation(Parts parts, ErrorInfo errInfo, std::shared_ptr<StreamReadyHUDStanzaOperation> retry);

    void execute() override;
    void trackConnectionFailureOnce();

private:
    Parts parts_;
    ErrorInfo errInfo_;
    std::shared_ptr<StreamReadyHUDStanzaOperation> retry_;
};

}  // namespace qv
