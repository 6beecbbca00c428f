/*
 * Decides what one line of the address list stands for and, for a range, finds its two ends.
 * classifyLine trims the line and returns Host unless startsWithDottedQuad or onlyRangeCharacters
 * holds. Otherwise it splits at the only "/" or "-" and reads the left side with address. The
 * right side goes to network as a prefix length, or to range as a last octet or a whole address.
 * range and network apply the kMaxRangeAddresses bound, and dottedAddress writes an address back
 * in dotted decimal.
 */
#include "monitor/host_range.h"

#include <optional>

namespace monitor {

namespace {

// The blanks the resolver strips from a host as well.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number of 1 to maxDigits digits without a leading zero (as
// inet_pton reads an octet), at most max.
std::optional<quint32> number(QByteArrayView s, int maxDigits, quint32 max) {
    // Length and leading zero are checked before any digit is read, so "08" and "1234" fail and n
    // cannot overflow within three digits.
    if (s.isEmpty() || s.size() > maxDigits || (s.size() > 1 && s.front() == '0'))
        return std::nullopt;
    quint32 n = 0;
    for (char c : s) {
        if (!isDigit(c))
            return std::nullopt;
        n = n * 10 + quint32(c - '0');
    }
    if (n > max)
        return std::nullopt;
    return n;
}

std::optional<quint32> address(QByteArrayView s) {
    quint32 a = 0;
    for (int part = 0; part < 4; ++part) {
        // The first three octets end at the next dot and the last at the end of the text, so
        // "1.2.3.4.5" fails because its last group "4.5" holds a dot.
        const qsizetype dot = part < 3 ? s.indexOf('.') : s.size();
        if (dot < 0)
            return std::nullopt;
        const std::optional<quint32> octet = number(s.first(dot), 3, 255);
        if (!octet)
            return std::nullopt;
        a = a << 8 | *octet;
        s = s.sliced(part < 3 ? dot + 1 : dot);
    }
    return a;
}

// Four dot-separated groups of digits, then "/" or "-".
bool startsWithDottedQuad(QByteArrayView s) {
    qsizetype i = 0;
    for (int part = 0; part < 4; ++part) {
        const qsizetype start = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        if (i == start)
            return false;
        if (part < 3) {
            if (i >= s.size() || s[i] != '.')
                return false;
            ++i;
        }
    }
    return i < s.size() && (s[i] == '/' || s[i] == '-');
}

// Digits, dots and blanks with a "/", or with a "-" and a dot (a name may be
// digits and "-" alone).
bool onlyRangeCharacters(QByteArrayView s) {
    bool slash = false;
    bool dash = false;
    bool dot = false;
    for (char c : s) {
        if (c == '/')
            slash = true;
        else if (c == '-')
            dash = true;
        else if (c == '.')
            dot = true;
        else if (!isDigit(c) && !isBlank(c))
            return false;
    }
    return slash || (dash && dot);
}

HostLine malformed() {
    return {LineKind::Malformed};
}

HostLine range(quint32 first, quint32 last) {
    if (last < first)
        return malformed();
    if (last - first >= kMaxRangeAddresses)
        return {LineKind::TooLarge};
    return {LineKind::Range, first, last};
}

HostLine network(quint32 base, QByteArrayView bitsText) {
    const std::optional<quint32> bits = number(bitsText, 2, 32);
    if (!bits)
        return malformed();
    if (*bits < 16)
        return {LineKind::TooLarge};
    const quint32 mask = *bits == 32 ? ~0u : ~(~0u >> *bits);
    const quint32 first = base & mask;
    const quint32 last = first | ~mask;
    // Dropping both ends of a /32 would make last fall below first, and of a /31 would leave
    // nothing. Shorter prefixes lose their network and broadcast addresses, e.g. .1 to .14 for a
    // /28.
    if (*bits >= 31)
        return range(first, last);
    return range(first + 1, last - 1);
}

} // namespace

HostLine classifyLine(QByteArrayView line) {
    const QByteArrayView s = line.trimmed();
    if (!startsWithDottedQuad(s) && !onlyRangeCharacters(s))
        return {LineKind::Host};

    qsizetype sep = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != '/' && s[i] != '-')
            continue;
        if (sep >= 0)
            return malformed();
        sep = i;
    }
    if (sep < 0)
        return malformed();
    const std::optional<quint32> first = address(s.first(sep).trimmed());
    if (!first)
        return malformed();
    const QByteArrayView rest = s.sliced(sep + 1).trimmed();
    if (s[sep] == '/')
        return network(*first, rest);
    if (const std::optional<quint32> lastOctet = number(rest, 3, 255))
        return range(*first, (*first & ~0xFFu) | *lastOctet);
    if (const std::optional<quint32> last = address(rest))
        return range(*first, *last);
    return malformed();
}

platform::Text dottedAddress(quint32 a) {
    platform::Text out;
    out.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += platform::Text::number((a >> shift) & 0xFF);
        if (shift > 0)
            out += '.';
    }
    return out;
}

} // namespace monitor
