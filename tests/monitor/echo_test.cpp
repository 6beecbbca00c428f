// The echo facility against the loopback range of a network namespace of the
// test's own (tests/support/in_netns.sh): silence, refused sends and ICMP
// errors are made with nftables, late replies with echo_responder, and the
// two socket kinds are switched with net.ipv4.ping_group_range. Tests that
// must run as an ordinary user start a copy of this program again as nobody
// inside the same namespace; tests that need a resolver of their own start it again
// through `ip netns exec`, which mounts /etc/netns/NAME/resolv.conf.

#include "platform/echo_service.h"
#include "platform/resolve.h"
#include "tests/monitor/netns_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <net/if.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace netns;

using sweep::EchoService;
using sweep::IpAddress;
using sweep::Outcome;
using sweep::Target;
using Targets = std::vector<Target>;

IpAddress ip(const char* dotted) {
    return IpAddress::v4(inet_addr(dotted));
}

IpAddress v6(const char* text, quint32 scope = 0) {
    std::array<quint8, 16> bytes{};
    EXPECT_EQ(inet_pton(AF_INET6, text, bytes.data()), 1) << text;
    return IpAddress::v6(bytes, scope);
}

// The packets the counter of the namespace's input chain of `family` counted.
int counted(const char* family) {
    const std::string command = std::string("nft list chain ") + family + " hw in";
    FILE* f = popen(command.c_str(), "r");
    if (!f)
        return -1;
    char line[512];
    int packets = -1;
    while (std::fgets(line, sizeof(line), f))
        if (const char* at = std::strstr(line, "counter packets "))
            packets = std::atoi(at + std::strlen("counter packets "));
    pclose(f);
    return packets;
}

std::vector<Outcome> outcomes(const sweep::EchoResult& r) {
    std::vector<Outcome> out;
    for (const auto& v : r.verdicts)
        out.push_back(v.outcome);
    return out;
}

size_t countOf(const sweep::EchoResult& r, Outcome o) {
    return size_t(std::count_if(r.verdicts.begin(), r.verdicts.end(), [&](const auto& v) { return v.outcome == o; }));
}

// Runs this test program (or `program`, a copy of it) again with `filter`, as
// `prefix` says (a user, a namespace), with `env` set; true when its tests passed.
bool runAgain(const std::string& prefix, const std::string& env, const std::string& filter,
              const std::string& program = QCoreApplication::applicationFilePath().toStdString()) {
    const std::string command = prefix + " env " + env +
                                " QT_QPA_PLATFORM=offscreen HW_NETNS_NAME=" + qgetenv("HW_NETNS_NAME").toStdString() +
                                " " + program + " --gtest_filter=" + filter;
    return std::system(command.c_str()) == 0;
}

// A copy of this program that an ordinary user can run: the build folder may
// lie where only root can reach it (a checkout under /root, a home folder of
// mode 0700), so the copy goes into a folder of its own that every user can
// traverse. Made once; removed when the program ends.
std::string copyForOtherUsers() {
    static QTemporaryDir dir(QStringLiteral("/tmp/hw-echo-test-XXXXXX"));
    static const std::string copy = [] {
        const QString path = dir.path() + QStringLiteral("/echo_test");
        if (!dir.isValid() || ::chmod(QFile::encodeName(dir.path()).constData(), 0755) != 0 ||
            !QFile::copy(QCoreApplication::applicationFilePath(), path))
            return std::string();
        return path.toStdString();
    }();
    return copy;
}

bool runAgainAsNobody(const std::string& prefix, const std::string& filter) {
    const std::string program = copyForOtherUsers();
    EXPECT_FALSE(program.empty()) << "could not copy the test program where nobody can run it";
    return !program.empty() && runAgain(prefix + " runuser -u nobody --", "HW_ECHO_AS_USER=1", filter, program);
}

// Stock net.core.rmem_max: what SO_RCVBUF gives an ordinary user (the kernel
// doubles it). The buffer is asked for that size rather than lowering the
// machine-wide rmem_max under every other program.
constexpr int kStockRmemMax = 212992;

