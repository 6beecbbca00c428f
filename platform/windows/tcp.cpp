/*
 * A TCP client on Winsock. connect resolves the host and then tries each address under one
 * deadline through connectInTurn. Each attempt is made by connectTo on a fresh non-blocking socket
 * that waits for FD_CONNECT. sendAll and receivePlain follow socket_wait.h's rule: register
 * events, try the call, and wait only on WSAEWOULDBLOCK. A manual-reset cancel event, made in the
 * constructor and set by abort(), ends every wait. When m_tls is present, sending goes through it,
 * and close() shuts it down before closing the socket.
 */
#include "platform/tcp.h"

#include "base/ip_literal.h"
#include "platform/connect_in_turn.h"
#include "platform/windows/socket_wait.h"
#include "platform/windows/stream_lookup.h"

#include <cstring>
#include <vector>

namespace platform {

namespace {

using io::Clock;
using io::deadlineAfter;
using io::eventOf;
using io::SocketEvents;
using io::socketOf;

// Writes have no timeout of their own in the callers' contract; a peer that
// takes nothing for this long must still not freeze the thread for ever. A
// peer that keeps taking bytes, however slowly, is waited for: a large mail
// over a slow link goes out whole.
constexpr int kSendTimeoutMs = 10000;

// Winsock's connect errors as the caller's statuses; any code not listed here becomes Failed.
TcpSocket::ConnectStatus connectFailure(int error) {
    switch (error) {
    case WSAECONNREFUSED:
        return TcpSocket::ConnectStatus::Refused;
    case WSAETIMEDOUT:
        return TcpSocket::ConnectStatus::TimedOut;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAEADDRNOTAVAIL:
    case WSAEAFNOSUPPORT:
        return TcpSocket::ConnectStatus::Unreachable;
    default:
        return TcpSocket::ConnectStatus::Failed;
    }
}

// A socket that no child process inherits, non-blocking.
SOCKET newSocket(int family) {
    // Not inheritable by child processes. FIONBIO makes connect, send and recv return
    // WSAEWOULDBLOCK rather than block, which the event waits rely on. A socket whose mode cannot
    // be set is closed, so the caller only ever sees INVALID_SOCKET.
    const SOCKET s = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return s;
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    // The message goes out as its header block and then its body, with no reply
    // between them: without this the body waits for the server's delayed ACK.
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return s;
}

// One attempt, bounded by its deadline; the connected socket in `out` on Ok.
TcpSocket::ConnectStatus connectTo(const Endpoint& to, Clock::time_point deadline, HANDLE cancel, SOCKET& out) {
    // Cleared first so that every failure path leaves INVALID_SOCKET for the caller.
    out = INVALID_SOCKET;
    const SOCKET s = newSocket(to.addr.ss_family);
    if (s == INVALID_SOCKET)
        return connectFailure(::WSAGetLastError());
    TcpSocket::ConnectStatus status = TcpSocket::ConnectStatus::Ok;
    {
        // Registered before connect, so a completion that arrives before the wait is still
        // recorded. The inner scope deselects the events before the socket is closed or handed
        // out.
        SocketEvents events(s, FD_CONNECT);
        if (!events.valid()) {
            status = TcpSocket::ConnectStatus::Failed;
        } else if (::connect(s, reinterpret_cast<const sockaddr*>(&to.addr), to.len) != 0) {
            const int error = ::WSAGetLastError();
            if (error != WSAEWOULDBLOCK) {
                status = connectFailure(error);
            } else {
                WSANETWORKEVENTS seen{};
                // 0 means the deadline passed or cancel was set, and both are reported as
                // TimedOut. The connect's own result arrives in iErrorCode, for example
                // WSAECONNREFUSED, which becomes Refused. A connect that returns 0 at once leaves
                // status at Ok.
                const long ready = events.wait(FD_CONNECT, deadline, cancel, &seen);
                if (ready == 0)
                    status = TcpSocket::ConnectStatus::TimedOut;
                else if (ready < 0)
                    status = TcpSocket::ConnectStatus::Failed;
                else if (seen.iErrorCode[FD_CONNECT_BIT] != 0)
                    status = connectFailure(seen.iErrorCode[FD_CONNECT_BIT]);
            }
        }
    }
    // Only a failed attempt closes its socket; on Ok the socket belongs to the caller through
    // `out`.
    if (status != TcpSocket::ConnectStatus::Ok) {
        ::closesocket(s);
        return status;
    }
    out = s;
    return status;
}

} // namespace

TcpSocket::TcpSocket() {
    // Winsock is started before this object makes any socket call.
    io::winsockReady();
    // Manual reset: once set, every later wait sees it too.
    if (const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr))
        m_cancel = reinterpret_cast<NativeHandle>(event);
}

TcpSocket::~TcpSocket() {
    close();
    if (const HANDLE event = eventOf(m_cancel))
        ::CloseHandle(event);
}

// Only sets the event; the socket stays open. Nothing in this file resets it, so the current wait
// and every later one ends at once.
void TcpSocket::abort() {
    if (const HANDLE event = eventOf(m_cancel))
        ::SetEvent(event);
}

bool TcpSocket::aborted() const {
    return io::isSet(eventOf(m_cancel));
}

