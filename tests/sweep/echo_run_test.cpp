// The run of one sweep over a fake socket set: which of the things that come
// in settle which request, and how a refused send is tried again. The bytes
// themselves are the codec's (echo_codec_test), the deadlines the schedule's
// (echo_schedule_test); here the run ties them to its requests.

#include "sweep/echo_codec.h"
#include "sweep/echo_sockets.h"

#include "base/ip_literal.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace sweep;

constexpr int64_t kMs = 1000000;
constexpr uint16_t kPingId = 0x4242;

IpAddress ip(const char* text) {
    quint32 networkOrder = 0;
    std::memcpy(&networkOrder, base::ip::readAddress(text).value().bytes.data(), 4);
    return IpAddress::v4(networkOrder);
}

std::vector<uint8_t> echoReply(uint16_t id, uint16_t seq) {
    std::vector<uint8_t> b{codec::kIcmpV4EchoReply, 0,           0, 0, uint8_t(id >> 8), uint8_t(id),
                           uint8_t(seq >> 8),       uint8_t(seq)};
    codec::setIcmpChecksum(b);
    return b;
}

// Destination unreachable (type 3, code 1) quoting our request `seq` to `to`.
std::vector<uint8_t> unreachable(uint16_t id, uint16_t seq, const IpAddress& to) {
    std::vector<uint8_t> b{3, 1, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> ip(20, 0);
    ip[0] = 0x45;
    ip[9] = 1; // ICMP
    const quint32 dst = to.v4NetworkOrder();
    std::memcpy(&ip[16], &dst, 4);
    b.insert(b.end(), ip.begin(), ip.end());
    const auto request = codec::echoRequestV4(id, seq);
    b.insert(b.end(), request.begin(), request.end());
    codec::setIcmpChecksum(b);
    return b;
}

// What comes in, `atMs` after the first send: read then, stamped by the
// kernel `stampMs` after it (the same moment where not given).
struct Arrival {
    int64_t atMs;
    std::vector<uint8_t> bytes;
    IpAddress peer;
    int64_t stampMs = -1;
};

// What the fake saw; it outlives the fake, which the run owns.
struct SocketLog {
    std::vector<IpAddress> sent;
    int waits = 0;
};

// One IPv4 ping socket on a fake clock; what it sends is recorded, what comes
// in is scripted. Waiting moves the clock on.
class FakeSockets final : public EchoSockets {
public:
    FakeSockets(SocketLog& log, std::vector<Arrival> arrivals, size_t capacity, std::vector<int> sendResults,
                int routeError)
        : m_log(log), m_arrivals(std::move(arrivals)), m_capacity(capacity), m_sendResults(std::move(sendResults)),
          m_routeError(routeError) {}

    size_t first(Family) const override { return 0; }
    size_t count(Family f) const override { return f == Family::V4 ? 1 : 0; }
    bool raw(Family) const override { return false; }
    Family family(size_t) const override { return Family::V4; }
    size_t size() const override { return 1; }
    uint16_t identifier(size_t) const override { return kPingId; }
    size_t capacity(size_t) const override { return m_capacity; }

    int send(size_t, std::span<const Outgoing> requests) override {
        if (!m_sendResults.empty()) {
            const int r = m_sendResults.front();
            m_sendResults.erase(m_sendResults.begin());
            if (r < 0)
                return r;
        }
        if (!m_firstSend)
            m_firstSend = m_now;
        for (const Outgoing& o : requests)
            m_log.sent.push_back(o.to);
        return int(requests.size());
    }
    int routeError(const IpAddress&) const override { return m_routeError; }

    void wait(int64_t leftNs) override {
        ++m_log.waits;
        m_now += std::max<int64_t>(std::min(leftNs, nextArrival() - m_now), 1);
    }
    void receive(Receiver& receiver) override {
        if (!m_firstSend)
            return;
        for (Arrival& a : m_arrivals)
            if (!a.bytes.empty() && *m_firstSend + a.atMs * kMs <= m_now) {
                const int64_t stamp = *m_firstSend + (a.stampMs >= 0 ? a.stampMs : a.atMs) * kMs;
                receiver.datagram(0, a.bytes, a.peer, wallAt(stamp));
                a.bytes.clear();
            }
    }
    uint64_t droppedDatagrams() const override { return 0; }
    int64_t monotonicNs() const override { return m_now; }
    int64_t realtimeNs() const override { return wallAt(m_now); }

    // The wall clock is stepped by stepNs (as NTP does) stepAtMs after the first send.
    int64_t stepAtMs = 0;
    int64_t stepNs = 0;

private:
    static constexpr int64_t kRealOffset = 1700000000 * kNs;

    int64_t wallAt(int64_t monotonic) const {
        const bool stepped = stepNs != 0 && m_firstSend && monotonic >= *m_firstSend + stepAtMs * kMs;
        return monotonic + kRealOffset + (stepped ? stepNs : 0);
    }

    int64_t nextArrival() const {
        int64_t next = INT64_MAX;
        if (m_firstSend)
            for (const Arrival& a : m_arrivals)
                if (!a.bytes.empty())
                    next = std::min(next, *m_firstSend + a.atMs * kMs);
        return next;
    }

    SocketLog& m_log;
    std::vector<Arrival> m_arrivals;
    size_t m_capacity;
    std::vector<int> m_sendResults;
    int m_routeError;
    int64_t m_now = 5 * kNs;
    std::optional<int64_t> m_firstSend;
};

struct RunCase {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<Outcome> outcomes; // of 127.0.0.1 and 127.0.0.2, sent as sequence 0 and 1
    size_t capacity = 64;          // 1: the second request leaves once the first has settled or expired
    std::vector<int> sendResults = {};
    int routeError = 0;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class EchoRunMatching : public testing::TestWithParam<RunCase> {};

TEST_P(EchoRunMatching, SettlesOnlyTheRequestWhatCameInIsAbout) {
    const RunCase& c = GetParam();
    const IpAddress a = ip("127.0.0.1"), b = ip("127.0.0.2");
    SocketLog log;
    bool opened = false;
    const OpenEchoSockets open = [&](size_t v4, size_t v6) -> std::unique_ptr<EchoSockets> {
        EXPECT_EQ(v4, 2u);
        EXPECT_EQ(v6, 0u);
        opened = true;
        return std::make_unique<FakeSockets>(log, c.arrivals, c.capacity, c.sendResults, c.routeError);
    };
    const EchoResult r = runEcho({Target(a), Target(b)}, 1000, open);
    ASSERT_TRUE(opened);
    EXPECT_EQ(r.service, EchoService::Ping);
    ASSERT_EQ(r.verdicts.size(), c.outcomes.size());
    for (size_t i = 0; i < c.outcomes.size(); ++i)
        EXPECT_EQ(int(r.verdicts[i].outcome), int(c.outcomes[i])) << "target " << i;
    std::vector<IpAddress> left;
    for (size_t i = 0; i < c.outcomes.size(); ++i)
        if (c.outcomes[i] != Outcome::SendFailed)
            left.push_back(i == 0 ? a : b);
    EXPECT_EQ(log.sent, left) << "each request leaves once";
    EXPECT_LT(log.waits, 100) << "the run waits for deadlines, not in small steps";
}

const IpAddress kA = ip("127.0.0.1"), kB = ip("127.0.0.2");

INSTANTIATE_TEST_SUITE_P(
    Cases, EchoRunMatching,
    testing::Values(
        RunCase{"RepliesFromTheirTargets",
                {{10, echoReply(kPingId, 0), kA}, {20, echoReply(kPingId, 1), kB}},
                {Outcome::Answered, Outcome::Answered}},
        RunCase{"ReplyFromAnotherAddress", {{10, echoReply(kPingId, 0), kB}}, {Outcome::NoReply, Outcome::NoReply}},
        RunCase{
            "ReplyWithAnotherIdentifier", {{10, echoReply(kPingId + 1, 0), kA}}, {Outcome::NoReply, Outcome::NoReply}},
        RunCase{"ReplyWithASequenceNeverSent", {{10, echoReply(kPingId, 7), kA}}, {Outcome::NoReply, Outcome::NoReply}},
        RunCase{"ReplyWithTheOtherRequestsSequence",
                {{10, echoReply(kPingId, 1), kA}},
                {Outcome::NoReply, Outcome::NoReply}},
        RunCase{"DuplicateReplySettlesNothingElse",
                {{10, echoReply(kPingId, 0), kA}, {11, echoReply(kPingId, 0), kA}},
                {Outcome::Answered, Outcome::NoReply}},
        RunCase{"IcmpErrorAboutTheOtherRequest",
                {{5, unreachable(kPingId, 1, kB), ip("127.0.0.9")}, {10, echoReply(kPingId, 0), kA}},
                {Outcome::Answered, Outcome::IcmpError}},
        RunCase{"IcmpErrorQuotingASequenceToAnotherDestination",
                {{5, unreachable(kPingId, 0, kB), ip("127.0.0.9")}},
                {Outcome::NoReply, Outcome::NoReply}},
        RunCase{"LateReplyAfterItsRequestExpired",
                {{1500, echoReply(kPingId, 0), kA}, {1600, echoReply(kPingId, 1), kB}},
                {Outcome::NoReply, Outcome::Answered},
                1},
        RunCase{"ReplyStampedInTimeButReadAfterItsDeadline",
                {{1200, echoReply(kPingId, 0), kA, 999}, {1300, echoReply(kPingId, 1), kB}},
                {Outcome::Answered, Outcome::Answered},
                1},
        // A pending ICMP error's errno can fail a send that is not about it:
        // tried again while the system has a route.
        RunCase{"SendFailingWithAnIcmpErrnoIsTriedAgain",
                {{10, echoReply(kPingId, 0), kA}, {10, echoReply(kPingId, 1), kB}},
                {Outcome::Answered, Outcome::Answered},
                64,
                {-ECONNREFUSED, -EHOSTUNREACH}},
        RunCase{"SendFailingWhereTheSystemHasNoRoute",
                {},
                {Outcome::SendFailed, Outcome::SendFailed},
                64,
                {-EHOSTUNREACH, -EHOSTUNREACH},
                ENETUNREACH},
        RunCase{"SendFailingForGood", {}, {Outcome::SendFailed, Outcome::SendFailed}, 64, {-EPERM, -EPERM}}),
    [](const testing::TestParamInfo<RunCase>& row) { return std::string(row.param.name); });

// A step of the wall clock while the requests are out (NTP setting the time)
// changes no round trip and no verdict: both are judged on the monotonic clock.
struct StepCase {
    const char* name;
    int64_t stepAtMs;
    int64_t stepNs;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class EchoRunClockStep : public testing::TestWithParam<StepCase> {};

TEST_P(EchoRunClockStep, RoundTripsOnTheMonotonicClock) {
    const StepCase& c = GetParam();
    const IpAddress a = ip("127.0.0.1"), b = ip("127.0.0.2");
    SocketLog log;
    const OpenEchoSockets open = [&](size_t, size_t) -> std::unique_ptr<EchoSockets> {
        auto sockets = std::make_unique<FakeSockets>(
            log, std::vector<Arrival>{{10, echoReply(kPingId, 0), a}, {700, echoReply(kPingId, 1), b}}, 64,
            std::vector<int>{}, 0);
        sockets->stepAtMs = c.stepAtMs;
        sockets->stepNs = c.stepNs;
        return sockets;
    };
    const EchoResult r = runEcho({Target(a), Target(b)}, 1000, open);
    ASSERT_EQ(r.verdicts.size(), 2u);
    EXPECT_EQ(int(r.verdicts[0].outcome), int(Outcome::Answered));
    EXPECT_EQ(r.verdicts[0].rttUs, 10000);
    EXPECT_EQ(int(r.verdicts[1].outcome), int(Outcome::Answered));
    EXPECT_EQ(r.verdicts[1].rttUs, 700000);
}

constexpr int64_t kHourNs = 3600 * kNs;

INSTANTIATE_TEST_SUITE_P(Steps, EchoRunClockStep,
                         testing::Values(StepCase{"NoStep", 0, 0}, StepCase{"AnHourForwardEarly", 3, kHourNs},
                                         StepCase{"AnHourBackEarly", 3, -kHourNs},
                                         StepCase{"TwoSecondsForwardBetweenTheReplies", 300, 2 * kNs},
                                         StepCase{"HalfASecondBackBetweenTheReplies", 300, -kNs / 2}),
                         [](const testing::TestParamInfo<StepCase>& row) { return std::string(row.param.name); });

} // namespace
