/*
 * Routes a named event to the analytics SDK, the tracker or both, shaping the details separately
 * for each. The short overloads end in the four-argument trackEvent, which tests the destination
 * bits one after the other. The tracker takes only texts, so describe turns other values into
 * text, calling itself for arrays and maps.
 */
#include "session/EventLogger.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "foundation/QBTrackerEvent.h"
#include "foundation/TextConversions.h"
#include "session/QBTracker.h"

namespace qv {

using platform::Value;

EventLogger::Sinks EventLogger::sharedSinks() {
    return Sinks{platform::AnalyticsSdk::shared(), [] { return QBTracker::sharedTracker(); }};
}

void EventLogger::trackEvent(std::string_view name) { trackEvent(name, std::nullopt, kToAnalytics); }

void EventLogger::trackEvent(std::string_view name, std::optional<Value::Map> info) {
    trackEvent(name, std::move(info), kToAnalytics);
}

void EventLogger::trackEvent(std::string_view name, std::optional<Value::Map> info, int64_t to, const Sinks& sinks) {
    if (name.empty()) return;

    if (to & kToAnalytics) {
        // Works on a copy, so the tracker branch below still sees the info under its original
        // keys.
        std::optional<Value::Map> parameters = info;
        if (parameters) {
            // If both spellings are present, the value of "trackID" wins: {trackID: a, track_id:
            // b} becomes {track_id: a}.
            if (auto entry = parameters->extract("trackID")) {
                parameters->insert_or_assign("track_id", std::move(entry.mapped()));
            }
        }
        sinks.analytics.logEvent(lowercasedString(name), std::move(parameters));
    }

    if (to & kToTracker) {
        std::string action = "response";
        if (info) {
            // An action name that is not a text leaves "response" in place, but the loop below
            // still sends it as a parameter.
            if (auto it = info->find(kActionNameKey); it != info->end() && it->second.asText()) {
                action = *it->second.asText();
            }
        }
        // Seeded before the info is copied in, so that an entry under the same key can replace
        // "Release".
        QBTrackerEvent::Parameters parameters{{kConfigurationKey, "Release"}};
        if (info) {
            for (const auto& [key, value] : *info) {
                parameters.insert_or_assign(key, value.asText() ? *value.asText() : describe(value));
            }
        }
        // With no tracker callback, or one that gives null, the event is dropped quietly.
        if (auto tracker = sinks.tracker ? sinks.tracker() : nullptr) {
            tracker->trackActionWithSubCategory(std::string(name), std::move(action), std::move(parameters));
        }
    }
}

std::string EventLogger::describe(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null: return "<null>";
        case Value::Kind::Bool: return *value.asBool() ? "1" : "0";
        case Value::Kind::Integer: return std::to_string(*value.asInteger());
        case Value::Kind::Real: {
            char text[32];
            // Gives the shortest digits that read back as the same number, such as 2.5. No
            // terminating zero is written, hence the end pointer.
            const auto result = std::to_chars(text, text + sizeof text, *value.asReal());
            return std::string(text, result.ptr);
        }
        case Value::Kind::Text: return *value.asText();
        case Value::Kind::Bytes: {
            std::string out = "<";
            const Bytes& bytes = *value.asBytes();
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
                // A blank goes before every fourth byte except the first, so the bytes 1 to 5 give
                // "<01020304 05>".
                if (i > 0 && i % 4 == 0) out += ' ';
                out += hex;
            }
            return out + ">";
        }
        case Value::Kind::Date: {
            const std::time_t seconds = std::chrono::system_clock::to_time_t(*value.asDate());
            std::tm utc{};
            // Broken down as UTC, which the fixed "+0000" in the format relies on.
            gmtime_r(&seconds, &utc);
            char text[40];
            std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
            return text;
        }
        case Value::Kind::Array: {
            std::string out = "(";
            bool first = true;
            for (const Value& item : *value.asArray()) {
                out += first ? "" : ", ";
                out += describe(item);
                first = false;
            }
            return out + ")";
        }
        case Value::Kind::Map: {
            std::string out = "{";
            // Each entry ends with "; ", the last one too: a map of a to 1 reads "{a = 1; }".
            for (const auto& [key, item] : *value.asMap()) out += key + " = " + describe(item) + "; ";
            return out + "}";
        }
    }
    return {};
}

}  // namespace qv
