#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace qv::fuzzing {

// Counts how many of a target's inputs reach the code it is named after, so that a harness that
// stops its inputs early shows it. With QV_FUZZ_REACH set in the environment, the count is
// printed when the process ends ("reach: <what>: <reached> of <inputs> inputs").
class FuzzReach {
public:
    explicit FuzzReach(const char* what) : what_(what) {}
    ~FuzzReach() {
        if (std::getenv("QV_FUZZ_REACH")) std::fprintf(stderr, "reach: %s: %zu of %zu inputs\n", what_, reached_, inputs_);
    }
    FuzzReach(const FuzzReach&) = delete;
    FuzzReach& operator=(const FuzzReach&) = delete;

    // One input ended; `reached` when it got to the code.
    void count(bool reached) {
        ++inputs_;
        if (reached) ++reached_;
    }

private:
    const char* what_;
    std::size_t inputs_ = 0;
    std::size_t reached_ = 0;
};

}  // namespace qv::fuzzing
