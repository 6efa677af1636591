// Feeds server-to-server banner replies, as the ad stream's parser reads them, to the reply
// reader. Whatever it takes must be usable as it stands: an id, a lifetime and a price that are
// finite and not negative, and a base URL only of the web's schemes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ads/banner/S2SReply.h"
#include "platform/Random.h"
#include "session/XmppXMLParser.h"
#include "session/ZRStanza.h"

namespace {

struct Keep : qv::XMLParserDelegate {
    void onStanza(std::shared_ptr<qv::ZRStanza> stanza) override { parsed = std::move(stanza); }
    void onFailure() override {}
    void onParseError(std::string) override {}
    std::shared_ptr<qv::ZRStanza> parsed;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto keep = std::make_shared<Keep>();
    auto parser = qv::XmppXMLParser::initWithDelegate(keep);
    if (!parser) return 0;
    parser->parseData("<stream>");
    parser->parseData(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!keep->parsed) return 0;
    const auto reply = qv::S2SReply::read(*keep->parsed);
    if (!reply) return 0;
    if (!reply->id.nsuuid()) std::abort();
    if (!std::isfinite(reply->expiresIn) || reply->expiresIn < 0) std::abort();
    if (!std::isfinite(reply->rawECPM) || reply->rawECPM < 0) std::abort();
    if (reply->baseURL) {
        std::string scheme = reply->baseURL->substr(0, reply->baseURL->find(':'));
        for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != "http" && scheme != "https") std::abort();
    }
    qv::platform::FixedRandom random(0.5);
    const double interval = qv::s2sExpirationInterval(3600, reply->expiresIn, random);
    if (!std::isfinite(interval) || interval < 0 || interval > 3600) std::abort();
    return 0;
}
