#include "platform/tls.h"

#include "base/ip_literal.h"
#include "platform/windows/certificate_check.h"
#include "platform/windows/socket_wait.h"

#define SECURITY_WIN32
// SCH_CREDENTIALS and TLS_PARAMETERS, with the UNICODE_STRING they use; the
// order of these headers matters.
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>
// (after subauth.h)
#include <wincrypt.h>
// (after wincrypt.h)
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <QString>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace {

using io::Clock;
using io::deadlineAfter;
using io::eventOf;
using io::SocketEvents;
using io::socketOf;

// What a handshake or a session asks of Schannel: a stream with its records
// sequenced and protected, its buffers allocated by Schannel.
constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;

// Schannel's reason for a failure, ASCII as tls.h promises: the status's
// name where we know it, its code, and the system's English words for it
// when it has them (a Chinese Windows has them only in its own language).
QByteArray statusReason(SECURITY_STATUS status) {
    struct Named {
        SECURITY_STATUS status;
        const char* name;
    };
    static const Named names[] = {
        {SEC_E_ILLEGAL_MESSAGE, "SEC_E_ILLEGAL_MESSAGE"},
        {SEC_E_INVALID_TOKEN, "SEC_E_INVALID_TOKEN"},
        {SEC_E_ALGORITHM_MISMATCH, "SEC_E_ALGORITHM_MISMATCH"},
        {SEC_E_UNSUPPORTED_FUNCTION, "SEC_E_UNSUPPORTED_FUNCTION"},
        {SEC_E_DECRYPT_FAILURE, "SEC_E_DECRYPT_FAILURE"},
        {SEC_E_MESSAGE_ALTERED, "SEC_E_MESSAGE_ALTERED"},
        {SEC_E_OUT_OF_SEQUENCE, "SEC_E_OUT_OF_SEQUENCE"},
        {SEC_E_INTERNAL_ERROR, "SEC_E_INTERNAL_ERROR"},
        {SEC_E_NO_CREDENTIALS, "SEC_E_NO_CREDENTIALS"},
        {SEC_E_UNKNOWN_CREDENTIALS, "SEC_E_UNKNOWN_CREDENTIALS"},
        {SEC_E_WRONG_PRINCIPAL, "SEC_E_WRONG_PRINCIPAL"},
        {SEC_E_CERT_UNKNOWN, "SEC_E_CERT_UNKNOWN"},
        {SEC_E_CERT_EXPIRED, "SEC_E_CERT_EXPIRED"},
        {SEC_E_UNTRUSTED_ROOT, "SEC_E_UNTRUSTED_ROOT"},
        {SEC_E_INSUFFICIENT_MEMORY, "SEC_E_INSUFFICIENT_MEMORY"},
        {SEC_E_INVALID_HANDLE, "SEC_E_INVALID_HANDLE"},
        {SEC_E_CONTEXT_EXPIRED, "SEC_E_CONTEXT_EXPIRED"},
        {SEC_E_INCOMPLETE_MESSAGE, "SEC_E_INCOMPLETE_MESSAGE"},
        {SEC_I_INCOMPLETE_CREDENTIALS, "SEC_I_INCOMPLETE_CREDENTIALS"},
    };
    QByteArray reason;
    for (const Named& n : names)
        if (n.status == status)
            reason = n.name;
    if (!reason.isEmpty())
        reason += ' ';
    reason += "(0x" + QByteArray::number(quint32(status), 16).rightJustified(8, '0') + ')';
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        DWORD(status), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length > 0 && text) {
        const QString words = QString::fromWCharArray(text, int(length)).trimmed();
        bool ascii = true;
        for (const QChar c : words)
            ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
        if (ascii && !words.isEmpty())
            reason += ": " + words.toLatin1();
    }
    if (text)
        ::LocalFree(text);
    return reason;
}

constexpr quint8 kAlertRecord = 21;
constexpr quint8 kHandshakeRecord = 22;

// Whether what a server sent first can be TLS at all: a handshake or an alert
// record of TLS's major version. A server that speaks plain SMTP on the port
// sends its greeting ("220 ..."), which Schannel would take for the start of
// a record thousands of bytes long and wait for the rest until the bound.
bool startsTlsRecord(QByteArrayView first) {
    if (first.size() < 2)
        return true; // too early to tell
    const quint8 type = quint8(first[0]);
    return (type == kHandshakeRecord || type == kAlertRecord) && quint8(first[1]) == 3;
}

