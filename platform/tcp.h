#pragma once
// TCP client sockets, for the SMTP client.
//
// Error contract: nothing throws and no errno escapes. connect() returns a
// ConnectStatus, startTls() a TlsStatus (platform/tls.h), sendAll() false on
// failure; receive() returns a ReceiveStatus. After a failure
// the socket stays usable only for close(); a socket whose peer has closed the
// stream reports Closed at once on every later receive(). A receive() or
// sendAll() that failed on a TLS protocol error leaves why in tlsFailure().
//
// Timeouts: connect() is bounded by its own timeout, the name's lookup and
// every address tried included (the system's own limit is minutes, during
// which the caller's thread would be frozen). receive() waits at most
// timeoutMs for the next data; a caller that loops over receive() therefore
// counts its timeout from the last data received. sendAll() fails only once
// the peer has taken no byte for 10 s, however long the whole write takes.
// Writes never raise SIGPIPE.
// After startTls() these rules hold for the encrypted stream alike.
//
// Cancellation: abort(), from any thread, ends the wait that runs now and
// every later one at once, as if its time were up; a write or read that needs
// no wait still happens (a last QUIT can go out). It is for the end of the
// program: the socket stays aborted for its whole life.

#include "platform/tls.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <memory>

namespace platform {

class TcpSocket {
public:
    TcpSocket();
    virtual ~TcpSocket(); // closes
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    enum class ConnectStatus { Ok, Unresolved, LookupTimedOut, Refused, TimedOut, Unreachable, Failed };
    // host: a dotted IPv4 address, an IPv6 address, else a host name. Every
    // address of a name is tried in turn until one connects: the IPv4 ones
    // first, then the IPv6 ones (platform/lookup_order.h). The lookup
    // and the attempts share timeoutMs; each attempt may take an equal share of
    // what is left, so that a silent address leaves time for the next. When
    // none connects, the most telling failure is reported: Refused (a host
    // answered), then TimedOut, Unreachable, Failed.
    // Closes a connection that is still open first.
    ConnectStatus connect(const QByteArray& host, quint16 port, int timeoutMs);
    bool isOpen() const { return m_fd != kNoHandle; }
    void close();
    // Our end of the connection, as text: "192.0.2.7", "2001:db8::7" (an
    // IPv6 zone, where there is one, after "%"); empty when not connected.
    QByteArray localAddress() const;

    // From now on everything sent and received goes through TLS with `host`
    // as the name checked against the certificate. On failure the socket is closed.
    virtual TlsStatus startTls(const QByteArray& host, int timeoutMs);
    bool encrypted() const { return m_tls != nullptr; }

    bool sendAll(QByteArrayView data);
    // Why the last receive() or sendAll() failed inside TLS (TlsError::SessionFailed
    // and the library's reason); None when it did not fail that way.
    const TlsStatus& tlsFailure() const { return m_tlsFailure; }

    void abort(); // thread-safe; see Cancellation above
    bool aborted() const;

    enum class ReceiveStatus { Data, Timeout, Closed, Error };
    // Appends what arrives (at most maxBytes) to out; waits at most timeoutMs for it.
    ReceiveStatus receive(QByteArray& out, int timeoutMs, qsizetype maxBytes = 4096);

    // Totals over the life of the socket object, for measurements (the data as
    // the caller sees it, before encryption).
    quint64 bytesSent() const { return m_bytesSent; }
    quint64 bytesReceived() const { return m_bytesReceived; }

private:
    ReceiveStatus receiveTls(QByteArray& out, int timeoutMs, qsizetype maxBytes);
    ReceiveStatus receivePlain(QByteArray& out, int timeoutMs, qsizetype maxBytes);

    NativeHandle m_fd = kNoHandle;
    NativeHandle m_cancel = kNoHandle; // what abort() sets
    std::unique_ptr<TlsChannel> m_tls;
    TlsStatus m_tlsFailure;
    bool m_peerClosed = false;
    quint64 m_bytesSent = 0;
    quint64 m_bytesReceived = 0;
};

} // namespace platform
