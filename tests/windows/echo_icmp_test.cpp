// Windows' echo service (platform/windows/echo_icmp) over a fake of the
// Win32 calls, driven by the sweep engine on the fake's clock: what each way
// a request can end comes to, the window of requests in flight where Windows
// runs out of room, and when there is no service at all. Runs on every
// system; tests/windows/echo_wine_test.sh runs the real calls under Wine.

#include "platform/windows/echo_icmp.h"

#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace platform::echo;
using namespace sweep;
using namespace platform::echo::win;

// Each test fills a System, runs sweep() and checks the verdicts along with what the fake
// recorded. FakeIcmp::start either returns an error from the call itself or queues a completion
// with the time it falls due, noting whether it took one of the System's slots. wait moves the
// shared clock no further than the earliest due completion and hands back every completion then
// due. Since the clock moves only inside wait, the sweep runs in fake time, and the bounds on
// s.now measure its length in nanoseconds. The test builds the System and the fake binds it by
// reference, so its counters can still be read once the set and its fake are gone.
constexpr int64_t kMs = 1000000;
// The sweep's timeout in milliseconds, given to runEcho and to IcmpSet::open alike.
constexpr int kTimeoutMs = 1000;

IpAddress v4(quint32 hostOrder) {
    return IpAddress::v4(qToBigEndian(hostOrder));
}

// Builds 2001:db8::last, so v6(7) is 2001:db8::7; every byte between the prefix and the last stays
// zero.
IpAddress v6(quint8 last, quint8 first = 0x20) {
    std::array<quint8, 16> b{};
    b[0] = first;
    b[1] = 0x01;
    b[2] = 0x0d;
    b[3] = 0xb8;
    b[15] = last;
    return IpAddress::v6(b);
}

// How the fake system ends the requests to one address.
struct Host {
    // Reply and IcmpError end after afterMs; Silent ends with a timeout; RefuseAtCall fails the
    // call itself; EndAtOnce is accepted but ends at once without taking a slot; Empty ends after
    // afterMs with neither a reply nor an error status.
    enum class Kind { Reply, Silent, IcmpError, RefuseAtCall, EndAtOnce, Empty };
    Kind kind = Kind::Reply;
    // In milliseconds. The default of 1 makes an unlisted address answer almost at once, and for
    // Reply a value above the timeout turns the host silent.
    int64_t afterMs = 1;                // when a reply or an error comes
    uint32_t status = 0;                // IcmpError: IP_STATUS; RefuseAtCall: the call's error; EndAtOnce: NTSTATUS
    std::optional<IpAddress> from = {}; // who answers (a reply: the address itself where not given)
    // Checked against the timeout in place of afterMs when given, so a 3 ms reply whose routine
    // runs 400 ms later still counts as answered.
    std::optional<uint32_t> rttMs = {}; // a reply's round trip, where its routine runs later than afterMs
};

// The fake system's state; it outlives the fake, which the set owns.
struct System {
    // Searched in order by host(), so the first entry for an address wins.
    std::vector<std::pair<IpAddress, Host>> hosts;
    // Defaults to a 1 ms reply, so the probe finds the service unless a test sets something else
    // here.
    Host others;              // every other address, the probe's loopback among them
    // SIZE_MAX leaves the room unlimited. start compares held against it before a request takes a
    // slot, so held never goes above it.
    size_t room = SIZE_MAX;   // requests Windows holds at once
    bool refuseAtCall = true; // past that: the call fails with `refusal`, or it says the request
    uint32_t refusal = 0;     // is under way and ends it at once: NTSTATUS `refusal` or IP_NO_RESOURCES
    // What open() answers for each family.
    bool v4Handle = true, v6Handle = true;
    // The fake clock in nanoseconds; only FakeIcmp::wait moves it forward.
    int64_t now = 0;
    // held counts the requests that hold a slot right now; mostHeld is the highest that count ever
    // reached.
    size_t held = 0, mostHeld = 0;
    // Counts every start call, refused or not, so retries are counted too.
    size_t starts = 0;
    std::vector<std::pair<IpAddress, int64_t>> departures; // requests that really left, and when

