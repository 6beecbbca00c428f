#include "platform/linux/echo_sockets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <linux/errqueue.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::echo {
namespace {

constexpr size_t kSeqSpace = 65536;     // requests one identifier can tell apart
constexpr int kIcmpFilter = 1;          // ICMP_FILTER of <linux/icmp.h>, at SOL_RAW
constexpr size_t kReplyTruesize = 2048; // buffer charge of one small reply, as a NIC driver may make it
constexpr int kMaxRcvbuf = 256 << 20;
constexpr size_t kFdReserve = 256; // descriptors left for the rest of the program
constexpr int64_t kNs = 1000000000;

int64_t nowReal() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * kNs + ts.tv_nsec;
}

void setFlag(int fd, int level, int name) {
    const int one = 1;
    setsockopt(fd, level, name, &one, sizeof(one));
}

Address fromSockaddr(const sockaddr_in& a) {
    return Address::v4(a.sin_addr.s_addr);
}

sockaddr_in toSockaddr(const Address& a) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = a.v4NetworkOrder();
    return s;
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

int openPing() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return fd;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t pingIdentifier(int fd) {
    sockaddr_in self{};
    socklen_t len = sizeof(self);
    getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len);
    return ntohs(self.sin_port);
}

int openRaw() {
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return fd;
    // Echo replies and the errors that end a request; nothing else.
    const uint32_t wanted = 1u << 0 | 1u << 3 | 1u << 11 | 1u << 12;
    const uint32_t filter = ~wanted;
    setsockopt(fd, SOL_RAW, kIcmpFilter, &filter, sizeof(filter));
    return fd;
}

} // namespace

struct SocketSet::Buffers {
    sockaddr_in sendAddrs[kBatch];
    iovec sendIov[kBatch];
    mmsghdr sendMsgs[kBatch];
    uint8_t recvData[kBatch][192];
    sockaddr_in recvAddrs[kBatch];
    iovec recvIov[kBatch];
    alignas(cmsghdr) uint8_t recvControl[kBatch][64];
    mmsghdr recvMsgs[kBatch];
    epoll_event events[1024];
};

std::optional<SocketSet> SocketSet::open(size_t requests, const EchoTuning& tuning) {
    SocketSet set;
    set.m_buffers = std::make_unique<Buffers>();
    set.m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (set.m_epoll < 0)
        return std::nullopt;
    requests = std::max<size_t>(requests, 1);
    const int first = openPing();
    if (first < 0) {
        const int raw = openRaw();
        if (raw < 0)
            return std::nullopt;
        set.m_raw = true;
        if (!set.add(raw, requests, tuning))
            return std::nullopt;
        return set;
    }
    if (!set.add(first, std::min(requests, kSeqSpace), tuning))
        return std::nullopt;
    // As many sockets as it takes for every reply to have room, each with
    // at most one identifier's worth of requests.
    const size_t each = std::clamp<size_t>(set.m_sockets[0].capacity, 1, kSeqSpace);
    const size_t wanted = (requests + each - 1) / each;
    const size_t least = (requests + kSeqSpace - 1) / kSeqSpace;
    const size_t more = std::max(descriptorBudget(wanted - 1), least - 1);
    for (size_t s = 1; s < std::min(wanted, 1 + more); ++s) {
        const int fd = openPing();
        if (fd < 0 || !set.add(fd, each, tuning)) {
            if (set.m_sockets.size() >= least)
                break;
            return std::nullopt;
        }
    }
    return set;
}

bool SocketSet::add(int fd, size_t replies, const EchoTuning& tuning) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = m_sockets.size();
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
        close(fd);
        return false;
    }
    setFlag(fd, SOL_IP, IP_RECVERR);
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
        {fd, m_raw ? uint16_t(0) : pingIdentifier(fd), std::max<size_t>(size_t(got) / kReplyTruesize, 1)});
    return true;
}

SocketSet::SocketSet(SocketSet&& o) noexcept
    : m_raw(o.m_raw), m_epoll(o.m_epoll), m_buffers(std::move(o.m_buffers)), m_sockets(std::move(o.m_sockets)) {
    o.m_epoll = -1;
    o.m_sockets.clear();
}

