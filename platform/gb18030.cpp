/*
 * Converts between Unicode characters and the GB18030 byte codes that GBK lacks. Two-byte codes
 * are looked up in runs ordered by code. Four-byte codes are first reduced to a linear number and
 * then looked up in runs ordered by that number, while supplementary-plane characters are computed
 * directly from it. Decoding binary-searches these code-ordered tables; encoding scans the
 * two-byte runs, then tries the supplementary range, then binary-searches a copy of the four-byte
 * runs sorted by character. Failure is always 0 (length 0 from encode), which append turns into
 * '?', and isGbk rejects any two-byte code that additionCharacter decodes.
 */
#include "platform/gb18030.h"

#include "platform/codepage.h"

#include <algorithm>
#include <array>

namespace platform::codepage::gb18030 {
namespace {

// The position of a trail byte in its row: GBK's trail bytes skip 0x7F.
int trailIndex(unsigned char trail) {
    // Trail bytes 0x40..0x7E give 0..62 and 0x80..0xFE give 63..126, so 0x80 yields 0x80 - 0x40 -
    // 1 = 63, right after 0x7E's 62.
    return trail - 0x40 - (trail > 0x7F ? 1 : 0);
}
// Inverse of trailIndex: index 62 gives 0x7E and index 63 gives 63 + 0x40 + 1 = 0x80, skipping
// 0x7F.
unsigned char trailAt(int index) {
    return static_cast<unsigned char>(index + 0x40 + (index >= 0x3F ? 1 : 0));
}

// Characters in a row of codes: `count` codes from `code` on (within one lead
// byte) stand for `count` characters from `character` on.
struct TwoByteRun {
    unsigned short code;
    char32_t character;
    // A byte is enough here, as no two-byte run has more than 96 codes.
    unsigned char count;
};

// The same for four-byte codes, by their linear number (see linearOf).
struct FourByteRun {
    int linear;
    char32_t character;
    int count;
};

// The tables below are GB18030-2022's, as glibc 2.36 converts: every
// two-byte code that glibc's GBK lacks, and every four-byte code below the
// supplementary planes.
constexpr TwoByteRun kTwoByteRuns[] = {
    {0xA140, 0xE4C6, 96}, {0xA240, 0xE526, 96}, {0xA2AB, 0xE766, 6},  {0xA2E3, 0x20AC, 1},  {0xA2E4, 0xE76D, 1},
    {0xA2EF, 0xE76E, 2},  {0xA2FD, 0xE770, 2},  {0xA340, 0xE586, 96}, {0xA440, 0xE5E6, 96}, {0xA4F4, 0xE772, 11},
    {0xA540, 0xE646, 96}, {0xA5F7, 0xE77D, 8},  {0xA640, 0xE6A6, 96}, {0xA6B9, 0xE785, 8},  {0xA6D9, 0xFE10, 1},
    {0xA6DA, 0xFE12, 1},  {0xA6DB, 0xFE11, 1},  {0xA6DC, 0xFE13, 4},  {0xA6EC, 0xFE17, 2},  {0xA6F3, 0xFE19, 1},
    {0xA6F6, 0xE797, 9},  {0xA740, 0xE706, 96}, {0xA7C2, 0xE7A0, 15}, {0xA7F2, 0xE7AF, 13}, {0xA896, 0xE7BC, 11},
    {0xA8BC, 0x1E3F, 1},  {0xA8BF, 0x01F9, 1},  {0xA8C1, 0xE7C9, 4},  {0xA8EA, 0xE7CD, 21}, {0xA958, 0xE7E2, 1},
    {0xA95B, 0xE7E3, 1},  {0xA95D, 0xE7E4, 3},  {0xA989, 0x303E, 1},  {0xA98A, 0x2FF0, 12}, {0xA997, 0xE7F4, 13},
    {0xA9F0, 0xE801, 15}, {0xAAA1, 0xE000, 94}, {0xABA1, 0xE05E, 94}, {0xACA1, 0xE0BC, 94}, {0xADA1, 0xE11A, 94},
    {0xAEA1, 0xE178, 94}, {0xAFA1, 0xE1D6, 94}, {0xD7FA, 0xE810, 5},  {0xF8A1, 0xE234, 94}, {0xF9A1, 0xE292, 94},
    {0xFAA1, 0xE2F0, 94}, {0xFBA1, 0xE34E, 94}, {0xFCA1, 0xE3AC, 94}, {0xFDA1, 0xE40A, 94}, {0xFE50, 0x2E81, 1},
    {0xFE51, 0x20087, 1}, {0xFE52, 0x20089, 1}, {0xFE53, 0x200CC, 1}, {0xFE54, 0x2E84, 1},  {0xFE55, 0x3473, 1},
    {0xFE56, 0x3447, 1},  {0xFE57, 0x2E88, 1},  {0xFE58, 0x2E8B, 1},  {0xFE59, 0x9FB4, 1},  {0xFE5A, 0x359E, 1},
    {0xFE5B, 0x361A, 1},  {0xFE5C, 0x360E, 1},  {0xFE5D, 0x2E8C, 1},  {0xFE5E, 0x2E97, 1},  {0xFE5F, 0x396E, 1},
    {0xFE60, 0x3918, 1},  {0xFE61, 0x9FB5, 1},  {0xFE62, 0x39CF, 1},  {0xFE63, 0x39DF, 1},  {0xFE64, 0x3A73, 1},
    {0xFE65, 0x39D0, 1},  {0xFE66, 0x9FB6, 2},  {0xFE68, 0x3B4E, 1},  {0xFE69, 0x3C6E, 1},  {0xFE6A, 0x3CE0, 1},
    {0xFE6B, 0x2EA7, 1},  {0xFE6C, 0x215D7, 1}, {0xFE6D, 0x9FB8, 1},  {0xFE6E, 0x2EAA, 1},  {0xFE6F, 0x4056, 1},
    {0xFE70, 0x415F, 1},  {0xFE71, 0x2EAE, 1},  {0xFE72, 0x4337, 1},  {0xFE73, 0x2EB3, 1},  {0xFE74, 0x2EB6, 2},
    {0xFE76, 0x2298F, 1}, {0xFE77, 0x43B1, 1},  {0xFE78, 0x43AC, 1},  {0xFE79, 0x2EBB, 1},  {0xFE7A, 0x43DD, 1},
    {0xFE7B, 0x44D6, 1},  {0xFE7C, 0x4661, 1},  {0xFE7D, 0x464C, 1},  {0xFE7E, 0x9FB9, 1},  {0xFE80, 0x4723, 1},
    {0xFE81, 0x4729, 1},  {0xFE82, 0x477C, 1},  {0xFE83, 0x478D, 1},  {0xFE84, 0x2ECA, 1},  {0xFE85, 0x4947, 1},
    {0xFE86, 0x497A, 1},  {0xFE87, 0x497D, 1},  {0xFE88, 0x4982, 2},  {0xFE8A, 0x4985, 2},  {0xFE8C, 0x499F, 1},
    {0xFE8D, 0x499B, 1},  {0xFE8E, 0x49B7, 1},  {0xFE8F, 0x49B6, 1},  {0xFE90, 0x9FBA, 1},  {0xFE91, 0x241FE, 1},
    {0xFE92, 0x4CA3, 1},  {0xFE93, 0x4C9F, 3},  {0xFE96, 0x4C77, 1},  {0xFE97, 0x4CA2, 1},  {0xFE98, 0x4D13, 7},
    {0xFE9F, 0x4DAE, 1},  {0xFEA0, 0x9FBB, 1},  {0xFEA1, 0xE468, 94},
};

// Ordered by linear with each run starting where the previous ended, except for gaps such as
// 19057..19064 after the run at 19043; fourByteCharacter's count check turns a linear in a gap
// into 0.
constexpr FourByteRun kFourByteRuns[] = {
    {0, 0x0080, 36},        {36, 0x00A5, 2},      {38, 0x00A9, 7},      {45, 0x00B2, 5},       {50, 0x00B8, 31},
    {81, 0x00D8, 8},        {89, 0x00E2, 6},      {95, 0x00EB, 1},      {96, 0x00EE, 4},       {100, 0x00F4, 3},
    {103, 0x00F8, 1},       {104, 0x00FB, 1},     {105, 0x00FD, 4},     {109, 0x0102, 17},     {126, 0x0114, 7},
    {133, 0x011C, 15},      {148, 0x012C, 24},    {172, 0x0145, 3},     {175, 0x0149, 4},      {179, 0x014E, 29},
    {208, 0x016C, 98},      {306, 0x01CF, 1},     {307, 0x01D1, 1},     {308, 0x01D3, 1},      {309, 0x01D5, 1},
    {310, 0x01D7, 1},       {311, 0x01D9, 1},     {312, 0x01DB, 1},     {313, 0x01DD, 28},     {341, 0x01FA, 87},
    {428, 0x0252, 15},      {443, 0x0262, 101},   {544, 0x02C8, 1},     {545, 0x02CC, 13},     {558, 0x02DA, 183},
    {741, 0x03A2, 1},       {742, 0x03AA, 7},     {749, 0x03C2, 1},     {750, 0x03CA, 55},     {805, 0x0402, 14},
    {819, 0x0450, 1},       {820, 0x0452, 6637},  {7457, 0xE7C7, 1},    {7458, 0x1E40, 464},   {7922, 0x2011, 2},
    {7924, 0x2017, 1},      {7925, 0x201A, 2},    {7927, 0x201E, 7},    {7934, 0x2027, 9},     {7943, 0x2031, 1},
    {7944, 0x2034, 1},      {7945, 0x2036, 5},    {7950, 0x203C, 112},  {8062, 0x20AD, 86},    {8148, 0x2104, 1},
    {8149, 0x2106, 3},      {8152, 0x210A, 12},   {8164, 0x2117, 10},   {8174, 0x2122, 62},    {8236, 0x216C, 4},
    {8240, 0x217A, 22},     {8262, 0x2194, 2},    {8264, 0x219A, 110},  {8374, 0x2209, 6},     {8380, 0x2210, 1},
    {8381, 0x2212, 3},      {8384, 0x2216, 4},    {8388, 0x221B, 2},    {8390, 0x2221, 2},     {8392, 0x2224, 1},
    {8393, 0x2226, 1},      {8394, 0x222C, 2},    {8396, 0x222F, 5},    {8401, 0x2238, 5},     {8406, 0x223E, 10},
    {8416, 0x2249, 3},      {8419, 0x224D, 5},    {8424, 0x2253, 13},   {8437, 0x2262, 2},     {8439, 0x2268, 6},
    {8445, 0x2270, 37},     {8482, 0x2296, 3},    {8485, 0x229A, 11},   {8496, 0x22A6, 25},    {8521, 0x22C0, 82},
    {8603, 0x2313, 333},    {8936, 0x246A, 10},   {8946, 0x249C, 100},  {9046, 0x254C, 4},     {9050, 0x2574, 13},
    {9063, 0x2590, 3},      {9066, 0x2596, 10},   {9076, 0x25A2, 16},   {9092, 0x25B4, 8},     {9100, 0x25BE, 8},
    {9108, 0x25C8, 3},      {9111, 0x25CC, 2},    {9113, 0x25D0, 18},   {9131, 0x25E6, 31},    {9162, 0x2607, 2},
    {9164, 0x260A, 54},     {9218, 0x2641, 1},    {9219, 0x2643, 2110}, {11329, 0x2E82, 2},    {11331, 0x2E85, 3},
    {11334, 0x2E89, 2},     {11336, 0x2E8D, 10},  {11346, 0x2E98, 15},  {11361, 0x2EA8, 2},    {11363, 0x2EAB, 3},
    {11366, 0x2EAF, 4},     {11370, 0x2EB4, 2},   {11372, 0x2EB8, 3},   {11375, 0x2EBC, 14},   {11389, 0x2ECB, 293},
    {11682, 0x2FFC, 4},     {11686, 0x3004, 1},   {11687, 0x3018, 5},   {11692, 0x301F, 2},    {11694, 0x302A, 20},
    {11714, 0x303F, 2},     {11716, 0x3094, 7},   {11723, 0x309F, 2},   {11725, 0x30F7, 5},    {11730, 0x30FF, 6},
    {11736, 0x312A, 246},   {11982, 0x322A, 7},   {11989, 0x3232, 113}, {12102, 0x32A4, 234},  {12336, 0x3390, 12},
    {12348, 0x339F, 2},     {12350, 0x33A2, 34},  {12384, 0x33C5, 9},   {12393, 0x33CF, 2},    {12395, 0x33D3, 2},
    {12397, 0x33D6, 113},   {12510, 0x3448, 43},  {12553, 0x3474, 298}, {12851, 0x359F, 111},  {12962, 0x360F, 11},
    {12973, 0x361B, 765},   {13738, 0x3919, 85},  {13823, 0x396F, 96},  {13919, 0x39D1, 14},   {13933, 0x39E0, 147},
    {14080, 0x3A74, 218},   {14298, 0x3B4F, 287}, {14585, 0x3C6F, 113}, {14698, 0x3CE1, 885},  {15583, 0x4057, 264},
    {15847, 0x4160, 471},   {16318, 0x4338, 116}, {16434, 0x43AD, 4},   {16438, 0x43B2, 43},   {16481, 0x43DE, 248},
    {16729, 0x44D7, 373},   {17102, 0x464D, 20},  {17122, 0x4662, 193}, {17315, 0x4724, 5},    {17320, 0x472A, 82},
    {17402, 0x477D, 16},    {17418, 0x478E, 441}, {17859, 0x4948, 50},  {17909, 0x497B, 2},    {17911, 0x497E, 4},
    {17915, 0x4984, 1},     {17916, 0x4987, 20},  {17936, 0x499C, 3},   {17939, 0x49A0, 22},   {17961, 0x49B8, 703},
    {18664, 0x4C78, 39},    {18703, 0x4CA4, 111}, {18814, 0x4D1A, 148}, {18962, 0x4DAF, 81},   {19043, 0x9FA6, 14},
    {19065, 0x9FBC, 14404}, {33469, 0xE76C, 1},   {33470, 0xE7C8, 1},   {33471, 0xE7E7, 13},   {33484, 0xE815, 1},
    {33485, 0xE819, 5},     {33490, 0xE81F, 7},   {33497, 0xE827, 4},   {33501, 0xE82D, 4},    {33505, 0xE833, 8},
    {33513, 0xE83C, 7},     {33520, 0xE844, 16},  {33536, 0xE856, 14},  {33550, 0xE865, 4295}, {37845, 0xF92D, 76},
    {37921, 0xF97A, 27},    {37948, 0xF996, 81},  {38029, 0xF9E8, 9},   {38038, 0xF9F2, 26},   {38064, 0xFA10, 1},
    {38065, 0xFA12, 1},     {38066, 0xFA15, 3},   {38069, 0xFA19, 6},   {38075, 0xFA22, 1},    {38076, 0xFA25, 2},
    {38078, 0xFA2A, 998},   {39086, 0xFE1A, 22},  {39108, 0xFE32, 1},   {39109, 0xFE45, 4},    {39113, 0xFE53, 1},
    {39114, 0xFE58, 1},     {39115, 0xFE67, 1},   {39116, 0xFE6C, 149}, {39265, 0xFF5F, 129},  {39394, 0xFFE6, 26},
};

// The linear-ordered table is not ordered by character (7457 maps higher than 7458), so encode
// needs this copy sorted at compile time for its binary search.
constexpr auto kFourByteRunsByCharacter = [] {
    auto runs = std::to_array(kFourByteRuns);
    std::sort(runs.begin(), runs.end(),
              [](const FourByteRun& a, const FourByteRun& b) { return a.character < b.character; });
    return runs;
}();

// Four-byte codes count up from 81 30 81 30, the last byte fastest.
constexpr int kFourByteBmpEnd = 39420;      // 84 31 A5 30: past the last code below U+10000
// writeLinear(189000) gives 0x30, then 18900 % 126 = 0 gives 0x81, then 150 % 10 = 0 gives 0x30
// and 15 gives 0x90, matching 90 30 81 30.
constexpr int kSupplementaryStart = 189000; // 90 30 81 30: U+10000
constexpr int kSupplementaryEnd = 189000 + 0x100000;

// A mixed-radix number with digits 10, 126, 10 from the last byte up: 81 30 81 31 is 1, 81 30 82
// 30 is 10, 81 31 81 30 is 1260 and 82 30 81 30 is 12600.
int linearOf(const unsigned char* b) {
    return (((b[0] - 0x81) * 10 + (b[1] - 0x30)) * 126 + (b[2] - 0x81)) * 10 + (b[3] - 0x30);
}

// Inverse of linearOf, filling the bytes from last to first; 10 gives 81 30 82 30.
void writeLinear(int linear, char out[4]) {
    out[3] = char(0x30 + linear % 10);
    linear /= 10;
    out[2] = char(0x81 + linear % 126);
    linear /= 126;
    out[1] = char(0x30 + linear % 10);
    out[0] = char(0x81 + linear / 10);
}

} // namespace

// Returns 0 for any pair that is not a lead and trail byte or is not in a run, which isGbk relies
// on to tell GBK codes from additions.
char32_t additionCharacter(unsigned char lead, unsigned char trail) {
    if (!isLeadByte(char(lead)) || !isTrailByte(char(trail)))
        return 0;
    const unsigned short code = static_cast<unsigned short>(lead << 8 | trail);
    const auto* const end = std::end(kTwoByteRuns);
    const auto* run = std::upper_bound(std::begin(kTwoByteRuns), end, code,
                                       [](unsigned short c, const TwoByteRun& r) { return c < r.code; });
    if (run == std::begin(kTwoByteRuns))
        return 0;
    --run;
    if ((run->code >> 8) != lead)
        return 0;
    // Offsets are counted in trail positions so a run crossing 0x7F stays contiguous: 0xA2AD in
    // the run from 0xA2AB is offset 2, giving 0xE766 + 2.
    const int offset = trailIndex(trail) - trailIndex(run->code & 0xFF);
    return offset >= 0 && offset < run->count ? run->character + char32_t(offset) : 0;
}

// Reads four bytes with no length check, so the caller must supply them; characterBeyondGbk does
// this only when characterLength reports 4.
char32_t fourByteCharacter(const char* code) {
    const auto* b = reinterpret_cast<const unsigned char*>(code);
    if (!isLeadByte(code[0]) || !isLeadByte(code[2]) || b[1] < 0x30 || b[1] > 0x39 || b[3] < 0x30 || b[3] > 0x39)
        return 0;
    const int linear = linearOf(b);
    // Supplementary characters follow the linear number one to one: 189000 is U+10000 and 189001
    // is U+10001.
    if (linear >= kSupplementaryStart && linear < kSupplementaryEnd)
        return char32_t(0x10000 + linear - kSupplementaryStart);
    // Linears between the BMP runs' end and the supplementary start, and past the supplementary
    // end, decode to nothing.
    if (linear >= kFourByteBmpEnd)
        return 0;
    const auto* const end = std::end(kFourByteRuns);
    const auto* run = std::upper_bound(std::begin(kFourByteRuns), end, linear,
                                       [](int l, const FourByteRun& r) { return l < r.linear; });
    // upper_bound finds the first run starting after linear, and the run before it is the only one
    // that can hold it; linear is never negative here, so stepping back from the first run does
    // not occur for checked bytes.
    if (run == std::begin(kFourByteRuns))
        return 0;
    --run;
    const int offset = linear - run->linear;
    return offset < run->count ? run->character + char32_t(offset) : 0;
}

// Dispatches on the length characterLength reports at `at`; any other length, including a one-byte
// character, gives 0.
char32_t characterBeyondGbk(QByteArrayView bytes, qsizetype at) {
    switch (characterLength(bytes, at)) {
    case 2:
        return additionCharacter(static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1]));
    case 4:
        return fourByteCharacter(bytes.data() + at);
    default:
        return 0;
    }
}