    // Any address not listed falls back to others, and that is how the probe's loopback address
    // gets its behaviour.
    const Host& host(const IpAddress& a) const {
        for (const auto& [address, h] : hosts)
            if (address == a)
                return h;
        return others;
    }
    // Counts only requests that took a slot; refused requests and those ended at once never appear
    // in departures.
    size_t departuresTo(const IpAddress& a) const {
        return size_t(std::count_if(departures.begin(), departures.end(), [&](const auto& d) { return d.first == a; }));
    }
};

// Stands in for the Win32 ICMP calls. A return of 0 from start means the request is under way and
// its completion will come out of wait.
class FakeIcmp final : public IcmpApi {
public:
    // Holds only a reference, so the System must outlive this fake.
    explicit FakeIcmp(System& s) : m_s(s) {}

    bool open(Family f) override { return f == Family::V4 ? m_s.v4Handle : m_s.v6Handle; }

    // The order of the checks matters: a RefuseAtCall host fails before the room is looked at, and
    // a full system refuses even an EndAtOnce host.
    uint32_t start(const IpAddress& to, uint32_t timeoutMs, uint64_t token) override {
        ++m_s.starts;
        const Host& h = m_s.host(to);
        if (h.kind == Host::Kind::RefuseAtCall)
            return h.status;
        Completion c;
        c.token = token;
        // The room is checked before EndAtOnce and before a departure is counted, so a refused
        // request never takes a slot and never counts as sent.
        if (m_s.held >= m_s.room) {
            // With no refusal set, as in the room-0 test, the default is a Win32 error returned by
            // the call, or an NTSTATUS placed in the completion.
            const uint32_t refusal = m_s.refusal        ? m_s.refusal
                                     : m_s.refuseAtCall ? kErrorNotEnoughMemory
                                                        : kStatusNoMemory;
            if (m_s.refuseAtCall)
                return refusal;
            // IP_NO_RESOURCES is an IP status and goes in ipStatus; any other refusal is treated
            // as an I/O status.
            if (refusal == ip::kNoResources)
                c.ipStatus = refusal;
            else
                c.ioStatus = refusal;
            // Due at the current time and not held, so the next wait hands it back at once and
            // frees no slot.
            return end(c, m_s.now, false);
        }
        if (h.kind == Host::Kind::EndAtOnce) {
            c.ioStatus = h.status;
            return end(c, m_s.now, false);
        }
        // From here on the request has really left, and it holds a slot until wait hands its
        // completion back.
        ++m_s.held;
        m_s.mostHeld = std::max(m_s.mostHeld, m_s.held);
        m_s.departures.emplace_back(to, m_s.now);
        const int64_t timeout = int64_t(timeoutMs);
        switch (h.kind) {
        case Host::Kind::Reply:
            // A round trip past the timeout breaks out to the timed-out completion. A value equal
            // to the timeout still answers, which the 'just in time' case relies on.
            if (int64_t(h.rttMs.value_or(uint32_t(h.afterMs))) > timeout)
                break;
            c.replies = 1;
            // A reply comes from the target unless from is given, so only hosts with an explicit
            // from answer from somewhere else.
            c.from = h.from.value_or(to);
            c.rttMs = h.rttMs.value_or(uint32_t(h.afterMs));
            return end(c, m_s.now + h.afterMs * kMs, true);
        case Host::Kind::IcmpError:
            c.replies = 1;
            c.ipStatus = h.status;
            c.from = h.from.value_or(IpAddress::v4(0));
            return end(c, m_s.now + h.afterMs * kMs, true);
        case Host::Kind::Empty: // a buffer left as it was: no reply, and a status that says success
            return end(c, m_s.now + h.afterMs * kMs, true);
        default:
            break;
        }
        // Silent hosts and replies that come too late end with IP_REQ_TIMED_OUT, a full timeout
        // after they left.
        c.ipStatus = ip::kReqTimedOut;
        return end(c, m_s.now + timeout * kMs, true);
    }

