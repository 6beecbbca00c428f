// The TCP adapter on loopback, inside the test's own network namespace.
#include "platform/local_host.h"
#include "platform/tcp.h"

#include "tests/support/nft.h"
#include "tests/support/wait_for.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

int listenOn(unsigned short port, int backlog, const char* address = "127.0.0.1") {
    sockaddr_storage storage{};
    socklen_t len = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        len = sizeof *v4;
    } else if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        len = sizeof *v6;
    } else {
        return -1;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a connection waits on the listener (it is non-blocking), within waitMs.
bool accepted(int listener, int waitMs = 0) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0)
        return false;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Connection requests to the port are dropped on the way in, inside the
// test's own namespace, while it lives: an attempt there can never complete.
struct SynDrop {
    explicit SynDrop(unsigned short port, const char* address = "127.0.0.1")
        : installed(nft(QStringLiteral("table ip hw_tcp_socket { chain input { type filter hook input priority 0; "
                                       "ip daddr %2 tcp dport %1 tcp flags & (syn | ack) == syn drop; }; }\n")
                            .arg(port)
                            .arg(QLatin1String(address)))) {}
    ~SynDrop() {
        if (installed)
            nft(QStringLiteral("delete table ip hw_tcp_socket\n"));
    }
    const bool installed;
};

} // namespace

// Only the adapter's own bound can end an attempt whose SYNs vanish (the
// system would retry for minutes); it tells so and leaves the socket closed.
TEST(TcpSocket, ConnectThatNeverCompletesTimesOut) {
    Fd listener{listenOn(2525, 4)};
    ASSERT_GE(listener.fd, 0);
    const SynDrop drop(2525);
    ASSERT_TRUE(drop.installed) << "nft could not install the drop rule";
    struct Attempt {
        platform::TcpSocket socket;
        std::promise<platform::TcpSocket::ConnectStatus> status;
        bool openAfter = true;
    };
    auto attempt = std::make_shared<Attempt>();
    std::future<platform::TcpSocket::ConnectStatus> status = attempt->status.get_future();
    std::thread([attempt] {
        const auto s = attempt->socket.connect("127.0.0.1", 2525, 300);
        attempt->openAfter = attempt->socket.isOpen();
        attempt->status.set_value(s);
    }).detach();
    // Only a safety net, far beyond the bound: a connect that ignores it
    // fails here instead of holding the suite until the system gives up.
    ASSERT_EQ(status.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "connect ignored its bound";
    EXPECT_EQ(status.get(), platform::TcpSocket::ConnectStatus::TimedOut);
    EXPECT_FALSE(attempt->openAfter);
}

TEST(TcpSocket, ResolvesAndTimesOutFromLastData) {
    Fd listener{listenOn(2526, 4)};
    ASSERT_GE(listener.fd, 0);
    platform::TcpSocket socket;
    ASSERT_EQ(socket.connect("localhost", 2526, 1000), platform::TcpSocket::ConnectStatus::Ok);
    Fd peer{::accept(listener.fd, nullptr, nullptr)};
    ASSERT_GE(peer.fd, 0);
    QByteArray in;
    EXPECT_EQ(socket.receive(in, 100), platform::TcpSocket::ReceiveStatus::Timeout);
    ASSERT_EQ(::send(peer.fd, "220 x\r\n", 7, 0), 7);
    EXPECT_EQ(socket.receive(in, 1000), platform::TcpSocket::ReceiveStatus::Data);
    EXPECT_EQ(in, QByteArray("220 x\r\n"));
    EXPECT_TRUE(socket.sendAll("EHLO me\r\n"));
    char buffer[16] = {};
    EXPECT_EQ(::recv(peer.fd, buffer, sizeof buffer, 0), 9);
    EXPECT_EQ(socket.bytesSent(), 9u);
    EXPECT_EQ(socket.bytesReceived(), 7u);
}

// Writing to a connection the peer has closed fails (EPIPE) instead of raising SIGPIPE,
// and the end of the stream is reported at once, again and again.
TEST(TcpSocket, PeerClosed) {
    Fd listener{listenOn(2527, 4)};
    ASSERT_GE(listener.fd, 0);
    platform::TcpSocket socket;
    ASSERT_EQ(socket.connect("127.0.0.1", 2527, 1000), platform::TcpSocket::ConnectStatus::Ok);
    ::close(::accept(listener.fd, nullptr, nullptr));
    QByteArray in;
    EXPECT_EQ(socket.receive(in, 3000), platform::TcpSocket::ReceiveStatus::Closed);
    // Known from then on: even a wait of no time at all reports it.
    EXPECT_EQ(socket.receive(in, 0), platform::TcpSocket::ReceiveStatus::Closed);
    EXPECT_EQ(socket.receive(in, 0), platform::TcpSocket::ReceiveStatus::Closed);
    // The first write may still be taken; the peer's reset makes a later one fail.
    EXPECT_TRUE(waitFor([&socket] { return !socket.sendAll("QUIT\r\n"); }, 2000));
}

TEST(TcpSocket, UnresolvableAndRefused) {
    using Status = platform::TcpSocket::ConnectStatus;
    platform::TcpSocket socket;
    EXPECT_EQ(socket.connect("", 25, 500), Status::Unresolved);
    EXPECT_EQ(socket.connect(QByteArray("127.0.0.1\0x", 11), 25, 500), Status::Unresolved);
    EXPECT_EQ(socket.connect("127.0.0.1", 2528, 500), Status::Refused); // nobody listens
    EXPECT_EQ(socket.connect("::1", 2528, 500), Status::Refused);
    EXPECT_FALSE(socket.sendAll("x"));
}

// A typed address means what it means in the address list: leading zeros are
// decimal (not the C library's octal, which would make 127.0.0.8 of the one
// below), and a number that is no address names no host.
TEST(TcpSocket, AddressesReadAsInTheAddressList) {
    using Status = platform::TcpSocket::ConnectStatus;
    Fd decimal{listenOn(2534, 4, "127.0.0.10")};
    Fd octal{listenOn(2534, 4, "127.0.0.8")};
    ASSERT_GE(decimal.fd, 0);
    ASSERT_GE(octal.fd, 0);
    platform::TcpSocket socket;
    ASSERT_EQ(socket.connect("127.000.000.010", 2534, 1000), Status::Ok);
    EXPECT_TRUE(accepted(decimal.fd, 1000));
    EXPECT_FALSE(accepted(octal.fd));
    for (const char* number : {"127.1", "0x7f.0.0.1", "2130706433"})
        EXPECT_EQ(socket.connect(number, 2534, 500), Status::Unresolved) << number;
}

TEST(TcpSocket, Ipv6Literal) {
    Fd listener{::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(2529);
    addr.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.fd, 4), 0);
    platform::TcpSocket socket;
    ASSERT_EQ(socket.connect("::1", 2529, 1000), platform::TcpSocket::ConnectStatus::Ok);
    Fd peer{::accept(listener.fd, nullptr, nullptr)};
    EXPECT_TRUE(socket.sendAll("EHLO me\r\n"));
    char buffer[16] = {};
    EXPECT_EQ(::recv(peer.fd, buffer, sizeof buffer, 0), 9);
}

