#pragma once
// TLS over a connected TCP socket, client side, for the SMTP client's STARTTLS
// and implicit TLS. The one body per TLS library is chosen in tls.cmake:
// OpenSSL on Linux, Schannel on Windows.
//
// Error contract: nothing throws. handshake() returns a TlsStatus: `error` says
// what failed, `verifyCode` keeps the library's certificate verification code
// (X509_V_ERR_* for OpenSSL, CERT_E_* and the like for Windows) when the
// certificate was refused, and `reason` the library's own words for a
// protocol failure ("wrong version number", "tlsv1 alert protocol version";
// Schannel's status by name and code, "SEC_E_ILLEGAL_MESSAGE (0x80090326)").
// A read or write that fails on a protocol error inside the session reports
// Error or false; failure() then tells why.
// After any failure the channel is unusable and the socket must be closed:
// nothing may go on in plain text over it.
//
// Trust: the certificate is verified against the system's trust store; on
// Linux the library's own environment overrides (SSL_CERT_FILE, SSL_CERT_DIR)
// are honoured; on Windows it is the user's and the machine's root stores.
// The host as typed is checked against the certificate: a name against its
// DNS names (and sent as SNI), an IP literal against its IP addresses (no
// SNI, RFC 6066).
//
// Timeouts: the handshake is bounded by its timeoutMs as a whole; read()
// waits at most timeoutMs for the next data, write() at most timeoutMs for the
// socket to take more. Every wait also ends at once when the channel's cancel
// signal is set, as if its time were up.
//
// No write of the channel raises SIGPIPE, the library's own (alerts,
// close_notify) included: a peer that has gone away makes it fail instead.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <memory>

namespace platform {

// A socket or a cancel signal as the system knows it: a descriptor and an
// eventfd on Linux, a SOCKET and an event object on Windows. Both fit in a
// pointer-sized integer; -1 stands for none (INVALID_SOCKET is all ones too).
using NativeHandle = qintptr;
inline constexpr NativeHandle kNoHandle = -1;

enum class TlsError {
    None,
    HandshakeFailed, // protocol failure: no common version or cipher, not TLS at all, an alert
    SessionFailed,   // a protocol failure after the handshake: a damaged record, an alert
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
    TlsStatus() = default;
    TlsStatus(TlsError e, long code, QByteArray why = {}) : error(e), verifyCode(code), reason(std::move(why)) {}

    TlsError error = TlsError::None;
    long verifyCode = 0;
    QByteArray reason; // the library's reason for a protocol failure, ASCII; may be empty
    bool ok() const { return error == TlsError::None; }
};

class TlsChannel {
public:
    // cancel: ends every wait of the channel at once when set (the TCP socket's, see tcp.h); kNoHandle for none.
    explicit TlsChannel(NativeHandle cancel = kNoHandle);
    ~TlsChannel(); // frees the session; the socket itself belongs to the caller
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // socket: connected and non-blocking. host: the server as typed (name or IP literal).
    TlsStatus handshake(NativeHandle socket, const QByteArray& host, int timeoutMs);

    enum class ReadStatus { Data, Timeout, Closed, Error };
    // Appends at most maxBytes of decrypted data to out.
    ReadStatus read(QByteArray& out, qsizetype maxBytes, int timeoutMs);
    bool write(QByteArrayView data, int timeoutMs);
    // Sends close_notify when it can without waiting.
    void shutdown();
    // Why the last read or write failed on a protocol error (SessionFailed); None otherwise.
    const TlsStatus& failure() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace platform