constexpr Outcome A = Outcome::Answered, N = Outcome::NoReply, E = Outcome::IcmpError, S = Outcome::SendFailed,
                  U = Outcome::Unresolved, T = Outcome::ResolveTimeout;

class EchoTest : public netns::Fixture, public ::testing::WithParamInterface<EchoService> {
protected:
    void SetUp() override {
        netns::Fixture::SetUp();
        if (IsSkipped())
            return;
        usePingSockets(GetParam() == EchoService::Ping);
    }

    sweep::EchoResult echo(const Targets& targets, int timeoutMs = 1000, sweep::EchoStats* stats = nullptr) {
        auto r = platform::echo::echoAll(targets, timeoutMs, {}, stats);
        EXPECT_EQ(r.service, GetParam());
        return r;
    }
};

TEST_P(EchoTest, AnswersSilenceRefusalsAndErrors) {
    nft("add rule ip hw in ip daddr 127.0.2.0/24 icmp type echo-request drop");
    nft("add rule ip hw out ip daddr 127.0.3.0/24 icmp type echo-request drop");
    nft("add rule ip hw in ip daddr 127.0.4.0/24 icmp type echo-request reject with icmp type host-unreachable");
    // 127.255.255.255 is loopback's broadcast address, which the kernel
    // refuses to send to without SO_BROADCAST.
    const Targets targets{ip("127.0.0.1"),      ip("127.0.2.1"), ip("127.0.3.1"),
                          ip("127.0.4.1"),      Target(),        Target::failed(Outcome::ResolveTimeout),
                          ip("127.0.0.1"),      ip("127.0.2.1"), ip("127.9.9.9"),
                          ip("127.255.255.255")};
    const auto r = echo(targets);
    EXPECT_EQ(outcomes(r), (std::vector<Outcome>{A, N, S, E, U, T, A, N, A, S}));
    ASSERT_EQ(r.verdicts.size(), targets.size());
    EXPECT_EQ(r.verdicts[2].error, EPERM) << "a send dropped on output";
    EXPECT_EQ(r.verdicts[9].error, EACCES) << "a broadcast address";
    EXPECT_EQ(r.verdicts[3].icmpType, 3);
    EXPECT_EQ(r.verdicts[3].icmpCode, 1);
    EXPECT_EQ(r.verdicts[3].from, "127.0.4.1");
}

TEST_P(EchoTest, AListWithoutAddressesStillTellsTheService) {
    const auto r = echo({Target(), Target::failed(Outcome::ResolveTimeout)});
    EXPECT_EQ(outcomes(r), (std::vector<Outcome>{U, T}));
}

TEST_P(EchoTest, ErrorsAndRefusalsSettleWithoutWaitingForTheTimeout) {
    nft("add rule ip hw out ip daddr 127.0.3.0/24 icmp type echo-request drop");
    nft("add rule ip hw in ip daddr 127.0.4.0/24 icmp type echo-request reject with icmp type host-unreachable");
    // With a timeout of a minute, only settling on the error itself returns
    // within the bounded wait below.
    auto done = std::make_shared<std::promise<sweep::EchoResult>>();
    auto result = done->get_future();
    std::thread([done] {
        done->set_value(platform::echo::echoAll({ip("127.0.3.1"), ip("127.0.4.1"), ip("127.0.4.2")}, 60000));
    }).detach();
    if (result.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
        ADD_FAILURE() << "an ICMP error or a refused send was left to time out";
        std::_Exit(1); // the call still runs; nothing else can be trusted now
    }
    EXPECT_EQ(outcomes(result.get()), (std::vector<Outcome>{S, E, E}));
}

