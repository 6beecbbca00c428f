#pragma once
// Single ASCII characters as our readers of typed text classify them: one
// definition each, so that a digit or a blank means the same everywhere.

#include <QByteArrayView>

namespace platform::ascii {

// '0' to '9' only: no other script's digits, no locale.
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A non-empty run of decimal digits.
inline bool isDigits(QByteArrayView s) {
    for (const char c : s)
        if (!isDigit(c))
            return false;
    return !s.isEmpty();
}

// The blanks QByteArray::trimmed takes off: space, tab, line feed, vertical
// tab, form feed and carriage return.
inline bool isTrimmedSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace platform::ascii
