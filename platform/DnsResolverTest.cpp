/*
 * Tests SRV look-ups from raw bytes up to whole queries. Hand-written messages go straight into
 * parseSrvAnswer, some cut short or with one byte changed, to pin down what is read, skipped and
 * rejected. The c-ares resolver then queries a dnsmasq child process on loopback or a UDP socket
 * that stays silent. The scripted resolver comes last. Tests that use a resolver own a RunLoop and
 * turn it themselves; one that expects a completion keeps the lookup handle alive meanwhile,
 * because dropping it ends the query.
 */
#include "platform/DnsResolver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Bytes.h"
#include "platform/testing/RunLoopWait.h"

// POSIX leaves this declaration to the program; posix_spawn below hands it on, so dnsmasq gets the
// test's environment.
extern char** environ;

namespace qv::platform {
namespace {

using qv::Bytes;

using namespace std::chrono_literals;
using testing::runLoopUntil;

// --- Answer parsing, on messages written by hand from RFC 1035 and RFC 2782. ---

// "_x._tcp.q.test" SRV: header, the question, then three answers: an SRV record for the name
// (TTL 300, priority 10, weight 5, port 5222, target "a.q.test" ending in a pointer to "q.test"
// of the question), an A record (skipped), and an SRV record for another name (skipped).
const Bytes kAnswer = {
    0x12, 0x34, 0x81, 0x80, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00,  // header: response, 1 question, 3 answers
    // offset 12: question "_x._tcp.q.test" SRV IN
    0x02, '_', 'x', 0x04, '_', 't', 'c', 'p', 0x01, 'q', 0x04, 't', 'e', 's', 't', 0x00, 0x00, 0x21, 0x00, 0x01,
    // answer 1: name = pointer to 12; SRV IN TTL 300; rdlength 12
    0xC0, 0x0C, 0x00, 0x21, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x0C,
    0x00, 0x0A, 0x00, 0x05, 0x14, 0x66, 0x01, 'a', 0xC0, 0x14,  // prio 10, weight 5, port 5222, "a" + pointer to "q.test" (offset 20)
    0x00, 0x00,  // two bytes of padding inside the rdata (rdlength says 12): the next record starts after them
    // answer 2: the question's name, type A, TTL 60, 4 bytes
    0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x04, 127, 0, 0, 1,
    // answer 3: "q.test" (pointer to 20) SRV: another name, skipped
    0xC0, 0x14, 0x00, 0x21, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x08, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
};

TEST(SrvAnswer, ReadsTheRecordsOfTheNameWithTheirTtl) {
    // The second spelling differs in case and ends in a dot, yet must find the same record.
    for (std::string name : {"_x._tcp.q.test", "_X._TCP.Q.TEST."}) {
        auto records = parseSrvAnswer(kAnswer.data(), kAnswer.size(), name);
        ASSERT_TRUE(records) << name;
        // Reaching the later answers depends on stepping by rdlength: answer 1's rdata starts at
        // offset 44 and is 12 bytes long, so answer 2 starts at 56, although the target name
        // already ends before 54.
        ASSERT_EQ(records->size(), 1u) << name;
        EXPECT_EQ((*records)[0], (SrvRecord{.priority = 10, .weight = 5, .port = 5222, .target = "a.q.test.", .ttl = 300}));
    }
}

// The SRV record belongs to "r", not to the name asked for, and counts because the CNAME leads
// from "_s.q" to "r". Its owner is the pointer 0xC0 0x22, offset 34, which lies inside the CNAME's
// rdata. The target is a single zero byte, the root name, and reads as ".".
TEST(SrvAnswer, FollowsAnAliasWithinTheAnswer) {
    const Bytes message = {
        0x00, 0x01, 0x81, 0x80, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
        0x02, '_', 's', 0x01, 'q', 0x00, 0x00, 0x21, 0x00, 0x01,  // offset 12: "_s.q" SRV IN
        // CNAME "_s.q" -> "r" (rdlength 3)
        0xC0, 0x0C, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x03, 0x01, 'r', 0x00,
        // offset 37: "r" SRV IN TTL 16: prio 1 weight 2 port 3 target "." (rdlength 7)
        0xC0, 0x22, 0x00, 0x21, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x07, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00,
    };
    auto records = parseSrvAnswer(message.data(), message.size(), "_s.q");
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ((*records)[0], (SrvRecord{.priority = 1, .weight = 2, .port = 3, .target = ".", .ttl = 16}));
}

TEST(SrvAnswer, RejectsMalformedMessages) {
    auto modified = [](std::size_t index, uint8_t value) {
        Bytes copy = kAnswer;
        copy[index] = value;
        return copy;
    };
    struct Case {
        const char* what;
        Bytes message;
        std::optional<std::size_t> records;  // none: the message is rejected
    };
    // Byte 2 holds the response bit, so 0x01 for 0x81 makes a query. Byte 12 becomes a pointer
    // whose low byte is the following '_' (0x5F): offset 95 in a message of 92 bytes. Byte 43 ends
    // answer 1's rdlength, and 255 bytes from offset 44 run past the end. Byte 15 is the length of
    // "_tcp"; the top bits of 0x44 are 01, neither a plain length nor a pointer.
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"cut in the header", Bytes(kAnswer.begin(), kAnswer.begin() + 7), std::nullopt},
        {"cut in an answer", Bytes(kAnswer.begin(), kAnswer.begin() + 50), std::nullopt},
        {"a query, not a response", modified(2, 0x01), std::nullopt},
        {"question name pointing outside the message", modified(12, 0xC0), std::nullopt},
        {"rdata longer than the message", modified(43, 0xFF), std::nullopt},
        {"a dot inside a target label", modified(51, '.'), 0},
        {"reserved label bits", modified(15, 0x44), std::nullopt},
    };
    for (const Case& c : cases) {
        auto records = parseSrvAnswer(c.message.data(), c.message.size(), "_x._tcp.q.test");
        // Rejected and empty are different results. With a dot for the 'a' at byte 51 the message
        // is still well formed, but the target could not be told from one with other labels once
        // written as text, so the case expects an empty list.
        ASSERT_EQ(records.has_value(), c.records.has_value()) << c.what;
        if (records) {
            EXPECT_EQ(records->size(), *c.records) << c.what;
        }
    }
}