// Every address of a name is tried in turn, the IPv4 ones first, until one
// connects (the names come from the namespace's hosts file; the resolver puts
// 127.0.0.1 before 127.0.0.9 whichever comes first there).
TEST(TcpSocket, EveryAddressOfANameInTurn) {
    using Status = platform::TcpSocket::ConnectStatus;
    struct {
        const char* name;
        std::vector<const char*> listening;
        const char* reached;
    } const rows[] = {
        {"dead-first.test", {"127.0.0.9"}, "127.0.0.9"}, // 127.0.0.1 refuses
        {"v6-second.test", {"::1"}, "::1"},              // 127.0.0.7 refuses
        {"v6-first.test", {"::1", "127.0.0.9"}, "127.0.0.9"},
    };
    for (const auto& row : rows) {
        std::vector<std::unique_ptr<Fd>> listeners;
        for (const char* address : row.listening) {
            listeners.push_back(std::make_unique<Fd>());
            listeners.back()->fd = listenOn(2530, 4, address);
            ASSERT_GE(listeners.back()->fd, 0) << address;
        }
        platform::TcpSocket socket;
        EXPECT_EQ(socket.connect(row.name, 2530, 1000), Status::Ok) << row.name;
        // The connection reached its listener; then no other one has any.
        for (size_t i = 0; i < listeners.size(); ++i) {
            if (std::strcmp(row.listening[i], row.reached) == 0) {
                EXPECT_TRUE(accepted(listeners[i]->fd, 2000)) << row.name << " at " << row.listening[i];
            }
        }
        for (size_t i = 0; i < listeners.size(); ++i) {
            if (std::strcmp(row.listening[i], row.reached) != 0) {
                EXPECT_FALSE(accepted(listeners[i]->fd)) << row.name << " at " << row.listening[i];
            }
        }
    }
}

