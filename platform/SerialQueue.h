#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/Queue.h"

namespace qv::platform {

// A named serial queue on a thread of its own ("audiomanager.queue", "xmpp.account.save"...).
// Tasks run one at a time in order. Destroying the queue lets the tasks already given run, then
// the thread ends. Destroying it from another thread waits for that; destroying it from one of
// its own tasks (an owner released on the queue it owns) does not wait: the thread finishes the
// remaining tasks on its own and then ends.
class SerialQueue : public Queue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task task) override;
    bool isCurrent() const override;
    const std::string& name() const { return name_; }

private:
    struct Worker;

    std::string name_;
    std::shared_ptr<Worker> worker_;  // shared with the thread, which may outlive the queue
    std::thread thread_;
};

}  // namespace qv::platform
