// The Winsock body of the TCP adapter, under Wine inside the test's own network
// namespace (wine_netns.sh), on loopback. The namespace's hosts file names
// several addresses (CMakeLists.txt); tcp_rules.sh drops connection requests
// to 127.0.0.1:2525 and :2533 and to 127.0.0.7:2531.
#include "platform/local_host.h"
#include "platform/tcp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <chrono>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Status = platform::TcpSocket::ConnectStatus;
using Receive = platform::TcpSocket::ReceiveStatus;

class Winsock : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("HW_NETNS_NAME"))
            GTEST_SKIP() << "not inside a network namespace of its own; run it through ctest";
        WSADATA data;
        ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new Winsock);

struct Socket {
    SOCKET s = INVALID_SOCKET;
    Socket() = default;
    explicit Socket(SOCKET from) : s(from) {}
    ~Socket() {
        if (s != INVALID_SOCKET)
            ::closesocket(s);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    bool valid() const { return s != INVALID_SOCKET; }
};

sockaddr_storage endpoint(const char* address, unsigned short port, int& len) {
    sockaddr_storage storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        len = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        len = sizeof *v6;
    } else {
        len = 0;
    }
    return storage;
}

SOCKET listenOn(unsigned short port, const char* address = "127.0.0.1") {
    int len = 0;
    const sockaddr_storage at = endpoint(address, port, len);
    if (len == 0)
        return INVALID_SOCKET;
    const SOCKET s = ::socket(at.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return s;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&at), len) != 0 || ::listen(s, 4) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Whether a connection waits on the listener within waitMs; it is taken and closed.
bool accepted(SOCKET listener, int waitMs = 0) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval t{waitMs / 1000, (waitMs % 1000) * 1000};
    if (::select(0, &readable, nullptr, nullptr, &t) != 1)
        return false;
    const SOCKET s = ::accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return false;
    ::closesocket(s);
    return true;
}

// A connection attempt on a thread of its own, so that a test can wait for it
// with a bound far beyond the adapter's: one that ignores its own fails the
// test instead of holding the suite.
struct Attempt {
    platform::TcpSocket socket;
    std::promise<Status> status;
    bool openAfter = true;

    static std::future<Status> start(const std::shared_ptr<Attempt>& a, const char* host, unsigned short port,
                                     int timeoutMs) {
        std::future<Status> f = a->status.get_future();
        std::thread([a, host, port, timeoutMs] {
            const Status s = a->socket.connect(host, port, timeoutMs);
            a->openAfter = a->socket.isOpen();
            a->status.set_value(s);
        }).detach();
        return f;
    }
};