// A first address that never answers takes its share of the bound, not all of
// it: the second still connects. Without a listener there, the refusal is what
// is reported, as the most telling of the failures.
TEST(TcpSocket, ASilentFirstAddressLeavesTimeForTheNext) {
    using Status = platform::TcpSocket::ConnectStatus;
    const SynDrop drop(2531, "127.0.0.7");
    ASSERT_TRUE(drop.installed) << "nft could not install the drop rule";
    platform::TcpSocket socket;
    {
        Fd listener{listenOn(2531, 4, "::1")};
        ASSERT_GE(listener.fd, 0);
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(socket.connect("v6-second.test", 2531, 1000), Status::Ok);
        EXPECT_TRUE(accepted(listener.fd, 2000));
        std::printf("connected through the second address after %lld ms (bound 1000 ms)\n",
                    static_cast<long long>(took.elapsed()));
    }
    EXPECT_EQ(socket.connect("v6-second.test", 2531, 1000), Status::Refused);
}

// The lookup shares the bound: a DNS server that never answers does not hold
// the caller for the resolver's own time.
TEST(TcpSocket, TheLookupIsBoundedByTheConnectBound) {
    using Status = platform::TcpSocket::ConnectStatus;
    // The namespace's resolv.conf names 127.0.0.1; this one takes queries and never answers.
    Fd dns{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(dns.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    platform::TcpSocket socket;
    EXPECT_EQ(socket.connect("silent.hostwatch.test", 2532, 200), Status::LookupTimedOut);
    // Meanwhile the abandoned lookup goes on by itself; a name of the hosts file still resolves.
    Fd listener{listenOn(2532, 4, "127.0.0.9")};
    EXPECT_EQ(socket.connect("dead-first.test", 2532, 1000), Status::Ok);
}

// abort() from another thread ends a connection attempt at once, and every
// later wait of the socket too.
TEST(TcpSocket, AbortEndsTheWaits) {
    using Status = platform::TcpSocket::ConnectStatus;
    Fd listener{listenOn(2533, 4)};
    const SynDrop drop(2533);
    ASSERT_TRUE(drop.installed);
    auto socket = std::make_shared<platform::TcpSocket>();
    auto status = std::make_shared<std::promise<Status>>();
    std::future<Status> result = status->get_future();
    std::thread([socket, status] { status->set_value(socket->connect("127.0.0.1", 2533, 60000)); }).detach();
    socket->abort();
    // A safety net far below the bound: an attempt that ignores abort() fails here.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "abort() did not end the attempt";
    EXPECT_EQ(result.get(), Status::TimedOut);
    EXPECT_TRUE(socket->aborted());
    EXPECT_FALSE(socket->isOpen());
}

// The local time and its offset as the C library sees them under a given zone,
// checked against Qt's own reading of the same moment.
TEST(TcpSocket, LocalTimeFollowsTheZone) {
    EXPECT_FALSE(platform::localHostName().isEmpty());
    const QByteArray saved = qgetenv("TZ");
    struct {
        const char* tz;
        int offsetMinutes;
    } const zones[] = {{"XST-8", 480}, {"YST+3:30", -210}, {"UTC0", 0}};
    for (const auto& z : zones) {
        qputenv("TZ", z.tz);
        ::tzset();
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(z.offsetMinutes * 60);
        const platform::LocalTime t = platform::localTime();
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(z.offsetMinutes * 60);
        EXPECT_EQ(t.utcOffsetMinutes, z.offsetMinutes) << z.tz;
        const QDateTime seen(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), Qt::UTC);
        EXPECT_GE(seen.toSecsSinceEpoch(), before.toSecsSinceEpoch()) << z.tz;
        EXPECT_LE(seen.toSecsSinceEpoch(), after.toSecsSinceEpoch()) << z.tz;
        EXPECT_EQ(t.weekday, seen.date().dayOfWeek() % 7) << z.tz;
    }
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    ::tzset();
}