// Output buffers that Schannel allocates, freed with it.
struct OutputTokens {
    SecBuffer buffers[3]{};
    SecBufferDesc desc{SECBUFFER_VERSION, 3, buffers};

    OutputTokens() {
        buffers[0].BufferType = SECBUFFER_TOKEN;
        buffers[1].BufferType = SECBUFFER_ALERT;
        buffers[2].BufferType = SECBUFFER_EMPTY;
    }
    ~OutputTokens() {
        for (SecBuffer& b : buffers)
            if (b.pvBuffer)
                ::FreeContextBuffer(b.pvBuffer);
    }
    OutputTokens(const OutputTokens&) = delete;
    OutputTokens& operator=(const OutputTokens&) = delete;
};

// The certificate's IP addresses, from its subjectAltName.
std::vector<QByteArray> certificateAddresses(PCCERT_CONTEXT cert) {
    std::vector<QByteArray> out;
    const CERT_EXTENSION* extension =
        ::CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension);
    if (!extension)
        return out;
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!::CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, szOID_SUBJECT_ALT_NAME2,
                               extension->Value.pbData, extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr,
                               &names, &size) ||
        !names)
        return out;
    for (DWORD i = 0; i < names->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS)
            out.emplace_back(reinterpret_cast<const char*>(entry.IPAddress.pbData), qsizetype(entry.IPAddress.cbData));
    }
    ::LocalFree(names);
    return out;
}

} // namespace

struct TlsChannel::Impl {
    HANDLE cancel = nullptr;
    SOCKET socket = INVALID_SOCKET;
    CredHandle credentials{};
    bool haveCredentials = false;
    CtxtHandle context{};
    bool haveContext = false;
    DWORD flags = kContextFlags;
    std::wstring serverName; // sent as SNI; empty for an IP literal
    SecPkgContext_StreamSizes sizes{};
    QByteArray incoming;      // received, not yet decrypted
    QByteArray plain;         // decrypted, not yet read
    bool needMore = false;    // what `incoming` holds is no whole record
    bool closeNotify = false; // the peer ended the session
    bool broken = false;      // a fatal error happened: no shutdown may be attempted
    TlsStatus failure;        // of the last read or write

    ~Impl() {
        if (haveContext)
            ::DeleteSecurityContext(&context);
        if (haveCredentials)
            ::FreeCredentialsHandle(&credentials);
    }

    enum class Io { Done, Timeout, Closed, Error };
    Io sendRaw(const char* data, qsizetype size, int stallMs);
    Io receiveRaw(Clock::time_point deadline);

    bool acquireCredentials();
    TlsStatus negotiate(Clock::time_point deadline, bool first);
    TlsStatus checkCertificate(const QByteArray& host);
    bool decryptNext(TlsStatus& error, bool& renegotiate);
};

// Sends everything; fails only after stallMs in which the peer took no byte.
TlsChannel::Impl::Io TlsChannel::Impl::sendRaw(const char* data, qsizetype size, int stallMs) {
    SocketEvents events(socket, FD_WRITE | FD_CLOSE);
    auto deadline = deadlineAfter(stallMs);
    qsizetype done = 0;
    while (done < size) {
        const int n = ::send(socket, data + done, int(qMin<qsizetype>(size - done, 1 << 20)), 0);
        if (n > 0) {
            done += n;
            deadline = deadlineAfter(stallMs);
            continue;
        }
        if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
            const long ready = events.wait(FD_WRITE | FD_CLOSE, deadline, cancel);
            if (ready == 0)
                return Io::Timeout;
            if (ready < 0)
                return Io::Error;
            continue;
        }
        return Io::Closed;
    }
    return Io::Done;
}

// Appends what the socket has to `incoming`, waiting for it until the deadline.
TlsChannel::Impl::Io TlsChannel::Impl::receiveRaw(Clock::time_point deadline) {
    SocketEvents events(socket, FD_READ | FD_CLOSE);
    char buffer[16384];
    for (;;) {
        const int n = ::recv(socket, buffer, int(sizeof buffer), 0);
        if (n > 0) {
            incoming.append(buffer, n);
            needMore = false;
            return Io::Done;
        }
        if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
            const long ready = events.wait(FD_READ | FD_CLOSE, deadline, cancel);
            if (ready == 0)
                return Io::Timeout;
            if (ready < 0)
                return Io::Error;
            continue;
        }
        // The end of the stream; a reset is one too.
        return Io::Closed;
    }
}

