#pragma once
// Which protection the server's port asks for. Ports are how an operator says
// what they want: 465 is TLS from the first byte, 587 the submission port,
// where a password must never go out in plain text, and the rest (25 above
// all) servers on private networks that often speak plain SMTP only.

#include <QtGlobal>

namespace mail {

enum class TlsMode {
    Implicit,      // TLS from the first byte
    Required,      // STARTTLS, and a server that does not offer it is refused
    Opportunistic, // STARTTLS where offered, else plain text
};

constexpr quint16 kImplicitTlsPort = 465;
constexpr quint16 kSubmissionPort = 587;
constexpr quint16 kRelayPort = 25;

constexpr TlsMode tlsModeFor(quint16 port) {
    if (port == kImplicitTlsPort)
        return TlsMode::Implicit;
    return port == kSubmissionPort ? TlsMode::Required : TlsMode::Opportunistic;
}

// EHLO, the greeting that learns of STARTTLS and the logins, is sent when there
// are credentials or the port is not 25. On port 25 without credentials the
// session opens with HELO, which every SMTP server takes (an unauthenticated
// relay on a private network may know no EHLO).
constexpr bool opensWithEhlo(quint16 port, bool credentials) {
    return credentials || port != kRelayPort;
}

} // namespace mail
