// The whole code page, read and written, the same on every system: every
// byte and two-byte code, the four-byte codes, and every character, each area
// reduced to a digest of what toUnicode, isGbk and fromUnicode give for it.
// The digests are those of the Linux body (glibc's GBK, our GB18030 beyond
// it, itself checked code by code against glibc in gb18030_test); the
// Windows body must give the very same. HW_PRINT_CODEPAGE_DIGESTS=1 prints
// them, to renew the table after a deliberate change.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using platform::codepage::fromUnicode;
using platform::codepage::isGbk;
using platform::codepage::toUnicode;

namespace {

// FNV-1a, 64 bits, over each result and its length.
class Digest {
public:
    void add(const void* data, qsizetype size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (qsizetype i = 0; i < size; ++i)
            mix(p[i]);
        for (int shift = 0; shift < 32; shift += 8)
            mix(static_cast<unsigned char>(size >> shift));
    }
    void add(const QString& s) { add(s.utf16(), s.size() * qsizetype(sizeof(char16_t))); }
    void add(const QByteArray& b) { add(b.constData(), b.size()); }
    void add(bool b) { mix(b ? 1 : 0); }
    quint64 value() const { return m_value; }

private:
    void mix(unsigned char b) {
        m_value ^= b;
        m_value *= 0x100000001b3ULL;
    }
    quint64 m_value = 0xcbf29ce484222325ULL;
};

void readBytes(Digest& d, std::initializer_list<int> code) {
    QByteArray bytes;
    for (int b : code)
        bytes += char(b);
    d.add(toUnicode(bytes));
    d.add(isGbk(bytes));
}

// Two-byte codes: each lead byte of the range with every byte after it.
std::function<void(Digest&)> twoByteCodes(int firstLead, int lastLead) {
    return [=](Digest& d) {
        for (int lead = firstLead; lead <= lastLead; ++lead)
            for (int trail = 0; trail <= 0xFF; ++trail)
                readBytes(d, {lead, trail});
    };
}

std::function<void(Digest&)> fourByteCodes(int firstLead, int lastLead, std::initializer_list<int> thirdBytes) {
    const std::vector<int> thirds(thirdBytes);
    return [=](Digest& d) {
        for (int b0 = firstLead; b0 <= lastLead; ++b0)
            for (int b1 = 0x30; b1 <= 0x39; ++b1)
                for (int b2 : thirds)
                    for (int b3 = 0x30; b3 <= 0x39; ++b3)
                        readBytes(d, {b0, b1, b2, b3});
    };
}

// Characters written in texts of 256 consecutive code points (code units
// below U+10000: the surrogates there stand alone).
std::function<void(Digest&)> characters(char32_t first, char32_t last) {
    return [=](Digest& d) {
        for (char32_t start = first; start <= last; start += 256) {
            QString text;
            for (char32_t c = start; c < start + 256; ++c) {
                if (c < 0x10000)
                    text += QChar(char16_t(c));
                else
                    text += QChar::fromUcs4(c);
            }
            d.add(fromUnicode(text));
        }
    };
}

} // namespace

TEST(Codepage, EveryAreaReadsAndWritesAsOnLinux) {
    struct Area {
        const char* name;
        std::function<void(Digest&)> feed;
        quint64 expected;
    };
    const std::vector<Area> areas = {
        {"single bytes",
         [](Digest& d) {
             for (int b = 0; b <= 0xFF; ++b)
                 readBytes(d, {b});
         },
         0x4852f2f8e0868958ULL},
        {"two-byte codes 81-A0", twoByteCodes(0x81, 0xA0), 0xb8b0c9fb7750a31dULL},
        {"two-byte codes A1-AF", twoByteCodes(0xA1, 0xAF), 0x9c857e895550d843ULL},
        {"two-byte codes B0-D7", twoByteCodes(0xB0, 0xD7), 0x5571a222010e23feULL},
        {"two-byte codes D8-F7", twoByteCodes(0xD8, 0xF7), 0x48b6c74c5caf6404ULL},
        {"two-byte codes F8-FE", twoByteCodes(0xF8, 0xFE), 0x892ad6b8b02616e7ULL},
        {"four-byte codes 81-84", fourByteCodes(0x81, 0x84, {0x81, 0x82, 0x99, 0xA4, 0xA5, 0xFE}),
         0x962ed98ecc356ca5ULL},
        {"four-byte codes 85-FE", fourByteCodes(0x85, 0xFE, {0x81, 0xFE}), 0x47fcc0790a81861dULL},
        {"characters U+0000-U+0FFF", characters(0x0000, 0x0FFF), 0x1cc8c81048bca8f1ULL},
        {"characters U+1000-U+1FFF", characters(0x1000, 0x1FFF), 0x240897aa8f29b9cdULL},
        {"characters U+2000-U+2FFF", characters(0x2000, 0x2FFF), 0x306579bcfe685edfULL},
        {"characters U+3000-U+3FFF", characters(0x3000, 0x3FFF), 0x64c11d304f38db58ULL},
        {"characters U+4000-U+4FFF", characters(0x4000, 0x4FFF), 0x9b4181cf2033c5f4ULL},
        {"characters U+5000-U+5FFF", characters(0x5000, 0x5FFF), 0x1dcac724edaf9bf6ULL},
        {"characters U+6000-U+6FFF", characters(0x6000, 0x6FFF), 0x597fa00b7c232962ULL},
        {"characters U+7000-U+7FFF", characters(0x7000, 0x7FFF), 0xc45999546f0844d1ULL},
        {"characters U+8000-U+8FFF", characters(0x8000, 0x8FFF), 0x4988cb0dacd71159ULL},
        {"characters U+9000-U+9FFF", characters(0x9000, 0x9FFF), 0x5700966144a4efbeULL},
        {"characters U+A000-U+AFFF", characters(0xA000, 0xAFFF), 0x9bb261200205e2cfULL},
        {"characters U+B000-U+BFFF", characters(0xB000, 0xBFFF), 0xc959ca87db920563ULL},
        {"characters U+C000-U+CFFF", characters(0xC000, 0xCFFF), 0xb4673000fdf1e2faULL},
        {"characters U+D000-U+DFFF", characters(0xD000, 0xDFFF), 0xa148a79f6e262dd7ULL},
        {"characters U+E000-U+EFFF", characters(0xE000, 0xEFFF), 0x463234bcc6d3168bULL},
        {"characters U+F000-U+FFFF", characters(0xF000, 0xFFFF), 0x7d949423902f744bULL},
        {"characters U+10000-U+10FFFF", characters(0x10000, 0x10FFFF), 0x255fac39aeb2530dULL},
    };
    const bool print = qEnvironmentVariableIntValue("HW_PRINT_CODEPAGE_DIGESTS") == 1;
    for (const Area& area : areas) {
        Digest d;
        area.feed(d);
        if (print)
            std::printf("%s 0x%016llxULL\n", area.name, static_cast<unsigned long long>(d.value()));
        EXPECT_EQ(d.value(), area.expected) << area.name;
    }
}
