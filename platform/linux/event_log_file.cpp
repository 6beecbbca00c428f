#include "platform/event_log.h"

#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool sameFile(int fd, const QByteArray& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.constData(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// The log opened for appending, holding its lock, so that only one writer at
// a time may rotate it. A file that another writer renamed away meanwhile is
// left for the one now under its name.
int openLocked(const QByteArray& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)::fchmod(fd, 0600); // whatever the umask
        } else if (errno == EEXIST) {
            fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT)
                    continue; // renamed away between the two opens
                return -1;
            }
        } else {
            return -1;
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        // A file system without locks still takes whole appends.
        if (locked != 0 || sameFile(fd, path))
            return fd;
        ::close(fd);
    }
    return -1;
}

bool writeLine(int fd, const QByteArray& bytes) {
    ssize_t n;
    do {
        n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    } while (n < 0 && errno == EINTR);
    return n == bytes.size();
}

} // namespace

EventLog::EventLog(QString path) : m_path(std::move(path)) {}

QString EventLog::defaultPath(const QString& xdgStateHome, const QString& home) {
    // Relative values are not to be used, by the XDG base directory rules.
    const QString state = QDir::isAbsolutePath(xdgStateHome) ? xdgStateHome : home + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/hostwatch/events.log"));
}

QString EventLog::defaultPath() {
    return defaultPath(qEnvironmentVariable("XDG_STATE_HOME"), HomeFolder());
}

bool EventLog::append(const QStringList& lines) {
    if (lines.isEmpty())
        return true;
    if (MakeFolder(QFileInfo(m_path).absolutePath()) != 1)
        return false;
    const QByteArray path = QFile::encodeName(m_path);
    Descriptor fd(openLocked(path));
    if (fd.get() < 0)
        return false;
    // The size is asked once per file: while we hold the lock, only we append.
    const auto sizeOf = [](int f) {
        struct stat st {};
        return ::fstat(f, &st) == 0 ? qint64(st.st_size) : 0;
    };
    qint64 size = sizeOf(fd.get());
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes = line.toUtf8();
        bytes += '\n';
        if (size > 0 && size + bytes.size() > kRotateBytes &&
            ::rename(path.constData(), (path + ".1").constData()) == 0) {
            fd.reset(openLocked(path));
            if (fd.get() < 0)
                return false;
            size = sizeOf(fd.get());
        }
        // A file that cannot be renamed takes the line all the same: it is not lost.
        if (!writeLine(fd.get(), bytes))
            return false;
        size += bytes.size();
    }
    return true;
}

} // namespace platform
