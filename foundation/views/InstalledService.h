#pragma once

#include <memory>

namespace qv {

// A process-wide object that a higher subsystem implements and installs at start-up (the
// presentation queue, the banner manager, the contacts' access): held weakly, none until then.
// Main queue only.
template <typename T>
class InstalledService {
public:
    static std::shared_ptr<T> instance() { return slot().lock(); }
    static void setInstance(std::weak_ptr<T> service) { slot() = std::move(service); }

private:
    static std::weak_ptr<T>& slot() {
        static std::weak_ptr<T> service;
        return service;
    }
};

}  // namespace qv
