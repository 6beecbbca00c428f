#include "platform/linux/echo_sockets.h"

#include "platform/linux/echo_error_queue.h"
#include "platform/linux/echo_sockaddr.h"
#include "sweep/echo_codec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <linux/sock_diag.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::echo {
using sweep::IpAddress;
namespace codec = sweep::codec;

namespace {

constexpr int kIcmpFilter = 1;          // ICMP_FILTER of <linux/icmp.h>, at SOL_RAW
constexpr size_t kReplyTruesize = 2048; // buffer charge of one small reply, as a NIC driver may make it
constexpr int kMaxRcvbuf = 256 << 20;
constexpr size_t kFdReserve = 256; // descriptors left for the rest of the program

void setFlag(int fd, int level, int name) {
    const int one = 1;
    setsockopt(fd, level, name, &one, sizeof(one));
}

// Room for a socket address of either family.
union SocketAddress {
    sockaddr any;
    sockaddr_in v4;
    sockaddr_in6 v6;
};

int domainOf(IpAddress::Family f) {
    return f == IpAddress::Family::V4 ? AF_INET : AF_INET6;
}

socklen_t toSockaddr(const IpAddress& a, SocketAddress& s) {
    s = SocketAddress{};
    if (a.family == IpAddress::Family::V4) {
        s.v4.sin_family = AF_INET;
        s.v4.sin_addr.s_addr = a.v4NetworkOrder();
        return sizeof(sockaddr_in);
    }
    s.v6.sin6_family = AF_INET6;
    std::memcpy(&s.v6.sin6_addr, a.bytes.data(), 16);
    s.v6.sin6_scope_id = a.scope;
    return sizeof(sockaddr_in6);
}

size_t openDescriptors() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n ? n : 64;
}

