#pragma once

#include <functional>
#include <memory>

#include "session/XmppVCardInfo.h"

namespace qv {

// The signed-in user's profile as the shared views read it (the session hub's account's
// profile). The hub installs the source when it starts; until then, and when there is no
// account or no profile yet, there is none. Main queue only.
class SignedInProfile {
public:
    using Source = std::function<std::shared_ptr<const XmppVCardInfo>()>;

    static std::shared_ptr<const XmppVCardInfo> currentVCardInfo() {
        const Source& s = source();
        return s ? s() : nullptr;
    }
    static void setSource(Source s) { source() = std::move(s); }

private:
    static Source& source() {
        static Source s;
        return s;
    }
};

}  // namespace qv
