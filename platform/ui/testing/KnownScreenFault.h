#pragma once

#include <string>
#include <utility>

#include "platform/ui/Driver.h"

namespace qv::platform::ui::testing {

// Names, for the test that holds it, a screen fault that is known and not mended yet: while it
// lives the driver still acts on a shown view a finger cannot reach, and the layout check writes
// what it finds to standard error, both with the fault's name, instead of failing the test. The
// rest of the test's checks stand. Each use names the fault; mending it removes the line.
class KnownScreenFault {
public:
    explicit KnownScreenFault(std::string fault) : previous_(Driver::knownFault()) { Driver::setKnownFault(std::move(fault)); }
    ~KnownScreenFault() { Driver::setKnownFault(std::move(previous_)); }
    KnownScreenFault(const KnownScreenFault&) = delete;
    KnownScreenFault& operator=(const KnownScreenFault&) = delete;

private:
    std::string previous_;
};

}  // namespace qv::platform::ui::testing
