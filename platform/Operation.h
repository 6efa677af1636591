#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace qv::platform {

class OperationStateObservation;
using OperationStateToken = std::shared_ptr<OperationStateObservation>;

// One step of work for an `OperationQueue`: it is ready, executing or finished, and tells its
// observers before and after each of those states changes, under the keys "isReady",
// "isExecuting" and "isFinished". Subclasses keep the states and say when they change; the
// queue waits for "isFinished". States may change on any thread; observers are told on it.
// An operation may also be marked cancelled ("isCancelled"): one that has not started then runs
// nothing, its `start` finishing it at once; every subclass keeps to that.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    static constexpr std::string_view kIsReady = "isReady";
    static constexpr std::string_view kIsExecuting = "isExecuting";
    static constexpr std::string_view kIsFinished = "isFinished";
    static constexpr std::string_view kIsCancelled = "isCancelled";

    enum class Phase { WillChange, DidChange };
    using StateObserver = std::function<void(std::string_view key, Phase phase)>;

    Operation() = default;
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    virtual bool isReady() const = 0;
    virtual bool isExecuting() const = 0;
    virtual bool isFinished() const = 0;
    virtual void start() = 0;
    // Asks the operation to stop what it is doing; what that means is the subclass's.
    virtual void cancel() = 0;

    bool isCancelled() const { return cancelled_.load(); }
    // Marks the operation cancelled (announced once, under "isCancelled"); it stays so.
    void markCancelled();

    // The registration lasts as long as the token.
    [[nodiscard]] OperationStateToken addStateObserver(StateObserver observer);

protected:
    void willChangeValueForKey(std::string_view key) { tell(key, Phase::WillChange); }
    void didChangeValueForKey(std::string_view key) { tell(key, Phase::DidChange); }

private:
    void tell(std::string_view key, Phase phase);

    std::mutex mutex_;
    std::vector<std::weak_ptr<OperationStateObservation>> observers_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> cancelClaimed_{false};  // by the one call that marks it
};

class OperationStateObservation {
public:
    explicit OperationStateObservation(Operation::StateObserver observer) : observer_(std::move(observer)) {}
    void tell(std::string_view key, Operation::Phase phase) const { observer_(key, phase); }

private:
    Operation::StateObserver observer_;
};

}  // namespace qv::platform
