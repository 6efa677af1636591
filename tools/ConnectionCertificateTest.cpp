// Which certificates the app's connection accepts, with real certificates over loopback TLS: the
// multiplexor looks the service up, connects to the SRV target it is given (reached on
// 127.0.0.1, under the target's own name) and verifies the service's certificate. Time-outs run
// on the virtual clock; the I/O is real and every wait on it is bounded.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ApplicationState.h"
#include "platform/DnsResolver.h"
#include "platform/UserDefaults.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "session/CommKitMultiplexor.h"
#include "session/QvrnTlsTransport.h"
#include "session/ZRUUID.h"
#include "session/testing/FixedMultiplexorEnvironment.h"
#include "tools/LocalService.h"

namespace qv {
namespace {

using platform::testing::TestCertificates;

// Reaches every host on loopback, at the port asked; the names the connection verifies stay the
// target's.
class LoopbackTransport : public QvrnTransport {
public:
    explicit LoopbackTransport(std::shared_ptr<QvrnTransport> tls) : tls_(std::move(tls)) {}

    bool connect(const std::string&, uint16_t port, platform::Clock::Duration timeout) override {
        tls_->setListener(listener_);
        return tls_->connect("127.0.0.1", port, timeout);
    }
    void startTls(const std::vector<std::string>& names, platform::Clock::Duration timeout) override {
        tls_->startTls(names, timeout);
    }
    void startReading() override { tls_->startReading(); }
    void write(Bytes bytes, platform::Clock::Duration timeout) override { tls_->write(std::move(bytes), timeout); }
    void close(bool afterWriting) override {
        listener_ = nullptr;
        tls_->close(afterWriting);
    }
    std::optional<boost::asio::ip::tcp::endpoint> localAddress() const override { return tls_->localAddress(); }
    std::optional<boost::asio::ip::tcp::endpoint> remoteAddress() const override { return tls_->remoteAddress(); }

private:
    std::shared_ptr<QvrnTransport> tls_;
};

class Account : public ZRAccountProtocol {
public:
    const std::string& accountUsername() const override { return username_; }
    const ZRUUID& zruuid() const override { return uuid_; }
    std::string extraConfig() const override { return {}; }
    bool hasVCardInfo() const override { return false; }

private:
    std::string username_ = "15550001234";
    ZRUUID uuid_;
};

class QuietDelegate : public CommKitMultiplexorDelegate {
public:
    std::string loginAttributes() override { return {}; }
    std::string pushAttributes() override { return {}; }
    void didReceiveConfigForModule(const std::string&, const std::string&, const Bytes&) override {}
};

TEST(ConnectionCertificate, IsAcceptedForTheTargetHostOrTheServiceDomainOnly) {
    auto authority = TestCertificates::generate();
    ASSERT_TRUE(authority);
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-certnames-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;

    struct Case {
        const char* what;
        std::vector<std::string> names;  // what the service's certificate is valid for
        const char* proxy;
        bool accepted;
    };
    const Case cases[] = {
        {"the service's domain", {"svc.test"}, "", true},
        {"a wildcard of the domain", {"*.svc.test"}, "", true},
        {"the target host alone", {"edge1.svc.test"}, "", true},
        {"another host of the domain", {"edge2.svc.test"}, "", false},
        {"a host outside the domain", {"edge1.other.test"}, "", false},
        {"a wildcard of another domain", {"*.other.test"}, "", false},
        // The proxy label changes the name looked up, not the domain the targets and the
        // certificate belong to.
        {"the domain, through the developer proxy", {"svc.test"}, "dev", true},
        {"the target host, through the developer proxy", {"edge1.svc.test"}, "dev", true},
    };
    for (const Case& c : cases) {
        platform::testing::TestRuntime rt;
        auto issued = authority->issue(c.names);
        ASSERT_TRUE(issued) << c.what;
        auto service = LocalService::start(rt.loop.context(), issued->certFile, issued->keyFile);
        ASSERT_TRUE(service) << c.what;

        platform::ScriptedSrvResolver dns(rt.loop);
        const std::string label = *c.proxy ? std::string(c.proxy) + "." : std::string();
        dns.setAnswer("_xmpp._tcp." + label + "svc.test.", {{10, 5, service->port(), "edge1.svc.test.", 300}});
        auto tls = QvrnTlsTransport::factory(rt.loop.context(), rt.clock, authority->caFile());
        ASSERT_TRUE(tls) << c.what;
        platform::UserDefaults defaults(folder, std::string("standard-") + std::to_string(&c - cases));
        ApplicationState applicationState;
        auto delegate = std::make_shared<QuietDelegate>();
        auto environment = testing::fixedMultiplexorEnvironment(
            rt.runtime,
            [tls = *tls]() -> std::shared_ptr<QvrnTransport> { return std::make_shared<LoopbackTransport>(tls()); },
            dns, defaults, applicationState);
        auto multiplexor = CommKitMultiplexor::initWithDelegate(delegate, environment, {"svc.test", "fallback.svc.test"});
        multiplexor->setProxyString(c.proxy);
        auto mainStream = multiplexor->createMultiplexedStreamWithAccount(std::make_shared<Account>());
        ASSERT_TRUE(mainStream->connect());

        // Either the connection comes up, or it fails and a reconnect waits on the virtual clock.
        ASSERT_TRUE(platform::testing::runLoopUntil(
            rt.loop, [&] { return multiplexor->connected() || multiplexor->isReconnectScheduled(); }))
            << c.what;
        EXPECT_EQ(multiplexor->connected(), c.accepted) << c.what;
        EXPECT_EQ(multiplexor->connectedHost().empty(), !c.accepted) << c.what;
        ASSERT_EQ(service->connections().size(), 1u) << c.what;  // the target, not the fallback host
        if (c.accepted) {
            EXPECT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] { return service->connection()->isSecured(); }))
                << c.what;
        } else {
            EXPECT_FALSE(service->connection()->isSecured()) << c.what;
        }
        multiplexor->stop();
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qv