// Surrogates are never encoded, nor are characters below 0x80 or in no table, since the first
// four-byte run begins at 0x80 and the two-byte runs hold none below it.
int encode(char32_t c, char out[4]) {
    if (c >= 0xD800 && c <= 0xDFFF)
        return 0;
    // Linear scan, since kTwoByteRuns is ordered by code rather than character; a character found
    // here gets two bytes even if a four-byte run also covered it.
    for (const TwoByteRun& run : kTwoByteRuns) {
        if (c >= run.character && c < run.character + run.count) {
            out[0] = char(run.code >> 8);
            out[1] = char(trailAt(trailIndex(run.code & 0xFF) + int(c - run.character)));
            return 2;
        }
    }
    // Computed, not looked up: U+10000 becomes linear 189000, written as 90 30 81 30.
    if (c >= 0x10000 && c <= 0x10FFFF) {
        writeLinear(kSupplementaryStart + int(c - 0x10000), out);
        return 4;
    }
    const auto* run = std::upper_bound(kFourByteRunsByCharacter.begin(), kFourByteRunsByCharacter.end(), c,
                                       [](char32_t ch, const FourByteRun& r) { return ch < r.character; });
    if (run == kFourByteRunsByCharacter.begin())
        return 0;
    --run;
    // The subtraction cannot wrap, as the run found starts at or below c; a c past the run's end
    // (in a gap between runs) returns 0.
    if (c - run->character >= char32_t(run->count))
        return 0;
    writeLinear(run->linear + int(c - run->character), out);
    return 4;
}

// Writes '?' wherever encode returns 0, so the output never holds a partial code.
void append(char32_t c, QByteArray& out) {
    char code[4];
    const int length = encode(c, code);
    if (length == 0)
        out.append('?');
    else
        out.append(code, length);
}

} // namespace platform::codepage::gb18030

namespace platform::codepage {

// GBK holds every well-formed two-byte code but GB18030's additions, and 0x80.
bool isGbk(QByteArrayView bytes) {
    // Bytes up to 0x80 each take one position; an empty view is GBK.
    for (qsizetype i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c <= 0x80) {
            ++i;
            continue;
        }
        // A lead byte at the end, one followed by a byte isTrailByte rejects, or a pair that is a
        // GB18030 addition makes the whole text not GBK.
        if (!isLeadByte(bytes[i]) || i + 1 == bytes.size() || !isTrailByte(bytes[i + 1]) ||
            gb18030::additionCharacter(c, static_cast<unsigned char>(bytes[i + 1])) != 0)
            return false;
        i += 2;
    }
    return true;
}

} // namespace platform::codepage
