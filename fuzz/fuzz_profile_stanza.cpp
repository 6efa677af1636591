// Reads arbitrary main-stream XML and hands every stanza to the profile reader, as the session
// does with "sip-vCard". The profile must survive the account archive, which the notification
// extension reads: kept in an account, written, read back, it is the same profile.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/KeyedArchive.h"
#include "platform/testing/TestRuntime.h"
#include "session/CommKitElementalStream.h"
#include "session/XmppAccount.h"
#include "session/XmppVCardInfo.h"
#include "session/XmppXMLParser.h"
#include "session/ZRUUID.h"

namespace {

using qv::platform::KeyedArchive;

bool sameProfile(const qv::XmppVCardInfo& a, const qv::XmppVCardInfo& b) {
    return a.guidString() == b.guidString() && a.phoneNumber() == b.phoneNumber() &&
           a.hasRegularAds() == b.hasRegularAds() && a.hasNativeAds() == b.hasNativeAds() &&
           a.eeaStatus() == b.eeaStatus() && a.gdprConsentString() == b.gdprConsentString() &&
           a.needToUpdate3dPartyUserId() == b.needToUpdate3dPartyUserId() &&
           a.rawStanza()->archive() == b.rawStanza()->archive();
}

class ProfileReader : public qv::XMLParserDelegate {
public:
    explicit ProfileReader(qv::platform::Runtime& runtime) : runtime_(runtime) {}

    void onStanza(std::shared_ptr<qv::ZRStanza> stanza) override {
        const auto profile = qv::XmppVCardInfo::initWithStanza(stanza);
        auto archive = std::make_shared<qv::XmppAccountArchive>();  // no file: nothing is saved
        auto account = qv::XmppAccount::initWithUsername(runtime_, "15550001234", 1, 2,
                                                         qv::ZRUUID::init(), profile, archive);
        const auto coded = KeyedArchive::unarchive(KeyedArchive::archive(account->archive()),
                                                   qv::XmppAccountArchive::classes());
        if (!coded) std::abort();
        const auto again = qv::XmppAccount::fromArchive(runtime_, *coded, archive);
        if (!again || !again->vCardInfo() || !sameProfile(*again->vCardInfo(), *profile)) std::abort();
        // The attributes the notification extension reads are a map of text to text.
        const auto* attributes = coded->find("vCard")->find("stanza")->find("attributes");
        if (!attributes || !attributes->asMap()) std::abort();
        for (const auto& [name, value] : *attributes->asMap()) {
            if (!value.asText()) std::abort();
        }
    }
    void onFailure() override {}
    void onParseError(std::string) override {}

private:
    qv::platform::Runtime& runtime_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qv::platform::testing::TestRuntime rt;
    auto reader = std::make_shared<ProfileReader>(rt.runtime);
    auto parser = qv::XmppXMLParser::initWithDelegate(reader);
    if (!parser) return 0;
    parser->parseData(qv::CommKitElementalStream::streamHeader());
    parser->parseData(std::string_view(reinterpret_cast<const char*>(data), size));
    rt.runUntilIdle();
    return 0;
}
