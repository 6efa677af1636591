#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Gzip.h"
#include "platform/Runtime.h"
#include "session/CommKitElementalStream.h"
#include "session/XmppIqIdSource.h"
#include "session/testing/FakeCommKitStreamHost.h"

namespace qv::testing {

// A stream on a fake multiplexor, for tests of stanza handlers: the test plays the service by
// feeding what it sends and reads back what the handlers wrote. IQ ids count from "0".
class StreamUnderTest {
public:
    explicit StreamUnderTest(platform::Runtime& runtime, int8_t index = 0)
        : host(std::make_shared<FakeCommKitStreamHost>()),
          stream(CommKitElementalStream::initWithMultiplexor(host, index, nullptr, runtime,
                                                             std::make_shared<XmppIqIdSource>())) {}

    // What the service sends on the stream.
    void feed(std::string_view xml) { stream->received(2, bytesOf(xml)); }
    // Connected, and the stream declared ready with the address `jid`.
    void makeReady(std::string_view jid = "me@svc.test") {
        host->setConnected(true);
        stream->connect();
        feed("<connection state=\"ready\" jid=\"" + std::string(jid) + "\"/>");
    }

    // The texts the stream sent, in order, compressed ones inflated.
    std::vector<std::string> sent() const {
        std::vector<std::string> texts;
        for (const auto& invocation : host->invocations) texts.push_back(textOf(invocation));
        return texts;
    }
    std::string lastSent() const { return host->invocations.empty() ? std::string() : textOf(host->invocations.back()); }
    std::size_t sentCount() const { return host->invocations.size(); }

    // Answers the last IQ request sent: `type` "result" or "error", with `body` inside.
    void answer(std::string_view type, std::string_view body, const std::optional<std::string>& from = std::nullopt) {
        const std::string last = lastSent();
        const auto start = last.find(" id=\"") + 5;
        const std::string id = last.substr(start, last.find('"', start) - start);
        std::string reply = "<iq type=\"" + std::string(type) + "\" id=\"" + id + "\"";
        if (from) reply += " from=\"" + *from + "\"";
        feed(reply + ">" + std::string(body) + "</iq>");
    }

    std::shared_ptr<FakeCommKitStreamHost> host;
    std::shared_ptr<CommKitElementalStream> stream;

private:
    static std::string textOf(const FakeCommKitStreamHost::Invocation& invocation) {
        if (invocation.operation() != 11 && invocation.operation() != 12) return invocation.text();
        auto inflated = gzipInflate(invocation.payload);
        return inflated ? qv::textOf(*inflated) : std::string("(does not inflate)");
    }
};

}  // namespace qv::testing