    // With leftNs <= 0 the clock stays where it is, and only completions already due are handed
    // back.
    void wait(int64_t leftNs, std::vector<Completion>& ended) override {
        if (leftNs > 0) {
            // Moves to the earlier of the caller's deadline and the first pending completion: with
            // now at 0, leftNs at 1000 ms and a reply due at 5 ms, the clock goes to 5 ms.
            int64_t next = m_s.now + leftNs;
            for (const Pending& p : m_pending)
                next = std::min(next, p.at);
            // The max keeps the clock from going back when a completion fell due before now.
            m_s.now = std::max(m_s.now, next);
        }
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->at > m_s.now) {
                ++it;
                continue;
            }
            // Stamps when the caller saw the completion, which can be later than when it fell due.
            it->c.seenNs = m_s.now;
            ended.push_back(it->c);
            // Only requests that took a slot give one back.
            if (it->held)
                --m_s.held;
            // erase returns the next element, so the loop goes on without skipping one.
            it = m_pending.erase(it);
        }
    }

    // Reports the fake clock, so any time the engine reads through this comes from the fake.
    int64_t nowNs() const override { return m_s.now; }

private:
    // held records whether start counted this request in System::held.
    struct Pending {
        Completion c;
        int64_t at;
        bool held;
    };
    // Returns 0, the call's success, so start reports the request as under way.
    uint32_t end(const Completion& c, int64_t at, bool held) {
        m_pending.push_back({c, at, held});
        return 0;
    }

    System& m_s;
    std::vector<Pending> m_pending;
};

// The factory builds a FakeIcmp on the same System for each set runEcho opens, with the per-family
// request counts it asks for.
EchoResult sweep(System& s, const std::vector<Target>& targets, const IcmpTuning& tuning = {}) {
    return runEcho(targets, kTimeoutMs, [&](size_t n4, size_t n6) -> std::unique_ptr<EchoSockets> {
        return IcmpSet::open(std::make_unique<FakeIcmp>(s), n4, n6, kTimeoutMs, tuning);
    });
}

// ---- how each end of a request comes out ----

struct EndCase {
    const char* name;
    IpAddress to;
    Host host;
    // The expected verdict. Type, code, from and error are all compared, so zeros and "" are
    // expected values too.
    Outcome outcome;
    quint8 type = 0, code = 0;
    const char* from = "";
    int error = 0;
};

std::ostream& operator<<(std::ostream& os, const EndCase& c) {
    return os << c.name;
}

class EachEnd : public ::testing::TestWithParam<EndCase> {};

// A fresh System with one listed host; every other address, the probe's included, answers in 1 ms.
TEST_P(EachEnd, ComesOutAsOnLinux) {
    const EndCase& c = GetParam();
    System s;
    s.hosts.emplace_back(c.to, c.host);
    const EchoResult r = sweep(s, {Target(c.to)});
    EXPECT_EQ(r.service, EchoService::Ping);
    ASSERT_EQ(r.verdicts.size(), 1u);
    const Verdict& v = r.verdicts[0];
    EXPECT_EQ(v.outcome, c.outcome);
    EXPECT_EQ(v.icmpType, c.type);
    EXPECT_EQ(v.icmpCode, c.code);
    EXPECT_EQ(v.from, QByteArray(c.from));
    EXPECT_EQ(v.error, c.error);
    // A request may leave at most once; those refused or ended at once never leave.
    EXPECT_LE(s.departuresTo(c.to), 1u);
}

using K = Host::Kind;
const IpAddress kTo = v4(0xC0000207);     // 192.0.2.7
const IpAddress kRouter = v4(0xC0000201); // 192.0.2.1
// The IPv6 counterparts: kTo6 is 2001:db8::7 and kRouter6 is 2001:db8::1.
const IpAddress kTo6 = v6(7);
const IpAddress kRouter6 = v6(1);

