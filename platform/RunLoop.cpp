/*
 * Queues tasks on one Boost.Asio context and runs them on the thread that drives it, either until
 * stopped or only as far as what is ready.
 */
#include "platform/RunLoop.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace qv::platform {

RunLoop::RunLoop() : context_(std::make_unique<boost::asio::io_context>(1)), thread_(std::this_thread::get_id()) {}

RunLoop::~RunLoop() {
    // Destroy pending handlers (and their captures) while the loop's members still exist.
    context_->stop();
}

void RunLoop::async(Task task) { boost::asio::post(*context_, std::move(task)); }

bool RunLoop::isCurrent() const { return thread_.load() == std::this_thread::get_id(); }

void RunLoop::run() {
    thread_ = std::this_thread::get_id();
    auto work = boost::asio::make_work_guard(*context_);
    context_->restart();
    context_->run();
}

void RunLoop::stop() { context_->stop(); }

std::size_t RunLoop::runPending() {
    // A poll that runs out of work leaves the context stopped, and a stopped context runs nothing,
    // so tasks posted since then need a restart first.
    if (context_->stopped()) context_->restart();
    return context_->poll();
}

}  // namespace qv::platform
