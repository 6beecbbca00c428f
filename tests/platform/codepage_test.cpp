// The code page adapter: GBK's bytes for what GBK holds, GB18030's for the
// rest, and every file written as GBK read as its writer meant it.
#include "base/utf8.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>

using platform::codepage::characterLength;
using platform::codepage::fromUnicode;
using platform::codepage::isGbk;
using platform::codepage::toUnicode;

namespace {

using base::u;

QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

} // namespace

TEST(Codepage, EveryCharacterGoesOutAndComesBack) {
    struct {
        const char8_t* text;
        const char* bytes; // hex
        bool gbk;
    } const cases[] = {
        {u8"", "", true},
        {u8"host-1 = ok\r\n", "686f73742d31203d206f6b0d0a", true},
        {u8"密码", "c3dcc2eb", true},
        {u8"é·—〇丂",
         "a8a6a1a4a1aaa996"
         "8140",
         true},              // what GBK holds stays GBK
        {u8"€", "80", true}, // GBK's single byte, not GB18030's A2E3
        {u8"ß", "81308938", false},
        {u8"Straße",
         "5374726181308938"
         "65",
         false},
        {u8"😀", "9439fc36", false},
        {u8"𠀀", "95328236", false}, // CJK extension B
        {u8"\U0010FFFF", "e3329a35", false},
        // A flag of tag characters, which glibc's GBK converter would drop unseen.
        {u8"🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F密",
         "9439c832d336a031d3369f36d336a133d3369f37d336a134d336a235c3dc", false},
        {u8"\uE000", "aaa1", false}, // two bytes, but only GB18030 has them
        {u8"ḿ", "a8bc", false},
        {u8"密😀码ß", "c3dc9439fc36c2eb81308938", false},
    };
    for (const auto& c : cases) {
        const QString text = u(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(fromUnicode(text).toHex(), QByteArray(c.bytes));
        EXPECT_EQ(toUnicode(hex(c.bytes)), text);
        EXPECT_EQ(isGbk(hex(c.bytes)), c.gbk);
    }
}

TEST(Codepage, BytesThatAreNoTextReadAsReplacementCharacters) {
    struct {
        const char* bytes; // hex
        const char8_t* text;
    } const cases[] = {
        {"ff", u8"\uFFFD"},
        {"81", u8"\uFFFD"},    // a lead byte at the end
        {"8130", u8"\uFFFD0"}, // four bytes cut short
        {"813081", u8"\uFFFD0\uFFFD"},
        {"81ff41", u8"\uFFFD\uFFFDA"},
        {"c3dc81", u8"密\uFFFD"},
        {"8130ff30c3dc", u8"\uFFFD0\uFFFD0密"}, // not a GB18030 four-byte code
        {"a2e3", u8"€"},                        // GB18030's euro reads too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(toUnicode(hex(c.bytes)), u(c.text));
        EXPECT_FALSE(isGbk(hex(c.bytes)));
    }
}

TEST(Codepage, OnlyLoneSurrogatesAndRetiredStandInsAreLost) {
    const char16_t high[] = {u'a', 0xD83D, u'b'};
    const char16_t low[] = {0xDE00, u'密'};
    const char16_t last[] = {u'a', 0xD83D};
    EXPECT_EQ(fromUnicode(QStringView(high, 3)), "a?b");
    EXPECT_EQ(fromUnicode(QStringView(low, 2)), "?" + hex("c3dc"));
    EXPECT_EQ(fromUnicode(QStringView(last, 2)), "a?");
    // The stand-ins that GB18030 gave up for the standard characters: their
    // old codes now read as those.
    struct {
        char16_t standIn;
        const char* oldCode; // hex
        char32_t now;
    } const retired[] = {
        {0xE78D, "a6d9", 0xFE10},  {0xE78E, "a6da", 0xFE12},  {0xE78F, "a6db", 0xFE11},  {0xE790, "a6dc", 0xFE13},
        {0xE791, "a6dd", 0xFE14},  {0xE792, "a6de", 0xFE15},  {0xE793, "a6df", 0xFE16},  {0xE794, "a6ec", 0xFE17},
        {0xE795, "a6ed", 0xFE18},  {0xE796, "a6f3", 0xFE19},  {0xE816, "fe51", 0x20087}, {0xE817, "fe52", 0x20089},
        {0xE818, "fe53", 0x200CC}, {0xE81E, "fe59", 0x9FB4},  {0xE826, "fe61", 0x9FB5},  {0xE82B, "fe66", 0x9FB6},
        {0xE82C, "fe67", 0x9FB7},  {0xE831, "fe6c", 0x215D7}, {0xE832, "fe6d", 0x9FB8},  {0xE83B, "fe76", 0x2298F},
        {0xE843, "fe7e", 0x9FB9},  {0xE854, "fe90", 0x9FBA},  {0xE855, "fe91", 0x241FE}, {0xE864, "fea0", 0x9FBB},
    };
    for (const auto& r : retired) {
        SCOPED_TRACE(r.oldCode);
        EXPECT_EQ(fromUnicode(QStringView(&r.standIn, 1)), "?");
        const QString now = QString::fromUcs4(&r.now, 1);
        EXPECT_EQ(toUnicode(hex(r.oldCode)), now);
        EXPECT_EQ(fromUnicode(now).toHex(), QByteArray(r.oldCode));
    }
}

TEST(Codepage, LongTextsAcrossTheConvertersBuffers) {
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += u(u8"主机ß😀𠀀x");
    const QByteArray bytes = fromUnicode(text);
    EXPECT_EQ(bytes.size(), 3000 * (4 + 4 + 4 + 4 + 1));
    EXPECT_EQ(toUnicode(bytes), text);
    EXPECT_FALSE(isGbk(bytes));
    const QByteArray gbkOnly = fromUnicode(QString(20000, QChar(0x4E3B)));
    EXPECT_TRUE(isGbk(gbkOnly + gbkOnly));
    EXPECT_FALSE(isGbk(gbkOnly + hex("9439fc36")));
}

TEST(Codepage, CharacterLength) {
    struct {
        const char* bytes; // hex
        qsizetype at;
        qsizetype length;
    } const cases[] = {
        {"41", 0, 1},   {"80", 0, 1},       {"ff41", 0, 1},   {"c3dc", 0, 2}, {"c3dc", 1, 1},   {"c3", 0, 1},
        {"8140", 0, 2}, {"9439fc36", 0, 4}, {"943941", 0, 3}, {"9439", 0, 2}, {"41c3dc", 1, 2}, {"419439fc36", 1, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(characterLength(hex(c.bytes), c.at), c.length) << c.bytes << " at " << c.at;
}
