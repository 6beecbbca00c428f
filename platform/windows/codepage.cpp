// The code page on Windows: GBK's own codes through the system's code page
// 936, what GBK lacks through our own GB18030 code (platform/gb18030.h), as
// on Linux. Windows has code page 54936 for GB18030, but not every system that
// runs us does (Wine's fails every call). 936 is asked about GBK's own codes
// only: it also reads and writes GB18030's two-byte additions, as the
// private-use characters they once stood for, and writes U+F8F5 as 0xFF;
// such answers are never taken.
#include "platform/codepage.h"

#include "platform/gb18030.h"

#include <algorithm>
#include <windows.h>

namespace platform::codepage {
namespace {

constexpr UINT kGbk = 936;
constexpr char32_t kEuro = 0x20AC; // GBK's single byte 0x80

void appendCharacter(char32_t c, QString& out) {
    out.append(QStringView(QChar::fromUcs4(c)));
}

// ASCII, or one of GBK's own two-byte codes: what 936 is asked to read.
qsizetype gbkLength(QByteArrayView bytes, qsizetype at) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    if (c < 0x80)
        return 1;
    if (c == 0x80 || characterLength(bytes, at) != 2 || !isTrailByte(bytes[at + 1]) ||
        gb18030::characterBeyondGbk(bytes, at) != 0)
        return 0;
    return 2;
}

bool readWith936(QByteArrayView bytes, QString& out) {
    const int size = int(bytes.size());
    const int length = ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return false;
    const qsizetype at = out.size();
    out.resize(at + length);
    if (::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(), size,
                              reinterpret_cast<wchar_t*>(out.data() + at), length) != length) {
        out.truncate(at);
        return false;
    }
    return true;
}

// A run of ASCII and GBK's two-byte codes, in one call; should 936 refuse any
// of them, code by code, and what it refuses becomes U+FFFD (its first byte).
void readGbkRun(QByteArrayView run, QString& out) {
    if (run.isEmpty() || readWith936(run, out))
        return;
    for (qsizetype at = 0; at < run.size();) {
        const qsizetype length = gbkLength(run, at);
        if (readWith936(run.sliced(at, length), out)) {
            at += length;
        } else {
            out.append(QChar(QChar::ReplacementCharacter));
            ++at;
        }
    }
}

// A character that GBK cannot hold, for certain: no call to 936 for it.
bool beyondGbk(char32_t c) {
    return c >= 0x10000 || (c >= 0xD800 && c <= 0xDFFF);
}

// What 936 wrote is GBK's writing of `characters` characters when each of
// them came out as ASCII (the ASCII ones only) or as one of GBK's own
// two-byte codes.
bool isGbkWriting(QByteArrayView bytes, qsizetype characters, qsizetype ascii) {
    qsizetype written = 0, writtenAscii = 0;
    for (qsizetype at = 0; at < bytes.size(); ++written) {
        const qsizetype length = gbkLength(bytes, at);
        if (length == 0)
            return false;
        writtenAscii += length == 1;
        at += length;
    }
    return written == characters && writtenAscii == ascii;
}

bool writeWith936(QStringView text, qsizetype ascii, QByteArray& out) {
    const auto* units = reinterpret_cast<const wchar_t*>(text.utf16());
    const int size = int(text.size());
    BOOL usedDefault = FALSE;
    const int length =
        ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, units, size, nullptr, 0, nullptr, &usedDefault);
    if (length <= 0 || usedDefault)
        return false;
    QByteArray bytes(length, Qt::Uninitialized);
    if (::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, units, size, bytes.data(), length, nullptr, &usedDefault) !=
            length ||
        usedDefault || !isGbkWriting(bytes, text.size(), ascii))
        return false;
    out.append(bytes);
    return true;
}

// A run of characters below U+10000 (no surrogates), in one call; should 936
// not write all of them as GBK, character by character, and what GBK lacks
// goes to GB18030.
void writeGbkRun(QStringView run, qsizetype ascii, QByteArray& out) {
    if (run.isEmpty() || writeWith936(run, ascii, out))
        return;
    for (qsizetype at = 0; at < run.size(); ++at) {
        const char16_t c = run[at].unicode();
        if (!writeWith936(run.sliced(at, 1), c < 0x80 ? 1 : 0, out))
            gb18030::append(c, out);
    }
}

} // namespace

QString toUnicode(QByteArrayView bytes) {
    // Host lists are mostly ASCII, which both code pages keep as it is.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes.data(), bytes.size());
    QString out;
    out.reserve(bytes.size());
    qsizetype runStart = 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
        if (const qsizetype length = gbkLength(bytes, at); length > 0) {
            at += length;
            continue;
        }
        readGbkRun(bytes.sliced(runStart, at - runStart), out);
        qsizetype step = characterLength(bytes, at);
        if (static_cast<unsigned char>(bytes[at]) == 0x80) {
            appendCharacter(kEuro, out);
        } else if (const char32_t c = gb18030::characterBeyondGbk(bytes, at); c != 0) {
            appendCharacter(c, out);
        } else {
            out.append(QChar(QChar::ReplacementCharacter));
            step = 1;
        }
        at += step;
        runStart = at;
    }
    readGbkRun(bytes.sliced(runStart), out);
    return out;
}

QByteArray fromUnicode(QStringView text) {
    QByteArray out;
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return text.toLatin1();
    out.reserve(text.size() * 2);
    qsizetype runStart = 0, runAscii = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        char32_t c = text[at].unicode();
        qsizetype step = 1;
        if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[at], text[at + 1]);
            step = 2;
        }
        if (!beyondGbk(c) && c != kEuro) {
            runAscii += c < 0x80;
            at += step;
            continue;
        }
        writeGbkRun(text.sliced(runStart, at - runStart), runAscii, out);
        if (c == kEuro)
            out.append('\x80');
        else
            gb18030::append(c, out);
        at += step;
        runStart = at;
        runAscii = 0;
    }
    writeGbkRun(text.sliced(runStart), runAscii, out);
    return out;
}

} // namespace platform::codepage
