/*
 * Builds a small network out of kernel namespaces by running `ip` and `nft` as child processes,
 * and judges each step by its exit status alone. `create` checks that this is possible, clears
 * what dead runs left, then has `build` make the namespaces, link them, give them addresses and
 * routes, and load the NAT rules. Every namespace name starts with a prefix holding the process
 * id, which ties it to its owner. The names made so far are kept in `made_`, so the destructor can
 * also undo a build that stopped halfway.
 */
#include "tools/testing/NetnsTopology.h"

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace qv::testing {
namespace {

// A home router: outgoing traffic leaves with the WAN address, and what arrives unasked is
// dropped before the connection tracker keeps it (a kept entry would take the port that the
// LAN host's own mapping needs, and hole punching would depend on who sent first).
const char* kNatRules[] = {
    "table ip nat {\n chain post {\n  type nat hook postrouting priority 100;\n  oifname \"wan\" masquerade\n }\n}\n"
    "table ip filter {\n chain input {\n  type filter hook input priority 0;\n  iifname \"wan\" ct state new drop\n }\n}\n",
    "table ip nat {\n chain post {\n  type nat hook postrouting priority 100;\n  oifname \"wan\" masquerade random\n }\n}\n"
    "table ip filter {\n chain input {\n  type filter hook input priority 0;\n  iifname \"wan\" ct state new drop\n }\n}\n",
};

}  // namespace

bool NetnsTopology::run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // The pointers borrow the strings of `arguments`, which outlive the child's start; the cast
    // only satisfies the signature of posix_spawnp.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno, and without a child there is
    // nothing to wait for.
    if (spawned != 0) return false;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    // A child ended by a signal counts as a failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::unique_ptr<NetnsTopology> NetnsTopology::create(std::string& whyNot) {
    if (::geteuid() != 0) {
        whyNot = "not running as root";
        return nullptr;
    }
    if (!run({"ip", "-V"}) || !run({"nft", "--version"})) {
        whyNot = "the ip or nft program is missing (scripts/setup installs iproute2 and nftables)";
        return nullptr;
    }
    removeLeftovers();
    // Process 4321 gets the prefix "qv4321" and so hosts such as "qv4321ha2". The object exists
    // before `build` runs, so when that fails its destructor removes what was already made.
    std::unique_ptr<NetnsTopology> topology(new NetnsTopology("qv" + std::to_string(::getpid())));
    if (!topology->build()) {
        whyNot = "the namespaces, links or NAT rules could not be made (no permission in this sandbox?)";
        return nullptr;
    }
    return topology;
}

// Namespaces of a run that ended without removing them ("qv<pid>..." of a process that is gone).
void NetnsTopology::removeLeftovers() {
    // With the error code, a missing directory gives an empty loop instead of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/var/run/netns", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("qv")) continue;
        // In "qv4321na" the first non-digit is at 6, so the owner is the 4 characters from 2,
        // "4321". A name with no digits after "qv", or with nothing after them, does not have this
        // form and is left alone.
        const auto digits = name.find_first_not_of("0123456789", 2);
        if (digits == 2 || digits == std::string::npos) continue;
        const pid_t owner = static_cast<pid_t>(std::stol(name.substr(2, digits - 2)));
        // Signal 0 delivers nothing and only tests whether the process exists; any error but ESRCH
        // leaves the namespace in place.
        if (::kill(owner, 0) != 0 && errno == ESRCH) run({"ip", "netns", "del", name});
    }
}

NetnsTopology::~NetnsTopology() {
    // Deleting a namespace removes its links; a veth pair goes with either end.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) run({"ip", "netns", "del", *it});
}

bool NetnsTopology::ip(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"ip"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command);
}

bool NetnsTopology::inNamespace(const std::string& name, const std::vector<std::string>& command) {
    std::vector<std::string> full{"ip", "netns", "exec", name};
    full.insert(full.end(), command.begin(), command.end());
    return run(full);
}

