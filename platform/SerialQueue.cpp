#include "platform/SerialQueue.h"

#include <pthread.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace qv::platform {

struct SerialQueue::Worker {
    boost::asio::io_context context{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{boost::asio::make_work_guard(context)};
};

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)), worker_(std::make_shared<Worker>()) {
    thread_ = std::thread([worker = worker_] { worker->context.run(); });
    // Thread names are limited to 15 bytes; the name only helps debuggers.
    pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    worker_->work.reset();
    if (isCurrent()) {
        // Released by one of its own tasks: joining would wait for ourselves. The thread holds
        // the worker and ends once the tasks already given have run.
        thread_.detach();
    } else {
        thread_.join();
    }
}

void SerialQueue::async(Task task) { boost::asio::post(worker_->context, std::move(task)); }

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

}  // namespace qv::platform
