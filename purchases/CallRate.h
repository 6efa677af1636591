#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Bytes.h"

namespace qv {

namespace platform {
class HttpSession;
class HttpTask;
class Queue;
}  // namespace platform

// The price of a call to one destination, in US dollars and in credits. A plain value.
struct CallRate {
    std::string name;
    double usd = 0.0;
    double credit = 0.0;

    enum class CallRateLoadErorr { wrongUrl, wrongData };

    bool operator==(const CallRate&) const = default;

    // The rates file: a script whose one array of objects has bare keys ("name", "usd",
    // "credit"). The array is read as a script object literal, so keys are recognised where
    // keys stand and never inside texts; quoted keys are read as well. wrongData when the data
    // is not UTF-8, holds no "[" ... "]", or the array is not a list of rates.
    static std::variant<std::vector<CallRate>, CallRateLoadErorr> parseRatesFile(const Bytes& data);

    // The rates whose lower-cased name contains the term, trimmed and lower-cased, in list
    // order; all of them for a term that is empty after trimming.
    static std::vector<CallRate> filter(const std::vector<CallRate>& rates, const std::optional<std::string>& term);

    // "1.0", "0.015": the shortest text that reads back as the same number, always with a
    // fractional part.
    static std::string shortestDecimal(double value);
};

// Downloads the rates file (10 s per request, 15 s in all) through the HTTP session and parses
// it on the session's callback queue; the result goes to `resultQueue`. Releasing the loader
// cancels the download, and a result that arrives afterwards is dropped.
class CallingRatesLoader {
public:
    using Result = std::variant<std::vector<CallRate>, CallRate::CallRateLoadErorr>;

    CallingRatesLoader(platform::HttpSession& session, platform::Queue& resultQueue);
    ~CallingRatesLoader();
    CallingRatesLoader(const CallingRatesLoader&) = delete;
    CallingRatesLoader& operator=(const CallingRatesLoader&) = delete;

    // A missing address fails at once with wrongData, as the screen shows any failure.
    void load(const std::optional<std::string>& url, std::function<void(Result)> completion);

private:
    platform::HttpSession& session_;
    platform::Queue& resultQueue_;
    std::shared_ptr<platform::HttpTask> task_;
    std::shared_ptr<bool> alive_;
};

}  // namespace qv
