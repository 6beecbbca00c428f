/*
 * Splits a typed server text into host and port: parseServer trims it, reads a bracketed address
 * or a single colon as the port separator, and checks the port with parsePort. It then checks the
 * host with plainHost and, where colons remain, with isIpv6. out is cleared first and its port set
 * to defaultPort, so on success a text without a port takes the default.
 */
#include "mail/server_name.h"

#include "base/ip_literal.h"

#include <optional>

namespace mail {

namespace {

bool parsePort(QByteArrayView text, quint16& port) {
    // At most five digits keeps value well inside int before the range check, since "99999" is the
    // largest that gets through.
    if (text.isEmpty() || text.size() > 5)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    // Zero is refused, so "host:0" fails; "65536" passes the length test but fails here.
    if (value < 1 || value > 65535)
        return false;
    port = quint16(value);
    return true;
}

bool plainHost(QByteArrayView host) {
    if (host.isEmpty())
        return false;
    for (char c : host) {
        const auto b = static_cast<unsigned char>(c);
        // Control bytes, the space, DEL and the listed characters are refused; colons are allowed
        // here because parseServer checks them against IPv6 afterwards.
        if (b <= 0x20 || b == 0x7f || c == '[' || c == ']' || c == '/' || c == '@')
            return false;
    }
    return true;
}

bool isIpv6(QByteArrayView host) {
    const std::optional<base::ip::TypedAddress> address = base::ip::readAddress(host);
    return address && address->family == base::ip::TypedAddress::Family::V6;
}

} // namespace

bool parseServer(QByteArrayView text, quint16 defaultPort, ServerName& out) {
    out = ServerName{};
    // Surrounding blanks are dropped first, so " [::1]:25 " parses like "[::1]:25".
    const QByteArrayView t = QByteArrayView(text).trimmed();
    QByteArrayView host = t;
    out.port = defaultPort;
    if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        if (close < 0)
            return false;
        // For "[::1]:25", close is 4 and host becomes "::1"; "[]" gives an empty host, which
        // plainHost refuses below.
        host = t.sliced(1, close - 1);
        const QByteArrayView rest = t.sliced(close + 1);
        // Anything after "]" must be ":" and a valid port, so "[::1]25" and "[::1]:" fail.
        if (!rest.isEmpty() && (!rest.startsWith(':') || !parsePort(rest.sliced(1), out.port)))
            return false;
        // Only an IPv6 address goes in brackets.
        if (!isIpv6(host))
            return false;
    } else if (t.count(':') == 1) {
        // Exactly one colon means host:port; "host:" leaves an empty port, which parsePort
        // refuses.
        const qsizetype colon = t.indexOf(':');
        host = t.first(colon);
        if (!parsePort(t.sliced(colon + 1), out.port))
            return false;
    }
    // More than one ":" without brackets is a bare IPv6 address.
    if (!plainHost(host) || (host.contains(':') && !isIpv6(host)))
        return false;
    out.host = host.toByteArray();
    return true;
}

} // namespace mail
