#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qv {

// The ids of outgoing IQ requests: one counter shared by the IQ layers of all streams, starting
// at 0, written in lower-case hexadecimal without leading zeros. The app uses `shared()`; a test
// builds its own. Main queue only.
class XmppIqIdSource {
public:
    static std::shared_ptr<XmppIqIdSource> shared();

    // The next id ("0", "1", ... "a", ... "10"); the counter then goes up by one.
    std::string nextId();

private:
    uint64_t next_ = 0;
};

}  // namespace qv
