/*
 * Keeps the list of running activities in one JSON file and changes it by reading it whole,
 * editing the copy and writing it back. Nothing is cached in memory, so a listing shows what the
 * file holds at that moment. Requests, updates and ends take their turn on one serial queue, while
 * the mutex also covers the two flags and direct listings from other threads. Completions are
 * handed on after the mutex is released.
 */
#include "calls/activity/LiveActivityCenter.h"

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/Crypto.h"

namespace qv {

namespace {

constexpr std::size_t kMaxFileSize = 1 << 20;

}  // namespace

LiveActivityCenter::LiveActivityCenter(std::filesystem::path file, bool enabled) : file_(std::move(file)), enabled_(enabled) {}

// Queued tasks hold a raw this, so an empty task is run synchronously behind them before the
// members are destroyed.
LiveActivityCenter::~LiveActivityCenter() { tasks_.sync([] {}); }

bool LiveActivityCenter::areActivitiesEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void LiveActivityCenter::setActivitiesEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

void LiveActivityCenter::setRequestsFail(bool fail) {
    std::lock_guard lock(mutex_);
    requestsFail_ = fail;
}

// The caller holds mutex_. A missing or unreadable file gives an empty list, and an entry that
// lacks a part or does not decode is skipped while the others are kept.
std::vector<LiveActivityCenter::Activity> LiveActivityCenter::readLocked() const {
    std::vector<Activity> activities;
    const auto bytes = platform::AtomicFile::read(file_, kMaxFileSize);
    if (!bytes) return activities;
    // A damaged file lists nothing: what it held cannot be shown anyway.
    const auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    // Parsing runs with exceptions off, so bad JSON comes back as a discarded value. That is no
    // array either, and one test covers both cases.
    if (!json.is_array()) return activities;
    for (const auto& entry : json) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string() || !entry.contains("attributes") ||
            !entry.contains("content")) {
            continue;
        }
        auto attributes = CallAttributes::decode(entry["attributes"].dump());
        auto content = CallAttributes::ContentState::decode(entry["content"].dump());
        if (attributes && content) activities.push_back({entry["id"].get<std::string>(), *attributes, *content});
    }
    return activities;
}

// The caller holds mutex_ from its read to this write, so no other change can slip in between and
// be lost.
void LiveActivityCenter::writeLocked(const std::vector<Activity>& activities) const {
    auto json = nlohmann::json::array();
    for (const auto& activity : activities) {
        json.push_back({{"id", activity.id},
                        {"attributes", nlohmann::json::parse(activity.attributes.encode())},
                        {"content", nlohmann::json::parse(activity.content.encode())}});
    }
    const std::string text = json.dump();
    platform::AtomicFile::write(file_, Bytes(text.begin(), text.end()));
}

std::vector<LiveActivityCenter::Activity> LiveActivityCenter::activities() const {
    std::lock_guard lock(mutex_);
    return readLocked();
}

void LiveActivityCenter::request(CallAttributes attributes, CallAttributes::ContentState content, platform::Queue& reply,
                                 std::function<void(std::optional<std::string>)> done) {
    tasks_.async([this, attributes = std::move(attributes), content, &reply, done = std::move(done)] {
        std::optional<std::string> id;
        {
            std::lock_guard lock(mutex_);
            // The flags are read when the task runs, not when request was called. A refusal and a
            // failed random draw both leave id empty, and the file is untouched.
            auto random = enabled_ && !requestsFail_ ? platform::Crypto::randomBytes(16) : std::nullopt;
            if (random) {
                id = platform::Crypto::hexString(*random);
                auto activities = readLocked();
                activities.push_back({*id, attributes, content});
                writeLocked(activities);
            }
        }
        // Posted outside the lock. The queue is captured by reference, so it must outlive the
        // task.
        reply.async([done, id] { done(id); });
    });
}

void LiveActivityCenter::update(const std::string& id, CallAttributes::ContentState content, platform::Queue& reply, std::function<void()> done) {
    tasks_.async([this, id, content, &reply, done = std::move(done)] {
        {
            std::lock_guard lock(mutex_);
            auto activities = readLocked();
            // An unknown id changes no entry, yet the list is still written and done is still
            // called.
            for (auto& activity : activities) {
                if (activity.id == id) activity.content = content;
            }
            writeLocked(activities);
        }
        if (done) reply.async(done);
    });
}

void LiveActivityCenter::end(const std::string& id, platform::Queue* reply, std::function<void()> done) {
    tasks_.async([this, id, reply, done = std::move(done)] {
        {
            std::lock_guard lock(mutex_);
            auto activities = readLocked();
            std::erase_if(activities, [&id](const Activity& activity) { return activity.id == id; });
            writeLocked(activities);
        }
        if (!done) return;
        // With no reply queue, done runs right here on the task queue.
        if (reply) return reply->async(done);
        done();
    });
}

}  // namespace qv
