#pragma once
// IP addresses as the program reads and writes them, wherever one is typed
// (host lines and ranges, the mail server box, the TCP connection to it, the
// certificate's name check): one reader, so that the same text always means
// the same host, and one answer to "is this text an address, and which".
//
// An IPv4 address is exactly four decimal numbers from 0 to 255 joined by dots.
// Leading zeros are decimal: "192.168.001.010" is 192.168.1.10. The C
// library's other forms (fewer parts as in "127.1" or "10", hex as in
// "0x7f.0.0.1", octal as in "010.0.0.1") are not addresses here. A text that
// looks like a number in any of those forms must not be looked up as a name
// either, since the resolver would read it as an address of its own; such a
// text is "numeric" (isNumeric) and names no host at all.
//
// An IPv6 address is the usual text form, compressed or not ("::1",
// "2001:db8::1", "::ffff:127.0.0.1"), optionally followed by "%zone": an
// interface name or number, kept as text (which interface it names is for the
// system to say when the address is used). No brackets: those belong to the
// forms that put a port after the address.
//
// Pure: the text is read as it is, without taking blanks off.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <array>
#include <optional>

namespace base::ip {

// What a typed address reads as: its family and bytes, and its zone still as
// the text that was typed.
struct TypedAddress {
    enum class Family { V4, V6 };
    Family family = Family::V4;
    // The address in network byte order: the first 4 bytes for V4, all 16 for V6.
    std::array<quint8, 16> bytes{};
    QByteArray zone; // V6 only: the text after '%', never empty when there was a '%'

    qsizetype size() const { return family == Family::V4 ? 4 : 16; }
};

// An IPv4 or IPv6 address as above, or nothing (a name, a numeric text that is
// no address, an empty zone).
std::optional<TypedAddress> readAddress(QByteArrayView text);

// The address as every reader of addresses takes it the same way: IPv4 in
// dotted decimal without leading zeros, IPv6 compressed, with "%zone" after it.
QByteArray addressText(const TypedAddress& address);

// The address in host byte order, or nothing.
std::optional<quint32> readIpv4(QByteArrayView text);

// Dot-separated parts that are each empty, decimal digits, or "0x"/"0X" with
// hex digits, and at least one digit: "10", "127.1", "1.2.3.4.5",
// "0x7f.0.0.1", "1.2.3.". Every IPv4 address is numeric; names such as
// "host-1", "10-1.example" or "0xcafe.lan" are not.
bool isNumeric(QByteArrayView text);

// An address in host byte order, in dotted decimal without leading zeros.
QByteArray ipv4Text(quint32 address);

} // namespace base::ip