// How many more descriptors this sweep may take, up to `wanted`: the soft
// limit is raised for them where needed, but never past three quarters of
// the hard limit, so the rest of the program keeps its room.
size_t descriptorBudget(size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    const size_t open = openDescriptors();
    const rlim_t need = rlim_t(open + wanted + kFdReserve);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need) {
        const rlim_t ceiling = limit.rlim_max == RLIM_INFINITY ? need : limit.rlim_max / 4 * 3;
        const rlim_t raised = std::max(limit.rlim_cur, std::min(need, ceiling));
        if (raised > limit.rlim_cur) {
            rlimit more = limit;
            more.rlim_cur = raised;
            if (setrlimit(RLIMIT_NOFILE, &more) == 0)
                limit = more;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const size_t cur = size_t(limit.rlim_cur);
    return cur > open + kFdReserve ? std::min(wanted, cur - open - kFdReserve) : 0;
}

int protocolOf(IpAddress::Family f) {
    return f == IpAddress::Family::V4 ? int(IPPROTO_ICMP) : int(IPPROTO_ICMPV6);
}

int openPing(IpAddress::Family f) {
    const int fd = socket(domainOf(f), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocolOf(f));
    if (fd < 0)
        return fd;
    SocketAddress any{};
    any.any.sa_family = sa_family_t(domainOf(f));
    if (bind(fd, &any.any, f == IpAddress::Family::V4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t pingIdentifier(int fd) {
    SocketAddress self{};
    socklen_t len = sizeof(self);
    getsockname(fd, &self.any, &len);
    return ntohs(self.any.sa_family == AF_INET6 ? self.v6.sin6_port : self.v4.sin_port);
}

int openRaw(IpAddress::Family f) {
    const int fd = socket(domainOf(f), SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, protocolOf(f));
    if (fd < 0)
        return fd;
    // Echo replies and the errors that end a request; nothing else (not
    // our own requests either, which come in on loopback). The kernel
    // fills in and checks the checksums of ICMPv6.
    if (f == IpAddress::Family::V4) {
        uint32_t wanted = 1u << codec::kIcmpV4EchoReply;
        for (unsigned type = 0; type < 32; ++type)
            if (codec::endsRequest(f, uint8_t(type)))
                wanted |= 1u << type;
        const uint32_t filter = ~wanted;
        setsockopt(fd, SOL_RAW, kIcmpFilter, &filter, sizeof(filter));
    } else {
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(codec::kIcmpV6EchoReply, &filter);
        for (unsigned type = 0; type < 256; ++type)
            if (codec::endsRequest(f, uint8_t(type)))
                ICMP6_FILTER_SETPASS(type, &filter);
        setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof(filter));
    }
    return fd;
}

} // namespace

struct SocketSet::Buffers {
    SocketAddress sendAddrs[kBatch];
    iovec sendIov[kBatch];
    mmsghdr sendMsgs[kBatch];
    uint8_t recvData[kBatch][192];
    SocketAddress recvAddrs[kBatch];
    iovec recvIov[kBatch];
    alignas(cmsghdr) uint8_t recvControl[kBatch][64];
    mmsghdr recvMsgs[kBatch];
    epoll_event events[1024];
};

std::optional<SocketSet> SocketSet::open(size_t v4, size_t v6, const EchoTuning& tuning) {
    SocketSet set;
    set.m_buffers = std::make_unique<Buffers>();
    set.m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (set.m_epoll < 0)
        return std::nullopt;
    const bool any4 = set.openFamily(Family::V4, v4, tuning);
    const bool any6 = v6 > 0 && set.openFamily(Family::V6, v6, tuning);
    if (!any4 && !any6)
        return std::nullopt;
    return set;
}

// Leaves the family without sockets where it fails.
bool SocketSet::openFamily(Family f, size_t requests, const EchoTuning& tuning) {
    FamilySockets& fs = m_families[index(f)];
    fs.first = m_sockets.size();
    const auto fail = [&] {
        while (m_sockets.size() > fs.first) {
            close(m_sockets.back().fd); // closing takes it out of the epoll set
            m_sockets.pop_back();
        }
        fs = FamilySockets{m_sockets.size(), 0, false};
        return false;
    };
    requests = std::max<size_t>(requests, 1);
    const int first = openPing(f);
    if (first < 0) {
        const int raw = openRaw(f);
        if (raw < 0 || !add(raw, f, true, requests, tuning))
            return fail();
        fs.raw = true;
        fs.count = 1;
        return true;
    }
    if (!add(first, f, false, std::min(requests, sweep::kSeqSpace), tuning))
        return fail();
    // As many sockets as it takes for every reply to have room, each with
    // at most one identifier's worth of requests.
    const size_t each = std::clamp<size_t>(m_sockets[fs.first].capacity, 1, sweep::kSeqSpace);
    const size_t wanted = (requests + each - 1) / each;
    const size_t least = (requests + sweep::kSeqSpace - 1) / sweep::kSeqSpace;
    const size_t more = std::max(descriptorBudget(wanted - 1), least - 1);
    for (size_t s = 1; s < std::min(wanted, 1 + more); ++s) {
        const int fd = openPing(f);
        if (fd < 0 || !add(fd, f, false, each, tuning)) {
            if (m_sockets.size() - fs.first >= least)
                break;
            return fail();
        }
    }
    fs.count = m_sockets.size() - fs.first;
    return true;
}

bool SocketSet::add(int fd, Family f, bool raw, size_t replies, const EchoTuning& tuning) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = m_sockets.size();
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
        close(fd);
        return false;
    }
    if (f == Family::V4)
        setFlag(fd, SOL_IP, IP_RECVERR);
    else
        setFlag(fd, SOL_IPV6, IPV6_RECVERR);
    setFlag(fd, SOL_SOCKET, SO_TIMESTAMPNS);
    // Room for `replies` replies: forced where permitted, else what
    // rmem_max allows.
    int want = int(std::min<size_t>(replies * kReplyTruesize + 65536, kMaxRcvbuf));
    if (tuning.receiveBufferBytes > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &tuning.receiveBufferBytes, sizeof(int));
    else if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof(want)) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof(want));
    int got = 0;
    socklen_t len = sizeof(got);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &len) != 0 || got <= 0)
        got = 212992;
    m_sockets.push_back(
        {fd, raw ? uint16_t(0) : pingIdentifier(fd), std::max<size_t>(size_t(got) / kReplyTruesize, 1), f});
    return true;
}