// TLS goes first because its shutdown sends close_notify over the socket, which is still open.
// Calling close again does nothing more.
void TcpSocket::close() {
    if (m_tls)
        m_tls->shutdown();
    m_tls.reset();
    if (m_fd != kNoHandle)
        ::closesocket(socketOf(m_fd));
    m_fd = kNoHandle;
    m_peerClosed = false;
}

TcpSocket::ConnectStatus TcpSocket::connect(const QByteArray& host, quint16 port, int timeoutMs) {
    // A previous connection is dropped, and so is the last TLS failure.
    close();
    m_tlsFailure = {};
    // One deadline covers the lookup and all the attempts. With 10000 ms and a lookup that takes
    // 3000, the attempts share the remaining 7000, each receiving its part as `share`.
    const auto deadline = deadlineAfter(timeoutMs);
    std::vector<Endpoint> addresses;
    switch (resolveStream(host, port, deadline, eventOf(m_cancel), addresses)) {
    case Resolved::Ok:
        break;
    case Resolved::Unresolved:
        return ConnectStatus::Unresolved;
    case Resolved::TimedOut:
        return ConnectStatus::LookupTimedOut;
    }
    // The socket is kept only when an attempt succeeds. The abort check lets connectInTurn stop
    // between addresses.
    return connectInTurn(
        addresses, deadline,
        [this](const Endpoint& to, Clock::time_point share) {
            SOCKET s = INVALID_SOCKET;
            const ConnectStatus status = connectTo(to, share, eventOf(m_cancel), s);
            if (status == ConnectStatus::Ok) {
                m_fd = NativeHandle(s);
                m_peerClosed = false;
            }
            return status;
        },
        [this] { return aborted(); });
}

// In the form of our own address reader; a zone is the interface's number,
// as Windows writes it.
QByteArray TcpSocket::localAddress() const {
    if (m_fd == kNoHandle)
        return {};
    sockaddr_storage addr{};
    int len = sizeof addr;
    if (::getsockname(socketOf(m_fd), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return {};
    base::ip::TypedAddress a;
    if (addr.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
        std::memcpy(a.bytes.data(), &v4->sin_addr, 4);
    } else if (addr.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        a.family = base::ip::TypedAddress::Family::V6;
        std::memcpy(a.bytes.data(), &v6->sin6_addr, 16);
        // A link-local IPv6 address on interface 12 gets the zone "12".
        if (v6->sin6_scope_id != 0)
            a.zone = QByteArray::number(quint32(v6->sin6_scope_id));
    } else {
        return {};
    }
    return base::ip::addressText(a);
}

bool TcpSocket::sendAll(QByteArrayView data) {
    if (m_fd == kNoHandle)
        return false;
    // Bytes are counted only once m_tls has written the whole buffer; its failure is copied for
    // the caller.
    if (m_tls) {
        if (!m_tls->write(data, kSendTimeoutMs)) {
            m_tlsFailure = m_tls->failure();
            return false;
        }
        m_bytesSent += quint64(data.size());
        return true;
    }
    const SOCKET s = socketOf(m_fd);
    SocketEvents events(s, FD_WRITE | FD_CLOSE);
    auto deadline = deadlineAfter(kSendTimeoutMs);
    qsizetype done = 0;
    while (done < data.size()) {
        // At most 1 MiB per call, so the length fits send's int.
        const int chunk = int(qMin<qsizetype>(data.size() - done, 1 << 20));
        const int n = ::send(s, data.data() + done, chunk, 0);
        if (n > 0) {
            done += n;
            m_bytesSent += quint64(n);
            // The deadline restarts after every byte that leaves, so kSendTimeoutMs limits a
            // stall, not the transfer. 5 MB at a trickle succeeds as long as something goes out
            // every 10 s.
            deadline = deadlineAfter(kSendTimeoutMs);
            continue;
        }
        if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
            // A timeout, an abort and an error all fail the send. FD_CLOSE wakes the wait so that
            // the next send reports the closed connection.
            if (events.wait(FD_WRITE | FD_CLOSE, deadline, eventOf(m_cancel)) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

TcpSocket::ReceiveStatus TcpSocket::receivePlain(QByteArray& out, int timeoutMs, qsizetype maxBytes) {
    const auto deadline = deadlineAfter(timeoutMs);
    const SOCKET s = socketOf(m_fd);
    SocketEvents events(s, FD_READ | FD_CLOSE);
    char buffer[4096];
    // With a 4096-byte buffer, a maxBytes of 0 reads 1 byte and 100000 reads 4096.
    const int want = int(qBound<qsizetype>(1, maxBytes, qsizetype(sizeof buffer)));
    for (;;) {
        const int n = ::recv(s, buffer, want, 0);
        // Returns after the first recv that brings data, without filling up to maxBytes.
        if (n > 0) {
            out.append(buffer, qsizetype(n));
            m_bytesReceived += quint64(n);
            return ReceiveStatus::Data;
        }
        if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
            const long ready = events.wait(FD_READ | FD_CLOSE, deadline, eventOf(m_cancel));
            // Covers both the deadline and abort().
            if (ready == 0)
                return ReceiveStatus::Timeout;
            if (ready < 0)
                return ReceiveStatus::Error;
            continue;
        }
        // The end of the stream; a reset is one too.
        m_peerClosed = true;
        // recv returning 0, or any error other than WSAEWOULDBLOCK, lands here.
        return ReceiveStatus::Closed;
    }
}

} // namespace platform
