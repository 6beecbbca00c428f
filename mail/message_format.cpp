/*
 * Builds the byte pieces of a plain-text mail: encoded header words, address items, folded header
 * fields, the date, the Message-ID, the greeting name, the charset label and the base64 body.
 * encodeHeaderText labels its words with bodyCharset, and formatAddressItem passes display names
 * through it. foldHeaderField works on the finished field bytes. isDomainName decides both when
 * the host name serves for EHLO and which domain a Message-ID takes.
 */
#include "mail/message_format.h"

#include "platform/codepage.h"

#include <cstdio>
#include <cstdlib>

namespace mail {

using platform::codepage::isAscii;

namespace {

// The most bytes whose base64 form stays within kMaxEncodedChars.
constexpr qsizetype kMaxWordBytes = kMaxEncodedChars / 4 * 3;

} // namespace

QByteArray wireText(QStringView text) {
    return platform::codepage::fromUnicode(text);
}

QByteArray encodeHeaderText(QByteArrayView text) {
    if (isAscii(text))
        return text.toByteArray();
    const QByteArray prefix = "=?" + bodyCharset(text) + "?B?";
    QByteArray out;
    qsizetype pos = 0;
    // Each pass takes whole characters from pos until one more would pass kMaxWordBytes. With
    // kMaxEncodedChars at 62 that is 62/4*3 = 45 bytes, which encode to 60 base64 characters.
    while (pos < text.size()) {
        qsizetype end = pos;
        for (;;) {
            if (end >= text.size())
                break;
            const qsizetype len = platform::codepage::characterLength(text, end);
            if (end + len - pos > kMaxWordBytes)
                break;
            end += len;
        }
        // The blank after CRLF is what makes each later word a continuation line rather than a new
        // header.
        if (!out.isEmpty())
            out += "\r\n ";
        out += prefix + text.sliced(pos, end - pos).toByteArray().toBase64() + "?=";
        pos = end;
    }
    return out;
}

QByteArray formatAddressItem(const MailAddress& address) {
    if (address.name.isEmpty())
        return address.address;
    // Only the name is encoded; the address goes out as parsed.
    return encodeHeaderText(address.name) + " <" + address.address + ">";
}

QByteArray formatAddressItems(const QList<MailAddress>& addresses) {
    QByteArray out;
    for (const MailAddress& a : addresses) {
        if (!out.isEmpty())
            out += ',';
        out += formatAddressItem(a);
    }
    return out;
}

QByteArray foldHeaderField(QByteArrayView field, bool addressList) {
    QByteArray out;
    out.reserve(field.size() + field.size() / 32);
    qsizetype lineStart = 0; // of the line being written, in `out`
    // Breaks the current line until it fits. It searches backwards from the limit for a blank or,
    // in address lists, the position just after a comma.
    const auto foldWhereNeeded = [&] {
        while (out.size() - lineStart > kMaxHeaderLine) {
            // The last place at which the line may break and keep within the
            // limit: before a blank (not the continuation's own), or after a comma.
            qsizetype at = -1;
            bool afterComma = false;
            for (qsizetype i = lineStart + kMaxHeaderLine; i > lineStart + 1 && at < 0; --i) {
                if (out[i] == ' ' || out[i] == '\t') {
                    at = i;
                } else if (addressList && out[i - 1] == ',' && i - lineStart <= kMaxHeaderLine) {
                    at = i;
                    afterComma = true;
                }
            }
            if (at < 0)
                return; // nothing to break at: the line stays long
            // Before a blank, only CRLF is inserted, so the blank begins the continuation. After a
            // comma there is no blank, so one is added. Example: a 90-character line with a blank
            // at 70 becomes 70 characters, CRLF, then 20 characters starting with that blank.
            out.insert(at, afterComma ? "\r\n " : "\r\n");
            lineStart = at + 2;
        }
    };
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A CRLF already in the field ends a line. The text before it is folded on its own, and
        // the next line is measured from just after it.
        if (field[i] == '\r' && i + 1 < field.size() && field[i + 1] == '\n') {
            foldWhereNeeded();
            out += "\r\n";
            ++i;
            lineStart = out.size();
            continue;
        }
        out += field[i];
    }
    foldWhereNeeded();
    return out;
}

QByteArray formatDate(const platform::LocalTime& t) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The sign comes from the signed offset, and the magnitude is split into hours and minutes:
    // -330 gives "-0530".
    const int offset = std::abs(t.utcOffsetMinutes);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %d %02d:%02d:%02d %c%02d%02d", days[qBound(0, t.weekday, 6)],
                  t.day, months[qBound(1, t.month, 12) - 1], t.year, t.hour, t.minute, t.second,
                  t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return QByteArray(buffer);
}

QByteArray formatMessageId(const platform::LocalTime& t, QByteArrayView token, QByteArrayView domain) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return "<" + QByteArray(stamp) + "." + token.toByteArray() + "@" + domain.toByteArray() + ">";
}

namespace {

// Labels of letters, digits and '-', each 1 to 63 bytes long, 253 bytes in all. A leading, doubled
// or trailing dot fails.
bool isDomainName(QByteArrayView name) {
    if (name.isEmpty() || name.size() > 253)
        return false;
    qsizetype label = 0;
    for (char c : name) {
        if (c == '.') {
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok || ++label > 63)
            return false;
    }
    return label > 0;
}

} // namespace

QByteArray greetingName(QByteArrayView hostName, QByteArrayView localAddress) {
    // A one-label name such as "pc1" passes isDomainName but has no dot, so the address literal is
    // used instead.
    if (isDomainName(hostName) && hostName.contains('.'))
        return hostName.toByteArray();
    QByteArrayView address = localAddress;
    if (const qsizetype zone = address.indexOf('%'); zone >= 0)
        address = address.first(zone); // a zone has no place in a literal
    // A ':' marks IPv6: "fe80::1%eth0" becomes "[IPv6:fe80::1]".
    return (address.contains(':') ? "[IPv6:" : "[") + address.toByteArray() + "]";
}

QByteArray messageIdDomain(QByteArrayView senderAddress, QByteArrayView hostName) {
    const qsizetype at = senderAddress.lastIndexOf('@');
    if (at >= 0 && isDomainName(senderAddress.sliced(at + 1)))
        return senderAddress.sliced(at + 1).toByteArray();
    if (isDomainName(hostName))
        return hostName.toByteArray();
    return "localhost";
}

QByteArray bodyCharset(QByteArrayView body) {
    if (isAscii(body))
        return "us-ascii";
    return platform::codepage::isGbk(body) ? "gb2312" : "GB18030";
}

QByteArray encodeBody(QByteArrayView body) {
    const QByteArray encoded = body.toByteArray().toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 4);
    // Each line takes 76 base64 characters, which is 57 input bytes.
    for (qsizetype pos = 0; pos < encoded.size(); pos += 76)
        out += encoded.mid(pos, 76) + "\r\n";
    // When the length is a multiple of 76, zero included, an empty line is added. For example, 57
    // bytes give one full line and then a lone CRLF.
    if (encoded.size() % 76 == 0)
        out += "\r\n";
    return out;
}

} // namespace mail
