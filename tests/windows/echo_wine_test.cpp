// The Windows echo service for real (IcmpSendEcho2 under Wine), run by
// echo_wine_test.sh inside a network namespace of its own, whose firewall
// drops the echo requests to every address with an even last byte. The
// script says what to expect: HW_ECHO_SERVICE=1 where Wine can send
// (as root, or as a user that ping sockets admit), 0 where it cannot;
// HW_ECHO_LARGE=1 adds a list of 4,096 hosts, past the 256 requests one Wine
// prefix holds at once; HW_ECHO_ERRORS=1 (as root, where Wine reads ICMP
// errors on a raw socket) checks the hosts the firewall rejects.

#include "platform/echo_service.h"

#include <QtEndian>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace platform::echo;
using namespace sweep;

bool env(const char* name) {
    const char* v = std::getenv(name);
    return v && std::string(v) == "1";
}

// `count` loopback addresses from `first` on (host order).
std::vector<Target> loopbackHosts(quint32 first, quint32 count) {
    std::vector<Target> targets;
    for (quint32 k = 0; k < count; ++k)
        targets.emplace_back(IpAddress::v4(qToBigEndian(first + k)));
    return targets;
}

bool silent(const Target& t) {
    return (qFromBigEndian(t.address->v4NetworkOrder()) & 1) == 0;
}

// Checks the list once and compares every verdict with the firewall's rule.
void checkOnce(const char* what, const std::vector<Target>& targets) {
    const auto start = std::chrono::steady_clock::now();
    const EchoResult r = echoAll(targets, 1000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("TIMING %s: %zu hosts, %lld ms\n", what, targets.size(), static_cast<long long>(ms.count()));
    ASSERT_EQ(r.verdicts.size(), targets.size());
    if (!env("HW_ECHO_SERVICE")) {
        EXPECT_EQ(r.service, EchoService::None);
        for (size_t i = 0; i < targets.size(); ++i)
            EXPECT_EQ(r.verdicts[i].outcome, Outcome::NoService) << targets[i].address->toText().constData();
        EXPECT_FALSE(noServiceMessage().isEmpty());
        return;
    }
    EXPECT_EQ(r.service, EchoService::Ping);
    size_t wrong = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        const Outcome expected = silent(targets[i]) ? Outcome::NoReply : Outcome::Answered;
        if (r.verdicts[i].outcome != expected && ++wrong <= 10)
            ADD_FAILURE() << targets[i].address->toText().constData() << ": outcome " << int(r.verdicts[i].outcome)
                          << " (error " << r.verdicts[i].error << "), expected " << int(expected);
    }
    EXPECT_EQ(wrong, 0u);
    // Every silent host waits out its own timeout from the moment it left;
    // the whole list takes about one timeout per round of Wine's room.
    const long long rounds = (static_cast<long long>(targets.size()) / 2 + 255) / 256;
    EXPECT_LE(ms.count(), rounds * 1000 + 4000);
}

TEST(WineEcho, A24BitNetworkHalfSilentGivesExactlyTheSilentHalf) {
    checkOnce("254 hosts", loopbackHosts(0x7f000001, 254));
}

TEST(WineEcho, HostsPastWinesRoomAreSentAgainNeverReportedSilent) {
    if (!env("HW_ECHO_LARGE"))
        GTEST_SKIP() << "the list of 4,096 hosts runs once, where echo_wine_test.sh asks for it";
    checkOnce("4096 hosts", loopbackHosts(0x7f010001, 4096));
}

// The firewall rejects 127.0.3.1 with host unreachable, 127.0.3.2 with port
// unreachable and 127.0.3.3 as administratively prohibited, which Windows'
// statuses tell only as host unreachable.
TEST(WineEcho, RejectedHostsAreIcmpErrorsFromTheirOffender) {
    if (!env("HW_ECHO_ERRORS"))
        GTEST_SKIP() << "Wine reads ICMP errors only on a raw socket, as root";
    const std::vector<Target> targets = loopbackHosts(0x7f000301, 3);
    const EchoResult r = echoAll(targets, 1000);
    const quint8 codes[] = {1, 3, 1};
    for (size_t i = 0; i < targets.size(); ++i) {
        const Verdict& v = r.verdicts[i];
        EXPECT_EQ(v.outcome, Outcome::IcmpError) << i;
        EXPECT_EQ(v.icmpType, 3) << i;
        EXPECT_EQ(v.icmpCode, codes[i]) << i;
        EXPECT_EQ(v.from, targets[i].address->toText()) << i;
    }
}

} // namespace