// TLS 1.2 at least, and 1.3 where the system has it (SCH_CREDENTIALS, from
// Windows 10 1809 on and Windows 11); older systems take the older structure.
// Schannel checks nothing of the certificate: checkCertificate() does, the
// same way on every system (Wine's automatic validation passes anything).
bool TlsChannel::Impl::acquireCredentials() {
    constexpr DWORD kFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = ~DWORD(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT);
    SCH_CREDENTIALS modern{};
    modern.dwVersion = SCH_CREDENTIALS_VERSION;
    modern.dwFlags = kFlags;
    modern.cTlsParameters = 1;
    modern.pTlsParameters = &parameters;
    TimeStamp expiry{};
    wchar_t package[] = UNISP_NAME_W;
    if (::AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &modern, nullptr, nullptr,
                                    &credentials, &expiry) == SEC_E_OK) {
        haveCredentials = true;
        return true;
    }
    SCHANNEL_CRED older{};
    older.dwVersion = SCHANNEL_CRED_VERSION;
    older.dwFlags = kFlags;
    older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    haveCredentials = ::AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &older, nullptr,
                                                  nullptr, &credentials, &expiry) == SEC_E_OK;
    return haveCredentials;
}

// The handshake's rounds: Schannel's tokens out, the server's records in,
// until Schannel says the context is complete. `first` starts a context;
// otherwise the running one goes on with what `incoming` holds (a
// renegotiation, or TLS 1.3's messages after the handshake).
TlsStatus TlsChannel::Impl::negotiate(Clock::time_point deadline, bool first) {
    // A context going on starts with what it has, even nothing: Schannel may
    // have something to say before it needs more.
    bool readFirst = false;
    bool serverSpoke = false; // Schannel has read the server's first bytes
    for (;;) {
        if (readFirst || needMore) {
            switch (receiveRaw(deadline)) {
            case Io::Done:
                break;
            case Io::Timeout:
                return {TlsError::Timeout, 0};
            case Io::Closed:
                return {TlsError::Closed, 0};
            case Io::Error:
                return {TlsError::HandshakeFailed, 0};
            }
        }
        if (first && !serverSpoke && haveContext && !startsTlsRecord(incoming))
            return {TlsError::HandshakeFailed, 0, "wrong version number (the server's answer is not TLS)"};
        SecBuffer in[2]{};
        in[0].BufferType = SECBUFFER_TOKEN;
        in[0].pvBuffer = incoming.data();
        in[0].cbBuffer = ULONG(incoming.size());
        in[1].BufferType = SECBUFFER_EMPTY;
        SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
        OutputTokens out;
        ULONG returned = 0;
        wchar_t* target = serverName.empty() ? nullptr : serverName.data();
        const bool starting = first && !haveContext;
        const SECURITY_STATUS status =
            ::InitializeSecurityContextW(&credentials, starting ? nullptr : &context, target, flags, 0, 0,
                                         starting ? nullptr : &inDesc, 0, &context, &out.desc, &returned, nullptr);
        if (starting && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED))
            haveContext = true;
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            needMore = true;
            continue;
        }
        serverSpoke = serverSpoke || !starting;
        if (status == SEC_I_INCOMPLETE_CREDENTIALS && !(flags & ISC_REQ_USE_SUPPLIED_CREDS)) {
            // The server asks for a client certificate: we go on without one.
            flags |= ISC_REQ_USE_SUPPLIED_CREDS;
            readFirst = false;
            continue;
        }
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED)
            return {TlsError::HandshakeFailed, 0, statusReason(status)};
        for (const SecBuffer& b : out.buffers) {
            if (b.BufferType != SECBUFFER_TOKEN || b.cbBuffer == 0)
                continue;
            const Io sent =
                sendRaw(static_cast<const char*>(b.pvBuffer), qsizetype(b.cbBuffer), io::remainingMs(deadline));
            if (sent == Io::Timeout)
                return {TlsError::Timeout, 0};
            if (sent != Io::Done)
                return {TlsError::Closed, 0};
        }
        // What Schannel did not take belongs to the next round, or after the
        // handshake to the session.
        if (!starting && in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0)
            incoming = incoming.right(qsizetype(in[1].cbBuffer));
        else if (!starting)
            incoming.clear();
        if (status == SEC_E_OK)
            return {};
        readFirst = incoming.isEmpty();
    }
}