TEST(WindowsTcp, ConnectThatNeverCompletesTimesOut) {
    auto attempt = std::make_shared<Attempt>();
    QElapsedTimer took;
    took.start();
    std::future<Status> status = Attempt::start(attempt, "127.0.0.1", 2525, 300);
    ASSERT_EQ(status.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "connect ignored its bound";
    EXPECT_EQ(status.get(), Status::TimedOut);
    EXPECT_FALSE(attempt->openAfter);
    EXPECT_GE(took.elapsed(), 250);
}

TEST(WindowsTcp, ResolvesAndTimesOutFromLastData) {
    Socket listener(listenOn(2526));
    ASSERT_TRUE(listener.valid());
    platform::TcpSocket socket;
    ASSERT_EQ(socket.connect("localhost", 2526, 1000), Status::Ok);
    Socket peer(::accept(listener.s, nullptr, nullptr));
    ASSERT_TRUE(peer.valid());
    QByteArray in;
    EXPECT_EQ(socket.receive(in, 100), Receive::Timeout);
    ASSERT_EQ(::send(peer.s, "220 x\r\n", 7, 0), 7);
    EXPECT_EQ(socket.receive(in, 1000), Receive::Data);
    EXPECT_EQ(in, QByteArray("220 x\r\n"));
    EXPECT_TRUE(socket.sendAll("EHLO me\r\n"));
    char buffer[16] = {};
    EXPECT_EQ(::recv(peer.s, buffer, sizeof buffer, 0), 9);
    EXPECT_EQ(socket.bytesSent(), 9u);
    EXPECT_EQ(socket.bytesReceived(), 7u);
    // Data that came while nobody waited is there for the next receive, whole.
    ASSERT_EQ(::send(peer.s, "250-a\r\n", 7, 0), 7);
    ASSERT_EQ(::send(peer.s, "250 b\r\n", 7, 0), 7);
    in.clear();
    for (int i = 0; i < 4 && in.size() < 14; ++i)
        ASSERT_EQ(socket.receive(in, 1000), Receive::Data);
    EXPECT_EQ(in, QByteArray("250-a\r\n250 b\r\n"));
}

// The end of the stream is reported at once, again and again; writing to a
// connection the peer has closed fails sooner or later, without a crash.
TEST(WindowsTcp, PeerClosed) {
    Socket listener(listenOn(2527));
    ASSERT_TRUE(listener.valid());
    platform::TcpSocket socket;
    ASSERT_EQ(socket.connect("127.0.0.1", 2527, 1000), Status::Ok);
    ::closesocket(::accept(listener.s, nullptr, nullptr));
    QByteArray in;
    EXPECT_EQ(socket.receive(in, 3000), Receive::Closed);
    EXPECT_EQ(socket.receive(in, 0), Receive::Closed);
    EXPECT_EQ(socket.receive(in, 0), Receive::Closed);
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) {
        failed = !socket.sendAll("QUIT\r\n");
        if (!failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the peer's reset is on its way
    }
    EXPECT_TRUE(failed);
}

TEST(WindowsTcp, UnresolvableAndRefused) {
    platform::TcpSocket socket;
    EXPECT_EQ(socket.connect("", 25, 500), Status::Unresolved);
    EXPECT_EQ(socket.connect(QByteArray("127.0.0.1\0x", 11), 25, 500), Status::Unresolved);
    EXPECT_EQ(socket.connect("no-such-host.test", 25, 2000), Status::Unresolved);
    // Nobody listens; Windows itself tries twice more after a reset.
    EXPECT_EQ(socket.connect("127.0.0.1", 2528, 5000), Status::Refused);
    EXPECT_EQ(socket.connect("::1", 2528, 5000), Status::Refused);
    EXPECT_FALSE(socket.isOpen());
    EXPECT_FALSE(socket.sendAll("x"));
    QByteArray in;
    EXPECT_EQ(socket.receive(in, 0), Receive::Error);
}

// A typed address means what it means in the address list: leading zeros are
// decimal, and a number that is no address names no host.
TEST(WindowsTcp, AddressesReadAsInTheAddressList) {
    Socket decimal(listenOn(2534, "127.0.0.10"));
    Socket octal(listenOn(2534, "127.0.0.8"));
    ASSERT_TRUE(decimal.valid());
    ASSERT_TRUE(octal.valid());
    platform::TcpSocket socket;
    ASSERT_EQ(socket.connect("127.000.000.010", 2534, 1000), Status::Ok);
    EXPECT_TRUE(accepted(decimal.s, 1000));
    EXPECT_FALSE(accepted(octal.s));
    for (const char* number : {"127.1", "0x7f.0.0.1", "2130706433"})
        EXPECT_EQ(socket.connect(number, 2534, 500), Status::Unresolved) << number;
}

TEST(WindowsTcp, Ipv6Literal) {
    Socket listener(listenOn(2529, "::1"));
    ASSERT_TRUE(listener.valid());
    platform::TcpSocket socket;
    ASSERT_EQ(socket.connect("::1", 2529, 1000), Status::Ok);
    Socket peer(::accept(listener.s, nullptr, nullptr));
    EXPECT_TRUE(socket.sendAll("EHLO me\r\n"));
    char buffer[16] = {};
    EXPECT_EQ(::recv(peer.s, buffer, sizeof buffer, 0), 9);
}

// Our end of a connection, as the greeting's address literal takes it: the
// address the peer sees, in our reader's form; nothing before a connection
// and after its close.
TEST(WindowsTcp, OurEndOfTheConnection) {
    platform::TcpSocket socket;
    EXPECT_EQ(socket.localAddress(), QByteArray());
    for (const char* address : {"127.0.0.1", "::1"}) {
        Socket listener(listenOn(2538, address));
        ASSERT_TRUE(listener.valid()) << address;
        ASSERT_EQ(socket.connect(address, 2538, 1000), Status::Ok) << address;
        Socket peer(::accept(listener.s, nullptr, nullptr));
        sockaddr_storage seen{};
        int len = sizeof seen;
        ASSERT_EQ(::getpeername(peer.s, reinterpret_cast<sockaddr*>(&seen), &len), 0);
        char text[INET6_ADDRSTRLEN] = {};
        const void* bytes = seen.ss_family == AF_INET6
                                ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&seen)->sin6_addr)
                                : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&seen)->sin_addr);
        ASSERT_NE(::inet_ntop(seen.ss_family, bytes, text, sizeof text), nullptr);
        EXPECT_EQ(socket.localAddress(), QByteArray(text)) << address;
        EXPECT_EQ(socket.localAddress(), QByteArray(address)) << "loopback answers from itself";
        socket.close();
        EXPECT_EQ(socket.localAddress(), QByteArray()) << address;
    }
}

