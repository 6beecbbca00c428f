#include "platform/tls.h"

#include "base/ip_literal.h"
#include "platform/linux/poll_wait.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>

namespace platform {

namespace {

using io::Clock;
using io::deadlineAfter;
using io::waitFor;

// The library's words for what failed, from its error queue, which is left
// empty: the first entry that has a reason, else the first code in its long form.
QByteArray libraryReason() {
    QByteArray reason;
    while (const unsigned long code = ERR_get_error()) {
        if (!reason.isEmpty())
            continue;
        if (const char* text = ERR_reason_error_string(code)) {
            reason = text;
        } else {
            char buffer[256];
            ERR_error_string_n(code, buffer, sizeof buffer);
            reason = buffer;
        }
    }
    return reason;
}

// A peer that drops the connection without close_notify. SMTP replies end
// their own lines, so nothing can be cut off unnoticed: it is the end of the
// stream, not a protocol failure.
bool unexpectedEof() {
    const unsigned long code = ERR_peek_error();
    return ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

TlsError verifyError(long code) {
    switch (code) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return TlsError::NameMismatch;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return TlsError::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return TlsError::NotYetValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return TlsError::Untrusted;
    default:
        return TlsError::CertificateInvalid;
    }
}

// OpenSSL's socket BIO writes with write(), which raises SIGPIPE once the
// server has closed the connection: the close_notify of a session that the
// server ended at its idle timeout, an alert, a record. Our BIO for the
// writing side sends with MSG_NOSIGNAL instead, so that such a write fails
// with EPIPE in any process that uses this adapter, whatever it does with
// SIGPIPE. Reading stays with the socket BIO.
int sendWithoutSignal(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    const int fd = int(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    ssize_t n = 0;
    do {
        n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        BIO_set_retry_write(bio);
    return int(n);
}

long controlWriteSide(BIO*, int command, long, void*) {
    // Nothing is held back: every write goes to the socket at once.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO* newWriteBio(int fd) {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "hostwatch socket write");
        if (m && (BIO_meth_set_write(m, sendWithoutSignal) != 1 || BIO_meth_set_ctrl(m, controlWriteSide) != 1)) {
            BIO_meth_free(m);
            m = nullptr;
        }
        return m;
    }();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (bio) {
        BIO_set_data(bio, reinterpret_cast<void*>(std::intptr_t(fd)));
        BIO_set_init(bio, 1);
    }
    return bio;
}

} // namespace

struct TlsChannel::Impl {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    int fd = -1;
    int cancel = -1;
    bool broken = false; // a fatal error happened: no shutdown may be attempted
    TlsStatus failure;   // of the last read or write

    ~Impl() {
        if (ssl)
            SSL_free(ssl);
        if (ctx)
            SSL_CTX_free(ctx);
    }

    // Waits for what the last call asked for; false on timeout or error.
    bool waitAfter(int sslError, Clock::time_point deadline, bool* timedOut = nullptr) {
        const short events = sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
        const int ready = waitFor(fd, events, deadline, cancel);
        if (timedOut)
            *timedOut = ready == 0;
        return ready > 0 && !(ready & POLLNVAL);
    }

