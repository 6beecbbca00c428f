// Folders and files around the settings, on a POSIX file system.
#include "platform/folders.h"

#include "platform/linux/error_text.h"

#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int FileExists(const QString& path) {
    struct stat st {};
    return (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0) ? 1 : 0;
}

bool FolderWritable(const QString& folder) {
    return !folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

bool MakeFolder(const QString& folder, QString* reason) {
    const QByteArray path = QFile::encodeName(folder);
    if (path.isEmpty()) {
        setReason(reason, base::u(u8"没有文件夹名"));
        return false;
    }
    // Each folder from the top down; those that exist are left as they are.
    for (qsizetype end = path.indexOf('/', 1);; end = path.indexOf('/', end + 1)) {
        const QByteArray part = end < 0 ? path : path.first(end);
        struct stat st {};
        if (::stat(part.constData(), &st) != 0) {
            if (::mkdir(part.constData(), S_IRWXU) == 0) {
                // mkdir's mode passes through the umask; the folder is ours alone.
                (void)::chmod(part.constData(), S_IRWXU);
            } else if (errno != EEXIST) {
                setReason(reason, failure(u8"无法创建文件夹 %1：%2", part, errno));
                return false;
            }
        } else if (!S_ISDIR(st.st_mode)) {
            setReason(reason, failure(u8"无法创建文件夹 %1：%2", part, ENOTDIR));
            return false;
        }
        if (end < 0)
            return true;
    }
}

QString HomeFolder() {
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QFile::decodeName(home);
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &entry, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
        return QFile::decodeName(found->pw_dir);
    return {};
}

QString ConfigFolder() {
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}

} // namespace platform
