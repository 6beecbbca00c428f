#pragma once
// The folders Windows keeps for each user (application data, the profile).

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

// The folder the environment names (%APPDATA%, %LOCALAPPDATA%: the user's
// own, and what a test sets), when it names an absolute one; else where the
// system keeps it.
inline QString userFolder(const char* variable, REFKNOWNFOLDERID id) {
    const QString named = QDir::fromNativeSeparators(qEnvironmentVariable(variable));
    return QDir::isAbsolutePath(named) ? QDir::cleanPath(named) : knownFolder(id);
}

} // namespace platform
