/*
 * Reads and writes IP address text. readAddress tries readIpv4 first, which takes exactly four
 * dotted decimal parts. Failing that, it reads an IPv6 literal with an optional %zone. addressText
 * turns an Address back into text through ipv4Text or inet_ntop. isNumeric is a looser, separate
 * test that readAddress does not use. Nothing is kept between calls.
 */
#include "platform/ip_literal.h"

#include "platform/ascii.h"

#include <arpa/inet.h>
#include <string>

namespace platform::ip {

std::optional<quint32> readIpv4(QByteArrayView text) {
    quint32 a = 0;
    for (int part = 0; part < 4; ++part) {
        const qsizetype dot = part < 3 ? text.indexOf('.') : text.size();
        if (dot < 0)
            return std::nullopt;
        const std::optional<quint32> n = ascii::decimal(text.first(dot), 255);
        if (!n)
            return std::nullopt;
        a = a << 8 | *n;
        // After the fourth part the view is sliced at its own end and left empty.
        text = text.sliced(part < 3 ? dot + 1 : dot);
    }
    return a;
}

bool isNumeric(QByteArrayView text) {
    bool digit = false;
    qsizetype start = 0;
    // i runs up to size inclusive, so the last part (after the final dot, or the whole text when
    // there is none) is checked too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '.')
            continue;
        QByteArrayView part = text.sliced(start, i - start);
        start = i + 1;
        const bool hex = part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X');
        if (hex)
            part = part.sliced(2);
        for (char c : part) {
            if (hex ? ascii::hexDigit(c) < 0 : !ascii::isDigit(c))
                return false;
        }
        // A bare "0x" counts as a digit and empty parts do not, so "." and the empty text are not
        // numeric while "1.2.3." is.
        digit = digit || hex || !part.isEmpty();
    }
    return digit;
}

QByteArray ipv4Text(quint32 a) {
    QByteArray out;
    // 15 is the length of the longest form, 255.255.255.255.
    out.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += QByteArray::number((a >> shift) & 0xFF);
        if (shift > 0)
            out += '.';
    }
    return out;
}

std::optional<Address> readAddress(QByteArrayView text) {
    Address out;
    if (const std::optional<quint32> v4 = readIpv4(text)) {
        for (int i = 0; i < 4; ++i)
            out.bytes[i] = quint8(*v4 >> (24 - 8 * i));
        return out;
    }
    // Everything after the first '%' is the zone; only the part before it goes to inet_pton.
    const qsizetype percent = text.indexOf('%');
    const QByteArrayView address = percent < 0 ? text : text.first(percent);
    if (percent >= 0) {
        out.zone = text.sliced(percent + 1).toByteArray();
        if (out.zone.isEmpty() || out.zone.contains('\0'))
            return std::nullopt;
    }
    // inet_pton needs a NUL-terminated string. An embedded NUL is refused first, because the
    // string would end there and the rest would go unread.
    const std::string nulTerminated(address.data(), size_t(address.size()));
    if (!address.contains(':') || address.contains('\0') ||
        inet_pton(AF_INET6, nulTerminated.c_str(), out.bytes.data()) != 1)
        return std::nullopt;
    out.family = Address::Family::V6;
    return out;
}

QByteArray addressText(const Address& address) {
    if (address.family == Address::Family::V4) {
        const auto& b = address.bytes;
        return ipv4Text(quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]);
    }
    char buffer[INET6_ADDRSTRLEN];
    // On failure the result is an empty array, zone or not.
    if (!inet_ntop(AF_INET6, address.bytes.data(), buffer, sizeof buffer))
        return {};
    QByteArray out(buffer);
    if (!address.zone.isEmpty())
        out += '%' + address.zone;
    return out;
}

} // namespace platform::ip
