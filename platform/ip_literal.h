#pragma once
// IPv4 addresses as the program reads and writes them, wherever one is typed:
// one reader, so that the same text always means the same host.
//
// An address is exactly four decimal numbers from 0 to 255 joined by dots.
// Leading zeros are decimal: "192.168.001.010" is 192.168.1.10. The C
// library's other forms (fewer parts as in "127.1" or "10", hex as in
// "0x7f.0.0.1", octal as in "010.0.0.1") are not addresses here. A text that
// looks like a number in any of those forms must not be looked up as a name
// either, since the resolver would read it as an address of its own; such a
// text is "numeric" (isNumeric) and names no host at all.
//
// Pure: the text is read as it is, without taking blanks off.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

namespace platform::ip {

// The address in host byte order, or nothing.
std::optional<quint32> readIpv4(QByteArrayView text);

// Dot-separated parts that are each empty, decimal digits, or "0x"/"0X" with
// hex digits, and at least one digit: "10", "127.1", "1.2.3.4.5",
// "0x7f.0.0.1", "1.2.3.". Every IPv4 address is numeric; names such as
// "host-1", "10-1.example" or "0xcafe.lan" are not.
bool isNumeric(QByteArrayView text);

// An address in host byte order, in dotted decimal without leading zeros.
QByteArray ipv4Text(quint32 address);

} // namespace platform::ip
