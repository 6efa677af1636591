// Feeds arbitrary group member lists to the group handler: the input is cut at every 0xFF byte;
// each piece is pushed inside "group-operations", then given as the answer to a "query-group"
// and to a "make-group" (a "result" for pieces starting with "<", else an "error"). A queried
// list never holds invalid or deleted members, a refusal always has a text, and every request
// completes once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "foundation/CoreDataHelper.h"
#include "platform/testing/TestRuntime.h"
#include "session/EndpointRegistry.h"
#include "session/GroupChats.h"
#include "session/XmppGroupMember.h"
#include "session/PYXGroupInfoStanzaHandler.h"
#include "session/testing/FakeContactDirectory.h"
#include "session/testing/StreamUnderTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    under.makeReady();
    testing::FakeEndpointRegistry registry;
    // The store is unavailable: the readers, not the rows, are what is fuzzed here.
    NamedTimers timers(rt.runtime);
    CoreDataHelper store(rt.runtime, timers, std::nullopt, {XmppGroupMember::entityDescription()});
    auto queue = platform::OperationQueue::make(rt.loop, "fuzz");
    std::shared_ptr<PYXGroupInfoStanzaHandler> handler;
    auto groups = std::make_shared<GroupChats>(GroupChats::Parts{
        rt.runtime, registry, store, *queue, [&] { return handler; }, [] { return std::shared_ptr<const XmppVCardInfo>(); },
        [&](const std::string& address) { return registry.tempContactEndpointForGuid(address, nullptr); }});
    PYXGroupInfoStanzaHandler::Links links;
    links.endpointForString = [&](const std::string& address) -> std::shared_ptr<ZREndpointProtocol> {
        return registry.tempContactEndpointForPhone(registry.formatter().normalizeNumber(address));
    };
    links.updateGroupMembers = [&](const std::string& id, const std::vector<GroupMemberInfo>& members) {
        groups->updateGroupMembers(id, members);
    };
    handler = QVRNStanzaHandler::initWithStream<PYXGroupInfoStanzaHandler>(under.stream, ServiceNamespaces{}, links);

    int asked = 0;
    int completed = 0;
    const std::span<const uint8_t> input(data, size);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i < input.size() && input[i] != 0xFF) continue;
        const std::string piece(input.begin() + static_cast<std::ptrdiff_t>(start), input.begin() + static_cast<std::ptrdiff_t>(i));
        under.feed("<group-operations>" + piece + "</group-operations>");
        ++asked;
        handler->queryGroup("7C9E6679-7425-40DE-944B-E07FC1F90AE7", [&](const auto& members) {
            if (members) {
                for (const auto& member : *members) {
                    if (member.type == GroupMemberType::invalid || member.type == GroupMemberType::deleted) std::abort();
                }
            }
            ++completed;
        });
        under.answer("result", piece);
        ++asked;
        handler->sendMakeGroupForEndpoints(
            {}, [&](const std::string&, const std::optional<std::string>&) { ++completed; },
            [&](const std::string& error, const std::vector<std::string>&) {
                if (error.empty()) std::abort();
                ++completed;
            });
        under.answer(!piece.empty() && piece[0] == '<' ? "result" : "error", piece);
        start = i + 1;
    }
    rt.advanceBy(std::chrono::seconds(150));
    if (completed != asked) std::abort();
    return 0;
}
