// Header text on arbitrary bytes: ASCII stays as it is; anything else becomes
// encoded words, folded with "\r\n ", each labelled "gb2312" when GBK reads
// the text and "GB18030" otherwise, each at most 62 base64 characters of whole
// characters, and together the text again.
#include "fuzz/require.h"
#include "mail/message_format.h"
#include "platform/codepage.h"

#include <cstdint>
#include <cstdlib>

namespace {

using fuzzing::require;

bool isAscii(QByteArrayView text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The offsets at which characters start, walking from the front.
QList<qsizetype> boundaries(QByteArrayView text) {
    QList<qsizetype> at;
    for (qsizetype i = 0; i < text.size(); i += platform::codepage::characterLength(text, i))
        at.append(i);
    at.append(text.size());
    return at;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray encoded = mail::encodeHeaderText(text);
    if (isAscii(text)) {
        require(encoded == text);
        return 0;
    }
    const QByteArray prefix = platform::codepage::isGbk(text) ? "=?gb2312?B?" : "=?GB18030?B?";
    const QList<qsizetype> starts = boundaries(text);
    QByteArray joined;
    for (const QByteArray& folded : encoded.split('\n')) {
        QByteArrayView word(folded);
        if (!joined.isEmpty()) {
            require(word.startsWith(' '));
            word = word.sliced(1);
        }
        if (word.endsWith('\r'))
            word.chop(1);
        require(word.startsWith(prefix) && word.endsWith("?="));
        const QByteArrayView b64 = word.sliced(prefix.size(), word.size() - prefix.size() - 2);
        require(!b64.isEmpty() && b64.size() <= 62);
        joined += QByteArray::fromBase64(b64.toByteArray());
        require(starts.contains(joined.size()));
    }
    require(joined == text);
    return 0;
}