// --- The c-ares resolver against real servers on loopback. ---

// dnsmasq serving fixed SRV records on a free loopback port; stopped with the test.
class Dnsmasq {
public:
    // A full path, since posix_spawn does not search PATH.
    static constexpr const char* kBinary = "/usr/sbin/dnsmasq";

    static bool isInstalled() { return access(kBinary, X_OK) == 0; }

    // Returns once dnsmasq serves, or with started() false after five failed attempts or when no
    // pipe can be made. Another process can take the port between freePort and the child's bind,
    // so each attempt picks a new one. pid_ is set only after a successful start, which also ends
    // the loop.
    explicit Dnsmasq(const std::vector<std::string>& srvHosts) {
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
            port_ = freePort();
            // These options cut dnsmasq off from the machine's upstream servers, hosts file and
            // configuration. The local TTL is the 300 seconds the test expects, and the log goes
            // to stderr for waitUntilStarted.
            std::vector<std::string> arguments = {kBinary, "--no-daemon", "--port=" + std::to_string(port_),
                                                  "--listen-address=127.0.0.1", "--bind-interfaces", "--no-resolv",
                                                  "--no-hosts", "--conf-file=/dev/null", "--local-ttl=300",
                                                  "--pid-file=", "--log-facility=-"};
            for (const auto& host : srvHosts) arguments.push_back("--srv-host=" + host);
            std::vector<char*> argv;
            // argv points into the strings of `arguments`, which must not change from here until
            // the spawn.
            for (auto& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            int output[2];
            // Close-on-exec keeps both pipe ends out of the child; the copy that adddup2 makes as
            // its stderr does not inherit the flag and stays open.
            if (pipe2(output, O_CLOEXEC) != 0) return;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            pid_t pid = -1;
            bool spawned = posix_spawn(&pid, kBinary, &actions, nullptr, argv.data(), environ) == 0;
            posix_spawn_file_actions_destroy(&actions);
            // Must come before the wait: while the parent holds a write end, read cannot report
            // the end of the log when the child exits, and a failed start would last the full 10
            // seconds.
            close(output[1]);
            if (spawned && waitUntilStarted(output[0])) {
                pid_ = pid;
            } else if (spawned) {
                // The child may be running or already gone; waitpid reaps it either way before the
                // next attempt.
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
            close(output[0]);
        }
    }
    ~Dnsmasq() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // Useful only when started() is true; otherwise the port is that of the last failed attempt.
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    // dnsmasq logs "started" once its sockets listen, and exits when it cannot bind; bounded wait.
    static bool waitUntilStarted(int fd) {
        std::string log;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd readable{fd, POLLIN, 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The deadline can pass after the loop's test, and a negative time-out would make poll
            // wait for ever, hence at least 1 ms.
            if (poll(&readable, 1, static_cast<int>(std::max<int64_t>(left.count(), 1))) <= 0) return false;
            char buffer[512];
            ssize_t count = read(fd, buffer, sizeof buffer);
            if (count <= 0) return false;
            // Text is gathered across reads because the word can be split between two of them.
            log.append(buffer, static_cast<std::size_t>(count));
            if (log.find("started") != std::string::npos) return true;
        }
        return false;
    }

    // A port free for both UDP and TCP on loopback right now.
    static uint16_t freePort() {
        boost::asio::io_context context;
        for (;;) {
            // Port 0 lets the kernel choose a UDP port; the same number is then tried for TCP, and
            // a clash starts over. Both sockets close on return, so the port is not reserved.
            boost::asio::ip::udp::socket udp(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
            uint16_t port = udp.local_endpoint().port();
            boost::system::error_code error;
            boost::asio::ip::tcp::acceptor tcp(context);
            tcp.open(boost::asio::ip::tcp::v4(), error);
            tcp.bind({boost::asio::ip::make_address("127.0.0.1"), port}, error);
            if (!error) return port;
        }
    }

    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

struct Outcome {
    std::vector<SrvRecord> records;
    std::optional<SrvError> error;
};

// Gives what the completion received, or nothing when it did not run within `limit`, which keeps a
// hung query apart from one that failed. The handle is declared after `outcome` and so destroyed
// first, ending a late query before its captured reference dangles.
std::optional<Outcome> resolve(RunLoop& loop, SrvResolver& resolver, const std::string& name,
                               std::chrono::milliseconds limit = 5s) {
    std::optional<Outcome> outcome;
    auto lookup = resolver.lookup(name, [&](std::vector<SrvRecord> records, std::optional<SrvError> error) {
        EXPECT_TRUE(loop.isCurrent());
        outcome = Outcome{std::move(records), std::move(error)};
    });
    runLoopUntil(loop, [&] { return outcome.has_value(); }, limit);
    return outcome;
}

TEST(AresSrvResolver, ResolvesThroughARealDnsServer) {
    if (!Dnsmasq::isInstalled()) GTEST_SKIP() << "dnsmasq is not installed (Debian package dnsmasq-base): no local DNS server to query";
    // The fields are name, target, port, priority, weight: "5222,10,5" is port 5222, priority 10,
    // weight 5.
    Dnsmasq dnsmasq({"_qvrn._tcp.example.test,a.example.test,5222,10,5", "_qvrn._tcp.example.test,b.example.test,5223,20,1"});
    ASSERT_TRUE(dnsmasq.started());

    RunLoop loop;
    AresSrvResolver resolver(loop, {.servers = {dnsmasq.server()}, .timeout = 200ms, .tries = 2});
    auto outcome = resolve(loop, resolver, "_qvrn._tcp.example.test");
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->error) << outcome->error->message;
    auto records = outcome->records;
    // The order of records in an answer is not fixed, so they are sorted by priority, which
    // differs between the two.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.priority < b.priority; });
    EXPECT_EQ(records, (std::vector<SrvRecord>{
                           {.priority = 10, .weight = 5, .port = 5222, .target = "a.example.test.", .ttl = 300},
                           {.priority = 20, .weight = 1, .port = 5223, .target = "b.example.test.", .ttl = 300},
                       }));

    auto unknown = resolve(loop, resolver, "_none._tcp.example.test");
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->records.empty());
    EXPECT_TRUE(unknown->error);
}

TEST(AresSrvResolver, GivesUpWithATimeoutWhenNobodyAnswers) {
    RunLoop loop;
    // A UDP socket that receives queries and never answers them.
    boost::asio::ip::udp::socket silent(loop.context(), {boost::asio::ip::make_address("127.0.0.1"), 0});
    // One try of 100 ms ends well within the 5 s that resolve waits, so a missing outcome would
    // mean a hung query.
    AresSrvResolver resolver(loop, {.servers = {"127.0.0.1:" + std::to_string(silent.local_endpoint().port())},
                                    .timeout = 100ms, .tries = 1});
    auto outcome = resolve(loop, resolver, "_qvrn._tcp.example.test");
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->records.empty());
    ASSERT_TRUE(outcome->error);
    EXPECT_TRUE(outcome->error->timedOut) << outcome->error->message;
}

