#include "platform/RunLoopSource.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "platform/RunLoop.h"

namespace qv::platform {

struct RunLoopSource::State : std::enable_shared_from_this<State> {
    State(std::shared_ptr<RunLoop> runLoop, int fd, Task task)
        : loop(std::move(runLoop)), descriptor(loop->context(), fd), eventFd(fd), perform(std::move(task)) {}

    // The wait holds the state weakly: a handler still queued when the loop stops must not keep
    // the state, and through it the loop, alive in a cycle.
    void arm() {
        descriptor.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                              [weak = weak_from_this()](const boost::system::error_code& error) {
                                  const auto self = weak.lock();
                                  if (error || !self || !self->valid.load(std::memory_order_acquire)) return;
                                  uint64_t count = 0;
                                  [[maybe_unused]] const auto got = ::read(self->eventFd, &count, sizeof count);
                                  self->perform();
                                  if (self->valid.load(std::memory_order_acquire)) self->arm();
                              });
    }

    std::shared_ptr<RunLoop> loop;  // declared first: destroyed after the descriptor
    boost::asio::posix::stream_descriptor descriptor;
    int eventFd;
    Task perform;
    std::atomic<bool> valid{true};
};

RunLoopSource::RunLoopSource(std::shared_ptr<RunLoop> loop, Task perform) {
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0 || !loop) return;  // no source: signals do nothing
    state_ = std::make_shared<State>(std::move(loop), fd, std::move(perform));
    state_->arm();
}

RunLoopSource::~RunLoopSource() { invalidate(); }

void RunLoopSource::signal() {
    if (!state_ || !state_->valid.load(std::memory_order_acquire)) return;
    const uint64_t one = 1;
    [[maybe_unused]] const auto wrote = ::write(state_->eventFd, &one, sizeof one);
}

void RunLoopSource::invalidate() {
    if (!state_) return;
    if (state_->valid.exchange(false)) {
        boost::system::error_code ignored;
        state_->descriptor.cancel(ignored);
        state_->perform = nullptr;
        // The event counter stays open until the state goes, so that a signal racing with
        // this never writes to a descriptor number the process has since reused.
    }
}

bool RunLoopSource::isValid() const { return state_ && state_->valid.load(std::memory_order_acquire); }

}  // namespace qv::platform
