#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"

namespace qv::platform {

// One SRV answer record (RFC 2782) with the TTL the answer gave it.
struct SrvRecord {
    uint16_t priority = 0;
    uint16_t weight = 0;
    uint16_t port = 0;
    std::string target{};  // as the answer names it, with a final "."
    uint32_t ttl = 0;    // seconds

    bool operator==(const SrvRecord&) const = default;
};

// Why a query gave no answer. `code` is the resolver's own status (c-ares status codes for the
// real resolver); `timedOut` tells a query that ran out of time from other failures.
struct SrvError {
    int code = 0;
    std::string message{};
    bool timedOut = false;
};

using SrvCompletion = std::function<void(std::vector<SrvRecord> records, std::optional<SrvError> error)>;

// A query in progress. Destroying it (or `cancel`) ends the query; its completion then never runs.
class SrvLookup {
public:
    virtual ~SrvLookup() = default;
    virtual void cancel() = 0;
};

// Looks up the SRV records of a name. Main queue only: the completion runs on the main queue,
// exactly once unless the lookup was cancelled first, and never from inside `lookup`.
class SrvResolver {
public:
    virtual ~SrvResolver() = default;
    [[nodiscard]] virtual std::unique_ptr<SrvLookup> lookup(const std::string& name, SrvCompletion completion) = 0;
};

// The resolver of the running app, on c-ares: each query has its own channel whose sockets are
// watched by the main loop (nothing blocks it) and whose retransmissions are timed there. Without
// configured servers it uses the system's (/etc/resolv.conf). Lives on the main queue.
class AresSrvResolver : public SrvResolver {
public:
    struct Options {
        // "host" or "host:port" entries; for tests, "127.0.0.1:<port>" of a local DNS server.
        std::vector<std::string> servers{};
        // Per-try time-out and number of tries; the query ends with an error after them.
        std::chrono::milliseconds timeout{1500};
        int tries = 2;
    };

    explicit AresSrvResolver(RunLoop& loop) : AresSrvResolver(loop, Options{}) {}
    AresSrvResolver(RunLoop& loop, Options options);

    void setServers(std::vector<std::string> servers) { options_.servers = std::move(servers); }
    std::unique_ptr<SrvLookup> lookup(const std::string& name, SrvCompletion completion) override;

private:
    RunLoop& loop_;
    Options options_;
};

// A resolver for tests that answers from a script: each name gets the records or the error set
// for it (an unknown name gets an error), delivered on the main queue when the loop runs next;
// with `setHeld(true)` answers wait until `release()`. Records which names were asked.
class ScriptedSrvResolver : public SrvResolver {
public:
    explicit ScriptedSrvResolver(Queue& mainQueue) : mainQueue_(mainQueue) {}

    void setAnswer(const std::string& name, std::vector<SrvRecord> records);
    void setError(const std::string& name, SrvError error);
    void setHeld(bool held) { held_ = held; }
    // Delivers every held answer.
    void release();
    const std::vector<std::string>& queries() const { return queries_; }

    std::unique_ptr<SrvLookup> lookup(const std::string& name, SrvCompletion completion) override;

private:
    struct Pending;
    void deliver(const std::shared_ptr<Pending>& pending);

    Queue& mainQueue_;
    std::map<std::string, std::pair<std::vector<SrvRecord>, std::optional<SrvError>>> answers_;
    bool held_ = false;
    std::vector<std::shared_ptr<Pending>> heldAnswers_;
    std::vector<std::string> queries_;
};

// Reads the SRV records for `name` out of a DNS answer message, with their TTLs. Records of other
// names, types or classes are skipped; gives none when the message is malformed or is no answer.
std::optional<std::vector<SrvRecord>> parseSrvAnswer(const uint8_t* message, std::size_t length, const std::string& name);

}  // namespace qv::platform
