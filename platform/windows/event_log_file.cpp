// The event log on Windows, as on Linux: the lines of one append written
// together at the end of the file (FILE_APPEND_DATA, written to the end of
// the file whoever else appends), under a lock while we may rotate it.
#include "platform/event_log.h"

#include "platform/folders.h"
#include "platform/windows/error_text.h"
#include "platform/windows/known_folder.h"
#include "platform/windows/owner_only.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace platform {

namespace {

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (m_h != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_h); // also lets go of its lock
        m_h = h;
    }
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE release() { return std::exchange(m_h, INVALID_HANDLE_VALUE); }

private:
    HANDLE m_h;
};

// The lock is one byte far past any real size: it keeps other copies of the
// program out of their rotation without locking readers out of the lines.
OVERLAPPED lockRange() {
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000u; // 2^62
    return at;
}

bool sameFile(HANDLE open, const std::wstring& path) {
    const Handle named(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    return named.valid() && ::GetFileInformationByHandle(open, &a) && ::GetFileInformationByHandle(named.get(), &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// The log opened for appending, holding its lock, so that only one writer at
// a time may rotate it. A file that another writer renamed away meanwhile is
// left for the one now under its name. Others may read it, append to it and
// rename it (FILE_SHARE_DELETE) while we hold it open.
HANDLE openLocked(const std::wstring& path) {
    OwnerOnly ownerOnly(OwnerOnly::Kind::File); // for a new file only
    for (int attempt = 0; attempt < 3; ++attempt) {
        Handle file(::CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, ownerOnly.attributes(),
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid())
            return INVALID_HANDLE_VALUE;
        OVERLAPPED range = lockRange();
        // A file system without locks still takes whole appends.
        if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range) || sameFile(file.get(), path))
            return file.release();
    }
    return INVALID_HANDLE_VALUE;
}

// The whole append; a file takes it in one write, but one that takes less (a
// nearly full disk) is carried on from where it stopped.
bool writeAll(HANDLE file, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // Offset 0xFFFFFFFF twice: at the end of the file, as it is at the write.
        OVERLAPPED atEnd{};
        atEnd.Offset = 0xFFFFFFFFu;
        atEnd.OffsetHigh = 0xFFFFFFFFu;
        const DWORD chunk = DWORD(qMin<qsizetype>(bytes.size() - done, 1 << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.constData() + done, chunk, &written, &atEnd) || written == 0)
            return false;
        done += qsizetype(written);
    }
    return true;
}

qint64 sizeOf(HANDLE file) {
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(file, &size) ? qint64(size.QuadPart) : 0;
}

} // namespace

EventLog::EventLog(QString path) : m_path(std::move(path)) {}

// Not Windows' way; kept so that the header means the same on every system.
QString EventLog::defaultPath(const QString& xdgStateHome, const QString& home) {
    const QString state = QDir::isAbsolutePath(xdgStateHome) ? xdgStateHome : home + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/hostwatch/events.log"));
}

// %LOCALAPPDATA%\hostwatch\events.log: the log is this machine's, it does
// not roam with the user's settings.
QString EventLog::defaultPath() {
    QString local = userFolder("LOCALAPPDATA", FOLDERID_LocalAppData);
    if (local.isEmpty())
        local = HomeFolder() + QStringLiteral("/AppData/Local");
    return QDir::cleanPath(local + QStringLiteral("/hostwatch/events.log"));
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
    const std::wstring path = nativePath(m_path);
    const std::wstring aside = nativePath(m_path + QStringLiteral(".1"));
    Handle file(openLocked(path));
    if (!file.valid())
        return false;
    // Rotation comes before an append, never inside one: the lines of one call
    // (the events of one check) stay together, in one file, however many.
    const qint64 size = sizeOf(file.get());
    if (size > 0 && size + bytes.size() > kRotateBytes &&
        ::MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        file.reset(openLocked(path));
        if (!file.valid())
            return false;
    }
    // A file that cannot be renamed takes the lines all the same: they are not lost.
    return writeAll(file.get(), bytes);
}

} // namespace platform