SocketSet::SocketSet(SocketSet&& o) noexcept
    : m_families{o.m_families[0], o.m_families[1]}, m_epoll(o.m_epoll), m_buffers(std::move(o.m_buffers)),
      m_sockets(std::move(o.m_sockets)) {
    o.m_epoll = -1;
    o.m_sockets.clear();
}

SocketSet::~SocketSet() {
    for (const Socket& s : m_sockets)
        close(s.fd);
    if (m_epoll >= 0)
        close(m_epoll);
}

int SocketSet::send(size_t socket, std::span<const sweep::Outgoing> requests) {
    Buffers& b = *m_buffers;
    const unsigned count = unsigned(std::min<size_t>(requests.size(), kBatch));
    for (unsigned k = 0; k < count; ++k) {
        const socklen_t length = toSockaddr(requests[k].to, b.sendAddrs[k]);
        b.sendIov[k] = {const_cast<uint8_t*>(requests[k].bytes.data()), requests[k].bytes.size()};
        b.sendMsgs[k] = mmsghdr{};
        b.sendMsgs[k].msg_hdr.msg_name = &b.sendAddrs[k];
        b.sendMsgs[k].msg_hdr.msg_namelen = length;
        b.sendMsgs[k].msg_hdr.msg_iov = &b.sendIov[k];
        b.sendMsgs[k].msg_hdr.msg_iovlen = 1;
    }
    // A pending error would fail the send in place of its own result; its
    // details wait on the error queue.
    int pending = 0;
    socklen_t length = sizeof(pending);
    getsockopt(m_sockets[socket].fd, SOL_SOCKET, SO_ERROR, &pending, &length);
    const int r = sendmmsg(m_sockets[socket].fd, b.sendMsgs, count, 0);
    return r < 0 ? -errno : r;
}

// A UDP socket's connect looks up the route as a send would, and checks a
// broadcast destination the same way, without sending anything.
int SocketSet::routeError(const IpAddress& to) const {
    SocketAddress s;
    const socklen_t length = toSockaddr(to, s);
    if (to.family == IpAddress::Family::V4)
        s.v4.sin_port = htons(9);
    else
        s.v6.sin6_port = htons(9);
    const int fd = socket(s.any.sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0; // no descriptor to ask with: that says nothing against the route
    const int error = connect(fd, &s.any, length) == 0 ? 0 : errno;
    close(fd);
    return error;
}

void SocketSet::wait(int64_t leftNs) {
    const int ms = int(std::clamp<int64_t>((leftNs + 999999) / 1000000, 0, 60000));
    epoll_event ev;
    epoll_wait(m_epoll, &ev, 1, ms);
}

void SocketSet::receive(sweep::Receiver& receiver) {
    Buffers& b = *m_buffers;
    for (int round = 0; round < 64; ++round) {
        const int n = epoll_wait(m_epoll, b.events, int(std::size(b.events)), 0);
        if (n <= 0)
            return;
        for (int k = 0; k < n; ++k) {
            const size_t s = size_t(b.events[k].data.u64);
            bool pendingError = (b.events[k].events & EPOLLERR) != 0;
            drainDatagrams(s, receiver, pendingError);
            if (pendingError)
                drainErrors(s, receiver);
        }
        if (n < int(std::size(b.events)))
            return;
    }
}

void SocketSet::drainDatagrams(size_t socket, sweep::Receiver& receiver, bool& pendingError) {
    Buffers& b = *m_buffers;
    for (unsigned k = 0; k < kBatch; ++k)
        resetReceiveSlot(k);
    for (int errors = 0; errors < 4;) {
        const int r = recvmmsg(m_sockets[socket].fd, b.recvMsgs, kBatch, MSG_DONTWAIT, nullptr);
        if (r < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            // A pending socket error: an ICMP error came in, its details
            // are on the error queue.
            ++errors;
            pendingError = pendingError || errno != EINTR;
            continue;
        }
        for (int k = 0; k < r; ++k) {
            handOn(socket, unsigned(k), receiver);
            resetReceiveSlot(unsigned(k));
        }
        if (unsigned(r) < kBatch)
            break;
    }
}

void SocketSet::resetReceiveSlot(unsigned k) {
    Buffers& b = *m_buffers;
    b.recvIov[k] = {b.recvData[k], sizeof(b.recvData[k])};
    b.recvMsgs[k] = mmsghdr{};
    b.recvMsgs[k].msg_hdr.msg_name = &b.recvAddrs[k];
    b.recvMsgs[k].msg_hdr.msg_namelen = sizeof(b.recvAddrs[k]);
    b.recvMsgs[k].msg_hdr.msg_iov = &b.recvIov[k];
    b.recvMsgs[k].msg_hdr.msg_iovlen = 1;
    b.recvMsgs[k].msg_hdr.msg_control = b.recvControl[k];
    b.recvMsgs[k].msg_hdr.msg_controllen = sizeof(b.recvControl[k]);
}

// The kernel's receive time of a message (SO_TIMESTAMPNS), or 0.
static int64_t receiveTime(msghdr& m) {
    int64_t realNs = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
            c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
            timespec ts;
            std::memcpy(&ts, CMSG_DATA(c), sizeof(ts));
            realNs = nanoseconds(ts);
        }
    return realNs;
}

