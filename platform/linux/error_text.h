#pragma once
// Reasons for the operator, as the profile and folder bodies give them: our
// own sentence (UTF-8 in the sources) with the path and the system's words for
// the error.

#include "base/utf8.h"

#include <QFile>
#include <QString>

#include <cstring>

namespace platform {

inline QString systemText(int error) {
    char buf[256];
    return QString::fromLocal8Bit(strerror_r(error, buf, sizeof buf));
}

inline QString failure(const char8_t* what, const QByteArray& path, int error) {
    return base::u(what).arg(QFile::decodeName(path), systemText(error));
}

inline void setReason(QString* reason, const QString& text) {
    if (reason)
        *reason = text;
}

} // namespace platform
