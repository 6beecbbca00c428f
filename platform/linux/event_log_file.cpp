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

// The whole append; a regular file takes it in one write, but a short write
// (a signal, a nearly full disk) is carried on from where it stopped.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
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
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += '\n';
    }
    return appendText(bytes);
}

bool EventLog::appendText(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return true;
    if (!MakeFolder(QFileInfo(m_path).absolutePath()))
        return false;
    const QByteArray path = QFile::encodeName(m_path);
    Descriptor fd(openLocked(path));
    if (fd.get() < 0)
        return false;
    // Rotation comes before an append, never inside one: the lines of one call
    // (the events of one check) stay together, in one file, however many.
    struct stat st {};
    const qint64 size = ::fstat(fd.get(), &st) == 0 ? qint64(st.st_size) : 0;
    if (size > 0 && size + bytes.size() > kRotateBytes && ::rename(path.constData(), (path + ".1").constData()) == 0) {
        fd.reset(openLocked(path));
        if (fd.get() < 0)
            return false;
    }
    // A file that cannot be renamed takes the lines all the same: they are not lost.
    if (!writeAll(fd.get(), bytes))
        return false;
    return true;
}

} // namespace platform
