#pragma once
// Reasons for the operator, as the profile and folder bodies give them: our
// own sentence (UTF-8 in the sources) with the path and the system's words for
// the error, in the language of the system (FormatMessageW).

#include "base/utf8.h"

#include <QDir>
#include <QString>

#include <string>
#include <windows.h>

namespace platform {

inline QString systemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString out = length > 0 ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    if (text)
        ::LocalFree(text);
    // An error without a text of its own still says which one it was.
    return out.isEmpty() ? QStringLiteral("错误 %1").arg(error) : out;
}

inline QString failure(const char8_t* what, const QString& path, DWORD error) {
    return base::u(what).arg(QDir::toNativeSeparators(path), systemText(error));
}

inline void setReason(QString* reason, const QString& text) {
    if (reason)
        *reason = text;
}

// A path for the wide functions, with the separators Windows writes.
inline std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace platform