// The chain to a root of the Windows trust store (the user's and the
// machine's), for a server, judged by the SSL policy with the name typed; an
// IP literal is matched against the certificate's IP addresses by us.
TlsStatus TlsChannel::Impl::checkCertificate(const QByteArray& host) {
    PCCERT_CONTEXT cert = nullptr;
    if (::QueryContextAttributesW(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK || !cert)
        return {TlsError::CertificateInvalid, long(SEC_E_CERT_UNKNOWN)};
    const std::optional<base::ip::TypedAddress> address = base::ip::readAddress(host);

    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {serverAuth};
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    TlsStatus result;
    if (!::CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &chainPara, 0, nullptr, &chain)) {
        result = {TlsError::CertificateInvalid, long(::GetLastError())};
    } else {
        std::wstring name = QString::fromLatin1(host).toStdWString();
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        // 0x1000: SECURITY_FLAG_IGNORE_CERT_CN_INVALID, of wininet.h.
        ssl.fdwChecks = address ? 0x00001000 : 0;
        ssl.pwszServerName = address ? nullptr : name.data();
        CERT_CHAIN_POLICY_PARA policyPara{};
        policyPara.cbSize = sizeof policyPara;
        policyPara.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS policy{};
        policy.cbSize = sizeof policy;
        if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &policy)) {
            result = {TlsError::CertificateInvalid, long(::GetLastError())};
        } else {
            const certcheck::Verdict verdict = certcheck::judge(long(policy.dwError), chain->TrustStatus.dwErrorStatus,
                                                                ::CertVerifyTimeValidity(nullptr, cert->pCertInfo));
            if (verdict.error != TlsError::None)
                result = {verdict.error, verdict.code};
            else if (address && !certcheck::carriesAddress(certificateAddresses(cert), *address))
                result = {TlsError::NameMismatch, long(CERT_E_CN_NO_MATCH)};
        }
        ::CertFreeCertificateChain(chain);
    }
    ::CertFreeCertificateContext(cert);
    return result;
}

TlsChannel::TlsChannel(NativeHandle cancel) : m(std::make_unique<Impl>()) {
    m->cancel = eventOf(cancel);
}

TlsChannel::~TlsChannel() = default;

TlsStatus TlsChannel::handshake(NativeHandle socket, const QByteArray& host, int timeoutMs) {
    const auto deadline = deadlineAfter(timeoutMs);
    m->socket = socketOf(socket);
    if (!io::winsockReady() || !m->acquireCredentials())
        return {TlsError::Unavailable, 0};
    if (host.isEmpty() || host.contains('\0'))
        return {TlsError::NameMismatch, long(CERT_E_CN_NO_MATCH)};
    // SNI for names only (RFC 6066).
    if (!base::ip::readAddress(host))
        m->serverName = QString::fromLatin1(host).toStdWString();
    TlsStatus status = m->negotiate(deadline, true);
    if (status.ok())
        status = m->checkCertificate(host);
    if (status.ok() && ::QueryContextAttributesW(&m->context, SECPKG_ATTR_STREAM_SIZES, &m->sizes) != SEC_E_OK)
        status = {TlsError::HandshakeFailed, 0, "SECPKG_ATTR_STREAM_SIZES"};
    if (!status.ok())
        m->broken = true;
    return status;
}

// Decrypts the next record of `incoming` into `plain`. False when the
// session failed (`error` says why); needMore when the record is not whole;
// `renegotiate` when Schannel wants the handshake's rounds again (a
// renegotiation, or TLS 1.3's messages after the handshake).
bool TlsChannel::Impl::decryptNext(TlsStatus& error, bool& renegotiate) {
    SecBuffer buffers[4]{};
    buffers[0].BufferType = SECBUFFER_DATA;
    buffers[0].pvBuffer = incoming.data();
    buffers[0].cbBuffer = ULONG(incoming.size());
    for (int i = 1; i < 4; ++i)
        buffers[i].BufferType = SECBUFFER_EMPTY;
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    // The record's type travels in the clear up to TLS 1.2; it is gone once decrypted in place.
    const bool alert = incoming.size() > 0 && quint8(incoming[0]) == kAlertRecord;
    const SECURITY_STATUS status = ::DecryptMessage(&context, &desc, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
        needMore = true;
        return true;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED) {
        error = {TlsError::SessionFailed, 0, statusReason(status)};
        return false;
    }
    // Both point into `incoming`, which changes below.
    QByteArray extra;
    for (const SecBuffer& b : buffers) {
        if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0)
            plain.append(static_cast<const char*>(b.pvBuffer), qsizetype(b.cbBuffer));
        else if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0)
            extra = incoming.right(qsizetype(b.cbBuffer));
    }
    incoming = extra;
    // Windows reports the peer's close_notify as SEC_I_CONTEXT_EXPIRED; Wine
    // as an empty record. After the handshake an alert ends the session
    // either way: a fatal one would have failed the decryption.
    closeNotify = status == SEC_I_CONTEXT_EXPIRED || alert;
    renegotiate = status == SEC_I_RENEGOTIATE;
    return true;
}

