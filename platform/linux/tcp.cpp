/*
 * Connects a TCP socket to a host text within one deadline: resolveStream gives the endpoints, and
 * connectInTurn tries them in turn through connectTo, each attempt non-blocking and finished by
 * polling. The eventfd m_cancel, made with the object, is handed to the lookup, the connects, the
 * sends and the receives; abort() signals it, and since nothing here reads it back, every later
 * wait on it ends at once. Plain sends and receives work on m_fd directly, while a TLS session in
 * m_tls takes over sends and keeps its own failure.
 */
#include "platform/tcp.h"

#include "platform/connect_in_turn.h"
#include "platform/linux/poll_wait.h"
#include "platform/linux/stream_lookup.h"

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

using io::Clock;
using io::deadlineAfter;
using io::waitFor;

// Writes have no timeout of their own in the callers' contract; a peer that
// stops reading must still not freeze the thread for ever. The bound is on
// progress, not on the whole write: it runs afresh whenever the peer takes a
// byte, so a large message goes out over a slow link however long it takes.
constexpr int kSendTimeoutMs = 10000;

// Routing and address-family errors count as Unreachable; any other code, including 0 when the
// wait itself failed, is Failed.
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

// One attempt, bounded by its deadline; the connected descriptor in fd on Ok.
TcpSocket::ConnectStatus connectTo(const Endpoint& to, Clock::time_point deadline, int cancel, int& fd) {
    fd = ::socket(to.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return connectFailure(errno);
    // The message goes out as its header block and then its body, with no reply
    // between them: without this the body waits for the server's delayed ACK.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // EINTR is handled like EINPROGRESS: the handshake goes on regardless, and its outcome is read
    // the same way.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to.addr), to.len) != 0) {
        int error = errno;
        if (error != EINPROGRESS && error != EINTR) {
            ::close(fd);
            fd = -1;
            return connectFailure(error);
        }
        // The socket turns writable once the handshake ends, whether it succeeded or not; SO_ERROR
        // tells which.
        const int ready = waitFor(fd, POLLOUT, deadline, cancel);
        error = 0;
        socklen_t errorLen = sizeof error;
        // Zero means the deadline passed or m_cancel was signalled; both are reported as TimedOut.
        if (ready == 0) {
            ::close(fd);
            fd = -1;
            return TcpSocket::ConnectStatus::TimedOut;
        }
        if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLen) != 0 || error != 0) {
            ::close(fd);
            fd = -1;
            return connectFailure(error);
        }
    }
    return TcpSocket::ConnectStatus::Ok;
}

} // namespace

// If eventfd fails, m_cancel is -1: abort() then does nothing and waits cannot be cut short.
TcpSocket::TcpSocket() : m_cancel(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TcpSocket::~TcpSocket() {
    close();
    if (m_cancel >= 0)
        ::close(m_cancel);
}

void TcpSocket::abort() {
    if (m_cancel >= 0)
        ::eventfd_write(m_cancel, 1);
}

bool TcpSocket::aborted() const {
    pollfd p{int(m_cancel), POLLIN, 0};
    return m_cancel >= 0 && ::poll(&p, 1, 0) > 0;
}

// Can be called again: with m_fd at -1 and no TLS session it changes nothing.
void TcpSocket::close() {
    if (m_tls)
        m_tls->shutdown();
    m_tls.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_peerClosed = false;
}

// One deadline covers the lookup and every attempt; connectInTurn hands each attempt its share,
// the descriptor is kept only on Ok, and aborted() lets it stop between attempts.
TcpSocket::ConnectStatus TcpSocket::connect(const QByteArray& host, quint16 port, int timeoutMs) {
    close();
    m_tlsFailure = {};
    const auto deadline = deadlineAfter(timeoutMs);
    std::vector<Endpoint> addresses;
    switch (resolveStream(host, port, deadline, m_cancel, addresses)) {
    case Resolved::Ok:
        break;
    case Resolved::Unresolved:
        return ConnectStatus::Unresolved;
    case Resolved::TimedOut:
        return ConnectStatus::LookupTimedOut;
    }
    return connectInTurn(
        addresses, deadline,
        [this](const Endpoint& to, Clock::time_point share) {
            int fd = -1;
            const ConnectStatus status = connectTo(to, share, m_cancel, fd);
            if (status == ConnectStatus::Ok) {
                m_fd = fd;
                m_peerClosed = false;
            }
            return status;
        },
        [this] { return aborted(); });
}

QByteArray TcpSocket::localAddress() const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return {};
    char text[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, text, sizeof text, nullptr, 0, NI_NUMERICHOST) !=
        0)
        return {};
    return QByteArray(text);
}

// Over TLS the bytes count as sent only when the whole write succeeded.
bool TcpSocket::sendAll(QByteArrayView data) {
    if (m_fd < 0)
        return false;
    if (m_tls) {
        if (!m_tls->write(data, kSendTimeoutMs)) {
            m_tlsFailure = m_tls->failure();
            return false;
        }
        m_bytesSent += quint64(data.size());
        return true;
    }
    // The 10 s bound restarts after every accepted chunk: 1 MB at 1 KB/s takes about 1000 s and
    // still succeeds, while a peer that takes nothing for 10 s ends the send.
    auto deadline = deadlineAfter(kSendTimeoutMs);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(m_fd, data.data() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            m_bytesSent += quint64(n);
            deadline = deadlineAfter(kSendTimeoutMs);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int ready = waitFor(m_fd, POLLOUT, deadline, m_cancel);
            // Returns false on timeout, abort or a poll error as well as on a hang-up or socket
            // error.
            if (ready <= 0 || (ready & (POLLERR | POLLHUP | POLLNVAL)))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// Returns after the first chunk, appended to `out`, of 1 to 4096 bytes: maxBytes 0 reads 1 byte,
// maxBytes 10000 reads up to 4096.
TcpSocket::ReceiveStatus TcpSocket::receivePlain(QByteArray& out, int timeoutMs, qsizetype maxBytes) {
    const auto deadline = deadlineAfter(timeoutMs);
    char buffer[4096];
    const size_t want = size_t(qBound<qsizetype>(1, maxBytes, qsizetype(sizeof buffer)));
    for (;;) {
        const int ready = waitFor(m_fd, POLLIN, deadline, m_cancel);
        if (ready == 0)
            return ReceiveStatus::Timeout;
        // POLLERR and POLLHUP pass here on purpose: recv then returns 0 or an error, which ends as
        // Closed.
        if (ready < 0 || (ready & POLLNVAL))
            return ReceiveStatus::Error;
        const ssize_t n = ::recv(m_fd, buffer, want, MSG_DONTWAIT);
        if (n > 0) {
            out.append(buffer, qsizetype(n));
            m_bytesReceived += quint64(n);
            return ReceiveStatus::Data;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // The end of the stream; a reset is one too.
        m_peerClosed = true;
        return ReceiveStatus::Closed;
    }
}

} // namespace platform
