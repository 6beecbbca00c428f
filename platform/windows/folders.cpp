// Folders and files around the settings, on Windows.
#include "platform/folders.h"

#include "platform/windows/error_text.h"
#include "platform/windows/known_folder.h"
#include "platform/windows/owner_only.h"

#include <QFileInfo>
#include <QStringList>

#include <atomic>

namespace platform {

int FileExists(const QString& path) {
    return (!path.isEmpty() && ::GetFileAttributesW(nativePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) ? 1 : 0;
}

// Whether we may create a file there is for the folder's access list, the
// volume and the policies to say together; the one sure answer is to try:
// a hidden file that is gone again when closed.
bool FolderWritable(const QString& folder) {
    if (folder.isEmpty())
        return false;
    static std::atomic<unsigned> made{0};
    const QString probe = QStringLiteral("%1/.hostwatch-%2-%3.tmp")
                              .arg(folder)
                              .arg(::GetCurrentProcessId())
                              .arg(made.fetch_add(1, std::memory_order_relaxed));
    const HANDLE file =
        ::CreateFileW(nativePath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(file);
    return true;
}

bool MakeFolder(const QString& folder, QString* reason) {
    if (folder.isEmpty()) {
        setReason(reason, base::u(u8"没有文件夹名"));
        return false;
    }
    // The missing folders, from the first that is there upwards (a drive's
    // root or a share always is); then made from the top down, each ours alone.
    QStringList missing;
    QString at = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    for (;;) {
        const DWORD attributes = ::GetFileAttributesW(nativePath(at).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                setReason(reason, failure(u8"无法创建文件夹 %1：%2", at, ERROR_DIRECTORY));
                return false;
            }
            break;
        }
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at || parent.isEmpty() || parent == QStringLiteral("."))
            break;
        at = parent;
    }
    OwnerOnly ownerOnly(OwnerOnly::Kind::Folder);
    for (const QString& part : missing) {
        if (!::CreateDirectoryW(nativePath(part).c_str(), ownerOnly.attributes())) {
            const DWORD error = ::GetLastError();
            // Another copy of the program may have made it meanwhile.
            if (error != ERROR_ALREADY_EXISTS) {
                setReason(reason, failure(u8"无法创建文件夹 %1：%2", part, error));
                return false;
            }
        }
    }
    return true;
}

QString HomeFolder() {
    const QString profile = qEnvironmentVariable("USERPROFILE");
    if (!profile.isEmpty())
        return QDir::fromNativeSeparators(profile);
    return knownFolder(FOLDERID_Profile);
}

QString ConfigFolder() {
    return userFolder("APPDATA", FOLDERID_RoamingAppData);
}

} // namespace platform