TEST(AresSrvResolver, ACancelledLookupNeverCompletes) {
    RunLoop loop;
    boost::asio::ip::udp::socket silent(loop.context(), {boost::asio::ip::make_address("127.0.0.1"), 0});
    AresSrvResolver resolver(loop, {.servers = {"127.0.0.1:" + std::to_string(silent.local_endpoint().port())},
                                    .timeout = 50ms, .tries = 1});
    bool completed = false;
    auto lookup = resolver.lookup("_qvrn._tcp.example.test", [&](auto, auto) { completed = true; });
    lookup.reset();
    // Longer than the query's own time-out: had it not been cancelled, it would have completed.
    runLoopUntil(loop, [&] { return completed; }, 300ms);
    EXPECT_FALSE(completed);
}

TEST(ScriptedSrvResolver, AnswersFromItsScriptOnTheNextTurnOfTheLoop) {
    RunLoop loop;
    ScriptedSrvResolver resolver(loop);
    resolver.setAnswer("_a._tcp.x", {{.priority = 1, .weight = 1, .port = 1, .target = "h.x.", .ttl = 5}});
    resolver.setError("_b._tcp.x", {.code = 4, .message = "not found", .timedOut = false});

    std::vector<std::string> seen;
    auto first = resolver.lookup("_a._tcp.x", [&](auto records, auto error) {
        seen.push_back(records.size() == 1 && !error ? "a ok" : "a wrong");
    });
    auto second = resolver.lookup("_b._tcp.x", [&](auto records, auto error) {
        seen.push_back(records.empty() && error && error->code == 4 ? "b error" : "b wrong");
    });
    // This name has no script and would get an error, so "c" would show up in `seen` if dropping
    // the handle did not stop the delivery.
    auto third = resolver.lookup("_c._tcp.x", [&](auto, auto) { seen.push_back("c"); });
    EXPECT_TRUE(seen.empty());  // never from inside `lookup`
    third.reset();
    loop.runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"a ok", "b error"}));
    // The dropped query is listed too: names are recorded when asked, not when answered.
    EXPECT_EQ(resolver.queries(), (std::vector<std::string>{"_a._tcp.x", "_b._tcp.x", "_c._tcp.x"}));
}

}  // namespace
}  // namespace qv::platform
