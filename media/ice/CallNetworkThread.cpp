#include "media/ice/CallNetworkThread.h"

#include <pthread.h>

#include <atomic>
#include <future>

namespace qv {

namespace {
std::atomic<int> runningThreads{0};
}  // namespace

int CallNetworkThread::running() { return runningThreads.load(std::memory_order_acquire); }

CallNetworkThread::CallNetworkThread(std::string name)
    : loop_(std::make_shared<platform::RunLoop>()), clock_(std::make_shared<platform::RealClock>(*loop_)) {
    std::promise<void> running;
    auto started = running.get_future();
    runningThreads.fetch_add(1, std::memory_order_acq_rel);
    thread_ = std::thread([loop = loop_, clock = clock_, &running] {
        // `run` makes this thread the loop's own; say so only once it is.
        loop->async([&running] { running.set_value(); });
        loop->run();
        runningThreads.fetch_sub(1, std::memory_order_acq_rel);
    });
    // Thread names are limited to 15 bytes; the name only helps debuggers.
    pthread_setname_np(thread_.native_handle(), name.substr(0, 15).c_str());
    started.wait();
}

CallNetworkThread::~CallNetworkThread() { stop(); }

void CallNetworkThread::stop() {
    if (!thread_.joinable()) return;
    // The loop ends behind what was handed to it before: work given just before the stop
    // (releasing a call's agent and voice) still runs.
    loop_->async([loop = loop_.get()] { loop->stop(); });
    if (std::this_thread::get_id() == thread_.get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

}  // namespace qv
