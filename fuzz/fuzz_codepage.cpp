// The code page adapter on arbitrary bytes and arbitrary UTF-16.
// Bytes: what they read as is what the bytes written from it read as, and
// they are written back byte for byte unless they held no text (U+FFFD) or
// GB18030's own spelling of a character that GBK holds (the euro, A2E3);
// characterLength splits the written bytes into whole characters.
// Unicode: written and read back, it is the same text, but for what the code
// page says becomes '?': a lone surrogate (no character at all) and the
// private-use code points whose GB18030 codes now stand for standard characters.
#include "fuzz/require.h"
#include "platform/codepage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

using namespace platform::codepage;

using fuzzing::require;

void checkBytes(QByteArrayView bytes) {
    const QString text = toUnicode(bytes);
    const QByteArray written = fromUnicode(text);
    require(toUnicode(written) == text);
    if (!text.contains(QChar(QChar::ReplacementCharacter)) && !text.contains(QChar(0x20AC)))
        require(written == bytes);
    if (isGbk(bytes))
        require(isGbk(written));

    QString pieces;
    bool fourBytes = false;
    for (qsizetype at = 0; at < written.size();) {
        const qsizetype length = characterLength(written, at);
        require(length >= 1 && length <= 4 && length != 3);
        fourBytes = fourBytes || length == 4;
        pieces += toUnicode(written.sliced(at, length));
        at += length;
    }
    require(pieces == text);
    if (fourBytes)
        require(!isGbk(written));
}

bool isRetiredPrivateUse(char16_t c) {
    static const char16_t kSingles[] = {0xE81E, 0xE826, 0xE82B, 0xE82C, 0xE831, 0xE832,
                                        0xE83B, 0xE843, 0xE854, 0xE855, 0xE864};
    return (c >= 0xE78D && c <= 0xE796) || (c >= 0xE816 && c <= 0xE818) ||
           std::find(std::begin(kSingles), std::end(kSingles), c) != std::end(kSingles);
}

void checkText(QStringView text) {
    QString expected;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            expected += text.sliced(i, 2);
            ++i;
        } else {
            const bool lost = text[i].isSurrogate() || isRetiredPrivateUse(text[i].unicode());
            expected += lost ? QChar(u'?') : text[i];
        }
    }
    const QByteArray bytes = fromUnicode(text);
    require(toUnicode(bytes) == expected);
    require(fromUnicode(expected) == bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkBytes(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    for (size_t i = 0; i + 1 < size; i += 2)
        utf16[qsizetype(i / 2)] = QChar(char16_t(data[i] | data[i + 1] << 8));
    checkText(utf16);
    return 0;
}
