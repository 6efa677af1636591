#pragma once

#include <memory>

#include "media/ice/IceVormelianConfig.h"

namespace qv {

class ZRStanza;

// A configuration handed over ready-made by the call signalling's media-start: a relay element
// (credentials, cookie and address as attributes, further settings as key=value text) with the
// relayed local candidate and its peer. It needs no query: discovery reports at once, on the
// calling thread, and the first relay port made from it takes the two candidates. Built on the
// main queue, then used on the call's networking thread.
class PremadeICEConfig : public IceVormelianConfig {
public:
    PremadeICEConfig(platform::Queue& mainQueue, IceRelayGeography& geography);

    static std::shared_ptr<PremadeICEConfig> rptConfigForStanza(const ZRStanza& relay,
                                                                std::shared_ptr<IceLocalCandidate> localCandidate,
                                                                std::shared_ptr<IceRemoteCandidate> remoteCandidate,
                                                                platform::Queue& mainQueue,
                                                                IceRelayGeography& geography);

    void discoverWithDelegate(const std::weak_ptr<IceServerConfigDiscoverDelegate>& delegate,
                              const NetworkThreadContext& network) override;
    // Hands both candidates out once.
    void getPremadeLocal(std::shared_ptr<IceLocalCandidate>& local, std::shared_ptr<IceRemoteCandidate>& remote) override;

    std::shared_ptr<IceLocalCandidate> premadeLocalCandidate;
    std::shared_ptr<IceRemoteCandidate> premadeRemoteCandidate;
};

}  // namespace qv
