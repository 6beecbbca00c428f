// What a TCP connection does the same on every system, once the system's body
// (platform/linux/tcp.cpp, platform/windows/tcp.cpp) has connected it: TLS
// over it, and which reader a receive goes to.
#include "platform/tcp.h"

#include <memory>

namespace platform {

TlsStatus TcpSocket::startTls(const QByteArray& host, int timeoutMs) {
    if (!isOpen())
        return {TlsError::Closed, 0};
    m_tls = std::make_unique<TlsChannel>(m_cancel);
    const TlsStatus status = m_tls->handshake(m_fd, host, timeoutMs);
    if (!status.ok())
        close();
    return status;
}

TcpSocket::ReceiveStatus TcpSocket::receive(QByteArray& out, int timeoutMs, qsizetype maxBytes) {
    if (!isOpen())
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

} // namespace platform