TEST_P(EchoTest, LateAndForeignReplies) {
    sysctl("net.ipv4.icmp_echo_ignore_all", "1");
    Responder responder(QStringList{QStringLiteral("127.0.5.0/24=700"), QStringLiteral("127.0.6.0/24=1300"),
                                    QStringLiteral("127.0.7.0/24=50s"), QStringLiteral("127.0.8.0/24=50q")});
    const Targets targets{ip("127.0.5.1"), ip("127.0.6.1"), ip("127.0.7.1"), ip("127.0.8.1"), ip("127.0.5.2")};
    const sweep::EchoResult r = echo(targets);
    EXPECT_EQ(outcomes(r), (std::vector<Outcome>{A, N, N, N, A}));
    // A reply's round trip is its lateness; an entry without one has none.
    for (size_t i : {0u, 4u})
        EXPECT_TRUE(r.verdicts[i].rttUs >= 690000 && r.verdicts[i].rttUs < 1000000) << i << ": " << r.verdicts[i].rttUs;
    EXPECT_EQ(r.verdicts[1].rttUs, -1);
}

TEST_P(EchoTest, ManyHostsHalfSilentBeyondOneSequenceSpace) {
    // 70,000 requests: more than one identifier's sequence numbers can tell
    // apart; the addresses repeat after 65,536, half of them silent.
    nft("add rule ip hw in ip daddr 127.2.0.0/17 icmp type echo-request drop");
    Targets targets;
    std::vector<Outcome> expected;
    for (uint32_t i = 0; i < 70000; ++i) {
        const uint32_t host = 0x7F020000u | (i & 0xFFFF);
        targets.push_back(IpAddress::v4(htonl(host)));
        expected.push_back((host & 0x8000) ? A : N);
    }
    sweep::EchoStats stats;
    const auto got = outcomes(echo(targets, 1000, &stats));
    ASSERT_EQ(got.size(), expected.size());
    size_t wrong = 0;
    for (size_t i = 0; i < got.size(); ++i)
        wrong += got[i] != expected[i];
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(stats.droppedReplies, 0u);
}

TEST_P(EchoTest, LateBurstIntoAnUnforcedReceiveBuffer) {
    // Without CAP_NET_ADMIN the receive buffer is only what net.core.rmem_max
    // allows; 10,000 replies that come back together 200 ms late must fit.
    sysctl("net.ipv4.icmp_echo_ignore_all", "1");
    Responder responder(QStringList{QStringLiteral("127.3.0.0/16=200")});
    Targets targets;
    for (uint32_t i = 0; i < 10000; ++i)
        targets.push_back(IpAddress::v4(htonl(0x7F030000u + i)));
    WithoutCapability noAdmin(CAP_NET_ADMIN);
    sweep::EchoStats stats;
    const auto r = echo(targets, 1000, &stats);
    EXPECT_EQ(countOf(r, A), 10000u);
    EXPECT_EQ(stats.droppedReplies, 0u);
}

// Every other request of a sweep is answered and the rest rejected with an
// ICMP error, both up to 2 ms late (echo_responder), so that errors keep
// coming in while the sweep still sends. The kernel also keeps the last ICMP
// error of a socket as its pending error, which the socket's next call
// returns. With the receive buffer an ordinary user gets, a socket holds
// about 200 replies, so a socket sends in rounds and errors arrive between
// its sends. The responder, a process of its own, may fall behind on a busy
// machine: a timeout of 5 s keeps its late answers in time.
constexpr uint32_t kAlternating = 60000;
constexpr int kAlternatingTimeoutMs = 5000;

Targets alternatingTargets() {
    Targets targets;
    for (uint32_t i = 0; i < kAlternating; ++i)
        targets.push_back(IpAddress::v4(htonl((i % 2 ? 0x7F070000u : 0x7F060000u) + i / 2)));
    return targets;
}

// Prepares the namespace and returns the responder's rules.
QStringList alternatingPeer() {
    sysctl("net.ipv4.icmp_echo_ignore_all", "1");
    nft("add rule ip hw in icmp type echo-request counter");
    return QStringList{QStringLiteral("127.6.0.0/16=0~2"), QStringLiteral("127.7.0.0/16=0~2u")};
}

