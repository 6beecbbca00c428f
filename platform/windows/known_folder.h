#pragma once
// The folders Windows keeps for each user (application data, the profile),
// where the system says they are.

#include <QDir>
#include <QString>

#include <shlobj.h>
#include <windows.h>

namespace platform {

// With '/' separators, as Qt writes paths; empty when the system has none.
inline QString knownFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    QString out;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path)
        out = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    ::CoTaskMemFree(path);
    return out;
}

} // namespace platform
