#pragma once
// The SMTP server as typed into the settings: "host", "host:port" or
// "[IPv6]:port" ("[IPv6]" and a bare IPv6 address take the default port).
//
// Error contract: parseServer() returns false for a text it cannot read
// (an empty host, a port that is not a number from 1 to 65535, a "[" without
// its "]", brackets or colons around what is no IPv6 address as
// base/ip_literal.h reads it, a blank or control byte in the host); it
// never throws. The host is kept as typed: every reader of it reads an address
// through base/ip_literal.h.

#include <QByteArray>

#include <QByteArrayView>

namespace mail {

struct ServerName {
    QByteArray host; // without brackets
    quint16 port = 0;
};

bool parseServer(QByteArrayView text, quint16 defaultPort, ServerName& out);

} // namespace mail
