#include "platform/codepage.h"

#include "platform/gb18030.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace platform::codepage {
namespace {

// glibc's converters are not thread-safe per descriptor; the program runs on
// one thread, but tests and fuzzers may not, so each thread keeps its own,
// opened on first use and reset before each. glibc converts GBK only: what
// GBK lacks goes through our own GB18030 code, the same on every system.
class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok())
            iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }
    void reset() const {
        if (ok())
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    }

private:
    iconv_t m_cd;
};

const Iconv& gbkToUnicode() {
    thread_local const Iconv cd("UTF-16LE", "GBK");
    cd.reset();
    return cd;
}
const Iconv& unicodeToGbk() {
    thread_local const Iconv cd("GBK", "UTF-16LE");
    cd.reset();
    return cd;
}

char16_t unitAt(const char* p) {
    char16_t c;
    std::memcpy(&c, p, sizeof c);
    return c;
}

// A tag character: the surrogate pair 0xDB40, 0xDC00-0xDC7F.
bool isTagAt(const char* p, const char* end) {
    return end - p >= qsizetype(2 * sizeof(char16_t)) && unitAt(p) == 0xDB40 &&
           unitAt(p + sizeof(char16_t)) >= 0xDC00 && unitAt(p + sizeof(char16_t)) <= 0xDC7F;
}

} // namespace

QString toUnicode(QByteArrayView bytes) {
    QString out;
    if (bytes.isEmpty())
        return out;
    // Host lists are mostly ASCII, which both code pages keep as it is;
    // iconv would take a call per character for them.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes.data(), bytes.size());
    const Iconv& gbk = gbkToUnicode();
    if (!gbk.ok())
        return QString::fromLatin1(bytes.data(), bytes.size());
    out.reserve(bytes.size());
    const char* in = bytes.data();
    size_t inLeft = static_cast<size_t>(bytes.size());
    char16_t buf[512];
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(buf);
        size_t outLeft = sizeof(buf);
        const size_t r = iconv(gbk.get(), const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
        out.append(QStringView(buf, qsizetype((sizeof(buf) - outLeft) / sizeof(char16_t))));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // Not GBK (EILSEQ, or EINVAL for a lead byte at the end): one
            // character as GB18030 reads it, or one byte replaced.
            const qsizetype at = qsizetype(in - bytes.data());
            const char32_t c = gb18030::characterBeyondGbk(bytes, at);
            size_t step = static_cast<size_t>(characterLength(bytes, at));
            if (c == 0) {
                out.append(QChar(QChar::ReplacementCharacter));
                step = 1;
            } else {
                out.append(QStringView(QChar::fromUcs4(c)));
            }
            in += step;
            inLeft -= step;
            gbk.reset();
        }
    }
    return out;
}

namespace {

// Appends the GBK bytes of a run of UTF-16 without tag characters; a
// character GBK cannot hold (EILSEQ), or a high surrogate at the end
// (EINVAL), is written in GB18030, which holds every character; a lone
// surrogate is none and becomes '?'.
void appendGbkRun(const Iconv& gbk, const char*& in, size_t inLeft, QByteArray& out) {
    char buf[1024];
    while (inLeft > 0) {
        char* outPtr = buf;
        size_t outLeft = sizeof(buf);
        const size_t r = iconv(gbk.get(), const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
        out.append(buf, qsizetype(sizeof(buf) - outLeft));
        if (r != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        size_t step = sizeof(char16_t);
        char32_t c = unitAt(in);
        if (QChar::isHighSurrogate(c) && inLeft >= 2 * sizeof(char16_t) &&
            QChar::isLowSurrogate(unitAt(in + sizeof(char16_t)))) {
            c = QChar::surrogateToUcs4(char16_t(c), unitAt(in + sizeof(char16_t)));
            step *= 2;
        }
        gb18030::append(c, out);
        in += step;
        inLeft -= step;
        gbk.reset();
    }
}

} // namespace

QByteArray fromUnicode(QStringView text) {
    QByteArray out;
    if (text.isEmpty())
        return out;
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return text.toLatin1();
    const Iconv& gbk = unicodeToGbk();
    if (!gbk.ok())
        return text.toLatin1();
    out.reserve(text.size() * 2);
    const char* in = reinterpret_cast<const char*>(text.utf16());
    const char* const end = in + text.size() * sizeof(char16_t);
    while (in < end) {
        // glibc drops the tag characters (U+E0000-U+E007F, as in flag emoji)
        // without a word where a code page lacks them, so GBK never sees one.
        const char* runEnd = in;
        while (runEnd < end && !isTagAt(runEnd, end))
            runEnd += sizeof(char16_t);
        appendGbkRun(gbk, in, size_t(runEnd - in), out);
        if (in < end) {
            gb18030::append(QChar::surrogateToUcs4(unitAt(in), unitAt(in + sizeof(char16_t))), out);
            in += 2 * sizeof(char16_t);
        }
    }
    return out;
}

} // namespace platform::codepage