// No host is blamed for another's error: each answers or has its own error.
void expectEachItsOwnVerdict(const sweep::EchoResult& r, const Targets& targets) {
    ASSERT_EQ(r.verdicts.size(), targets.size());
    size_t wrong = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        const auto& v = r.verdicts[i];
        const bool ok =
            i % 2 ? v.outcome == E && v.icmpType == 3 && v.icmpCode == 1 && v.from == targets[i].address->toText()
                  : v.outcome == A;
        if (!ok && ++wrong <= 5)
            ADD_FAILURE() << "request " << i << " to " << targets[i].address->toText().toStdString() << ": outcome "
                          << int(v.outcome) << ", errno " << v.error;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_P(EchoTest, IcmpErrorsBetweenSendsBlameNoOtherHost) {
    const Responder responder(alternatingPeer());
    const Targets targets = alternatingTargets();
    sweep::EchoStats stats;
    const auto r = platform::echo::echoAll(targets, kAlternatingTimeoutMs, {kStockRmemMax}, &stats);
    EXPECT_EQ(r.service, GetParam());
    expectEachItsOwnVerdict(r, targets);
    EXPECT_EQ(counted("ip"), int(kAlternating)) << "every request is sent";
    if (GetParam() == EchoService::Raw) {
        EXPECT_LT(stats.replyCapacity, size_t(kAlternating)) << "the socket sent everything at once";
    }
}

// Loopback has ::1 alone, so each way of failing is a call of its own; the
// first call mixes both families, as a list may.
TEST_P(EchoTest, Ipv6AnswersSilenceRefusalsAndErrors) {
    const IpAddress one = v6("::1");
    EXPECT_EQ(outcomes(echo({ip("127.0.0.1"), one, ip("127.0.2.1"), one})), (std::vector<Outcome>{A, A, A, A}));

    nft("add rule ip6 hw in icmpv6 type echo-request drop");
    EXPECT_EQ(outcomes(echo({one, ip("127.0.0.1"), one})), (std::vector<Outcome>{N, A, N}));
    run("nft flush chain ip6 hw in");

    // A raw socket's send fails with the firewall's EPERM; an ICMPv6 ping
    // socket's succeeds whatever becomes of the packet (the kernel drops
    // the result of ip6_push_pending_frames), so the request stays silent.
    nft("add rule ip6 hw out icmpv6 type echo-request drop");
    const auto refused = echo({one});
    if (GetParam() == EchoService::Raw) {
        EXPECT_EQ(outcomes(refused), (std::vector<Outcome>{S}));
        EXPECT_EQ(refused.verdicts[0].error, EPERM) << "a send dropped on output";
    } else {
        EXPECT_EQ(outcomes(refused), (std::vector<Outcome>{N}));
    }
    run("nft flush chain ip6 hw out");

    nft("add rule ip6 hw in icmpv6 type echo-request reject with icmpv6 type addr-unreachable");
    const auto rejected = echo({one, one});
    EXPECT_EQ(outcomes(rejected), (std::vector<Outcome>{E, E}));
    EXPECT_EQ(rejected.verdicts[0].icmpType, 1);
    EXPECT_EQ(rejected.verdicts[0].icmpCode, 3);
    EXPECT_EQ(rejected.verdicts[0].from, "::1");
}

// Names and literals through the sweep's own checker, with the hosts file
// of the namespace (CMakeLists.txt): a name with an IPv4 address is probed
// over IPv4 alone, one with only an IPv6 address over IPv6; the counters
// tell which family's requests left.
TEST_P(EchoTest, NamesUseTheirIpv4AddressElseTheirIpv6One) {
    nft("add rule ip hw in icmp type echo-request counter");
    nft("add rule ip6 hw in icmpv6 type echo-request counter");
    const auto checker = platform::echo::makeSystemEchoChecker();
    const auto r = checker->checkHosts({"both.test", "both.test", "both.test"}, 1000);
    EXPECT_EQ(outcomes(r), (std::vector<Outcome>{A, A, A}));
    EXPECT_EQ(counted("ip"), 3);
    EXPECT_EQ(counted("ip6"), 0);
    const auto r6 = checker->checkHosts({"v6only.test", " ::1%lo ", "[::1]", "::1%1", "fe80::1%hw-none0"}, 1000);
    EXPECT_EQ(outcomes(r6), (std::vector<Outcome>{A, A, A, A, Outcome::UnknownZone}));
    EXPECT_EQ(counted("ip"), 3);
    EXPECT_EQ(counted("ip6"), 4);
}

INSTANTIATE_TEST_SUITE_P(SocketKinds, EchoTest, ::testing::Values(EchoService::Ping, EchoService::Raw),
                         [](const auto& p) { return p.param == EchoService::Ping ? "Ping" : "Raw"; });

// An ordinary user on stock limits: ping sockets only (every group admitted,
// as on a Debian 12 desktop; nobody's included), each receive buffer what
// SO_RCVBUF gives under net.core.rmem_max (kStockRmemMax). Each case prepares
// the namespace as root (AsOrdinaryUserTest), then sweeps as nobody in a copy
// of this program (AsNobody), under `limit` where it names one.
struct OrdinaryUserCase {
    const char* name;
    QStringList (*peer)(); // prepares the namespace; the responder's rules, if any
    const char* limit;
    Targets (*targets)();
    int timeoutMs;
    // What the sweep as nobody must show.
    size_t sockets; // 0 for any number
    enum class Capacity { Any, AtLeastAll, BelowAll } capacity;
    bool eachItsOwnVerdict; // else every request answered, no reply dropped
    bool everyRequestCounted;
};

constexpr uint32_t kBurst = 8192;

QStringList kernelPeer() {
    return {};
}

// Replies come back together, 300 ms late.
QStringList lateBurstPeer() {
    sysctl("net.ipv4.icmp_echo_ignore_all", "1");
    return QStringList{QStringLiteral("127.4.0.0/16=300")};
}

Targets burstTargets(uint32_t count) {
    Targets targets;
    for (uint32_t i = 0; i < count; ++i)
        targets.push_back(IpAddress::v4(htonl(0x7F040000u + i)));
    return targets;
}

constexpr const char* kOneSocketOfDescriptors = "prlimit --nofile=200:200";

const OrdinaryUserCase kOrdinaryUserCases[] = {
    {"LateBurstIntoStockBuffersLosesNothing", lateBurstPeer, "", [] { return burstTargets(kBurst); }, 1000, 0,
     OrdinaryUserCase::Capacity::AtLeastAll, false, false},
    // With descriptors for one socket only, the sweep holds its requests
    // back until there is room for their replies: slower, but still nothing
    // lost.
    {"OneSocketForAllWhenDescriptorsAreScarce", lateBurstPeer, kOneSocketOfDescriptors,
     [] { return burstTargets(1000); }, 1000, 1, OrdinaryUserCase::Capacity::BelowAll, false, false},
    // 4,096 requests to ::1 (the one IPv6 address there is) leave at once
    // and the kernel answers each on the spot.
    {"Ipv6BurstIntoStockBuffersLosesNothing", kernelPeer, "", [] { return Targets(4096, v6("::1")); }, 1000, 0,
     OrdinaryUserCase::Capacity::AtLeastAll, false, false},
    // One ping socket, in rounds: the errors come in between its sends.
    {"IcmpErrorsBetweenSendsOfOnePingSocketBlameNoOtherHost", alternatingPeer, kOneSocketOfDescriptors,
     alternatingTargets, kAlternatingTimeoutMs, 1, OrdinaryUserCase::Capacity::Any, true, true},
};

std::string ordinaryUserCaseName(const ::testing::TestParamInfo<OrdinaryUserCase>& info) {
    return info.param.name;
}

class AsOrdinaryUserTest : public netns::Fixture, public ::testing::WithParamInterface<OrdinaryUserCase> {};

TEST_P(AsOrdinaryUserTest, Sweep) {
    const OrdinaryUserCase& c = GetParam();
    usePingSockets(true);
    std::optional<Responder> responder;
    if (const QStringList rules = c.peer(); !rules.isEmpty())
        responder.emplace(rules);
    EXPECT_TRUE(runAgainAsNobody(c.limit, std::string("OrdinaryUser/AsNobody.Sweep/") + c.name));
    if (c.everyRequestCounted) {
        EXPECT_EQ(counted("ip"), int(c.targets().size())) << "every request is sent";
    }
}

class AsNobody : public ::testing::TestWithParam<OrdinaryUserCase> {};

TEST_P(AsNobody, Sweep) {
    if (qEnvironmentVariableIsEmpty("HW_ECHO_AS_USER"))
        GTEST_SKIP() << "the part of AsOrdinaryUserTest that runs as nobody";
    ASSERT_NE(geteuid(), 0u);
    const OrdinaryUserCase& c = GetParam();
    const Targets targets = c.targets();
    sweep::EchoStats stats;
    const auto r = platform::echo::echoAll(targets, c.timeoutMs, {kStockRmemMax}, &stats);
    EXPECT_EQ(r.service, EchoService::Ping);
    if (c.sockets) {
        EXPECT_EQ(stats.sockets, c.sockets);
    }
    if (c.capacity == OrdinaryUserCase::Capacity::AtLeastAll) {
        EXPECT_GE(stats.replyCapacity, targets.size()) << "the burst relied on reading fast enough";
    } else if (c.capacity == OrdinaryUserCase::Capacity::BelowAll) {
        EXPECT_LT(stats.replyCapacity, targets.size());
    }
    if (c.eachItsOwnVerdict) {
        expectEachItsOwnVerdict(r, targets);
    } else {
        EXPECT_EQ(countOf(r, A), targets.size());
        EXPECT_EQ(stats.droppedReplies, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(OrdinaryUser, AsOrdinaryUserTest, ::testing::ValuesIn(kOrdinaryUserCases),
                         ordinaryUserCaseName);
INSTANTIATE_TEST_SUITE_P(OrdinaryUser, AsNobody, ::testing::ValuesIn(kOrdinaryUserCases), ordinaryUserCaseName);

class NoEchoServiceTest : public netns::Fixture {};

TEST_F(NoEchoServiceTest, NeitherSocketKindGivesNoService) {
    usePingSockets(false);
    netns::WithoutCapability noRaw(CAP_NET_RAW);
    const auto r = platform::echo::echoAll({ip("127.0.0.1"), Target(), v6("::1")}, 1000);
    EXPECT_EQ(r.service, EchoService::None);
    EXPECT_EQ(outcomes(r), (std::vector<Outcome>{Outcome::NoService, U, Outcome::NoService}));
    const auto r6 = platform::echo::echoAll({v6("::1")}, 1000);
    EXPECT_EQ(r6.service, EchoService::None);
    EXPECT_EQ(outcomes(r6), (std::vector<Outcome>{Outcome::NoService}));
}

TEST(ResolveHosts, Ipv6Literals) {
    const quint32 lo = if_nametoindex("lo");
    ASSERT_NE(lo, 0u);
    const struct {
        const char* text;
        std::optional<Target> target;
    } cases[] = {
        {"::1", v6("::1")},
        {" \t0:0::1 ", v6("::1")},
        {"[::1]", v6("::1")},
        {"::1%lo", v6("::1")}, // a zone on an address that needs none is of no account
        {"fe80::1%lo", v6("fe80::1", lo)},
        {"[fe80::1%1]", v6("fe80::1", 1)},
        {"ff02::1%lo", v6("ff02::1", lo)},
        {"2001:db8::1", v6("2001:db8::1")},
        {"::ffff:127.0.0.1", v6("::ffff:127.0.0.1")},
        {"fe80::1%hw-none0", Target::failed(Outcome::UnknownZone)},
        {"fe80::1%4000000000", Target::failed(Outcome::UnknownZone)},
        {"fe80::1%", Target::failed(Outcome::UnknownZone)},
        {"127.0.0.1", ip("127.0.0.1")},
        {"2001:db8::1-5", std::nullopt}, // not an address: a name, which will not resolve
        {"::1/128", std::nullopt},
        {"[::1", std::nullopt},
        {"[127.0.0.1]", std::nullopt},
        {":::1", std::nullopt},
        {"host:1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::echo::literalTarget(c.text), c.target) << c.text;
}

TEST(ResolveHosts, AddressesNamesBlanksAndFailures) {
    if (qEnvironmentVariableIsEmpty("HW_NETNS_NAME"))
        GTEST_SKIP() << "looks names up only inside a namespace of its own";
    // A label over 63 bytes cannot be put into a query, so nothing is sent.
    const QByteArray tooLong = QByteArray(70, 'x') + ".example";
    // Numbers that are no address are never looked up: the resolver would
    // read "127.1" as 127.0.0.1.
    const std::vector<QByteArray> hosts{
        "127.0.0.2",       " \t127.0.0.3  ", "localhost",  "",          "   ",
        tooLong,           "127.1",          "0x7f.0.0.4", "localhost", QByteArray("127.0.0.5\0x", 11),
        "127.000.001.010", "2130706433"};
    const auto got = platform::echo::resolveHosts(sweep::HostList(hosts));
    const Targets expected{ip("127.0.0.2"), ip("127.0.0.3"), ip("127.0.0.1"), Target(), Target(),         Target(),
                           Target(),        Target(),        ip("127.0.0.1"), Target(), ip("127.0.1.10"), Target()};
    EXPECT_EQ(got, expected);
}

// Names whose DNS server never answers, with a resolver that would try each
// for 20 s: the sweep's 2000 ms bound ends the wait, and those names are
// ResolveTimeout while names from /etc/hosts and addresses still resolve.
TEST(ResolveHosts, SilentServerEndsAtTheBound) {
    if (qEnvironmentVariableIsSet("HW_RESOLVER_CHILD")) {
        std::vector<QByteArray> hosts{"127.0.0.7", "localhost"};
        for (int i = 0; i < 40; ++i)
            hosts.push_back("host" + QByteArray::number(i) + ".example");
        const auto got = platform::echo::resolveHosts(sweep::HostList(hosts));
        ASSERT_EQ(got.size(), hosts.size());
        EXPECT_EQ(got[0], Target(ip("127.0.0.7")));
        EXPECT_EQ(got[1], Target(ip("127.0.0.1")));
        for (size_t i = 2; i < got.size(); ++i)
            EXPECT_EQ(got[i], Target::failed(Outcome::ResolveTimeout)) << hosts[i].toStdString();
        return;
    }
    const QByteArray ns = qgetenv("HW_NETNS_NAME");
    if (ns.isEmpty())
        GTEST_SKIP() << "needs a namespace of its own";
    const int dns = socket(AF_INET, SOCK_DGRAM, 0); // bound, never read: a server that never answers
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(dns, reinterpret_cast<const sockaddr*>(&at), sizeof(at)), 0);
    const QString dir = QStringLiteral("/etc/netns/") + QString::fromLatin1(ns);
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile conf(dir + QStringLiteral("/resolv.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("nameserver 127.0.0.1\noptions timeout:10 attempts:2\n");
    conf.close();
    // `timeout` is the bound on the wait: a call that waited for the
    // resolver would be killed long before it gave up.
    EXPECT_TRUE(runAgain("timeout 10 ip netns exec " + ns.toStdString(), "HW_RESOLVER_CHILD=1",
                         "ResolveHosts.SilentServerEndsAtTheBound"));
    QDir(dir).removeRecursively();
    close(dns);
}

} // namespace
