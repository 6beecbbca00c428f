#include "platform/tcp.h"

#include "platform/linux/poll_wait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

using io::Clock;
using io::deadlineAfter;
using io::waitFor;

// Writes have no timeout of their own in the callers' contract; a peer that
// stops reading must still not freeze the thread for ever.
constexpr int kSendTimeoutMs = 10000;

// An IPv4 or IPv6 literal as it stands; a name by its first IPv4 address,
// else its first IPv6 address.
bool resolve(const Text& host, quint16 port, sockaddr_storage& out, socklen_t& len) {
    out = sockaddr_storage{};
    if (host.isEmpty() || host.contains('\0'))
        return false;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET, host.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        len = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, host.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        len = sizeof *v6;
        return true;
    }
    for (const int family : {AF_INET, AF_INET6}) {
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.constData(), nullptr, &hints, &found) != 0 || !found)
            continue;
        std::memcpy(&out, found->ai_addr, found->ai_addrlen);
        len = found->ai_addrlen;
        freeaddrinfo(found);
        if (family == AF_INET)
            v4->sin_port = htons(port);
        else
            v6->sin6_port = htons(port);
        return true;
    }
    return false;
}

TcpSocket::ConnectStatus connectFailure(int error) {
    switch (error) {
    case ECONNREFUSED:
        return TcpSocket::ConnectStatus::Refused;
    case ETIMEDOUT:
        return TcpSocket::ConnectStatus::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT:
        return TcpSocket::ConnectStatus::Unreachable;
    default:
        return TcpSocket::ConnectStatus::Failed;
    }
}

} // namespace

TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket() {
    close();
}

void TcpSocket::close() {
    if (m_tls)
        m_tls->shutdown();
    m_tls.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_peerClosed = false;
}

TcpSocket::ConnectStatus TcpSocket::connect(const Text& host, quint16 port, int timeoutMs) {
    close();
    sockaddr_storage addr;
    socklen_t len = 0;
    if (!resolve(host, port, addr, len))
        return ConnectStatus::Unresolved;

    const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return connectFailure(errno);
    // The message goes out as its header block and then its body, with no reply
    // between them: without this the body waits for the server's delayed ACK.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const auto deadline = deadlineAfter(timeoutMs);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            const int error = errno;
            ::close(fd);
            return connectFailure(error);
        }
        const int ready = waitFor(fd, POLLOUT, deadline);
        int error = 0;
        socklen_t errorLen = sizeof error;
        if (ready == 0) {
            ::close(fd);
            return ConnectStatus::TimedOut;
        }
        if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLen) != 0 || error != 0) {
            ::close(fd);
            return connectFailure(error);
        }
    }
    m_fd = fd;
    m_peerClosed = false;
    return ConnectStatus::Ok;
}

TlsStatus TcpSocket::startTls(const Text& host, int timeoutMs) {
    if (m_fd < 0)
        return {TlsError::Closed, 0};
    m_tls = std::make_unique<TlsChannel>();
    const TlsStatus status = m_tls->handshake(m_fd, host, timeoutMs);
    if (!status.ok())
        close();
    return status;
}

bool TcpSocket::sendAll(QByteArrayView data) {
    if (m_fd < 0)
        return false;
    if (m_tls) {
        if (!m_tls->write(data, kSendTimeoutMs))
            return false;
        m_bytesSent += quint64(data.size());
        return true;
    }
    const auto deadline = deadlineAfter(kSendTimeoutMs);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(m_fd, data.data() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            m_bytesSent += quint64(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int ready = waitFor(m_fd, POLLOUT, deadline);
            if (ready <= 0 || (ready & (POLLERR | POLLHUP | POLLNVAL)))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

TcpSocket::ReceiveStatus TcpSocket::receive(QByteArray& out, int timeoutMs, qsizetype maxBytes) {
    if (m_fd < 0)
        return ReceiveStatus::Error;
    if (m_peerClosed)
        return ReceiveStatus::Closed;
    if (m_tls) {
        const qsizetype before = out.size();
        switch (m_tls->read(out, maxBytes, timeoutMs)) {
        case TlsChannel::ReadStatus::Data:
            m_bytesReceived += quint64(out.size() - before);
            return ReceiveStatus::Data;
        case TlsChannel::ReadStatus::Timeout:
            return ReceiveStatus::Timeout;
        case TlsChannel::ReadStatus::Closed:
            m_peerClosed = true;
            return ReceiveStatus::Closed;
        case TlsChannel::ReadStatus::Error:
            return ReceiveStatus::Error;
        }
    }
    const auto deadline = deadlineAfter(timeoutMs);
    char buffer[4096];
    const size_t want = size_t(qBound<qsizetype>(1, maxBytes, qsizetype(sizeof buffer)));
    for (;;) {
        const int ready = waitFor(m_fd, POLLIN, deadline);
        if (ready == 0)
            return ReceiveStatus::Timeout;
        if (ready < 0 || (ready & POLLNVAL))
            return ReceiveStatus::Error;
        const ssize_t n = ::recv(m_fd, buffer, want, MSG_DONTWAIT);
        if (n > 0) {
            out.append(buffer, qsizetype(n));
            m_bytesReceived += quint64(n);
            return ReceiveStatus::Data;
        }
        if (n == 0) {
            m_peerClosed = true;
            return ReceiveStatus::Closed;
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        // A reset is the end of the stream too.
        m_peerClosed = true;
        return ReceiveStatus::Closed;
    }
}

Text localHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return Text("localhost");
    return Text(name);
}

LocalTime localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.weekday = tm.tm_wday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.utcOffsetMinutes = int(tm.tm_gmtoff / 60);
    return t;
}

} // namespace platform
