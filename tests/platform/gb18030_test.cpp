// Our own GB18030 beyond GBK against glibc's converters, code by code: the
// two-byte additions, every four-byte code, and the code of every character
// that glibc's GBK does not hold. (Linux only: glibc is the reference.)
#include "platform/codepage.h"
#include "platform/gb18030.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>
#include <string>

namespace gb18030 = platform::codepage::gb18030;

namespace {

// Holds one iconv descriptor. A failed iconv_open yields (iconv_t)-1, which ok() checks and the
// destructor skips.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (ok())
            iconv_close(m_cd);
    }
    // Not copyable, so the descriptor is closed exactly once.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // The whole input converted into out, or false.
    bool convert(const void* in, size_t size, std::string& out) const {
        // Resets the conversion state, so nothing left over from an earlier call affects this one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // One character's output fits in 16 bytes. A longer result makes iconv fail, and convert
        // then returns false.
        char buf[16];
        char* inPtr = const_cast<char*>(static_cast<const char*>(in));
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        // Success also requires every input byte to be consumed (size reaching 0).
        if (iconv(m_cd, &inPtr, &size, &outPtr, &outLeft) == static_cast<size_t>(-1) || size != 0)
            return false;
        out.assign(buf, sizeof buf - outLeft);
        return true;
    }

    // The one character that the bytes stand for, or 0.
    char32_t character(const void* in, size_t size) const {
        std::string out;
        // Only exactly four output bytes, one UTF-32LE unit, count as a character. Empty output
        // yields 0.
        if (!convert(in, size, out) || out.size() != sizeof(char32_t))
            return 0;
        char32_t c;
        std::memcpy(&c, out.data(), sizeof c);
        return c;
    }

private:
    iconv_t m_cd;
};

// Lowercase hex, two digits per byte, so that encodings compare as strings and failures print
// readably.
std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

// Every lead byte 0x81–0xFE is paired with all 256 trail bytes. A code is an addition only when
// glibc's GBK rejects it and its GB18030 reads it. additionCharacter must return 0 both for GBK
// codes and for invalid ones, and isGbk must agree with glibc's GBK.
TEST(Gb18030, TwoByteCodesAreGbksOrAdditionsAsGlibcReadsThem) {
    const Converter gbk("UTF-32LE", "GBK"), gb18030("UTF-32LE", "GB18030");
    ASSERT_TRUE(gbk.ok() && gb18030.ok());
    int additions = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x00; trail <= 0xFF; ++trail) {
            const unsigned char code[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            const QByteArrayView bytes(reinterpret_cast<const char*>(code), 2);
            const bool inGbk = gbk.character(code, 2) != 0;
            const char32_t expected = inGbk ? 0 : gb18030.character(code, 2);
            additions += expected != 0;
            ASSERT_EQ(gb18030::additionCharacter(code[0], code[1]), expected) << std::hex << lead << ' ' << trail;
            ASSERT_EQ(platform::codepage::isGbk(bytes), inGbk) << std::hex << lead << ' ' << trail;
        }
    }
    // A guard on the count, so that neither converter can quietly read fewer codes than expected.
    EXPECT_EQ(additions, 2149);
}

// There are 126 × 10 × 126 × 10 = 1,587,600 four-byte codes. glibc reads 39402 + 0x100000 of them,
// and isGbk must reject every one.
TEST(Gb18030, EveryFourByteCodeReadsAsGlibcReadsIt) {
    const Converter gb18030("UTF-32LE", "GB18030");
    ASSERT_TRUE(gb18030.ok());
    int characters = 0;
    char code[4];
    for (int b0 = 0x81; b0 <= 0xFE; ++b0)
        for (int b1 = 0x30; b1 <= 0x39; ++b1)
            for (int b2 = 0x81; b2 <= 0xFE; ++b2)
                for (int b3 = 0x30; b3 <= 0x39; ++b3) {
                    code[0] = char(b0), code[1] = char(b1), code[2] = char(b2), code[3] = char(b3);
                    const char32_t expected = gb18030.character(code, 4);
                    characters += expected != 0;
                    ASSERT_EQ(gb18030::fourByteCharacter(code), expected) << hexOf(std::string(code, 4));
                    ASSERT_FALSE(platform::codepage::isGbk(QByteArrayView(code, 4)));
                }
    EXPECT_EQ(characters, 39402 + 0x100000);
}

// Starts at 0x80, past ASCII. Characters that glibc's GBK writes are skipped. For the others,
// encode must give glibc's GB18030 bytes, or none where glibc gives none.
TEST(Gb18030, EveryCharacterGbkLacksIsWrittenAsGlibcWritesIt) {
    const Converter gbk("GBK", "UTF-32LE"), gb18030("GB18030", "UTF-32LE");
    ASSERT_TRUE(gbk.ok() && gb18030.ok());
    int lost = 0;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        std::string expected;
        if (c >= 0xD800 && c <= 0xDFFF) {
            // Surrogates are not characters, so encode must return length 0.
            expected.clear();
        } else if (std::string viaGbk; gbk.convert(&c, sizeof c, viaGbk) && !viaGbk.empty()) {
            // (glibc's GBK writes nothing for a tag character: it holds none.)
            continue;
        } else if (!gb18030.convert(&c, sizeof c, expected)) {
            // If glibc's GB18030 cannot write the character, the expectation is no bytes at all.
            expected.clear();
        }
        lost += expected.empty();
        char code[4];
        // Only the first `length` bytes of code are written, and only those are compared.
        const int length = gb18030::encode(c, code);
        ASSERT_EQ(hexOf(std::string(code, size_t(length))), hexOf(expected)) << std::hex << uint32_t(c);
    }
    EXPECT_EQ(lost, 0x800 + 24); // the surrogates and the retired stand-ins
}
