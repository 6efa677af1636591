// Feeds arbitrary service payloads to the main world's stream and the tag world's stream, as
// the service would push them: group member lists and notices, number checks, the profile,
// consent requests, greeting results, tag requests. The input is cut into payloads at every
// 0xFF byte; a payload starting with 0xFD goes to the tag stream. Requests of the group and
// block-list handlers are waiting, so answers reach their readers too. Every request must have
// completed exactly once by the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "foundation/CoreDataHelper.h"
#include "platform/testing/TestRuntime.h"
#include "session/AppWorld.h"
#include "session/ElementalWorlds.h"
#include "session/EndpointRegistry.h"
#include "session/GroupChats.h"
#include "session/XmppGroupMember.h"
#include "session/XmppStreamIqHandler.h"
#include "session/testing/FakeContactDirectory.h"
#include "session/testing/StreamUnderTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest main{rt.runtime, 0};
    testing::StreamUnderTest tags{rt.runtime, TagWorld::kStreamIndex};
    main.makeReady("me@svc.test");
    tags.makeReady("svc.test");

    testing::FakeEndpointRegistry registry;
    // The store is unavailable: the readers, not the rows, are what is fuzzed here.
    NamedTimers timers(rt.runtime);
    CoreDataHelper store(rt.runtime, timers, std::nullopt, {XmppGroupMember::entityDescription()});
    auto queue = platform::OperationQueue::make(rt.loop, "fuzz");
    std::shared_ptr<AppWorld> world;
    auto groups = std::make_shared<GroupChats>(GroupChats::Parts{
        rt.runtime, registry, store, *queue, [&] { return world ? world->groupHandler() : nullptr; },
        [] { return std::shared_ptr<const XmppVCardInfo>(); },
        [&](const std::string& address) { return registry.tempContactEndpointForGuid(address, nullptr); }});
    PYXGroupInfoStanzaHandler::Links links;
    links.messageCutoff = [] { return std::optional<int64_t>(7); };
    links.endpointForString = [&](const std::string& address) -> std::shared_ptr<ZREndpointProtocol> {
        return registry.tempContactEndpointForPhone(registry.formatter().normalizeNumber(address));
    };
    links.updateGroupMembers = [&](const std::string& id, const std::vector<GroupMemberInfo>& members) {
        groups->updateGroupMembers(id, members);
    };
    world = AppWorld::initWithStream(main.stream, AppWorld::Parts{rt.runtime, ServiceNamespaces{}, links, {}, {}});
    world->voicemailSettingsHandler()->setCustomGreeting(std::nullopt);
    TagWorld tagWorld(tags.stream, std::nullopt);

    int completions = 0;
    world->groupHandler()->sendMakeGroupForEndpoints(
        {}, [&](const std::string&, const std::optional<std::string>&) { ++completions; },
        [&](const std::string&, const std::vector<std::string>&) { ++completions; });
    world->groupHandler()->queryGroup("7C9E6679-7425-40DE-944B-E07FC1F90AE7", [&](auto) { ++completions; });
    world->blacklistHandler()->fetchBlacklist([&](auto, bool) { ++completions; });

    const std::span<const uint8_t> input(data, size);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i < input.size() && input[i] != 0xFF) continue;
        auto payload = input.subspan(start, i - start);
        if (!payload.empty() && payload[0] == 0xFD) {
            tags.stream->received(2, payload.subspan(1));
        } else {
            main.stream->received(2, payload);
        }
        start = i + 1;
    }
    rt.advanceBy(std::chrono::seconds(150));
    if (completions != 3) std::abort();
    return 0;
}
