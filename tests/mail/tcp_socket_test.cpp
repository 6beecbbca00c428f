// The TCP adapter on loopback, inside the test's own network namespace.
#include "platform/tcp.h"

#include "tests/support/wait_for.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <ctime>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

int listenOn(unsigned short port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// A listener whose queue is full drops new SYNs, so the attempt hangs: the
// adapter's bound ends it, not the system's.
TEST(TcpSocket, ConnectIsBounded) {
    Fd listener{listenOn(2525, 0)};
    ASSERT_GE(listener.fd, 0);
    platform::TcpSocket fillers[3];
    for (auto& f : fillers)
        f.connect("127.0.0.1", 2525, 200);
    platform::TcpSocket socket;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(socket.connect("127.0.0.1", 2525, 700), platform::TcpSocket::ConnectStatus::TimedOut);
    EXPECT_GE(clock.elapsed(), 600);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(socket.isOpen());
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
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(socket.receive(in, 3000), platform::TcpSocket::ReceiveStatus::Closed);
    EXPECT_EQ(socket.receive(in, 3000), platform::TcpSocket::ReceiveStatus::Closed);
    EXPECT_LT(clock.elapsed(), 1000);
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
