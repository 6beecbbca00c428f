#include "monitor/host_line.h"

#include "base/ascii.h"
#include "base/ip_literal.h"

#include <QVarLengthArray>
#include <optional>

namespace monitor {

namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isBlank(QChar c) {
    return c == u'\u3000' || (c.unicode() < 0x80 && base::ascii::isTrimmedSpace(char(c.unicode())));
}

// A text of digits, dots and signs as the readers of numbers and addresses
// take it; a character outside ASCII becomes a byte none of them accepts.
class Ascii {
public:
    explicit Ascii(QStringView s) : m_bytes(s.size()) {
        for (qsizetype i = 0; i < s.size(); ++i)
            m_bytes[i] = s[i].unicode() < 0x80 ? char(s[i].unicode()) : '\x80';
    }
    QByteArrayView view() const { return {m_bytes.data(), m_bytes.size()}; }

private:
    QVarLengthArray<char, 64> m_bytes;
};

qsizetype skipBlanks(QStringView s, qsizetype at) {
    while (at < s.size() && isBlank(s[at]))
        ++at;
    return at;
}

// The end of the word that starts at `at`: the next blank, or the end.
qsizetype wordEnd(QStringView s, qsizetype at) {
    while (at < s.size() && !isBlank(s[at]))
        ++at;
    return at;
}

// The end of the digits and dots that start at `at`.
qsizetype numberEnd(QStringView s, qsizetype at) {
    while (at < s.size() && (isDigit(s[at]) || s[at] == u'.'))
        ++at;
    return at;
}

// The end of a range written with blanks around its "/" or "-" (or none):
// digits and dots, the sign, digits and dots, then a blank or the end. `at`
// when there is none there.
qsizetype spanEnd(QStringView s, qsizetype at) {
    const qsizetype firstEnd = numberEnd(s, at);
    if (firstEnd == at)
        return at;
    const qsizetype sign = skipBlanks(s, firstEnd);
    if (sign >= s.size() || (s[sign] != u'/' && s[sign] != u'-'))
        return at;
    const qsizetype last = skipBlanks(s, sign + 1);
    const qsizetype lastEnd = numberEnd(s, last);
    if (lastEnd == last || (lastEnd < s.size() && !isBlank(s[lastEnd])))
        return at;
    return lastEnd;
}

// Four dot-separated groups of digits, then "/" or "-".
bool startsWithDottedQuad(QStringView s) {
    qsizetype i = 0;
    for (int part = 0; part < 4; ++part) {
        const qsizetype start = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        if (i == start)
            return false;
        if (part < 3) {
            if (i >= s.size() || s[i] != u'.')
                return false;
            ++i;
        }
    }
    return i < s.size() && (s[i] == u'/' || s[i] == u'-');
}

// Digits and dots with a "/", or with a "-" and a dot (a name may be digits
// and "-" alone).
bool onlyRangeCharacters(QStringView word) {
    bool slash = false;
    bool dash = false;
    bool dot = false;
    for (QChar c : word) {
        if (c == u'/')
            slash = true;
        else if (c == u'-')
            dash = true;
        else if (c == u'.')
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

void network(HostLine& l, quint32 base, QStringView bitsText) {
    const std::optional<quint32> bits = base::ascii::decimal(Ascii(bitsText).view(), 32);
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
    const QStringView s = l.host;
    l.kind = LineKind::Malformed;
    qsizetype sign = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'/' && s[i] != u'-')
            continue;
        if (sign >= 0)
            return;
        sign = i;
    }
    if (sign < 0)
        return;
    // Each side is digits and dots, with blanks only between it and the sign.
    const QStringView left = s.first(sign);
    const qsizetype leftEnd = numberEnd(left, 0);
    if (skipBlanks(left, leftEnd) != left.size())
        return;
    const std::optional<quint32> first = base::ip::readIpv4(Ascii(left.first(leftEnd)).view());
    QStringView right = s.sliced(sign + 1);
    right = right.sliced(skipBlanks(right, 0));
    if (!first)
        return;
    if (s[sign] == u'/')
        network(l, *first, right);
    else if (const std::optional<quint32> lastOctet = base::ascii::decimal(Ascii(right).view(), 255))
        range(l, *first, (*first & ~0xFFu) | *lastOctet);
    else if (const std::optional<quint32> last = base::ip::readIpv4(Ascii(right).view()))
        range(l, *first, *last);
}

} // namespace

QStringView HostLine::description() const {
    const qsizetype start = skipBlanks(rest, 0);
    qsizetype end = start;
    for (qsizetype i = start; i < rest.size(); ++i)
        if (!isBlank(rest[i]))
            end = i + 1;
    return rest.sliced(start, end - start);
}

HostLine readHostLine(QStringView line) {
    HostLine l;
    const qsizetype begin = skipBlanks(line, 0);
    if (begin == line.size())
        return l;
    if (line[begin] == u'#') {
        l.kind = LineKind::Comment;
        return l;
    }
    qsizetype end = spanEnd(line, begin);
    bool rangeSyntax = end > begin;
    if (!rangeSyntax) {
        end = wordEnd(line, begin);
        const QStringView word = line.sliced(begin, end - begin);
        rangeSyntax = startsWithDottedQuad(word) || onlyRangeCharacters(word);
    }
    l.host = line.sliced(begin, end - begin);
    l.rest = line.sliced(end);
    if (rangeSyntax)
        readRange(l);
    else if (const Ascii host(l.host); base::ip::isNumeric(host.view()))
        l.kind = base::ip::readIpv4(host.view()) ? LineKind::Host : LineKind::Malformed;
    else
        l.kind = LineKind::Host;
    return l;
}

} // namespace monitor