INSTANTIATE_TEST_SUITE_P(
    WindowsEcho, EachEnd,
    ::testing::Values(EndCase{"an echo reply", kTo, {K::Reply, 5}, Outcome::Answered},
                      EndCase{"a reply just in time", kTo, {K::Reply, kTimeoutMs}, Outcome::Answered},
                      EndCase{"silence", kTo, {K::Silent}, Outcome::NoReply},
                      EndCase{"a reply from another address", kTo, {K::Reply, 5, 0, kRouter}, Outcome::NoReply},
                      EndCase{"net unreachable",
                              kTo,
                              {K::IcmpError, 3, ip::kDestNetUnreachable, kRouter},
                              Outcome::IcmpError,
                              3,
                              0,
                              "192.0.2.1"},
                      EndCase{"host unreachable",
                              kTo,
                              {K::IcmpError, 3, ip::kDestHostUnreachable, kRouter},
                              Outcome::IcmpError,
                              3,
                              1,
                              "192.0.2.1"},
                      EndCase{"protocol unreachable",
                              kTo,
                              {K::IcmpError, 3, ip::kDestProtUnreachable, kTo},
                              Outcome::IcmpError,
                              3,
                              2,
                              "192.0.2.7"},
                      EndCase{"port unreachable",
                              kTo,
                              {K::IcmpError, 3, ip::kDestPortUnreachable, kTo},
                              Outcome::IcmpError,
                              3,
                              3,
                              "192.0.2.7"},
                      EndCase{"fragmentation needed",
                              kTo,
                              {K::IcmpError, 3, ip::kPacketTooBig, kRouter},
                              Outcome::IcmpError,
                              3,
                              4,
                              "192.0.2.1"},
                      EndCase{"time to live exceeded in transit",
                              kTo,
                              {K::IcmpError, 3, ip::kTtlExpiredTransit, kRouter},
                              Outcome::IcmpError,
                              11,
                              0,
                              "192.0.2.1"},
                      EndCase{"reassembly time exceeded",
                              kTo,
                              {K::IcmpError, 3, ip::kTtlExpiredReassem, kTo},
                              Outcome::IcmpError,
                              11,
                              1,
                              "192.0.2.7"},
                      EndCase{"parameter problem",
                              kTo,
                              {K::IcmpError, 3, ip::kParamProblem, kRouter},
                              Outcome::IcmpError,
                              12,
                              0,
                              "192.0.2.1"},
                      EndCase{"host unreachable without an offender: Windows' own verdict at the send",
                              kTo,
                              {K::IcmpError, 0, ip::kDestHostUnreachable, IpAddress::v4(0)},
                              Outcome::SendFailed,
                              0,
                              0,
                              "",
                              EHOSTUNREACH},
                      EndCase{"general failure",
                              kTo,
                              {K::IcmpError, 0, ip::kGeneralFailure, IpAddress::v4(0)},
                              Outcome::SendFailed,
                              0,
                              0,
                              "",
                              EIO},
                      EndCase{"refused at the call",
                              kTo,
                              {K::RefuseAtCall, 0, kErrorInvalidParameter},
                              Outcome::SendFailed,
                              0,
                              0,
                              "",
                              EINVAL},
                      EndCase{"access denied after the probe went through",
                              kTo,
                              {K::EndAtOnce, 0, kStatusAccessDenied},
                              Outcome::SendFailed,
                              0,
                              0,
                              "",
                              EACCES},
                      EndCase{
                          "an empty reply buffer is no answer", kTo, {K::Empty, 2}, Outcome::SendFailed, 0, 0, "", EIO},
                      EndCase{"an ICMPv6 echo reply", kTo6, {K::Reply, 5}, Outcome::Answered},
                      EndCase{"ICMPv6 no route",
                              kTo6,
                              {K::IcmpError, 3, ip::kDestNetUnreachable, kRouter6},
                              Outcome::IcmpError,
                              1,
                              0,
                              "2001:db8::1"},
                      EndCase{"ICMPv6 administratively prohibited",
                              kTo6,
                              {K::IcmpError, 3, ip::kDestProtUnreachable, kRouter6},
                              Outcome::IcmpError,
                              1,
                              1,
                              "2001:db8::1"},
                      EndCase{"ICMPv6 beyond the source's scope",
                              kTo6,
                              {K::IcmpError, 3, ip::kDestScopeMismatch, kRouter6},
                              Outcome::IcmpError,
                              1,
                              2,
                              "2001:db8::1"},
                      EndCase{"ICMPv6 address unreachable",
                              kTo6,
                              {K::IcmpError, 3, ip::kDestHostUnreachable, kRouter6},
                              Outcome::IcmpError,
                              1,
                              3,
                              "2001:db8::1"},
                      EndCase{"ICMPv6 port unreachable",
                              kTo6,
                              {K::IcmpError, 3, ip::kDestPortUnreachable, kTo6},
                              Outcome::IcmpError,
                              1,
                              4,
                              "2001:db8::7"},
                      EndCase{"ICMPv6 unreachable, code not named",
                              kTo6,
                              {K::IcmpError, 3, ip::kDestUnreachable, kRouter6},
                              Outcome::IcmpError,
                              1,
                              255,
                              "2001:db8::1"},
                      EndCase{"ICMPv6 packet too big",
                              kTo6,
                              {K::IcmpError, 3, ip::kPacketTooBig, kRouter6},
                              Outcome::IcmpError,
                              2,
                              0,
                              "2001:db8::1"},
                      EndCase{"ICMPv6 hop limit exceeded",
                              kTo6,
                              {K::IcmpError, 3, ip::kTtlExpiredTransit, kRouter6},
                              Outcome::IcmpError,
                              3,
                              0,
                              "2001:db8::1"},
                      EndCase{"ICMPv6 parameter problem",
                              kTo6,
                              {K::IcmpError, 3, ip::kParamProblem, kRouter6},
                              Outcome::IcmpError,
                              4,
                              0,
                              "2001:db8::1"},
                      EndCase{"ICMPv6 unrecognized next header",
                              kTo6,
                              {K::IcmpError, 3, ip::kUnrecognizedNextHeader, kRouter6},
                              Outcome::IcmpError,
                              4,
                              1,
                              "2001:db8::1"},
                      EndCase{"ICMPv6 no route without an offender",
                              kTo6,
                              {K::IcmpError, 0, ip::kDestNetUnreachable, IpAddress::v6({})},
                              Outcome::SendFailed,
                              0,
                              0,
                              "",
                              ENETUNREACH}),
    [](const ::testing::TestParamInfo<EndCase>& param) {
        // Keeps only the letters and digits of the case name, so "an echo reply" becomes
        // "anechoreply", because gtest parameter names allow no spaces or punctuation.
        std::string name;
        for (const char* p = param.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

// Both replies fit the timeout because start checks rttMs (3) and not afterMs (50 or 400).
TEST(WindowsEcho, ARoundTripIsTheReplysOwnWhereItsRoutineRanLate) {
    System s;
    // Replies after 3 ms whose routines run only 50 ms and 400 ms after the send.
    s.hosts.emplace_back(kTo, Host{K::Reply, 50, 0, {}, 3});
    s.hosts.emplace_back(kRouter, Host{K::Reply, 400, 0, {}, 3});
    const EchoResult r = sweep(s, {Target(kTo), Target(kRouter)});
    for (const Verdict& v : r.verdicts) {
        EXPECT_EQ(v.outcome, Outcome::Answered);
        EXPECT_GE(v.rttUs, 0);
        EXPECT_LE(v.rttUs, 4000) << "no later than the reply's round trip, rounded up";
    }
}

// ---- the window of requests in flight ----

struct WindowCase {
    const char* name;
    size_t room;
    bool refuseAtCall;
    // 0 would pick the default refusal; each case below sets one.
    uint32_t refusal;
    quint32 hosts;
};

std::ostream& operator<<(std::ostream& os, const WindowCase& c) {
    return os << c.name;
}

class Window : public ::testing::TestWithParam<WindowCase> {};

// Every other host is silent, every third of the rest answers late (900 ms):
// a host sent again after Windows gave its request back must still get its
// full timeout from the moment it really left.
TEST_P(Window, ShrinksWhereWindowsHasNoRoomAndSendsTheHostAgain) {
    const WindowCase& c = GetParam();
    System s;
    s.room = c.room;
    s.refuseAtCall = c.refuseAtCall;
    s.refusal = c.refusal;
    s.others = Host{K::Reply, 1};
    std::vector<Target> targets;
    for (quint32 k = 1; k <= c.hosts; ++k) {
        const IpAddress a = v4(0x0a000000 + k);
        targets.emplace_back(a);
        // Hosts 2 and 4 are silent, 3 and 9 answer at 900 ms, and 1, 5 and 7 answer at 2 ms.
        s.hosts.emplace_back(a, k % 2 == 0 ? Host{K::Silent} : k % 3 == 0 ? Host{K::Reply, 900} : Host{K::Reply, 2});
    }
    // Starts far above any room, so the sweep has to learn a smaller window and write it back
    // here.
    std::atomic<size_t> learned{4096};
    IcmpTuning tuning;
    tuning.learnedWindow = &learned;
    const EchoResult r = sweep(s, targets, tuning);
    ASSERT_EQ(r.verdicts.size(), targets.size());
    for (quint32 k = 1; k <= c.hosts; ++k) {
        const Verdict& v = r.verdicts[k - 1];
        EXPECT_EQ(v.outcome, k % 2 == 0 ? Outcome::NoReply : Outcome::Answered) << "host " << k;
        // Refusals never count as departures, so exactly one means the request went out once even
        // if Windows gave it back before.
        EXPECT_EQ(s.departuresTo(*targets[k - 1].address), 1u) << "host " << k << " left once";
    }
    EXPECT_LE(s.mostHeld, c.room);
    // With 254 hosts and a room of 256, the probe and the 254 hosts take 255 slots, so learned
    // stays at 4096 and the sweep lasts one timeout and a little more.
    if (c.hosts < c.room) { // the probe and every host at once: no shortage, all in one timeout
        EXPECT_EQ(learned.load(), 4096u);
        EXPECT_LE(s.now, (kTimeoutMs + 5) * kMs);
        return;
    }
    // It grows back by one now and then, and shrinks again where that was one too many.
    EXPECT_LE(learned.load(), c.room + 1);
    // With a room of 8, learned must end between 4 and 9.
    EXPECT_GE(learned.load(), c.room / 2);
    // A silent host holds its room for a timeout, a late one for 900 ms.
    int64_t heldMs = 0;
    for (quint32 k = 1; k <= c.hosts; ++k)
        heldMs += k % 2 == 0 ? kTimeoutMs : k % 3 == 0 ? 900 : 2;
    // With 40 hosts and a room of 8: 20 silent × 1000 + 7 late × 900 + 13 quick × 2 = 26326 ms,
    // and 26326 / 8 is 3290, so the sweep must end by 5290 ms.
    EXPECT_LE(s.now, (heldMs / int64_t(c.room) + 2 * kTimeoutMs) * kMs);
}

INSTANTIATE_TEST_SUITE_P(
    WindowsEcho, Window,
    ::testing::Values(WindowCase{"ERROR_NOT_ENOUGH_MEMORY at the call", 8, true, kErrorNotEnoughMemory, 40},
                      WindowCase{"ERROR_NO_SYSTEM_RESOURCES at the call", 8, true, kErrorNoSystemResources, 40},
                      WindowCase{"0xC0000017 at once after the call said pending", 8, false, kStatusNoMemory, 40},
                      WindowCase{"IP_NO_RESOURCES at once after the call said pending", 8, false, ip::kNoResources, 40},
                      WindowCase{"a 24-bit network under Wine's 256", 256, false, kStatusNoMemory, 254},
                      WindowCase{"4096 hosts under Wine's 256", 256, false, kStatusNoMemory, 4096}),
    [](const ::testing::TestParamInfo<WindowCase>& param) { return std::to_string(param.index); });

TEST(WindowsEcho, WhereOthersHoldAllTheRoomEveryRequestFailsAfterATimeoutNeverSilent) {
    for (const bool atCall : {true, false}) {
        SCOPED_TRACE(atCall ? "refused at the call" : "given back at once");
        System s;
        // With no room at all, every start is refused, the probe's included, either by the call or
        // by a completion at once.
        s.room = 0;
        // With refusal left at 0, start picks ERROR_NOT_ENOUGH_MEMORY at the call or
        // kStatusNoMemory in the completion, and the test expects both to come out as ENOBUFS.
        s.refuseAtCall = atCall;
        std::vector<Target> targets;
        for (quint32 k = 1; k <= 5; ++k)
            targets.emplace_back(v4(0x0a000000 + k));
        const EchoResult r = sweep(s, targets);
        EXPECT_EQ(r.service, EchoService::Ping) << "a full system is no missing service";
        for (const Verdict& v : r.verdicts) {
            EXPECT_EQ(v.outcome, Outcome::SendFailed);
            EXPECT_EQ(v.error, ENOBUFS);
        }
        EXPECT_LE(s.now, 3 * kTimeoutMs * kMs);
        EXPECT_LE(s.starts, 20000u) << "tries are paced";
    }
}

TEST(WindowsEcho, ALaterSweepStartsFromTheWindowTheLastOneLearned) {
    System s;
    s.room = 16;
    s.refuseAtCall = false;
    // Silent hosts hold their slots for a full timeout, which keeps the room of 16 full for most
    // of the sweep.
    s.others = Host{K::Silent};
    std::vector<Target> targets;
    for (quint32 k = 1; k <= 64; ++k)
        targets.emplace_back(v4(0x0a000000 + k));
    // Shared by both sweeps: the second one starts from what the first one stored.
    std::atomic<size_t> learned{4096};
    IcmpTuning tuning;
    tuning.learnedWindow = &learned;
    tuning.probeMs = 1;
    sweep(s, targets, tuning);
    // At most the room, or one more where the window grew past it.
    EXPECT_LE(learned.load(), 17u);
    // s is reused, so starts, departures and the clock carry over; only the difference counts the
    // second sweep.
    const size_t startsBefore = s.starts;
    sweep(s, targets, tuning);
    // 64 requests and the probe; a few more where the window grew past the room again.
    EXPECT_LE(s.starts - startsBefore, 64u + 1 + 4);
}

// ---- no service ----

struct NoServiceCase {
    const char* name;
    Host others;
    // false makes open() fail for both families.
    bool handles = true;
};

std::ostream& operator<<(std::ostream& os, const NoServiceCase& c) {
    return os << c.name;
}

class NoService : public ::testing::TestWithParam<NoServiceCase> {};

TEST_P(NoService, EveryHostWithAnAddressIsNoServiceNeitherSilentNorAnswered) {
    const NoServiceCase& c = GetParam();
    System s;
    s.others = c.others;
    s.v4Handle = s.v6Handle = c.handles;
    // No host is listed, so every address, the loopback probe's included, behaves as others.
    const std::vector<Target> targets{Target(v4(0x7f000001)), Target::failed(Outcome::Unresolved),
                                      Target(v4(0x0a000001)), Target(kTo6)};
    const EchoResult r = sweep(s, targets);
    EXPECT_EQ(r.service, EchoService::None);
    const std::vector<Outcome> expected{Outcome::NoService, Outcome::Unresolved, Outcome::NoService,
                                        Outcome::NoService};
    ASSERT_EQ(r.verdicts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(r.verdicts[i].outcome, expected[i]) << i;
    // In none of the three cases does a request take a slot, so nothing is recorded as having
    // left.
    EXPECT_TRUE(s.departures.empty());
}

INSTANTIATE_TEST_SUITE_P(
    WindowsEcho, NoService,
    ::testing::Values(NoServiceCase{"every request ends with access denied", {K::EndAtOnce, 0, kStatusAccessDenied}},
                      NoServiceCase{"every call is denied", {K::RefuseAtCall, 0, kErrorAccessDenied}},
                      NoServiceCase{"no ICMP handles", {}, false}),
    [](const ::testing::TestParamInfo<NoServiceCase>& param) { return std::to_string(param.index); });

TEST(WindowsEcho, AnEmptyReplyBufferOnTheProbeMeansNoService) {
    System s;
    // With afterMs 0, the probe's empty completion falls due at once. Unlike the EachEnd case, the
    // probe itself gets the empty buffer here, so the target counts as NoService even though it
    // would answer.
    s.others = Host{K::Empty, 0};
    s.hosts.emplace_back(kTo, Host{K::Reply, 1});
    const EchoResult r = sweep(s, {Target(kTo)});
    EXPECT_EQ(r.service, EchoService::None);
    EXPECT_EQ(r.verdicts[0].outcome, Outcome::NoService);
}

TEST(WindowsEcho, WithoutAnIcmpv6HandleOnlyTheIpv6HostsHaveNoService) {
    System s;
    s.v6Handle = false; // Wine's Icmp6CreateFile
    // The IPv6 targets come first and last; the IPv4 one between them answers in 1 ms.
    const EchoResult r = sweep(s, {Target(kTo6), Target(kTo), Target(v6(9))});
    EXPECT_EQ(r.service, EchoService::Ping);
    EXPECT_EQ(r.verdicts[0].outcome, Outcome::NoService);
    EXPECT_EQ(r.verdicts[1].outcome, Outcome::Answered);
    EXPECT_EQ(r.verdicts[2].outcome, Outcome::NoService);
}

TEST(WindowsEcho, AProbeThatDoesNotEndInTimeTakesTheServiceAsThere) {
    System s;
    // The probe ends only with a timeout, a full kTimeoutMs after it left.
    s.others = Host{K::Silent}; // the loopback address does not answer
    s.hosts.emplace_back(kTo, Host{K::Reply, 1});
    const EchoResult r = sweep(s, {Target(kTo)});
    EXPECT_EQ(r.service, EchoService::Ping);
    EXPECT_EQ(r.verdicts[0].outcome, Outcome::Answered);
}

} // namespace
