#include "platform/ip_literal.h"

#include "platform/ascii.h"

namespace platform::ip {

namespace {

using ascii::isDigit;

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A decimal number from 0 to 255, any number of leading zeros.
std::optional<quint32> octet(QByteArrayView s) {
    return ascii::decimal(s, 255);
}

} // namespace

std::optional<quint32> readIpv4(QByteArrayView text) {
    quint32 a = 0;
    for (int part = 0; part < 4; ++part) {
        const qsizetype dot = part < 3 ? text.indexOf('.') : text.size();
        if (dot < 0)
            return std::nullopt;
        const std::optional<quint32> n = octet(text.first(dot));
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
            if (hex ? !isHexDigit(c) : !isDigit(c))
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

} // namespace platform::ip
