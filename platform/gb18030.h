#pragma once
// GB18030 beyond GBK, in our own code on every system: the two-byte codes
// that GB18030 adds to GBK and the four-byte codes, as GB18030-2022 reads and
// writes them (as glibc does). The code pages of the systems hold GBK itself
// (glibc's "GBK", Windows' code page 936); what GBK lacks is decided here
// alone, so that both bodies of codepage.h write the same bytes, and
// codepage::isGbk is defined here for both. Windows' 936 also reads the
// additions, as the private-use characters they once stood for: the Windows
// body never hands it one.

#include <QByteArray>
#include <QByteArrayView>

namespace platform::codepage::gb18030 {

// The character of a two-byte code that GB18030 adds to GBK (the
// user-defined areas, A2E3's euro sign, the vertical forms, ...), or 0 when
// the code is none of them. lead 0x81-0xFE, trail as isTrailByte.
char32_t additionCharacter(unsigned char lead, unsigned char trail);

// The character of four bytes (lead, digit, lead, digit), or 0 when they
// stand for none.
char32_t fourByteCharacter(const char* code);

// The character that starts at `at` (0 <= at < size) when it is an addition
// or a four-byte code; else 0 (a character of GBK's own, or none at all).
// Its length is characterLength's.
char32_t characterBeyondGbk(QByteArrayView bytes, qsizetype at);

// GB18030's code for a character that GBK does not hold: two or four bytes
// written to out, and their number; 0 when GB18030 has none (a surrogate, or
// one of the 24 private-use characters whose codes now stand for the
// standard characters they were stand-ins for).
int encode(char32_t c, char out[4]);

// Appends encode's code, or '?' where GB18030 has none.
void append(char32_t c, QByteArray& out);

} // namespace platform::codepage::gb18030