    bool newSession();
    bool expectName(const QByteArray& host);
    TlsStatus connect(Clock::time_point deadline);
};

TlsChannel::TlsChannel(NativeHandle cancel) : m(std::make_unique<Impl>()) {
    m->cancel = int(cancel);
}

TlsChannel::~TlsChannel() = default;

TlsStatus TlsChannel::handshake(NativeHandle socket, const QByteArray& host, int timeoutMs) {
    const auto deadline = deadlineAfter(timeoutMs);
    ERR_clear_error();
    m->fd = int(socket);
    if (!m->newSession())
        return {TlsError::Unavailable, 0};
    if (host.isEmpty() || host.contains('\0'))
        return {TlsError::NameMismatch, X509_V_ERR_HOSTNAME_MISMATCH};
    if (!m->expectName(host))
        return {TlsError::Unavailable, 0};
    return m->connect(deadline);
}

// A context per session: cheap at one mail per check, and it reads the trust
// store (and SSL_CERT_FILE) afresh each time. Reads go straight to the
// socket, writes through our BIO that never raises SIGPIPE.
bool TlsChannel::Impl::newSession() {
    ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 || SSL_CTX_set_default_verify_paths(ctx) != 1)
        return false;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    ssl = SSL_new(ctx);
    if (!ssl)
        return false;
    BIO* readSide = BIO_new_socket(fd, BIO_NOCLOSE);
    BIO* writeSide = newWriteBio(fd);
    if (!readSide || !writeSide) {
        BIO_free(readSide);
        BIO_free(writeSide);
        return false;
    }
    SSL_set_bio(ssl, readSide, writeSide);
    return true;
}

// The name the certificate must carry. A typed address is checked against
// the certificate's IP addresses, read as the TCP connection read it (a zone
// names our interface, not the server); a name is also sent as SNI.
bool TlsChannel::Impl::expectName(const QByteArray& host) {
    if (const std::optional<base::ip::TypedAddress> address = base::ip::readAddress(host))
        return X509_VERIFY_PARAM_set1_ip(SSL_get0_param(ssl), address->bytes.data(), size_t(address->size())) == 1;
    X509_VERIFY_PARAM_set_hostflags(SSL_get0_param(ssl), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set1_host(ssl, host.constData()) == 1 && SSL_set_tlsext_host_name(ssl, host.constData()) == 1;
}

// The handshake itself, waiting for the socket as the library asks, until
// the deadline; a failure names the certificate's fault first.
TlsStatus TlsChannel::Impl::connect(Clock::time_point deadline) {
    for (;;) {
        const int r = SSL_connect(ssl);
        if (r == 1)
            return {};
        const int e = SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            bool timedOut = false;
            if (waitAfter(e, deadline, &timedOut))
                continue;
            broken = true;
            return {timedOut ? TlsError::Timeout : TlsError::HandshakeFailed, 0};
        }
        broken = true;
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) {
            ERR_clear_error();
            return {verifyError(verify), verify};
        }
        if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) || unexpectedEof()) {
            ERR_clear_error();
            return {TlsError::Closed, 0};
        }
        return {TlsError::HandshakeFailed, 0, libraryReason()};
    }
}

TlsChannel::ReadStatus TlsChannel::read(QByteArray& out, qsizetype maxBytes, int timeoutMs) {
    if (!m->ssl || m->broken)
        return ReadStatus::Error;
    const auto deadline = deadlineAfter(timeoutMs);
    char buffer[4096];
    const int want = int(qBound<qsizetype>(1, maxBytes, qsizetype(sizeof buffer)));
    for (;;) {
        ERR_clear_error();
        const int n = SSL_read(m->ssl, buffer, want);
        if (n > 0) {
            out.append(buffer, n);
            return ReadStatus::Data;
        }
        const int e = SSL_get_error(m->ssl, n);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            bool timedOut = false;
            if (m->waitAfter(e, deadline, &timedOut))
                continue;
            return timedOut ? ReadStatus::Timeout : ReadStatus::Error;
        }
        m->broken = e != SSL_ERROR_ZERO_RETURN;
        if (e == SSL_ERROR_SSL && !unexpectedEof()) {
            m->failure = {TlsError::SessionFailed, 0, libraryReason()};
            return ReadStatus::Error;
        }
        ERR_clear_error();
        return ReadStatus::Closed;
    }
}

bool TlsChannel::write(QByteArrayView data, int timeoutMs) {
    if (!m->ssl || m->broken)
        return false;
    // The wait is for the socket to take more: it runs afresh whenever a byte
    // went out, which the write side's count of bytes shows even inside one
    // SSL_write that has to be repeated.
    auto deadline = deadlineAfter(timeoutMs);
    quint64 written = BIO_number_written(SSL_get_wbio(m->ssl));
    qsizetype done = 0;
    while (done < data.size()) {
        ERR_clear_error();
        const int chunk = int(qMin<qsizetype>(data.size() - done, 1 << 20));
        const int n = SSL_write(m->ssl, data.data() + done, chunk);
        if (const quint64 now = BIO_number_written(SSL_get_wbio(m->ssl)); now != written) {
            written = now;
            deadline = deadlineAfter(timeoutMs);
        }
        if (n > 0) {
            done += n;
            continue;
        }
        const int e = SSL_get_error(m->ssl, n);
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && m->waitAfter(e, deadline))
            continue;
        m->broken = true;
        if (e == SSL_ERROR_SSL)
            m->failure = {TlsError::SessionFailed, 0, libraryReason()};
        return false;
    }
    return true;
}

const TlsStatus& TlsChannel::failure() const {
    return m->failure;
}

void TlsChannel::shutdown() {
    if (m->ssl && !m->broken) {
        ERR_clear_error();
        SSL_shutdown(m->ssl);
    }
    m->broken = true;
}

} // namespace platform
