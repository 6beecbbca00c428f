#include "platform/tcp.h"

#include "platform/ip_literal.h"
#include "platform/linux/lookup_order.h"
#include "platform/linux/poll_wait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

using io::Clock;
using io::deadlineAfter;
using io::waitFor;

// Writes have no timeout of their own in the callers' contract; a peer that
// stops reading must still not freeze the thread for ever.
constexpr int kSendTimeoutMs = 10000;

struct Endpoint {
    sockaddr_storage addr{};
    socklen_t len = 0;
};

std::vector<Endpoint> endpoints(const addrinfo* list, quint16 port) {
    std::vector<Endpoint> out;
    for (const addrinfo* ai : inLookupOrder(list)) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Endpoint e;
        std::memcpy(&e.addr, ai->ai_addr, ai->ai_addrlen);
        e.len = ai->ai_addrlen;
        if (ai->ai_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&e.addr)->sin_port = htons(port);
        else
            reinterpret_cast<sockaddr_in6*>(&e.addr)->sin6_port = htons(port);
        out.push_back(e);
    }
    return out;
}

// One name's lookup, shared by the caller and the helper thread that runs it:
// getaddrinfo cannot be cancelled, so a caller whose bound has passed leaves,
// and the helper ends on its own later, with the record alive until then.
struct Lookup {
    std::string name;
    quint16 port = 0;
    int done = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); // signalled once the helper has finished
    std::mutex mutex;
    std::vector<Endpoint> found;

    Lookup(std::string n, quint16 p) : name(std::move(n)), port(p) {}
    ~Lookup() {
        if (done >= 0)
            ::close(done);
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    void run() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        std::vector<Endpoint> result;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &list) == 0) {
            result = endpoints(list, port);
            freeaddrinfo(list);
        }
        {
            std::lock_guard lock(mutex);
            found = std::move(result);
        }
        ::eventfd_write(done, 1);
    }
};

enum class Resolved { Ok, Unresolved, TimedOut };

// An address as ip_literal.h reads it (so "192.168.001.010" is 192.168.1.10,
// as in the address list), at once: its text in the form the C library reads
// the same way, which also turns an IPv6 zone into its interface.
Resolved literal(const ip::Address& address, quint16 port, std::vector<Endpoint>& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (getaddrinfo(ip::addressText(address).constData(), nullptr, &hints, &list) == 0) {
        out = endpoints(list, port);
        freeaddrinfo(list);
    }
    return out.empty() ? Resolved::Unresolved : Resolved::Ok;
}

// An IP address at once; a numeric text that is no address ("127.1", "10")
// names no host; a name by every address it has, looked up within the deadline.
Resolved resolve(const Text& host, quint16 port, Clock::time_point deadline, int cancel, std::vector<Endpoint>& out) {
    out.clear();
    if (host.isEmpty() || host.contains('\0'))
        return Resolved::Unresolved;
    if (const std::optional<ip::Address> address = ip::readAddress(host))
        return literal(*address, port, out);
    if (ip::isNumeric(host))
        return Resolved::Unresolved;

    auto lookup = std::make_shared<Lookup>(host.toStdString(), port);
    if (lookup->done < 0)
        return Resolved::Unresolved;
    try {
        std::thread([lookup] { lookup->run(); }).detach();
    } catch (const std::system_error&) {
        lookup->run(); // no thread to be had: the lookup runs here, unbounded
    }
    const int ready = waitFor(lookup->done, POLLIN, deadline, cancel);
    if (ready == 0)
        return Resolved::TimedOut;
    if (ready < 0)
        return Resolved::Unresolved;
    std::lock_guard lock(lookup->mutex);
    out = lookup->found;
    return out.empty() ? Resolved::Unresolved : Resolved::Ok;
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

// Of the failures of several addresses, the one that tells the operator most.
int telling(TcpSocket::ConnectStatus s) {
    switch (s) {
    case TcpSocket::ConnectStatus::Refused:
        return 4;
    case TcpSocket::ConnectStatus::TimedOut:
        return 3;
    case TcpSocket::ConnectStatus::Unreachable:
        return 2;
    default:
        return 1;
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
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to.addr), to.len) != 0) {
        int error = errno;
        if (error != EINPROGRESS && error != EINTR) {
            ::close(fd);
            fd = -1;
            return connectFailure(error);
        }
        const int ready = waitFor(fd, POLLOUT, deadline, cancel);
        error = 0;
        socklen_t errorLen = sizeof error;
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
    pollfd p{m_cancel, POLLIN, 0};
    return m_cancel >= 0 && ::poll(&p, 1, 0) > 0;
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
    m_tlsFailure = {};
    const auto deadline = deadlineAfter(timeoutMs);
    std::vector<Endpoint> addresses;
    switch (resolve(host, port, deadline, m_cancel, addresses)) {
    case Resolved::Ok:
        break;
    case Resolved::Unresolved:
        return ConnectStatus::Unresolved;
    case Resolved::TimedOut:
        return ConnectStatus::LookupTimedOut;
    }
    ConnectStatus reported = ConnectStatus::Failed;
    for (size_t i = 0; i < addresses.size(); ++i) {
        const auto share = Clock::now() + (deadline - Clock::now()) / qint64(addresses.size() - i);
        int fd = -1;
        const ConnectStatus status = connectTo(addresses[i], share, m_cancel, fd);
        if (status == ConnectStatus::Ok) {
            m_fd = fd;
            m_peerClosed = false;
            return status;
        }
        if (i == 0 || telling(status) > telling(reported))
            reported = status;
        if (aborted())
            break;
    }
    return reported;
}

TlsStatus TcpSocket::startTls(const Text& host, int timeoutMs) {
    if (m_fd < 0)
        return {TlsError::Closed, 0};
    m_tls = std::make_unique<TlsChannel>(m_cancel);
    const TlsStatus status = m_tls->handshake(m_fd, host, timeoutMs);
    if (!status.ok())
        close();
    return status;
}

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
            const int ready = waitFor(m_fd, POLLOUT, deadline, m_cancel);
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
    return m_tls ? receiveTls(out, timeoutMs, maxBytes) : receivePlain(out, timeoutMs, maxBytes);
}

TcpSocket::ReceiveStatus TcpSocket::receiveTls(QByteArray& out, int timeoutMs, qsizetype maxBytes) {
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
        break;
    }
    m_tlsFailure = m_tls->failure();
    return ReceiveStatus::Error;
}

TcpSocket::ReceiveStatus TcpSocket::receivePlain(QByteArray& out, int timeoutMs, qsizetype maxBytes) {
    const auto deadline = deadlineAfter(timeoutMs);
    char buffer[4096];
    const size_t want = size_t(qBound<qsizetype>(1, maxBytes, qsizetype(sizeof buffer)));
    for (;;) {
        const int ready = waitFor(m_fd, POLLIN, deadline, m_cancel);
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
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // The end of the stream; a reset is one too.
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
