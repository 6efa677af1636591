#pragma once

#include <memory>

#include "platform/NotificationCenter.h"
#include "session/QVRNStanzaHandler.h"
#include "session/XmppVCardInfo.h"

namespace qv {

// The main world's handler of the user's profile, which the service pushes as "sip-vCard":
// a profile that differs from the last one announced (always the first) is announced with
// "vcard updated", the profile's coded form (`XmppVCardInfo::archive()`) under the user info key
// "vcardInfo". Main queue only.
class VCardStanzaHandler : public QVRNStanzaHandler {
public:
    static constexpr const char* kVCardUpdatedNotification = "vcard updated";
    static constexpr const char* kVCardInfoKey = "vcardInfo";

    VCardStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, platform::NotificationCenter& center)
        : QVRNStanzaHandler(std::move(stream)), center_(center) {}

    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;

    const std::shared_ptr<const XmppVCardInfo>& prevInfo() const { return prevInfo_; }

protected:
    void didBind() override { addStanzaHandlerForNames({"sip-vCard"}); }

private:
    platform::NotificationCenter& center_;
    std::shared_ptr<const XmppVCardInfo> prevInfo_;
};

}  // namespace qv
