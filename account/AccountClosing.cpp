/*
 * Carries out an account closing as a chain of callbacks: authorization, request, spinner
 * dismissal, local clean-up, final alert. Each stage starts from the callback of the one before,
 * and the shared `Parts` captured along the way stays alive until the last callback has run. No
 * local data is deleted until the request has succeeded.
 */
#include "account/AccountClosing.h"


namespace qv {

std::function<void(std::function<void(bool, std::optional<std::string>)>)> AccountClosing::appleReauthorization(
    ThirdPartyRegAppleAdapter& adapter) {
    return [&adapter](std::function<void(bool, std::optional<std::string>)> done) {
        adapter.reauthorizationCode([done = std::move(done)](const ThirdPartyRegAppleAdapter::Reauthorization& outcome) {
            using Status = ThirdPartyRegAppleAdapter::Reauthorization::Status;
            switch (outcome.status) {
                // `true` with an empty code lets `run` go on to the request; `failed` differs from
                // this case by the flag alone.
                case Status::notAppleAccount: return done(true, std::nullopt);
                case Status::code: return done(true, outcome.code);
                case Status::failed: return done(false, std::nullopt);
            }
        });
    };
}

void AccountClosing::run(std::shared_ptr<Parts> parts, Done done) {
    parts->reauthorizationCode([parts, done](bool authorized, std::optional<std::string> code) {
        if (!authorized) return;
        parts->showSpinner();
        auto handler = parts->handler ? parts->handler() : nullptr;
        // Both outcomes pass through here, a missing handler included, so the spinner is dismissed
        // before an alert comes up.
        auto answered = [parts, done](bool ok) {
            parts->dismissSpinner([parts, done, ok] {
                if (!ok) {
                    parts->showAlert("Server Error", "The operation failed. Please try again later.", [] {});
                    done(false);
                    return;
                }
                parts->stopConnection();
                parts->clearStoredData();
                // The files of the deleted records go with them.
                for (const auto& folder : parts->accountFileFolders) {
                    // Given an error code, `remove_all` reports a failure there instead of
                    // throwing, so a folder that can't be deleted doesn't stop the steps after it.
                    std::error_code ignored;
                    std::filesystem::remove_all(folder, ignored);
                }
                parts->clearCallHistory();
                parts->resetAccount();
                // Reconnecting and `done(true)` wait for this alert to be dismissed; on failure
                // `done(false)` follows the alert call without waiting.
                parts->showAlert("Account Closed", "Your account has been successfully closed.", [parts, done] {
                    parts->startConnection();
                    parts->postProfileUpdated();
                    done(true);
                });
            });
        };
        if (handler)
            handler->closeAccount(parts->namespaces, code, std::move(answered));
        else
            answered(false);
    });
}

}  // namespace qv
