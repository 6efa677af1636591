#include "platform/RunLoopThread.h"

#include <pthread.h>

#include <future>

namespace qv::platform {

RunLoopThread::RunLoopThread(std::string name) : name_(std::move(name)), loop_(std::make_shared<RunLoop>()) {
    std::promise<void> running;
    auto started = running.get_future();
    // The loop is a task of its own so that it has taken this thread as its own before
    // `isCurrent` can be asked anywhere.
    thread_ = std::thread([loop = loop_, &running] {
        loop->async([&running] { running.set_value(); });
        loop->run();
    });
    pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
    started.wait();
}

RunLoopThread::~RunLoopThread() {
    loop_->stop();
    thread_.join();
}

}  // namespace qv::platform