// Every address of a name is tried in turn, the IPv4 ones first, until one connects.
TEST(WindowsTcp, EveryAddressOfANameInTurn) {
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
        std::vector<std::unique_ptr<Socket>> listeners;
        for (const char* address : row.listening) {
            listeners.push_back(std::make_unique<Socket>(listenOn(2530, address)));
            ASSERT_TRUE(listeners.back()->valid()) << address;
        }
        platform::TcpSocket socket;
        EXPECT_EQ(socket.connect(row.name, 2530, 5000), Status::Ok) << row.name;
        for (size_t i = 0; i < listeners.size(); ++i) {
            const bool reached = std::strcmp(row.listening[i], row.reached) == 0;
            EXPECT_EQ(accepted(listeners[i]->s, reached ? 2000 : 0), reached) << row.name << " at " << row.listening[i];
        }
    }
}

// A first address that never answers takes its share of the bound, not all of
// it: the second still connects. Without a listener there, the refusal is what
// is reported, as the most telling of the failures.
TEST(WindowsTcp, ASilentFirstAddressLeavesTimeForTheNext) {
    platform::TcpSocket socket;
    {
        Socket listener(listenOn(2531, "::1"));
        ASSERT_TRUE(listener.valid());
        EXPECT_EQ(socket.connect("v6-second.test", 2531, 1000), Status::Ok);
        EXPECT_TRUE(accepted(listener.s, 2000));
    }
    EXPECT_EQ(socket.connect("v6-second.test", 2531, 1000), Status::Refused);
}

