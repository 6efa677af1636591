#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/FeatureStanzaHandlers.h"
#include "session/ServiceNamespaces.h"
#include "session/ThirdPartyRegAppleAdapter.h"

namespace qv {

// Closing the account once the user confirmed it: a fresh Apple authorization when the account is
// an Apple one, the "close-account" request, and on "ok" the local end of the account in order:
// the connection stopped, the stored data deleted together with the files that belong to it
// (voicemail recordings and transcripts, message pictures), the call history emptied, a new empty
// account, the "Account Closed" alert, the connection started again and "vcard updated" posted.
// Main queue only.
class AccountClosing {
public:
    using Done = std::function<void(bool ok)>;

    struct Parts {
        // The main world's close-account handler; none without a main world.
        std::function<std::shared_ptr<CloseAccountStanzaHandler>()> handler;
        ServiceNamespaces namespaces;
        // A fresh authorization code of the sign-in with Apple: none for an account of another
        // kind, a failure (false) when it was refused or cancelled.
        std::function<void(std::function<void(bool ok, std::optional<std::string> code)>)> reauthorizationCode;
        std::function<void()> showSpinner = [] {};
        std::function<void(std::function<void()> gone)> dismissSpinner = [](std::function<void()> gone) { gone(); };
        // Alerts that call back once dismissed.
        std::function<void(const std::string& title, const std::string& message, std::function<void()> dismissed)> showAlert;
        std::function<void()> stopConnection = [] {};
        std::function<void()> clearStoredData = [] {};
        // The folders of the account's files (the voicemail cache, the message pictures).
        std::vector<std::filesystem::path> accountFileFolders;
        std::function<void()> clearCallHistory = [] {};
        std::function<void()> resetAccount = [] {};
        std::function<void()> startConnection = [] {};
        std::function<void()> postProfileUpdated = [] {};
    };

    // The whole closing; `done` gets whether the account was closed (not called when the Apple
    // authorization stops it).
    static void run(std::shared_ptr<Parts> parts, Done done);

    // `Parts::reauthorizationCode` from the sign-in with Apple: no code for an account of another
    // kind, the fresh code for an Apple one, a failure otherwise. `adapter` must outlive the
    // closings that use it.
    static std::function<void(std::function<void(bool ok, std::optional<std::string> code)>)> appleReauthorization(
        ThirdPartyRegAppleAdapter& adapter);
};

}  // namespace qv