bool NetnsTopology::build() {
    const std::string pub = publicNamespace(), natA = prefix_ + "na", natB = prefix_ + "nb";
    for (const auto& name : {pub, natA, natB, hostA(), hostA2(), hostB()}) {
        if (!ip({"netns", "add", name})) return false;
        // Recorded before the next step can fail, so the destructor knows of it.
        made_.push_back(name);
        if (!ip({"-n", name, "link", "set", "lo", "up"})) return false;
        if (!inNamespace(name, {"sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"})) return false;
    }
    struct Link {
        std::string ns1, if1, ns2, if2;
    };
    // Each end is created straight inside its namespace, so "wan" and "eth0" can be used more than
    // once. The NAT rules match on the name "wan".
    const Link links[] = {
        {pub, "wa", natA, "wan"}, {pub, "wb", natB, "wan"}, {natA, "pa", hostA(), "eth0"},
        {natA, "pa2", hostA2(), "eth0"}, {natB, "lan", hostB(), "eth0"},
    };
    for (const auto& link : links) {
        if (!ip({"link", "add", link.if1, "netns", link.ns1, "type", "veth", "peer", link.if2, "netns", link.ns2})) {
            return false;
        }
        if (!ip({"-n", link.ns1, "link", "set", link.if1, "up"}) || !ip({"-n", link.ns2, "link", "set", link.if2, "up"})) {
            return false;
        }
    }
    // Order matters: a default route needs the address that makes its gateway reachable, and br0
    // must exist before ports join it. Each /30 holds just the two ends of a link, .1 and .2 or .5
    // and .6. The public side has no route to 198.18.x.x, so replies reach a host only through
    // masquerading.
    const std::vector<std::vector<std::string>> setup = {
        {"-n", pub, "addr", "add", "203.0.113.1/30", "dev", "wa"},
        {"-n", pub, "addr", "add", "203.0.113.5/30", "dev", "wb"},
        {"-n", pub, "addr", "add", "203.0.113.100/32", "dev", "lo"},
        {"-n", natA, "addr", "add", "203.0.113.2/30", "dev", "wan"},
        {"-n", natA, "route", "add", "default", "via", "203.0.113.1"},
        {"-n", natB, "addr", "add", "203.0.113.6/30", "dev", "wan"},
        {"-n", natB, "route", "add", "default", "via", "203.0.113.5"},
        {"-n", natA, "link", "add", "br0", "type", "bridge"},
        {"-n", natA, "addr", "add", "198.18.1.1/24", "dev", "br0"},
        {"-n", natA, "link", "set", "br0", "up"},
        {"-n", natA, "link", "set", "pa", "master", "br0"},
        {"-n", natA, "link", "set", "pa2", "master", "br0"},
        {"-n", hostA(), "addr", "add", "198.18.1.2/24", "dev", "eth0"},
        {"-n", hostA(), "route", "add", "default", "via", "198.18.1.1"},
        {"-n", hostA2(), "addr", "add", "198.18.1.3/24", "dev", "eth0"},
        {"-n", hostA2(), "route", "add", "default", "via", "198.18.1.1"},
        {"-n", natB, "addr", "add", "198.18.2.1/24", "dev", "lan"},
        {"-n", hostB(), "addr", "add", "198.18.2.2/24", "dev", "eth0"},
        {"-n", hostB(), "route", "add", "default", "via", "198.18.2.1"},
    };
    for (const auto& step : setup) {
        if (!ip(step)) return false;
    }
    // Forwarding is set per namespace; without it these three would drop packets meant for others.
    for (const auto& name : {pub, natA, natB}) {
        if (!inNamespace(name, {"sysctl", "-qw", "net.ipv4.ip_forward=1"})) return false;
    }
    return setNat(Nat::portPreserving);
}

// Replaces the rules on both NATs, and may be called again to switch kind. The inner block closes
// the file before nft reads it.
bool NetnsTopology::setNat(Nat kind) {
    const auto rules = std::filesystem::temp_directory_path() / (prefix_ + "-nat.nft");
    {
        std::ofstream out(rules);
        out << kNatRules[kind == Nat::portPreserving ? 0 : 1];
        if (!out) return false;
    }
    bool ok = true;
    for (const auto& name : {prefix_ + "na", prefix_ + "nb"}) {
        // `nft -f` adds to what is loaded, so without the flush the earlier masquerade rule would
        // stay in force. After one failure the remaining commands are skipped, but the file is
        // still removed.
        ok = ok && inNamespace(name, {"nft", "flush", "ruleset"}) && inNamespace(name, {"nft", "-f", rules.string()});
    }
    std::filesystem::remove(rules);
    return ok;
}

bool NetnsTopology::enter(const std::string& name) {
    const int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Only the calling thread moves, and it stays there after the descriptor is closed; on failure
    // it remains where it was.
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

}  // namespace qv::testing
