#pragma once
// TLS over a connected TCP socket, client side, for the SMTP client's STARTTLS
// and implicit TLS. The one body per TLS library is chosen in tls.cmake.
//
// Error contract: nothing throws. handshake() returns a TlsStatus: `error` says
// what failed, `verifyCode` keeps the library's certificate verification code
// (X509_V_ERR_* for OpenSSL) when the certificate was refused. After any
// failure the channel is unusable and the socket must be closed: nothing may
// go on in plain text over it.
//
// Trust: the certificate is verified against the system's trust store; the
// library's own environment overrides (SSL_CERT_FILE, SSL_CERT_DIR) are
// honoured. The host as typed is checked against the certificate: a name
// against its DNS names (and sent as SNI), an IP literal against its IP
// addresses (no SNI, RFC 6066).
//
// Timeouts: the handshake is bounded by its timeoutMs as a whole; read()
// waits at most timeoutMs for the next data, write() at most timeoutMs for the
// socket to take more.
//
// No write of the channel raises SIGPIPE, the library's own (alerts,
// close_notify) included: a peer that has gone away makes it fail instead.

#include "platform/controls.h"

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

namespace platform {

enum class TlsError {
    None,
    HandshakeFailed, // protocol failure: no common version or cipher, not TLS at all, an alert
    Timeout,         // the handshake did not end within its time
    Closed,          // the peer closed the connection during the handshake
    Untrusted,       // the chain does not lead to a trusted CA (self-signed included)
    NameMismatch,    // the certificate is not for the host typed
    Expired,
    NotYetValid,
    CertificateInvalid, // any other verification failure; see verifyCode
    Unavailable,        // no TLS library could be set up
};

struct TlsStatus {
    TlsError error = TlsError::None;
    long verifyCode = 0;
    bool ok() const { return error == TlsError::None; }
};

class TlsChannel {
public:
    TlsChannel();
    ~TlsChannel(); // frees the session; the socket itself belongs to the caller
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // fd: a connected, non-blocking socket. host: the server as typed (name or IP literal).
    TlsStatus handshake(int fd, const Text& host, int timeoutMs);

    enum class ReadStatus { Data, Timeout, Closed, Error };
    // Appends at most maxBytes of decrypted data to out.
    ReadStatus read(QByteArray& out, qsizetype maxBytes, int timeoutMs);
    bool write(QByteArrayView data, int timeoutMs);
    // Sends close_notify when it can without waiting.
    void shutdown();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace platform
