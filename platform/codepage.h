#pragma once
// The one place where the program's Unicode text meets the bytes that leave
// it (set.ini, mail, the host names handed to the system's name lookups).
//
// The bytes are GB18030 written the GBK way: a character that GBK holds is
// written as GBK writes it (ASCII, the euro sign as the single byte 0x80, the
// rest in two bytes), so text that GBK can hold gives GBK's own bytes, which
// every GBK reader of set.ini and of the mail understands; any other character is written as GB18030 writes it (four
// bytes, or two in the ranges that GB18030 adds to GBK). Nothing typed is lost. The one byte where the two differ is
// 0x80: the euro sign for GBK (and for the WHATWG GB18030 reader of browsers and Thunderbird), an error for a strict
// one, which wants A2E3. We write GBK's 0x80: the set.ini files and mail readers we share text with are GBK ones.
//
// toUnicode never fails: GBK's reading first, GB18030's where GBK has none, and
// a byte that starts neither becomes U+FFFD. So every file written as GBK
// reads as its writer meant it, 0x80 included.
// fromUnicode never fails. Only two kinds of code point become '?': a lone
// surrogate (no character at all), and the 24 private-use ones (U+E78D-U+E796,
// U+E816-U+E864 in part) whose GB18030 codes now stand for the standard
// characters they were stand-ins for (GB18030-2022, as glibc converts).

#include "base/utf8.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform::codepage {

QString toUnicode(QByteArrayView bytes);
QByteArray fromUnicode(QStringView text);

// True when GBK reads the bytes as they are meant: no four-byte sequence, no
// code that GB18030 added, nothing that is not text. Mail that holds such bytes
// may go out labelled GBK ("gb2312"); other mail must say GB18030.
bool isGbk(QByteArrayView bytes);

// Every byte below 0x80: the same text in every code page we use.
inline bool isAscii(QByteArrayView bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The first byte of a multi-byte character of the GBK family (GBK and
// GB18030 alike): 0x81-0xFE. Every byte below 0x80 is a character of its own.
inline bool isLeadByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x81 && u <= 0xFE;
}

// A byte that GBK takes as the second of a two-byte character: 0x40-0xFE but
// 0x7F. It may look like an ASCII letter or '[', ']' and so on.
inline bool isTrailByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x40 && u <= 0xFE && u != 0x7F;
}

// The number of bytes of the character that starts at `at` (0 <= at < size):
// 4 for a lead byte 0x81-0xFE followed by a digit 0x30-0x39, 2 for another lead
// byte with a byte after it, else 1; never more than the bytes that are left.
// Bytes 3 and 4 of four are again a lead byte and a digit, so a scan that
// steps over "a lead byte and the byte after it" stays in step with these too.
inline qsizetype characterLength(QByteArrayView bytes, qsizetype at) {
    const qsizetype left = bytes.size() - at;
    if (!isLeadByte(bytes[at]) || left < 2)
        return 1;
    if (bytes[at + 1] >= '0' && bytes[at + 1] <= '9')
        return left < 4 ? left : 4;
    return 2;
}

// The program's own fixed texts are written in the sources as UTF-8 literals.
inline QByteArray gbk(const char8_t* utf8) {
    return fromUnicode(base::u(utf8));
}

} // namespace platform::codepage
