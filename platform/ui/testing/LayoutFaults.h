#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/Driver.h"
#include "platform/ui/LayoutCheck.h"

namespace qv::platform::ui::testing {

// For as long as it lives, a screen drawn (a text snapshot or a picture) with overlapping or cut
// views fails the running test, once for each fault; the faults are kept for tests of the check.
class LayoutFaults {
public:
    LayoutFaults() {
        previous_ = LayoutCheck::setHandler([this](const std::string& fault) {
            if (std::find(faults.begin(), faults.end(), fault) != faults.end()) return;
            faults.push_back(fault);
            if (!Driver::knownFault().empty()) {
                std::fprintf(stderr, "layout check (known fault: %s): %s\n", Driver::knownFault().c_str(), fault.c_str());
            } else if (failTest) {
                ADD_FAILURE() << "layout check: " << fault;
            }
        });
    }
    ~LayoutFaults() { LayoutCheck::setHandler(std::move(previous_)); }
    LayoutFaults(const LayoutFaults&) = delete;
    LayoutFaults& operator=(const LayoutFaults&) = delete;

    std::vector<std::string> faults;
    bool failTest = true;

private:
    LayoutCheck::Handler previous_;
};

}  // namespace qv::platform::ui::testing
