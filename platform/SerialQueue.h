#pragma once

#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/Queue.h"

namespace qv::platform {

// A named serial queue on a thread of its own ("audiomanager.queue", "xmpp.account.save"...).
// Tasks run one at a time in order. Destroying the queue runs the tasks already given, then
// joins the thread; so a queue must never be destroyed by one of its own tasks.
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
    std::string name_;
    boost::asio::io_context context_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread thread_;
};

}  // namespace qv::platform
