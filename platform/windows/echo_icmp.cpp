#include "platform/windows/echo_icmp.h"

#include "sweep/echo_codec.h"

#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <optional>

namespace platform::echo::win {
using sweep::IpAddress;
namespace codec = sweep::codec;

namespace {

constexpr int64_t kMsNs = 1000000;
constexpr int64_t kStarvedCheckNs = 5 * kMsNs;

bool noRoom(uint32_t error) {
    return error == kErrorNotEnoughMemory || error == kErrorOutOfMemory || error == kErrorNoSystemResources ||
           error == ip::kNoResources;
}

// Windows ran out of room for a request it had said was under way.
bool noRoom(const Completion& c) {
    return c.ioStatus == kStatusNoMemory || c.ipStatus == ip::kNoResources;
}

bool isError(uint32_t ntStatus) {
    return ntStatus >> 30 == 3;
}

IpAddress loopback(IpAddress::Family f) {
    if (f == IpAddress::Family::V4)
        return IpAddress::v4(qToBigEndian<quint32>(0x7f000001));
    std::array<quint8, 16> one{};
    one[15] = 1;
    return IpAddress::v6(one);
}

bool unspecified(const IpAddress& a) {
    return std::all_of(a.bytes.begin(), a.bytes.end(), [](quint8 b) { return b == 0; });
}

struct IcmpMessage {
    uint8_t type, code;
};

// The ICMP message behind an IP_STATUS. Windows keeps the type and code
// only as far as its statuses tell them apart; where an IPv6 status names
// the type alone, the code is 255, which ICMPv6 does not define.
std::optional<IcmpMessage> icmpOf(IpAddress::Family f, uint32_t status) {
    if (f == IpAddress::Family::V4) {
        switch (status) {
        case ip::kDestNetUnreachable:
            return IcmpMessage{3, 0};
        case ip::kDestHostUnreachable:
            return IcmpMessage{3, 1};
        case ip::kDestProtUnreachable:
            return IcmpMessage{3, 2};
        case ip::kDestPortUnreachable:
            return IcmpMessage{3, 3};
        case ip::kPacketTooBig:
            return IcmpMessage{3, 4};
        case ip::kBadRoute:
            return IcmpMessage{3, 5};
        case ip::kSourceQuench:
            return IcmpMessage{4, 0};
        case ip::kTtlExpiredTransit:
            return IcmpMessage{11, 0};
        case ip::kTtlExpiredReassem:
            return IcmpMessage{11, 1};
        case ip::kParamProblem:
            return IcmpMessage{12, 0};
        default:
            return std::nullopt;
        }
    }
    switch (status) {
    case ip::kDestNetUnreachable: // no route
        return IcmpMessage{1, 0};
    case ip::kDestProtUnreachable: // prohibited
        return IcmpMessage{1, 1};
    case ip::kDestScopeMismatch:
        return IcmpMessage{1, 2};
    case ip::kDestHostUnreachable: // address unreachable
        return IcmpMessage{1, 3};
    case ip::kDestPortUnreachable:
        return IcmpMessage{1, 4};
    case ip::kDestUnreachable:
        return IcmpMessage{1, 255};
    case ip::kPacketTooBig:
        return IcmpMessage{2, 0};
    case ip::kTtlExpiredTransit: // hop limit exceeded
        return IcmpMessage{3, 0};
    case ip::kTtlExpiredReassem:
        return IcmpMessage{3, 1};
    case ip::kTimeExceeded:
        return IcmpMessage{3, 255};
    case ip::kParamProblem:
    case ip::kBadHeader:
        return IcmpMessage{4, 0};
    case ip::kUnrecognizedNextHeader:
        return IcmpMessage{4, 1};
    default:
        return std::nullopt;
    }
}

// The echo reply Windows matched to our request, in the form the engine
// reads from a ping socket.
std::array<uint8_t, codec::kEchoHeaderSize> echoReply(IpAddress::Family f, uint16_t id, uint16_t seq) {
    if (f == IpAddress::Family::V6) {
        auto b = codec::echoRequestV6(id, seq);
        b[0] = codec::kIcmpV6EchoReply;
        return b;
    }
    auto b = codec::echoRequestV4(id, seq);
    b[0] = codec::kIcmpV4EchoReply;
    b[2] = b[3] = 0;
    codec::setIcmpChecksum(b);
    return b;
}

uint16_t seqOf(std::span<const uint8_t> request) {
    return request.size() >= codec::kEchoHeaderSize ? uint16_t(request[6] << 8 | request[7]) : 0;
}

} // namespace

int errnoOf(uint32_t error) {
    switch (error) {
    case kErrorAccessDenied:
        return EACCES;
    case kErrorNotEnoughMemory:
    case kErrorOutOfMemory:
    case kErrorNoSystemResources:
    case ip::kNoResources:
        return ENOBUFS;
    case kErrorInvalidParameter:
    case ip::kBadDestination:
        return EINVAL;
    case kErrorNetworkUnreachable:
    case ip::kDestNetUnreachable:
        return ENETUNREACH;
    case kErrorHostUnreachable:
    case ip::kDestHostUnreachable:
        return EHOSTUNREACH;
    case ip::kPacketTooBig:
        return EMSGSIZE;
    default: // IP_GENERAL_FAILURE and whatever else Windows does not explain
        return EIO;
    }
}

IcmpSet::IcmpSet(std::unique_ptr<IcmpApi> api, int timeoutMs, const IcmpTuning& tuning)
    : m_api(std::move(api)), m_timeoutMs(uint32_t(std::max(timeoutMs, 1))), m_tuning(tuning),
      m_window(std::max<size_t>(tuning.maxWindow, 1)) {
    if (m_tuning.learnedWindow)
        m_window = std::clamp<size_t>(m_tuning.learnedWindow->load(), 1, m_window);
}

std::unique_ptr<IcmpSet> IcmpSet::open(std::unique_ptr<IcmpApi> api, size_t v4, size_t v6, int timeoutMs,
                                       const IcmpTuning& tuning) {
    std::unique_ptr<IcmpSet> set(new IcmpSet(std::move(api), timeoutMs, tuning));
    const bool any4 = set->openFamily(Family::V4, v4);
    const bool any6 = v6 > 0 && set->openFamily(Family::V6, v6);
    if (!any4 && !any6)
        return nullptr;
    return set;
}

// Windows' requests write into buffers of ours until they end, so none is
// left behind: each ends by its own timeout at the latest.
IcmpSet::~IcmpSet() {
    const int64_t until = m_api->nowNs() + (int64_t(m_timeoutMs) + 1000) * kMsNs;
    while (!m_inFlight.empty()) {
        const int64_t left = until - m_api->nowNs();
        if (left <= 0)
            break; // the API keeps what it lent Windows
        collect(left);
    }
    if (m_tuning.learnedWindow)
        m_tuning.learnedWindow->store(m_window);
}

bool IcmpSet::openFamily(Family f, size_t requests) {
    FamilyChannels& fc = m_families[index(f)];
    fc = FamilyChannels{m_channels.size(), 0};
    if (!m_api->open(f) || serviceDenied(f))
        return false;
    const size_t n = std::max<size_t>((requests + sweep::kSeqSpace - 1) / sweep::kSeqSpace, 1);
    m_channels.insert(m_channels.end(), n, f);
    fc.count = n;
    return true;
}

// One request to the family's loopback address tells whether Windows lets
// us send at all (Wine without ping sockets ends every request with access
// denied, or with an empty reply that only looks like success). A probe
// that has not ended within probeMs has left: the service is there.
bool IcmpSet::serviceDenied(Family f) {
    const IpAddress to = loopback(f);
    const uint64_t token = m_nextToken++;
    const uint32_t r = m_api->start(to, uint32_t(std::max(m_tuning.probeMs, 1)), token);
    if (r != 0)
        return r == kErrorAccessDenied;
    m_inFlight.emplace(token, Request{SIZE_MAX, 0, to, m_api->nowNs()});
    const int64_t until = m_api->nowNs() + int64_t(m_tuning.probeMs) * kMsNs;
    while (m_inFlight.count(token)) {
        const int64_t left = until - m_api->nowNs();
        if (left <= 0)
            return false;
        collect(left);
    }
    const auto probe = std::find_if(m_ended.begin(), m_ended.end(), [&](const Ended& e) {
        return e.request.socket == SIZE_MAX && e.completion.token == token;
    });
    if (probe == m_ended.end())
        return false;
    const Completion c = probe->completion;
    m_ended.erase(probe);
    return c.ioStatus == kStatusAccessDenied || (!isError(c.ioStatus) && c.replies == 0 && c.ipStatus == ip::kSuccess);
}

uint32_t IcmpSet::start(size_t socket, uint16_t seq, const IpAddress& to) {
    const uint64_t token = m_nextToken++;
    const uint32_t r = m_api->start(to, m_timeoutMs, token);
    if (r == 0)
        m_inFlight.emplace(token, Request{socket, seq, to, m_api->nowNs()});
    return r;
}

// Takes the requests that ended from Windows; they are handed on in receive().
void IcmpSet::collect(int64_t leftNs) {
    m_completions.clear();
    m_api->wait(leftNs, m_completions);
    for (const Completion& c : m_completions) {
        const auto it = m_inFlight.find(c.token);
        if (it == m_inFlight.end())
            continue;
        m_ended.push_back(Ended{it->second, c});
        m_inFlight.erase(it);
        if (noRoom(c)) {
            shrink();
            m_starved = m_inFlight.empty();
            continue;
        }
        m_starved = false;
        // Room comes back slowly: one more request per window's worth that ended in turn.
        if (++m_grown >= m_window && m_window < m_tuning.maxWindow) {
            ++m_window;
            m_grown = 0;
        }
    }
}

void IcmpSet::shrink() {
    m_window = std::max<size_t>(m_inFlight.size(), 1);
    m_grown = 0;
}

// Waits until the window has room: one of ours ends by its timeout at the
// latest. False where none did (Windows kept them beyond it).
bool IcmpSet::waitForRoom() {
    const int64_t until = m_api->nowNs() + (int64_t(m_timeoutMs) + 1000) * kMsNs;
    while (m_inFlight.size() >= m_window) {
        const int64_t left = until - m_api->nowNs();
        if (m_inFlight.empty() || left <= 0)
            return false;
        collect(left);
    }
    return true;
}

int IcmpSet::send(size_t socket, std::span<const sweep::Outgoing> requests) {
    collect(0);
    size_t k = 0;
    while (k < requests.size()) {
        if (m_inFlight.size() >= m_window) {
            if (k > 0)
                return int(k);
            if (!waitForRoom())
                return -ENOBUFS;
        }
        const uint16_t seq = seqOf(requests[k].bytes);
        if (m_starved) {
            if (k > 0)
                return int(k);
            if (!tryWhileStarved(socket, seq, requests[k].to))
                return -ENOBUFS;
            ++k;
            continue;
        }
        const uint32_t r = start(socket, seq, requests[k].to);
        if (r == 0) {
            ++k;
            continue;
        }
        if (noRoom(r)) {
            shrink();
            if (k > 0)
                return int(k);
            if (m_inFlight.empty())
                return -ENOBUFS;
            continue; // waits for one of ours to end
        }
        m_refused.push_back(Refused{socket, seq, errnoOf(r)});
        ++k;
    }
    return int(k);
}

// Windows gave our last request back while none of ours was out: others
// hold all its room. A try then counts as sent only where it is still
// under way a moment later; one given back by then is a refusal, so that
// the engine's rule for refused sends applies, and does not count.
bool IcmpSet::tryWhileStarved(size_t socket, uint16_t seq, const IpAddress& to) {
    const uint64_t token = m_nextToken;
    const uint32_t r = start(socket, seq, to);
    if (r != 0) {
        if (noRoom(r))
            return false;
        m_refused.push_back(Refused{socket, seq, errnoOf(r)});
        m_starved = false;
        return true;
    }
    const int64_t until = m_api->nowNs() + kStarvedCheckNs;
    while (m_inFlight.count(token)) {
        const int64_t left = until - m_api->nowNs();
        if (left <= 0)
            break;
        collect(left);
    }
    const auto back = std::find_if(m_ended.begin(), m_ended.end(),
                                   [&](const Ended& e) { return e.completion.token == token && noRoom(e.completion); });
    if (back == m_ended.end()) {
        m_starved = false;
        return true;
    }
    m_ended.erase(back);
    return false;
}

void IcmpSet::wait(int64_t leftNs) {
    if (m_ended.empty() && m_refused.empty())
        collect(std::max<int64_t>(leftNs, 0));
}

void IcmpSet::receive(sweep::Receiver& receiver) {
    collect(0);
    std::vector<Refused> refused;
    refused.swap(m_refused);
    for (const Refused& r : refused)
        receiver.notSent(r.socket, identifier(r.socket), r.seq, r.error);
    std::vector<Ended> ended;
    ended.swap(m_ended);
    for (const Ended& e : ended)
        handOn(e, receiver);
}

void IcmpSet::handOn(const Ended& e, sweep::Receiver& receiver) {
    const Request& q = e.request;
    const Completion& c = e.completion;
    if (q.socket == SIZE_MAX) // the open's probe
        return;
    const uint16_t id = identifier(q.socket);
    const Family f = m_channels[q.socket];
    const auto notSent = [&](int error) { receiver.notSent(q.socket, id, q.seq, error); };
    if (noRoom(c))
        return notSent(ENOBUFS);
    if (c.ioStatus == kStatusAccessDenied)
        return notSent(EACCES);
    if (isError(c.ioStatus))
        return notSent(EIO);
    if (c.ipStatus == ip::kSuccess) {
        if (c.replies == 0) // an empty buffer: nothing came back, whatever it claims
            return notSent(EIO);
        // The reply came in by the time the routine ran, and no later than
        // its round trip (whole ms, rounded down) after the request left.
        const int64_t stamp = std::min(c.seenNs, q.sentNs + (int64_t(c.rttMs) + 1) * kMsNs);
        const auto bytes = echoReply(f, id, q.seq);
        receiver.datagram(q.socket, bytes, c.from, stamp);
        return;
    }
    if (c.ipStatus == ip::kReqTimedOut) // silence: the engine's deadline tells
        return;
    // An ICMP error names who sent it; without that address the status is
    // Windows' own verdict at the send.
    if (const auto icmp = icmpOf(f, c.ipStatus); icmp && !unspecified(c.from)) {
        receiver.icmpError(q.socket, codec::ErrorReport{id, q.seq, q.to, icmp->type, icmp->code, c.from});
        return;
    }
    notSent(errnoOf(c.ipStatus));
}

} // namespace platform::echo::win
