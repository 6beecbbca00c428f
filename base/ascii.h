#pragma once
// Single ASCII characters as our readers of typed text classify them: one
// definition each, so that a digit or a blank means the same everywhere.

#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

namespace base::ascii {

// '0' to '9' only: no other script's digits, no locale.
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a hex digit ('0'-'9', 'a'-'f', 'A'-'F'), or -1.
inline int hexDigit(char c) {
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A non-empty run of decimal digits.
inline bool isDigits(QByteArrayView s) {
    for (const char c : s)
        if (!isDigit(c))
            return false;
    return !s.isEmpty();
}

// A number of decimal digits alone (leading zeros are decimal), at most
// `max` (below 429,496,729, so that nothing overflows); nothing for an empty
// text, any other character, or a larger value.
inline std::optional<quint32> decimal(QByteArrayView s, quint32 max) {
    if (s.isEmpty())
        return std::nullopt;
    quint32 n = 0;
    for (const char c : s) {
        if (!isDigit(c))
            return std::nullopt;
        n = n * 10 + quint32(c - '0');
        if (n > max)
            return std::nullopt;
    }
    return n;
}

// The blanks QByteArray::trimmed takes off: space, tab, line feed, vertical
// tab, form feed and carriage return.
inline bool isTrimmedSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Space and every control character below it (bytes 1 to 32): what the
// profile reader takes off around names and values. The profile file is
// written by hand as well as by us, and a control character at either end
// of a value is always an editing slip, never data; a value that must keep
// one is written in quotes (ProfileText::protectedValue).
inline bool isSpaceOrControl(char c) {
    return c >= 1 && c <= 32;
}

} // namespace base::ascii
