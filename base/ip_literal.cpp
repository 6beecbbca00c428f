#include "base/ip_literal.h"

#include "base/ascii.h"

#include <array>

namespace base::ip {

namespace {

using Bytes = std::array<quint8, 16>;

// The dotted IPv4 tail of an IPv6 text into out[0..3]: four decimal numbers
// from 0 to 255 without leading zeros.
bool readDottedTail(QByteArrayView tail, quint8* out) {
    int parts = 0;
    quint32 value = 0;
    int digits = 0;
    for (char c : tail) {
        if (c == '.') {
            if (digits == 0 || parts == 3)
                return false;
            out[parts++] = quint8(value);
            value = 0;
            digits = 0;
        } else if (ascii::isDigit(c)) {
            if (digits > 0 && value == 0)
                return false; // a leading zero
            value = value * 10 + quint32(c - '0');
            if (value > 255)
                return false;
            ++digits;
        } else {
            return false;
        }
    }
    if (digits == 0 || parts != 3)
        return false;
    out[3] = quint8(value);
    return true;
}

// IPv6 text as RFC 4291 writes it: up to eight groups of one to four hex
// digits, one "::" standing for at least one zero group, and optionally a
// dotted IPv4 address in place of the last two groups. Our own reader, so
// that a text means the same address on every system.
bool readIpv6(QByteArrayView text, Bytes& out) {
    Bytes b{};
    int filled = 0; // bytes written so far
    int gap = -1;   // where "::" stands, in bytes
    qsizetype i = 0;
    if (text.startsWith("::")) {
        gap = 0;
        i = 2;
    }
    while (i < text.size()) {
        const qsizetype start = i;
        quint32 group = 0;
        int digits = 0;
        while (i < text.size() && ascii::hexDigit(text[i]) >= 0 && digits < 5) {
            group = group << 4 | quint32(ascii::hexDigit(text[i]));
            ++digits;
            ++i;
        }
        if (i < text.size() && text[i] == '.') {
            if (filled + 4 > 16 || !readDottedTail(text.sliced(start), b.data() + filled))
                return false;
            filled += 4;
            break;
        }
        if (digits == 0 || digits > 4 || filled + 2 > 16)
            return false;
        b[size_t(filled++)] = quint8(group >> 8);
        b[size_t(filled++)] = quint8(group);
        if (i == text.size())
            break;
        if (text[i] != ':' || ++i == text.size())
            return false; // not a separator, or a lone ':' at the end
        if (text[i] == ':') {
            if (gap >= 0)
                return false;
            gap = filled;
            ++i;
        }
    }
    if (gap >= 0) {
        if (filled == 16)
            return false; // "::" stands for at least one group
        const int moved = filled - gap;
        for (int k = 1; k <= moved; ++k) {
            b[size_t(16 - k)] = b[size_t(gap + moved - k)];
            b[size_t(gap + moved - k)] = 0;
        }
        filled = 16;
    }
    if (filled != 16)
        return false;
    out = b;
    return true;
}

// RFC 5952's text: lower-case hex without leading zeros, the first longest
// run of two or more zero groups as "::", and the dotted form for the
// IPv4-compatible and IPv4-mapped addresses.
QByteArray ipv6Text(const Bytes& b) {
    std::array<quint16, 8> w{};
    for (size_t k = 0; k < 8; ++k)
        w[k] = quint16(b[2 * k] << 8 | b[2 * k + 1]);
    int best = -1, bestLength = 0;
    for (int k = 0; k < 8;) {
        int end = k;
        while (end < 8 && w[size_t(end)] == 0)
            ++end;
        if (end - k > bestLength) {
            best = k;
            bestLength = end - k;
        }
        k = end == k ? k + 1 : end;
    }
    if (bestLength < 2)
        best = -1;
    const bool dotted =
        best == 0 && (bestLength == 6 || (bestLength == 7 && w[7] != 1) || (bestLength == 5 && w[5] == 0xFFFF));
    QByteArray out;
    for (int k = 0; k < 8; ++k) {
        if (best >= 0 && k >= best && k < best + bestLength) {
            if (k == best)
                out += ':';
            continue;
        }
        if (k > 0)
            out += ':';
        if (dotted && k == 6)
            return out + ipv4Text(quint32(b[12]) << 24 | quint32(b[13]) << 16 | quint32(b[14]) << 8 | b[15]);
        out += QByteArray::number(w[size_t(k)], 16);
    }
    if (best >= 0 && best + bestLength == 8)
        out += ':';
    return out;
}

} // namespace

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
        text = text.sliced(part < 3 ? dot + 1 : dot);
    }
    return a;
}

bool isNumeric(QByteArrayView text) {
    bool digit = false;
    qsizetype start = 0;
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
        digit = digit || hex || !part.isEmpty();
    }
    return digit;
}

QByteArray ipv4Text(quint32 a) {
    QByteArray out;
    out.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += QByteArray::number((a >> shift) & 0xFF);
        if (shift > 0)
            out += '.';
    }
    return out;
}

std::optional<TypedAddress> readAddress(QByteArrayView text) {
    TypedAddress out;
    if (const std::optional<quint32> v4 = readIpv4(text)) {
        for (int i = 0; i < 4; ++i)
            out.bytes[i] = quint8(*v4 >> (24 - 8 * i));
        return out;
    }
    const qsizetype percent = text.indexOf('%');
    const QByteArrayView address = percent < 0 ? text : text.first(percent);
    if (percent >= 0) {
        out.zone = text.sliced(percent + 1).toByteArray();
        if (out.zone.isEmpty() || out.zone.contains('\0'))
            return std::nullopt;
    }
    if (!address.contains(':') || !readIpv6(address, out.bytes))
        return std::nullopt;
    out.family = TypedAddress::Family::V6;
    return out;
}

QByteArray addressText(const TypedAddress& address) {
    if (address.family == TypedAddress::Family::V4) {
        const auto& b = address.bytes;
        return ipv4Text(quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]);
    }
    QByteArray out = ipv6Text(address.bytes);
    if (!address.zone.isEmpty())
        out += '%' + address.zone;
    return out;
}

} // namespace base::ip
