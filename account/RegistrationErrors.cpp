/*
 * Turns a registration status into an error to show, and runs the alert for errors of the two
 * retry categories. The table is put together on the first look-up and kept, so service text that
 * changes later has no effect on that table object. The category found there decides what follows:
 * `RegistrationFlow` hands the retry categories to the alert operation, which logs the connection
 * failure, shows its buttons and finishes once the presenter reports the answer.
 */
#include "account/RegistrationErrors.h"

#include <nlohmann/json.hpp>

namespace qv {

// The match is exact and case-sensitive, so "Minor" or an empty text gives none, and `decode` then
// drops the whole table.
std::optional<ErrorInfo::Category> RegistrationErrorTable::categoryFromText(std::string_view text) {
    if (text == "minor") return ErrorInfo::Category::minor;
    if (text == "major") return ErrorInfo::Category::major;
    if (text == "internalRetry") return ErrorInfo::Category::internalRetry;
    if (text == "internalRetryWithSupport") return ErrorInfo::Category::internalRetryWithSupport;
    return std::nullopt;
}

// "timeout" shows the same text that the alert hands to the support form, so an edit to
// `kSupportText` changes both.
std::map<std::string, ErrorInfo> RegistrationErrorTable::builtIn() {
    return {
        {"noinet",
         {"No Internet Connection", "Please try again when a connection is available.",
          ErrorInfo::Category::internalRetry, std::nullopt}},
        {"timeout",
         {"Not Connected", RegErrorInfoAlertOperation::kSupportText, ErrorInfo::Category::internalRetryWithSupport,
          std::nullopt}},
    };
}

// Being major, this counts against the major limit in `RegistrationFlow` for a status that the
// table does not name.
ErrorInfo RegistrationErrorTable::defaultError() {
    return {"Registration Error",
            "An unspecified error occurred. Please try again. If the problem persists, please contact Vormelian support.",
            ErrorInfo::Category::major, std::nullopt};
}

std::optional<std::map<std::string, ErrorInfo>> RegistrationErrorTable::decode(std::string_view json) {
    // With exceptions turned off here, malformed text gives a discarded value, which the next line
    // tests.
    const auto document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    std::map<std::string, ErrorInfo> table;
    for (const auto& [status, entry] : document.items()) {
        // One bad entry fails the whole decode, even when entries before it were already added.
        if (!entry.is_object()) return std::nullopt;
        const auto title = entry.find("title");
        const auto message = entry.find("message");
        if (title == entry.end() || !title->is_string() || message == entry.end() || !message->is_string())
            return std::nullopt;
        ErrorInfo info{title->get<std::string>(), message->get<std::string>(), ErrorInfo::Category::minor, std::nullopt};
        // A missing or null category keeps the minor default set above; a number or an unknown
        // text fails the decode.
        if (const auto category = entry.find("category"); category != entry.end() && !category->is_null()) {
            if (!category->is_string()) return std::nullopt;
            const auto parsed = categoryFromText(category->get_ref<const std::string&>());
            if (!parsed) return std::nullopt;
            info.category = *parsed;
        }
        if (const auto comment = entry.find("comment"); comment != entry.end() && !comment->is_null()) {
            if (!comment->is_string()) return std::nullopt;
            info.comment = comment->get<std::string>();
        }
        table.emplace(status, std::move(info));
    }
    // An empty object gives an empty table, not none; `lookup` then fills it with the built-in
    // entries.
    return table;
}

ErrorInfo RegistrationErrorTable::lookup(const std::string& status) {
    // A supplier that gives nothing or unusable text is not asked again either, because the
    // built-in table is then the one kept.
    if (!table_) {
        auto table = builtIn();
        const auto json = serverJSON_ ? serverJSON_() : std::nullopt;
        if (json) {
            if (auto server = decode(*json)) {
                // The service's entries win; built-in ones fill the statuses it does not name.
                for (auto& [name, info] : table) server->emplace(name, info);
                // `emplace` leaves an existing key alone: a service "timeout" stays as it is,
                // while an unnamed "noinet" is added from the built-in table.
                table = std::move(*server);
            }
        }
        table_ = std::move(table);
    }
    const auto found = table_->find(status);
    return found == table_->end() ? defaultError() : found->second;
}

// The base class is initialised before the members, so `parts.mainQueue` is read before `parts` is
// moved from.
RegErrorInfoAlertOperation::RegErrorInfoAlertOperation(Parts parts, ErrorInfo errInfo,
                                                       std::shared_ptr<StreamReadyHUDStanzaOperation> retry)
    : MainQueueBaseOperation(parts.mainQueue), parts_(std::move(parts)), errInfo_(std::move(errInfo)), retry_(std::move(retry)) {}

void RegErrorInfoAlertOperation::trackConnectionFailureOnce() {
    if (errInfo_.category != ErrorInfo::Category::internalRetryWithSupport) return;
    // The flag is reached through a shared pointer, so copies of `Parts` see the same value and
    // one alert's event silences the next. A null pointer turns the logging off.
    if (!parts_.connectionFailureTracked || *parts_.connectionFailureTracked) return;
    *parts_.connectionFailureTracked = true;
    // Without a callback to ask, the connection counts as inactive and the event is
    // "total_reg_fail".
    const bool active = parts_.isConnectionActive && parts_.isConnectionActive();
    if (parts_.trackEvent) parts_.trackEvent(active ? "reg_not_connected" : "total_reg_fail");
}

void RegErrorInfoAlertOperation::execute() {
    trackConnectionFailureOnce();
    const bool withSupport = errInfo_.category == ErrorInfo::Category::internalRetryWithSupport;
    std::vector<std::string> buttons{"Retry"};
    if (withSupport) buttons.emplace_back("Contact Support");
    // With no presenter there is no callback to end the operation, so it finishes here.
    if (!parts_.presenter) return finish();
    // The callback holds a strong pointer, which keeps the operation alive while the alert is
    // open. The operation must therefore be owned by a `shared_ptr`.
    auto self = std::static_pointer_cast<RegErrorInfoAlertOperation>(shared_from_this());
    parts_.presenter->showAlertWithTitle(errInfo_.title, errInfo_.message, buttons, std::string("OK"), 1,
                                         [self](int index, bool cancelled) {
                                             // The index follows the order of `buttons`: 0 is
                                             // "Retry", 1 is "Contact Support". A cancelled alert
                                             // does neither and goes straight to `finish`.
                                             if (!cancelled && index == 0) {
                                                 if (self->retry_) self->retry_->copy()->enqueue();
                                             } else if (!cancelled && index == 1) {
                                                 if (self->parts_.showSupportForm) self->parts_.showSupportForm(kSupportText);
                                             }
                                             self->finish();
                                         });
}

}  // namespace qv
