#include "platform/codepage.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>

namespace platform::codepage {
namespace {

// glibc's converters are not thread-safe per descriptor; the program runs on
// one thread, but tests and fuzzers may not, so each call opens its own.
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

    // Converts all of `in` or nothing: false (out unchanged) when any of it does not convert.
    template <typename Out> bool convertWhole(const char* in, size_t size, Out& out) {
        if (!ok())
            return false;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char buf[16];
        char* outPtr = buf;
        size_t outLeft = sizeof(buf);
        if (iconv(m_cd, const_cast<char**>(&in), &size, &outPtr, &outLeft) == static_cast<size_t>(-1) || size != 0)
            return false;
        append(out, buf, sizeof(buf) - outLeft);
        return true;
    }

    static void append(QString& out, const char* buf, size_t bytes) {
        out.append(QStringView(reinterpret_cast<const char16_t*>(buf), qsizetype(bytes / sizeof(char16_t))));
    }
    static void append(QByteArray& out, const char* buf, size_t bytes) { out.append(buf, qsizetype(bytes)); }

private:
    iconv_t m_cd;
};

// GB18030's converter, opened on first need: most text never needs it.
class Fallback {
public:
    Fallback(const char* to, const char* from) : m_to(to), m_from(from) {}
    Iconv& get() {
        if (!m_cd)
            m_cd = std::make_unique<Iconv>(m_to, m_from);
        return *m_cd;
    }

private:
    const char* m_to;
    const char* m_from;
    std::unique_ptr<Iconv> m_cd;
};

bool isHighSurrogateAt(const char* p) {
    char16_t c;
    std::memcpy(&c, p, sizeof c);
    return QChar::isHighSurrogate(c);
}
bool isLowSurrogateAt(const char* p) {
    char16_t c;
    std::memcpy(&c, p, sizeof c);
    return QChar::isLowSurrogate(c);
}

} // namespace

QString toUnicode(QByteArrayView bytes) {
    QString out;
    if (bytes.isEmpty())
        return out;
    Iconv gbk("UTF-16LE", "GBK");
    if (!gbk.ok())
        return QString::fromLatin1(bytes.data(), bytes.size());
    Fallback gb18030("UTF-16LE", "GB18030");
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
            const qsizetype length = characterLength(bytes, at);
            size_t step = static_cast<size_t>(length);
            if (length == 1 || !gb18030.get().convertWhole(in, step, out)) {
                out.append(QChar(QChar::ReplacementCharacter));
                step = 1;
            }
            in += step;
            inLeft -= step;
            iconv(gbk.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

QByteArray fromUnicode(QStringView text) {
    QByteArray out;
    if (text.isEmpty())
        return out;
    Iconv gbk("GBK", "UTF-16LE");
    if (!gbk.ok())
        return text.toLatin1();
    Fallback gb18030("GB18030", "UTF-16LE");
    out.reserve(text.size() * 2);
    const char* in = reinterpret_cast<const char*>(text.utf16());
    size_t inLeft = static_cast<size_t>(text.size()) * sizeof(char16_t);
    char buf[1024];
    while (inLeft > 0) {
        char* outPtr = buf;
        size_t outLeft = sizeof(buf);
        const size_t r = iconv(gbk.get(), const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
        out.append(buf, qsizetype(sizeof(buf) - outLeft));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // A character GBK cannot hold (EILSEQ), or a high surrogate at the
            // end (EINVAL): GB18030 holds every character; a lone surrogate is none.
            size_t step = sizeof(char16_t);
            if (isHighSurrogateAt(in) && inLeft >= 2 * sizeof(char16_t) && isLowSurrogateAt(in + sizeof(char16_t)))
                step *= 2;
            if (!gb18030.get().convertWhole(in, step, out))
                out.append('?');
            in += step;
            inLeft -= step;
            iconv(gbk.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

bool isGbk(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return true;
    Iconv gbk("UTF-16LE", "GBK");
    if (!gbk.ok())
        return false;
    const char* in = bytes.data();
    size_t inLeft = static_cast<size_t>(bytes.size());
    char buf[1024];
    while (inLeft > 0) {
        char* outPtr = buf;
        size_t outLeft = sizeof(buf);
        if (iconv(gbk.get(), const_cast<char**>(&in), &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) &&
            errno != E2BIG)
            return false;
    }
    return true;
}

} // namespace platform::codepage