// The lookup shares the bound: a DNS server that never answers does not hold
// the caller for the resolver's own time.
TEST(WindowsTcp, TheLookupIsBoundedByTheConnectBound) {
    // The namespace's resolv.conf names 127.0.0.1; this one takes queries and never answers.
    Socket dns(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    int len = 0;
    const sockaddr_storage at = endpoint("127.0.0.1", 53, len);
    ASSERT_EQ(::bind(dns.s, reinterpret_cast<const sockaddr*>(&at), len), 0);
    platform::TcpSocket socket;
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(socket.connect("silent.hostwatch.test", 2532, 300), Status::LookupTimedOut);
    EXPECT_LT(took.elapsed(), 5000);
    // Meanwhile the abandoned lookup goes on by itself; a name of the hosts file still resolves.
    Socket listener(listenOn(2532, "127.0.0.9"));
    EXPECT_EQ(socket.connect("dead-first.test", 2532, 5000), Status::Ok);
}

// abort() from another thread ends a connection attempt at once, every later
// wait of the socket too, and a lookup that is waited for.
TEST(WindowsTcp, AbortEndsTheWaits) {
    auto attempt = std::make_shared<Attempt>();
    std::future<Status> status = Attempt::start(attempt, "127.0.0.1", 2533, 60000);
    attempt->socket.abort();
    ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "abort() did not end the attempt";
    EXPECT_EQ(status.get(), Status::TimedOut);
    EXPECT_TRUE(attempt->socket.aborted());
    EXPECT_FALSE(attempt->openAfter);
    // Aborted for good: the next attempt ends at once as well.
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(attempt->socket.connect("127.0.0.1", 2533, 60000), Status::TimedOut);
    EXPECT_LT(took.elapsed(), 10000);
}

TEST(WindowsTcp, AbortEndsAReceiveButNotWhatNeedsNoWait) {
    Socket listener(listenOn(2535));
    ASSERT_TRUE(listener.valid());
    auto socket = std::make_shared<platform::TcpSocket>();
    ASSERT_EQ(socket->connect("127.0.0.1", 2535, 1000), Status::Ok);
    Socket peer(::accept(listener.s, nullptr, nullptr));
    ASSERT_TRUE(peer.valid());
    auto result = std::make_shared<std::promise<Receive>>();
    std::future<Receive> received = result->get_future();
    std::thread([socket, result] {
        QByteArray in;
        result->set_value(socket->receive(in, 60000));
    }).detach();
    socket->abort();
    ASSERT_EQ(received.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "abort() did not end the receive";
    EXPECT_EQ(received.get(), Receive::Timeout);
    // A last QUIT still goes out, and data already there is still read.
    EXPECT_TRUE(socket->sendAll("QUIT\r\n"));
    char buffer[16] = {};
    EXPECT_EQ(::recv(peer.s, buffer, sizeof buffer, 0), 6);
    ASSERT_EQ(::send(peer.s, "221 bye\r\n", 9, 0), 9);
    QByteArray in;
    bool got = false;
    for (int i = 0; i < 100 && !got; ++i) {
        got = socket->receive(in, 0) == Receive::Data;
        if (!got)
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the bytes cross loopback
    }
    EXPECT_TRUE(got);
    EXPECT_EQ(in, QByteArray("221 bye\r\n"));
}

// A write fails only after the send bound (10 s) has passed without the peer
// taking a byte, not after 10 s in all: a reader that takes 1 MiB a second
// gets 16 MiB, far more than the two sockets' buffers hold, whole, though that
// takes longer than the bound. A peer that takes nothing makes the write fail,
// after the bound and not before.
TEST(WindowsTcp, WritesFailOnlyWhenThePeerStopsTakingBytes) {
    constexpr qint64 kSendBoundMs = 10000;
    Socket listener(listenOn(2536));
    ASSERT_TRUE(listener.valid());
    const QByteArray big(16 << 20, 'x');
    {
        platform::TcpSocket socket;
        ASSERT_EQ(socket.connect("127.0.0.1", 2536, 1000), Status::Ok);
        Socket peer(::accept(listener.s, nullptr, nullptr));
        ASSERT_TRUE(peer.valid());
        qint64 taken = 0;
        std::thread reader([&peer, &taken] {
            // A slow link: 64 KiB every 1/16 s.
            char buffer[65536];
            const auto start = std::chrono::steady_clock::now();
            for (int tick = 1;; ++tick) {
                int n = 0;
                for (int got = 0; got < int(sizeof buffer); got += n)
                    if ((n = ::recv(peer.s, buffer + got, int(sizeof buffer) - got, 0)) <= 0)
                        return;
                    else
                        taken += n;
                std::this_thread::sleep_until(start + tick * std::chrono::milliseconds(1000 / 16));
            }
        });
        QElapsedTimer took;
        took.start();
        EXPECT_TRUE(socket.sendAll(big));
        const qint64 sending = took.elapsed();
        socket.close(); // ends the reader, whatever happened
        reader.join();
        EXPECT_EQ(taken, big.size());
        EXPECT_GT(sending, kSendBoundMs) << "the link was faster than meant: this shows nothing";
    }
    platform::TcpSocket socket;
    ASSERT_EQ(socket.connect("127.0.0.1", 2536, 1000), Status::Ok);
    Socket peer(::accept(listener.s, nullptr, nullptr));
    ASSERT_TRUE(peer.valid());
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(socket.sendAll(big));
    EXPECT_GE(took.elapsed(), kSendBoundMs - 500);
    EXPECT_LT(took.elapsed(), 60000);
}

// A TLS handshake ends at its own bound when the server says nothing, at once
// when it hangs up, and at once when abort() is called from another thread;
// the socket is closed after each. (What a speaking server makes of it is
// tests/windows/tls_mail_test.cpp.)
TEST(WindowsTcp, TlsHandshakeEndsAtItsBoundAtTheEndAndAtAbort) {
    Socket listener(listenOn(2537));
    ASSERT_TRUE(listener.valid());
    {
        platform::TcpSocket socket;
        ASSERT_EQ(socket.connect("127.0.0.1", 2537, 1000), Status::Ok);
        Socket peer(::accept(listener.s, nullptr, nullptr));
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(socket.startTls("mx.hostwatch.test", 300).error, platform::TlsError::Timeout);
        EXPECT_GE(took.elapsed(), 250);
        EXPECT_LT(took.elapsed(), 10000);
        EXPECT_FALSE(socket.isOpen());
    }
    {
        platform::TcpSocket socket;
        ASSERT_EQ(socket.connect("127.0.0.1", 2537, 1000), Status::Ok);
        ::closesocket(::accept(listener.s, nullptr, nullptr));
        EXPECT_EQ(socket.startTls("mx.hostwatch.test", 60000).error, platform::TlsError::Closed);
        EXPECT_FALSE(socket.isOpen());
    }
    auto socket = std::make_shared<platform::TcpSocket>();
    ASSERT_EQ(socket->connect("127.0.0.1", 2537, 1000), Status::Ok);
    Socket peer(::accept(listener.s, nullptr, nullptr));
    auto result = std::make_shared<std::promise<platform::TlsError>>();
    std::future<platform::TlsError> handshake = result->get_future();
    std::thread([socket, result] { result->set_value(socket->startTls("mx.hostwatch.test", 60000).error); }).detach();
    socket->abort();
    ASSERT_EQ(handshake.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "abort() did not end the handshake";
    EXPECT_EQ(handshake.get(), platform::TlsError::Timeout);
}

TEST(WindowsLocalHost, NameAndLocalTime) {
    EXPECT_FALSE(platform::localHostName().isEmpty());
    const QDateTime before = QDateTime::currentDateTime();
    const platform::LocalTime t = platform::localTime();
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_EQ(t.utcOffsetMinutes * 60, before.offsetFromUtc());
    const QDateTime seen(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), Qt::OffsetFromUTC,
                         t.utcOffsetMinutes * 60);
    EXPECT_GE(seen.toSecsSinceEpoch(), before.toSecsSinceEpoch() - 1);
    EXPECT_LE(seen.toSecsSinceEpoch(), after.toSecsSinceEpoch());
    EXPECT_EQ(t.weekday, seen.date().dayOfWeek() % 7);
}

} // namespace
