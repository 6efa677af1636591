// Feeds arbitrary answers to the supplemental queries and the referral request: the input is
// cut at every 0xFF byte, and each piece is the inside of the "result" answer to the next
// waiting request (upload signature, caller id, share link, then again), so every reader sees
// whatever the service might answer. Each request must complete exactly once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "platform/testing/TestRuntime.h"
#include "session/QvrnSipXmppBlockReferrals.h"
#include "session/XmppBlockSuppQueryHandler.h"
#include "session/testing/StreamUnderTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime, -6};
    under.makeReady("svc.test");
    auto supplemental = QVRNStanzaHandler::initWithStream<XmppBlockSuppQueryHandler>(under.stream, ServiceNamespaces{});
    auto referrals = QVRNStanzaHandler::initWithStream<QvrnSipXmppBlockReferrals>(under.stream, ServiceNamespaces{});

    int asked = 0;
    int completed = 0;
    auto ask = [&] {
        switch (asked++ % 3) {
            case 0:
                supplemental->signAttachmentUpload(
                    "ZGlnZXN0", 10, "image/png", "stk", "a", "b",
                    [&](const AttachmentSignatureResponse& response) {
                        if (!response.success && (response.signature || response.postURL)) std::abort();
                        ++completed;
                    },
                    [&](const auto&) { ++completed; });
                break;
            case 1:
                supplemental->resolvePhone("+15550001111", [&](const auto&) { ++completed; }, [&](const auto&) { ++completed; });
                break;
            default:
                referrals->requestBranchLinkForCampaign("c", [&](bool, const std::string&) { ++completed; });
        }
    };

    const std::span<const uint8_t> input(data, size);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i < input.size() && input[i] != 0xFF) continue;
        ask();
        const auto piece = input.subspan(start, i - start);
        under.answer("result", std::string(piece.begin(), piece.end()));
        start = i + 1;
    }
    rt.advanceBy(std::chrono::seconds(150));
    if (completed != asked) std::abort();
    return 0;
}
