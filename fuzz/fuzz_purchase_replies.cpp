// Feeds arbitrary service payloads to the main stream while the purchase coordinator waits for
// a price list, a subscription pre-check and a transaction submission, and a call-forwarding
// change waits for its answer: the replies and the balance and no-credits pushes all reach
// their readers. The input is cut into payloads at every 0xFF byte. Requests are answered by
// IQ id ("0" the price list, "1" the pre-check, "2" the submission, "3" forwarding).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/testing/TestRuntime.h"
#include "purchases/PurchaseHelper.h"
#include "session/PYXPurchaseStanzaHandler.h"
#include "session/XmppBlockCallForwardingHandler.h"
#include "session/testing/StreamUnderTest.h"

namespace {

const std::filesystem::path& receiptPath() {
    static const std::filesystem::path path = [] {
        auto made = std::filesystem::temp_directory_path() / ("qv-fuzz-receipt-" + std::to_string(::getpid()));
        qv::platform::AtomicFile::write(made, qv::Bytes{'1', ' ', 'c', '\n'});
        return made;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest main{rt.runtime, 0};
    main.makeReady("me@svc.test");
    auto handler = QVRNStanzaHandler::initWithStream<PYXPurchaseStanzaHandler>(
        main.stream, ServiceNamespaces{}, rt.runtime,
        PYXPurchaseStanzaHandler::Links{[] { return CreditsBalance::Context{5.0F, true}; },
                                        [](const std::string& dest) { return std::optional<std::string>(dest + "!"); },
                                        {}});
    auto forwarding = QVRNStanzaHandler::initWithStream<XmppBlockCallForwardingHandler>(main.stream, ServiceNamespaces{});
    platform::AppStore store(receiptPath());
    auto queue = platform::OperationQueue::make(rt.loop, "fuzz");
    auto helper = PurchaseHelper::make(PurchaseHelper::Parts{
        rt.runtime, store, {}, [&] { return handler; }, *queue, [] { return true; }});

    int completions = 0;
    auto count = [&](IAPPurchaseResult, std::optional<std::string>, std::optional<std::string>) { ++completions; };
    helper->loadAvailableProductsWithCompletion(count);
    IAPItem plus;
    plus.productIdentifier = "plus";
    plus.group = "calls-plus";
    plus.type = IAPItemType::subscription;
    helper->purchaseItem(plus, count);
    helper->paymentQueueUpdatedTransactions({{"1", "c", platform::StoreTransactionState::purchased, std::nullopt}});
    forwarding->setCallForwarding({true, std::nullopt, 1, std::nullopt},
                                  [&](std::optional<CallForwardingWrapper>) { ++completions; });

    std::span<const uint8_t> rest(data, size);
    while (!rest.empty()) {
        std::size_t cut = 0;
        while (cut < rest.size() && rest[cut] != 0xFF) ++cut;
        main.stream->received(2, Bytes(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(cut)));
        rest = rest.subspan(cut == rest.size() ? cut : cut + 1);
    }
    store.answerProductRequests();
    rt.runUntilIdle();
    return 0;
}
