#pragma once
// Windows' ICMP echo service (IcmpSendEcho2, Icmp6SendEcho2) behind the sweep
// engine's seam (sweep/echo_sockets.h). Windows builds each request, matches
// its reply and ends it itself; the engine still numbers the requests, keeps
// their deadlines from the moment each really left, and judges what came
// back, so the set hands on what Windows reported as the engine reads it: an
// echo reply from the reply's address, an ICMP error with its offender, or a
// request given back unsent.
//
// Windows holds every request until it ends, and there is a limit to how many
// it holds at once (Wine: 256 in one prefix). The set keeps a window of
// requests in flight and shrinks it where Windows refuses one for want of
// room, at the call or at once after it; such a request goes back to the
// engine, which sends it again. The Win32 calls sit behind IcmpApi, so that
// all of this is tested with a fake on any system.

#include "sweep/echo_sockets.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace platform::echo::win {

// NTSTATUS values a request may end with (ntstatus.h).
constexpr uint32_t kStatusSuccess = 0;
constexpr uint32_t kStatusNoMemory = 0xC0000017;
constexpr uint32_t kStatusAccessDenied = 0xC0000022;

// IP_STATUS values of a reply (ipexport.h); the IPv6 names share the numbers.
namespace ip {
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kDestNetUnreachable = 11002;  // IPv6: IP_DEST_NO_ROUTE
constexpr uint32_t kDestHostUnreachable = 11003; // IPv6: IP_DEST_ADDR_UNREACHABLE
constexpr uint32_t kDestProtUnreachable = 11004; // IPv6: IP_DEST_PROHIBITED
constexpr uint32_t kDestPortUnreachable = 11005;
constexpr uint32_t kNoResources = 11006;
constexpr uint32_t kPacketTooBig = 11009;
constexpr uint32_t kReqTimedOut = 11010;
constexpr uint32_t kBadRoute = 11012;
constexpr uint32_t kTtlExpiredTransit = 11013; // IPv6: IP_HOP_LIMIT_EXCEEDED
constexpr uint32_t kTtlExpiredReassem = 11014; // IPv6: IP_REASSEMBLY_TIME_EXCEEDED
constexpr uint32_t kParamProblem = 11015;      // IPv6: IP_PARAMETER_PROBLEM
constexpr uint32_t kSourceQuench = 11016;
constexpr uint32_t kBadDestination = 11018;
constexpr uint32_t kDestUnreachable = 11040; // IPv6, a code Windows does not name
constexpr uint32_t kTimeExceeded = 11041;    // IPv6, likewise
constexpr uint32_t kBadHeader = 11042;
constexpr uint32_t kUnrecognizedNextHeader = 11043;
constexpr uint32_t kDestScopeMismatch = 11045;
constexpr uint32_t kGeneralFailure = 11050;
} // namespace ip

// Win32 errors of the call itself (winerror.h).
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorOutOfMemory = 14;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorNetworkUnreachable = 1231;
constexpr uint32_t kErrorHostUnreachable = 1232;
constexpr uint32_t kErrorNoSystemResources = 1450;

// How one request ended, as its completion routine saw it.
struct Completion {
    uint64_t token = 0;
    uint32_t ioStatus = kStatusSuccess; // the request's NTSTATUS
    uint32_t replies = 0;               // what IcmpParseReplies / Icmp6ParseReplies returned
    uint32_t ipStatus = ip::kSuccess;   // the first reply's Status; without one, the parse's last error
    sweep::IpAddress from;              // the first reply's Address
    uint32_t rttMs = 0;                 // the first reply's RoundTripTime
    int64_t seenNs = 0;                 // monotonic: when the routine ran
};

// The Win32 calls. One thread makes them all; completions run on it, inside wait().
class IcmpApi {
public:
    using Family = sweep::IpAddress::Family;
    virtual ~IcmpApi() = default;
    // Opens the family's handle (IcmpCreateFile, Icmp6CreateFile): false where there is none.
    virtual bool open(Family f) = 0;
    // Starts an echo request that Windows ends after timeoutMs at the latest:
    // 0 when it is under way (its Completion comes through wait(), with
    // `token`), else the Win32 error or IP_STATUS the call failed with
    // (then none comes).
    virtual uint32_t start(const sweep::IpAddress& to, uint32_t timeoutMs, uint64_t token) = 0;
    // Waits up to leftNs for requests to end (0: takes only what already
    // has) and appends their completions.
    virtual void wait(int64_t leftNs, std::vector<Completion>& ended) = 0;
    virtual int64_t nowNs() const = 0;
};

