// Profile files on disk: read whole, replaced whole through a temporary file.
#include "platform/profile.h"

#include "platform/codepage.h"
#include "platform/linux/error_text.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Missing (ENOENT or ENOTDIR on open) tells a file that is not there from one that cannot be read,
// so a writer may start from empty text but must not overwrite an unreadable file.
enum class ReadResult { Ok, Missing, Failed };

// Reads in 64 KiB chunks until read returns 0, retrying on EINTR; on every failure `error` holds
// the errno and the descriptor is closed. A folder opens fine, so it is caught by fstat and
// reported as EISDIR.
ReadResult readWhole(const QByteArray& path, QByteArray& out, int& error) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return (error == ENOENT || error == ENOTDIR) ? ReadResult::Missing : ReadResult::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // If fstat itself fails, st stays zeroed, so S_ISDIR is false and fstat's errno is kept.
        error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return ReadResult::Failed;
    }
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            ::close(fd);
            return ReadResult::Failed;
        }
        out.append(buf, n);
    }
    ::close(fd);
    return ReadResult::Ok;
}

// write may take fewer bytes than asked, so the loop advances by what it took; on failure errno is
// left for the caller to report.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// A link to the settings is followed, so that the file it points at is
// replaced rather than the link.
QByteArray resolvedPath(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char buf[PATH_MAX];
    // realpath follows the whole chain of links; if it fails, the link's own path is used, and the
    // rename then replaces the link.
    return ::realpath(path.constData(), buf) ? QByteArray(buf) : path;
}

// Examples: "a/b.ini" gives "a", "/b.ini" gives "/", "b.ini" gives ".".
QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.first(slash);
}

bool replaceWhole(const QByteArray& path, const QByteArray& bytes, mode_t mode, const struct stat* old,
                  QString* reason) {
    const QByteArray folder = folderOf(path);
    const QByteArray base = path.sliced(path.lastIndexOf('/') + 1);
    // The temporary file sits in the target's own folder, so the rename stays on one file system
    // and replaces the file in one step; "/c/s.ini" gives "/c/.s.ini.XXXXXX", whose last six
    // characters mkostemp fills in.
    QByteArray temp = folder + "/." + base + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        setReason(reason, failure(u8"无法在文件夹 %1 中创建临时文件：%2", folder, errno));
        return false;
    }
    auto fail = [&](const char8_t* what, int error, bool open) {
        if (open)
            ::close(fd);
        ::unlink(temp.constData());
        setReason(reason, failure(what, temp, error));
        return false;
    };
    // mkostemp creates the file as 0600; this gives it the old file's permissions, or 0600 for a
    // new one.
    if (::fchmod(fd, mode) != 0)
        return fail(u8"无法设置临时文件 %1 的权限：%2", errno, true);
    if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid()))
        (void)!::fchown(fd, old->st_uid, old->st_gid); // best effort: only root may give a file away
    if (!writeAll(fd, bytes))
        return fail(u8"写入临时文件 %1 失败：%2", errno, true);
    // The data reaches the disk before the rename, so after a crash the name holds either the old
    // contents or the whole new ones.
    if (::fsync(fd) != 0)
        return fail(u8"临时文件 %1 未能写入磁盘：%2", errno, true);
    // close can still report a delayed write error; the descriptor is gone by then, so fail must
    // not close it again.
    if (::close(fd) != 0)
        return fail(u8"临时文件 %1 未能写入磁盘：%2", errno, false);
    if (::rename(temp.constData(), path.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        setReason(reason, failure(u8"无法用新文件替换 %1：%2", path, error));
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

QByteArray readOrEmpty(const QString& file) {
    QByteArray bytes;
    int error = 0;
    // An empty name, a missing file and a read failure all give empty bytes, so a read then finds
    // no value.
    if (file.isEmpty() || readWhole(QFile::encodeName(file), bytes, error) != ReadResult::Ok)
        return {};
    return bytes;
}

} // namespace

QByteArray ProfileRead(const QString& file, const QByteArray& section, const QByteArray& key) {
    return ProfileText(readOrEmpty(file)).value(section, key);
}

QList<QByteArray> ProfileReadLines(const QString& file, const QByteArray& section, const QByteArray& key) {
    return ProfileText(readOrEmpty(file)).valueLines(section, key, ValueLines::WithBareLines);
}

// Returns 1 on success and 0 with a reason. Every entry is applied to the text in memory before
// anything is written, so one bad entry leaves the file on disk unchanged.
int ProfileWrite(const QString& file, const QList<ProfileEntry>& entries, QString* reason) {
    if (file.isEmpty()) {
        setReason(reason, base::u(u8"没有文件名"));
        return 0;
    }
    const QByteArray path = resolvedPath(QFile::encodeName(file));
    QByteArray bytes;
    int error = 0;
    struct stat st {};
    const struct stat* old = nullptr;
    mode_t mode = S_IRUSR | S_IWUSR; // the file holds a password
    switch (readWhole(path, bytes, error)) {
    case ReadResult::Ok:
        // The file is stat'ed after reading so the replacement keeps its permissions and owner; if
        // stat fails, 0600 and no chown are used.
        if (::stat(path.constData(), &st) == 0) {
            // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
            // bits.
            mode = st.st_mode & 07777;
            old = &st;
        }
        break;
    case ReadResult::Missing:
        bytes.clear();
        break;
    case ReadResult::Failed:
        setReason(reason, failure(u8"无法读取原文件 %1：%2", path, error));
        return 0;
    }
    ProfileText text(bytes);
    for (const ProfileEntry& e : entries) {
        if (!text.setValue(e.section, e.key, e.value, e.lines)) {
            setReason(reason, base::u(u8"键“%1”的值含有换行符，或节名、键名为空").arg(codepage::toUnicode(e.key)));
            return 0;
        }
    }
    return replaceWhole(path, text.bytes(), mode, old, reason) ? 1 : 0;
}

} // namespace platform
