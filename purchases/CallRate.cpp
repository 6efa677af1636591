/*
 * Loads a list of call prices over HTTP, parses it, and offers filtering and number formatting for
 * it. The body may be script-like text rather than strict JSON: the outermost bracketed array is
 * cut out, bare keys are quoted, and the result goes to the JSON parser. Parsing happens in the
 * session's callback; the result is then posted to the result queue, where a liveness token
 * decides whether the completion still runs. Failures, from a missing URL to a malformed entry,
 * end in the same wrongData.
 */
#include "purchases/CallRate.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <cmath>

#include "foundation/TextConversions.h"
#include "foundation/TextExtensions.h"
#include "platform/HttpSession.h"
#include "platform/Queue.h"

namespace qv {
namespace {

bool isIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool isIdentifierPart(char c) { return isIdentifierStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// The object literal as JSON: a bare identifier in key position (after "{" or ",", followed
// by ":") is quoted; texts are copied as they are. None when a text is not closed.
std::optional<std::string> quoteBareKeys(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    // The last non-space character handled tells whether a key may start here: {name: "a", usd: 1}
    // becomes {"name": "a", "usd": 1}.
    char lastSignificant = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t start = i++;
            while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            // Skipping an escape moves two places, so i can pass the end when the text stops after
            // a backslash.
            if (i >= text.size()) return std::nullopt;
            ++i;
            out.append(text.substr(start, i - start));
            lastSignificant = '"';
            continue;
        }
        if (isIdentifierStart(c) && (lastSignificant == '{' || lastSignificant == ',')) {
            std::size_t end = i;
            while (end < text.size() && isIdentifierPart(text[end])) ++end;
            std::size_t next = end;
            while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next]))) ++next;
            // Without a colon it is a value: in [true, false] the word false follows a comma but
            // is copied unquoted.
            if (next < text.size() && text[next] == ':') {
                out.append("\"").append(text.substr(i, end - i)).append("\"");
                lastSignificant = '"';
                i = end;
                continue;
            }
        }
        out.push_back(c);
        if (!std::isspace(static_cast<unsigned char>(c))) lastSignificant = c;
        ++i;
    }
    return out;
}

}  // namespace

std::variant<std::vector<CallRate>, CallRate::CallRateLoadErorr> CallRate::parseRatesFile(const Bytes& data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (text.empty() || !isValidUtf8(text)) return CallRateLoadErorr::wrongData;
    // Keeps the span from the first [ to the last ], so var r = [{usd: 1}]; yields [{usd: 1}].
    const auto open = text.find('[');
    const auto close = text.rfind(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return CallRateLoadErorr::wrongData;
    }
    auto json = quoteBareKeys(text.substr(open, close - open + 1));
    if (!json) return CallRateLoadErorr::wrongData;
    // With exceptions turned off, bad input gives a discarded value to test for instead of a
    // throw.
    auto document = nlohmann::json::parse(*json, nullptr, false);
    if (document.is_discarded() || !document.is_array()) return CallRateLoadErorr::wrongData;
    std::vector<CallRate> rates;
    rates.reserve(document.size());
    for (const auto& entry : document) {
        // One bad entry rejects the whole list, while an empty array is a valid, empty result.
        if (!entry.is_object()) return CallRateLoadErorr::wrongData;
        auto name = entry.find("name");
        auto usd = entry.find("usd");
        auto credit = entry.find("credit");
        if (name == entry.end() || !name->is_string() || usd == entry.end() || !usd->is_number() ||
            credit == entry.end() || !credit->is_number()) {
            return CallRateLoadErorr::wrongData;
        }
        rates.push_back({name->get<std::string>(), usd->get<double>(), credit->get<double>()});
    }
    return rates;
}

std::vector<CallRate> CallRate::filter(const std::vector<CallRate>& rates, const std::optional<std::string>& term) {
    const std::string wanted = term ? lowercasedString(whiteSpaceTrimmed(*term)) : std::string();
    if (wanted.empty()) return rates;
    std::vector<CallRate> found;
    for (const auto& rate : rates) {
        if (lowercasedString(rate.name).find(wanted) != std::string::npos) found.push_back(rate);
    }
    return found;
}

std::string CallRate::shortestDecimal(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "0.0";
    std::string text(buffer, end);
    // Whole numbers gain a fraction: 2 gives 2.0. Text already in exponent form stays, so 100000
    // gives 1e+05.
    if (std::isfinite(value) && text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

CallingRatesLoader::CallingRatesLoader(platform::HttpSession& session, platform::Queue& resultQueue)
    : session_(session), resultQueue_(resultQueue), alive_(std::make_shared<bool>(true)) {}

CallingRatesLoader::~CallingRatesLoader() {
    // Dropping the token makes results already queued find it gone and skip the completion.
    alive_.reset();
    if (task_) task_->cancel();
}

void CallingRatesLoader::load(const std::optional<std::string>& url, std::function<void(Result)> completion) {
    if (!url || url->empty()) {
        // This failure is delivered at once, before load returns, not through the result queue.
        if (completion) completion(CallRate::CallRateLoadErorr::wrongData);
        return;
    }
    platform::HttpRequest request;
    request.url = *url;
    request.timeout = std::chrono::seconds(15);
    std::weak_ptr<bool> alive = alive_;
    // The callback captures a reference to the queue rather than this, so the loader may die
    // first, but the queue has to outlive the request.
    auto& resultQueue = resultQueue_;
    task_ = session_.start(std::move(request), [alive, &resultQueue, completion](platform::HttpResult result) {
        // Only the data counts; parsing runs here, on the session's queue.
        const auto* response = result.response ? &*result.response : nullptr;
        Result parsed = response ? CallRate::parseRatesFile(response->body) : Result(CallRate::CallRateLoadErorr::wrongData);
        resultQueue.async([alive, completion, parsed = std::move(parsed)]() mutable {
            if (!alive.lock() || !completion) return;
            completion(std::move(parsed));
        });
    });
}

}  // namespace qv