void SocketSet::handOn(size_t socket, unsigned k, sweep::Receiver& receiver) {
    Buffers& b = *m_buffers;
    msghdr& m = b.recvMsgs[k].msg_hdr;
    const int64_t realNs = receiveTime(m);
    const size_t len = (m.msg_flags & MSG_TRUNC) ? 0 : std::min<size_t>(b.recvMsgs[k].msg_len, sizeof(b.recvData[k]));
    const IpAddress peer = fromSockaddr(&b.recvAddrs[k], m.msg_namelen).value_or(IpAddress::v4(0));
    receiver.datagram(socket, std::span<const uint8_t>(b.recvData[k], len), peer,
                      realNs ? realNs : nowNs(CLOCK_REALTIME));
}

void SocketSet::drainErrors(size_t socket, sweep::Receiver& receiver) {
    for (int guard = 0; guard < 1 << 20; ++guard) {
        uint8_t data[64];
        SocketAddress to{};
        alignas(cmsghdr) uint8_t control[256];
        iovec iov{data, sizeof(data)};
        msghdr m{};
        m.msg_name = &to;
        m.msg_namelen = sizeof(to);
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof(control);
        const ssize_t r = recvmsg(m_sockets[socket].fd, &m, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (r < 0)
            return;
        const std::optional<IpAddress> destination = fromSockaddr(&to, m.msg_namelen);
        if (!destination)
            continue;
        const std::span<const uint8_t> quoted(data, std::min<size_t>(size_t(r), sizeof(data)));
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
            if (((c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
                 (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR)) &&
                c->cmsg_len >= CMSG_LEN(0))
                if (const auto error = parseErrorQueueEntry(
                        family(socket), quoted, std::span<const uint8_t>(CMSG_DATA(c), c->cmsg_len - CMSG_LEN(0)),
                        *destination))
                    receiver.icmpError(socket, *error);
    }
}

uint64_t SocketSet::droppedDatagrams() const {
    uint64_t dropped = 0;
    for (const Socket& s : m_sockets) {
        uint32_t info[SK_MEMINFO_VARS]{};
        socklen_t len = sizeof(info);
        if (getsockopt(s.fd, SOL_SOCKET, SO_MEMINFO, info, &len) == 0 && len > SK_MEMINFO_DROPS * sizeof(uint32_t))
            dropped += info[SK_MEMINFO_DROPS];
    }
    return dropped;
}

} // namespace platform::echo
