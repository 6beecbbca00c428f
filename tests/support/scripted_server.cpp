#include "tests/support/scripted_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace mailtest {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSlowReceiveBuffer = 4096;
// Reads what is there within ms, at most `most` bytes; false at the end of the stream or on error.
bool readSome(int fd, QByteArray& record, int ms, size_t most = 4096) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return true;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, most), 0);
    if (n <= 0)
        return false;
    record.append(buffer, n);
    return true;
}

} // namespace

ScriptedServer::ScriptedServer(std::vector<Script> scripts, unsigned short port, int lifetimeSeconds)
    : m_scripts(std::move(scripts)), m_records(m_scripts.size()), m_lifetime(lifetimeSeconds) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A slow reader's small buffer is the listener's, so that its connections
    // never advertise a window beyond it: one shrunk after the handshake drops
    // what the client was allowed to send, and the retransmissions back off
    // for seconds, which a client that bounds its writes takes for a dead peer.
    const bool slow = std::any_of(m_scripts.begin(), m_scripts.end(), [](const Script& script) {
        return std::any_of(script.begin(), script.end(), [](const Action& a) { return a.bytesPerSecond > 0; });
    });
    if (slow)
        ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &kSlowReceiveBuffer, sizeof kSlowReceiveBuffer);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 8) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return;
    }
    m_thread = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() {
    m_stop = true;
    finish();
    if (m_listen >= 0)
        ::close(m_listen);
}

void ScriptedServer::finish() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

QByteArray ScriptedServer::received(int connection) const {
    return m_records.at(size_t(connection));
}

void ScriptedServer::run() {
    const auto end = Clock::now() + m_lifetime;
    for (size_t i = 0; i < m_scripts.size() && Clock::now() < end; ++i) {
        // Waits for the next client; once stopped, only one that is already queued.
        int fd = -1;
        while (fd < 0 && Clock::now() < end) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            else if (m_stop)
                break;
        }
        if (fd < 0)
            return;
        ++m_accepted;
        play(fd, m_scripts[i], m_records[i]);
        ::close(fd);
    }
}

void ScriptedServer::play(int fd, const Script& script, QByteArray& record) {
    const auto end = Clock::now() + m_lifetime;
    qsizetype matched = 0; // bytes of record taken by earlier Expects
    bool inData = false;
    for (const Action& a : script) {
        switch (a.kind) {
        case Action::Send:
            ::send(fd, a.bytes.constData(), size_t(a.bytes.size()), MSG_NOSIGNAL);
            inData = a.bytes.startsWith("354");
            break;
        case Action::Trickle:
            for (char c : a.bytes) {
                ::send(fd, &c, 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(a.ms));
            }
            inData = a.bytes.startsWith("354");
            break;
        case Action::Pause:
            std::this_thread::sleep_for(std::chrono::milliseconds(a.ms));
            break;
        case Action::Close:
            return;
        case Action::Expect: {
            const QByteArray terminator = inData ? QByteArray("\r\n.\r\n") : QByteArray("\r\n");
            // A slow reader takes its share every 50 ms through a small window.
            const size_t most = a.bytesPerSecond > 0 ? size_t(a.bytesPerSecond / 20) : 4096;
            qsizetype at;
            while ((at = record.indexOf(terminator, std::max(matched, record.size() - terminator.size() - 4096))) < 0) {
                if (Clock::now() >= end)
                    return;
                if (a.bytesPerSecond == 0) {
                    if (!readSome(fd, record, 50))
                        return;
                    continue;
                }
                const auto next = Clock::now() + std::chrono::milliseconds(50);
                for (size_t taken = 0; taken < most;) {
                    const qsizetype before = record.size();
                    if (!readSome(fd, record, 0, most - taken))
                        return;
                    if (record.size() == before)
                        break;
                    taken += size_t(record.size() - before);
                }
                std::this_thread::sleep_until(next);
            }
            matched = at + terminator.size();
            inData = false;
            ++m_expectsMet;
            break;
        }
        }
    }
    // The script is over: listen on in silence until the client goes.
    while (Clock::now() < end && readSome(fd, record, 50)) {
    }
}

} // namespace mailtest
