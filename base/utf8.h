#pragma once
// Our own fixed texts are written in the sources as UTF-8 literals (u8"...");
// this makes them QString.

#include <QString>

namespace base {

inline QString u(const char8_t* utf8) {
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8));
}

} // namespace base
