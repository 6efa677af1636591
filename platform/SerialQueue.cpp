#include "platform/SerialQueue.h"

#include <pthread.h>

#include <boost/asio/post.hpp>

namespace qv::platform {

SerialQueue::SerialQueue(std::string name)
    : name_(std::move(name)), work_(boost::asio::make_work_guard(context_)) {
    thread_ = std::thread([this] { context_.run(); });
    // Thread names are limited to 15 bytes; the name only helps debuggers.
    pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    work_.reset();
    thread_.join();
}

void SerialQueue::async(Task task) { boost::asio::post(context_, std::move(task)); }

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

}  // namespace qv::platform