TlsChannel::ReadStatus TlsChannel::read(QByteArray& out, qsizetype maxBytes, int timeoutMs) {
    if (!m->haveContext || m->broken)
        return ReadStatus::Error;
    const auto deadline = deadlineAfter(timeoutMs);
    const qsizetype want = qMax<qsizetype>(1, maxBytes);
    for (;;) {
        if (!m->plain.isEmpty()) {
            const qsizetype n = qMin(want, m->plain.size());
            out.append(m->plain.constData(), n);
            m->plain.remove(0, n);
            return ReadStatus::Data;
        }
        if (m->closeNotify)
            return ReadStatus::Closed;
        if (!m->incoming.isEmpty() && !m->needMore) {
            TlsStatus error;
            bool renegotiate = false;
            if (m->decryptNext(error, renegotiate) && renegotiate)
                error = m->negotiate(deadline, false);
            if (!error.ok()) {
                if (error.error == TlsError::Timeout)
                    return ReadStatus::Timeout;
                m->broken = true;
                if (error.error == TlsError::Closed)
                    return ReadStatus::Closed;
                m->failure = {TlsError::SessionFailed, 0, error.reason};
                return ReadStatus::Error;
            }
            continue;
        }
        switch (m->receiveRaw(deadline)) {
        case Impl::Io::Done:
            continue;
        case Impl::Io::Timeout:
            return ReadStatus::Timeout;
        case Impl::Io::Closed:
            // A peer that drops the connection without close_notify: SMTP
            // replies end their own lines, so nothing is cut off unnoticed.
            m->closeNotify = true;
            return ReadStatus::Closed;
        case Impl::Io::Error:
            return ReadStatus::Error;
        }
    }
}

bool TlsChannel::write(QByteArrayView data, int timeoutMs) {
    if (!m->haveContext || m->broken)
        return false;
    const qsizetype most = qsizetype(m->sizes.cbMaximumMessage);
    QByteArray record;
    for (qsizetype done = 0; done < data.size();) {
        const qsizetype chunk = qMin(data.size() - done, most);
        record.resize(qsizetype(m->sizes.cbHeader) + chunk + qsizetype(m->sizes.cbTrailer));
        std::memcpy(record.data() + m->sizes.cbHeader, data.data() + done, size_t(chunk));
        SecBuffer buffers[4]{};
        buffers[0] = {m->sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()};
        buffers[1] = {ULONG(chunk), SECBUFFER_DATA, record.data() + m->sizes.cbHeader};
        buffers[2] = {m->sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + m->sizes.cbHeader + chunk};
        buffers[3] = {0, SECBUFFER_EMPTY, nullptr};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = ::EncryptMessage(&m->context, 0, &desc, 0);
        if (status != SEC_E_OK) {
            m->broken = true;
            m->failure = {TlsError::SessionFailed, 0, statusReason(status)};
            return false;
        }
        const qsizetype size = qsizetype(buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
        if (m->sendRaw(record.constData(), size, timeoutMs) != Impl::Io::Done) {
            m->broken = true;
            return false;
        }
        done += chunk;
    }
    return true;
}

const TlsStatus& TlsChannel::failure() const {
    return m->failure;
}

// close_notify, sent when the socket takes it at once; a peer that has gone
// away makes the send fail, which is all.
void TlsChannel::shutdown() {
    if (m->haveContext && !m->broken) {
        DWORD type = SCHANNEL_SHUTDOWN;
        SecBuffer token{sizeof type, SECBUFFER_TOKEN, &type};
        SecBufferDesc tokenDesc{SECBUFFER_VERSION, 1, &token};
        if (::ApplyControlToken(&m->context, &tokenDesc) == SEC_E_OK) {
            OutputTokens out;
            ULONG returned = 0;
            wchar_t* target = m->serverName.empty() ? nullptr : m->serverName.data();
            const SECURITY_STATUS status =
                ::InitializeSecurityContextW(&m->credentials, &m->context, target, m->flags, 0, 0, nullptr, 0,
                                             &m->context, &out.desc, &returned, nullptr);
            if ((status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED) && out.buffers[0].cbBuffer > 0)
                ::send(m->socket, static_cast<const char*>(out.buffers[0].pvBuffer), int(out.buffers[0].cbBuffer), 0);
        }
    }
    m->broken = true;
}

} // namespace platform