struct IcmpTuning {
    size_t maxWindow = 4096; // requests in flight at most
    int probeMs = 200;       // how long the open waits for its probe to end
    // Where the window starts and what it ends at is kept, so that the
    // next sweep starts where this one left off; the window starts at
    // maxWindow without it.
    std::atomic<size_t>* learnedWindow = nullptr;
};

// The engine's sockets are channels of one ICMP handle per family, one per
// 65,536 requests: Windows numbers the requests on the wire itself, and a
// channel's identifier only names it to the engine.
class IcmpSet final : public sweep::EchoSockets {
public:
    // A set for `v4` IPv4 and `v6` IPv6 requests that Windows ends after
    // timeoutMs. IPv4 is opened even for none (the caller learns the
    // service), IPv6 only for some. Each family opened is tried with one
    // request to its loopback address: where Windows denies it (access
    // denied, or an empty reply that only looks like success) the family
    // has no service. Nothing when neither family has one.
    static std::unique_ptr<IcmpSet> open(std::unique_ptr<IcmpApi> api, size_t v4, size_t v6, int timeoutMs,
                                         const IcmpTuning& tuning = {});
    ~IcmpSet() override;

    using sweep::EchoSockets::raw;
    size_t first(Family f) const override { return m_families[index(f)].first; }
    size_t count(Family f) const override { return m_families[index(f)].count; }
    bool raw(Family) const override { return false; }
    Family family(size_t socket) const override { return m_channels[socket]; }
    size_t size() const override { return m_channels.size(); }
    uint16_t identifier(size_t socket) const override { return uint16_t(socket + 1); }
    size_t capacity(size_t) const override { return m_window; }

    // Starts as many as the window takes. Where it is full, waits for one of
    // ours to end first; -ENOBUFS where Windows has no room and none of ours
    // is out to make some (then a try counts only where it is still under
    // way a moment later). A request Windows refuses for good is taken and
    // comes back through notSent.
    int send(size_t socket, std::span<const sweep::Outgoing> requests) override;
    int routeError(const sweep::IpAddress&) const override { return 0; }
    void wait(int64_t leftNs) override;
    void receive(sweep::Receiver& receiver) override;
    uint64_t droppedDatagrams() const override { return 0; }
    int64_t monotonicNs() const override { return m_api->nowNs(); }
    int64_t realtimeNs() const override { return m_api->nowNs(); } // replies are stamped on the same clock

private:
    struct FamilyChannels {
        size_t first = 0, count = 0;
    };
    struct Request {
        size_t socket = SIZE_MAX; // SIZE_MAX: the open's probe
        uint16_t seq = 0;
        sweep::IpAddress to;
        int64_t sentNs = 0;
    };
    struct Ended {
        Request request;
        Completion completion;
    };

    IcmpSet(std::unique_ptr<IcmpApi> api, int timeoutMs, const IcmpTuning& tuning);
    static size_t index(Family f) { return f == Family::V4 ? 0 : 1; }
    bool openFamily(Family f, size_t requests);
    bool serviceDenied(Family f);
    uint32_t start(size_t socket, uint16_t seq, const sweep::IpAddress& to);
    void collect(int64_t leftNs);
    bool waitForRoom();
    bool tryWhileStarved(size_t socket, uint16_t seq, const sweep::IpAddress& to);
    void shrink();
    void handOn(const Ended& e, sweep::Receiver& receiver);

    std::unique_ptr<IcmpApi> m_api;
    uint32_t m_timeoutMs;
    IcmpTuning m_tuning;
    FamilyChannels m_families[2];
    std::vector<Family> m_channels;
    std::unordered_map<uint64_t, Request> m_inFlight;
    uint64_t m_nextToken = 1;
    size_t m_window;
    size_t m_grown = 0;     // requests that ended in turn since the window last grew
    bool m_starved = false; // Windows gave one back while none of ours was out
    std::vector<Completion> m_completions;
    std::vector<Ended> m_ended;
    struct Refused {
        size_t socket;
        uint16_t seq;
        int error;
    };
    std::vector<Refused> m_refused; // refused for good at the call, to hand on
};

// The Win32 calls themselves (platform/windows/echo_icmp_win32.cpp; Windows only).
std::unique_ptr<IcmpApi> systemIcmpApi();

// The errno a request that Windows refused for good stands for: a Win32
// error of the call or an IP_STATUS that no ICMP message carried.
int errnoOf(uint32_t error);

} // namespace platform::echo::win
