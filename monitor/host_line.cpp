#include "monitor/host_line.h"

#include "base/ascii.h"
#include "base/ip_literal.h"
#include "platform/codepage.h"

#include <optional>

namespace monitor {

namespace {

using base::ascii::isDigit;

// The length of the blank at `at`, a character boundary, or 0 for none.
qsizetype blankAt(QByteArrayView s, qsizetype at) {
    const char c = s[at];
    if (base::ascii::isTrimmedSpace(c))
        return 1;
    if (static_cast<unsigned char>(c) == 0xA1 && at + 1 < s.size() && static_cast<unsigned char>(s[at + 1]) == 0xA1)
        return 2; // the full-width space
    return 0;
}

qsizetype skipBlanks(QByteArrayView s, qsizetype at) {
    while (at < s.size()) {
        const qsizetype n = blankAt(s, at);
        if (n == 0)
            break;
        at += n;
    }
    return at;
}

// The end of the word that starts at `at`: the next blank, or the end.
qsizetype wordEnd(QByteArrayView s, qsizetype at) {
    while (at < s.size() && blankAt(s, at) == 0)
        at += platform::codepage::characterLength(s, at);
    return at;
}

// The end of the digits and dots that start at `at`.
qsizetype numberEnd(QByteArrayView s, qsizetype at) {
    while (at < s.size() && (isDigit(s[at]) || s[at] == '.'))
        ++at;
    return at;
}

// The end of a range written with blanks around its "/" or "-" (or none):
// digits and dots, the sign, digits and dots, then a blank or the end. `at`
// when there is none there.
qsizetype spanEnd(QByteArrayView s, qsizetype at) {
    const qsizetype firstEnd = numberEnd(s, at);
    if (firstEnd == at)
        return at;
    const qsizetype sign = skipBlanks(s, firstEnd);
    if (sign >= s.size() || (s[sign] != '/' && s[sign] != '-'))
        return at;
    const qsizetype last = skipBlanks(s, sign + 1);
    const qsizetype lastEnd = numberEnd(s, last);
    if (lastEnd == last || (lastEnd < s.size() && blankAt(s, lastEnd) == 0))
        return at;
    return lastEnd;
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

// Digits and dots with a "/", or with a "-" and a dot (a name may be digits
// and "-" alone).
bool onlyRangeCharacters(QByteArrayView word) {
    bool slash = false;
    bool dash = false;
    bool dot = false;
    for (char c : word) {
        if (c == '/')
            slash = true;
        else if (c == '-')
            dash = true;
        else if (c == '.')
            dot = true;
        else if (!isDigit(c))
            return false;
    }
    return slash || (dash && dot);
}

void range(HostLine& l, quint32 first, quint32 last) {
    if (last < first) {
        l.kind = LineKind::Malformed;
    } else if (last - first >= kMaxRangeAddresses) {
        l.kind = LineKind::TooLarge;
    } else {
        l.kind = LineKind::Range;
        l.first = first;
        l.last = last;
    }
}

void network(HostLine& l, quint32 base, QByteArrayView bitsText) {
    const std::optional<quint32> bits = base::ascii::decimal(bitsText, 32);
    if (!bits) {
        l.kind = LineKind::Malformed;
        return;
    }
    if (*bits < 16) {
        l.kind = LineKind::TooLarge;
        return;
    }
    const quint32 mask = *bits == 32 ? ~0u : ~(~0u >> *bits);
    const quint32 first = base & mask;
    const quint32 last = first | ~mask;
    if (*bits >= 31)
        range(l, first, last);
    else
        range(l, first + 1, last - 1);
}

// `host` is range syntax: a range, or Malformed.
void readRange(HostLine& l) {
    const QByteArrayView s = l.host;
    l.kind = LineKind::Malformed;
    qsizetype sign = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != '/' && s[i] != '-')
            continue;
        if (sign >= 0)
            return;
        sign = i;
    }
    if (sign < 0)
        return;
    // Each side is digits and dots, with blanks only between it and the sign.
    const QByteArrayView left = s.first(sign);
    const qsizetype leftEnd = numberEnd(left, 0);
    if (skipBlanks(left, leftEnd) != left.size())
        return;
    const std::optional<quint32> first = base::ip::readIpv4(left.first(leftEnd));
    QByteArrayView right = s.sliced(sign + 1);
    right = right.sliced(skipBlanks(right, 0));
    if (!first)
        return;
    if (s[sign] == '/')
        network(l, *first, right);
    else if (const std::optional<quint32> lastOctet = base::ascii::decimal(right, 255))
        range(l, *first, (*first & ~0xFFu) | *lastOctet);
    else if (const std::optional<quint32> last = base::ip::readIpv4(right))
        range(l, *first, *last);
}

} // namespace

QByteArrayView HostLine::description() const {
    const qsizetype start = skipBlanks(rest, 0);
    qsizetype end = start;
    for (qsizetype i = start; i < rest.size();) {
        const qsizetype blank = blankAt(rest, i);
        i += blank ? blank : platform::codepage::characterLength(rest, i);
        if (!blank)
            end = i;
    }
    return rest.sliced(start, end - start);
}

HostLine readHostLine(QByteArrayView line) {
    HostLine l;
    const qsizetype begin = skipBlanks(line, 0);
    if (begin == line.size())
        return l;
    if (line[begin] == '#') {
        l.kind = LineKind::Comment;
        return l;
    }
    qsizetype end = spanEnd(line, begin);
    bool rangeSyntax = end > begin;
    if (!rangeSyntax) {
        end = wordEnd(line, begin);
        const QByteArrayView word = line.sliced(begin, end - begin);
        rangeSyntax = startsWithDottedQuad(word) || onlyRangeCharacters(word);
    }
    l.host = line.sliced(begin, end - begin);
    l.rest = line.sliced(end);
    if (rangeSyntax)
        readRange(l);
    else if (base::ip::isNumeric(l.host))
        l.kind = base::ip::readIpv4(l.host) ? LineKind::Host : LineKind::Malformed;
    else
        l.kind = LineKind::Host;
    return l;
}

} // namespace monitor