SocketSet::~SocketSet() {
    for (const Socket& s : m_sockets)
        close(s.fd);
    if (m_epoll >= 0)
        close(m_epoll);
}

int SocketSet::send(size_t socket, std::span<const Outgoing> requests) {
    Buffers& b = *m_buffers;
    const unsigned count = unsigned(std::min<size_t>(requests.size(), kBatch));
    for (unsigned k = 0; k < count; ++k) {
        b.sendAddrs[k] = toSockaddr(requests[k].to);
        b.sendIov[k] = {const_cast<uint8_t*>(requests[k].bytes.data()), requests[k].bytes.size()};
        b.sendMsgs[k] = mmsghdr{};
        b.sendMsgs[k].msg_hdr.msg_name = &b.sendAddrs[k];
        b.sendMsgs[k].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        b.sendMsgs[k].msg_hdr.msg_iov = &b.sendIov[k];
        b.sendMsgs[k].msg_hdr.msg_iovlen = 1;
    }
    const int r = sendmmsg(m_sockets[socket].fd, b.sendMsgs, count, 0);
    return r < 0 ? -errno : r;
}

void SocketSet::wait(int64_t leftNs) {
    const int ms = int(std::clamp<int64_t>((leftNs + 999999) / 1000000, 0, 60000));
    epoll_event ev;
    epoll_wait(m_epoll, &ev, 1, ms);
}

void SocketSet::receive(Receiver& receiver) {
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

void SocketSet::drainDatagrams(size_t socket, Receiver& receiver, bool& pendingError) {
    Buffers& b = *m_buffers;
    const int fd = m_sockets[socket].fd;
    for (unsigned k = 0; k < kBatch; ++k) {
        b.recvIov[k] = {b.recvData[k], sizeof(b.recvData[k])};
        b.recvMsgs[k] = mmsghdr{};
        b.recvMsgs[k].msg_hdr.msg_name = &b.recvAddrs[k];
        b.recvMsgs[k].msg_hdr.msg_namelen = sizeof(b.recvAddrs[k]);
        b.recvMsgs[k].msg_hdr.msg_iov = &b.recvIov[k];
        b.recvMsgs[k].msg_hdr.msg_iovlen = 1;
        b.recvMsgs[k].msg_hdr.msg_control = b.recvControl[k];
        b.recvMsgs[k].msg_hdr.msg_controllen = sizeof(b.recvControl[k]);
    }
    for (int errors = 0; errors < 4;) {
        const int r = recvmmsg(fd, b.recvMsgs, kBatch, MSG_DONTWAIT, nullptr);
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
            msghdr& m = b.recvMsgs[k].msg_hdr;
            int64_t realNs = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
                    c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
                    timespec ts;
                    std::memcpy(&ts, CMSG_DATA(c), sizeof(ts));
                    realNs = int64_t(ts.tv_sec) * kNs + ts.tv_nsec;
                }
            const size_t len =
                (m.msg_flags & MSG_TRUNC) ? 0 : std::min<size_t>(b.recvMsgs[k].msg_len, sizeof(b.recvData[k]));
            const Address peer = m.msg_namelen >= sizeof(sockaddr_in) ? fromSockaddr(b.recvAddrs[k]) : Address::v4(0);
            receiver.datagram(socket, std::span<const uint8_t>(b.recvData[k], len), peer, realNs ? realNs : nowReal());
            m.msg_namelen = sizeof(b.recvAddrs[k]);
            m.msg_controllen = sizeof(b.recvControl[k]);
            m.msg_flags = 0;
        }
        if (unsigned(r) < kBatch)
            break;
    }
}

void SocketSet::drainErrors(size_t socket, Receiver& receiver) {
    for (int guard = 0; guard < 1 << 20; ++guard) {
        uint8_t data[64];
        sockaddr_in to{};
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
        if (m.msg_namelen < sizeof(to))
            continue;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR && c->cmsg_len >= CMSG_LEN(0))
                receiver.queuedError(socket, std::span<const uint8_t>(data, std::min<size_t>(size_t(r), sizeof(data))),
                                     std::span<const uint8_t>(CMSG_DATA(c), c->cmsg_len - CMSG_LEN(0)),
                                     fromSockaddr(to));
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
