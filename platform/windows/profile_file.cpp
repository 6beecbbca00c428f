// Profile files on disk, on Windows: read whole, replaced whole through a
// temporary file in the same folder (ReplaceFileW over an existing file, so
// that it keeps its access list and attributes; MoveFileExW for a new one).
#include "platform/profile.h"

#include "platform/codepage.h"
#include "platform/windows/error_text.h"
#include "platform/windows/owner_only.h"

#include <QFileInfo>

#include <aclapi.h>

#include <atomic>
#include <iterator>

namespace platform {
namespace {

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    bool close() {
        const bool ok = !valid() || ::CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_h;
};

enum class ReadResult { Ok, Missing, Failed };

// "An operation is not supported on a directory.", which mingw-w64's headers lack.
constexpr DWORD kDirectoryNotSupported = 336;

ReadResult readWhole(const QString& path, QByteArray& out, DWORD& error) {
    const DWORD attributes = ::GetFileAttributesW(nativePath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = kDirectoryNotSupported;
        return ReadResult::Failed;
    }
    // Others may read, write or replace it meanwhile, as on Linux.
    const Handle file(::CreateFileW(nativePath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        error = ::GetLastError();
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? ReadResult::Missing
                                                                                : ReadResult::Failed;
    }
    out.clear();
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
            error = ::GetLastError();
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        out.append(buf, qsizetype(n));
    }
    return ReadResult::Ok;
}

bool writeAll(HANDLE file, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        DWORD n = 0;
        const DWORD chunk = DWORD(qMin<qsizetype>(left, 1 << 30));
        if (!::WriteFile(file, p, chunk, &n, nullptr))
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// A link to the settings is followed, so that the file it points at is
// replaced rather than the link.
QString resolvedPath(const QString& path) {
    const DWORD attributes = ::GetFileAttributesW(nativePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    const Handle file(::CreateFileW(nativePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    wchar_t buf[32768];
    const DWORD length =
        file.valid() ? ::GetFinalPathNameByHandleW(file.get(), buf, DWORD(std::size(buf)), FILE_NAME_NORMALIZED) : 0;
    if (length == 0 || length >= std::size(buf))
        return path;
    QString target = QString::fromWCharArray(buf, int(length));
    if (target.startsWith(QStringLiteral("\\\\?\\")) && !target.startsWith(QStringLiteral("\\\\?\\UNC\\")))
        target.remove(0, 4);
    return QDir::fromNativeSeparators(target);
}

// The access list the new file is made with: the old file's, where there is
// one (ReplaceFileW keeps it on Windows, but not every system that runs us
// does: Wine's takes the new file's), else the user's alone.
class NewFileSecurity {
public:
    explicit NewFileSecurity(const QString& old) : m_ownerOnly(OwnerOnly::Kind::File) {
        PACL dacl = nullptr;
        if (!old.isEmpty() &&
            ::GetNamedSecurityInfoW(nativePath(old).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &dacl, nullptr, &m_old) == ERROR_SUCCESS) {
            m_attributes.nLength = sizeof m_attributes;
            m_attributes.lpSecurityDescriptor = m_old;
        }
    }
    ~NewFileSecurity() {
        if (m_old)
            ::LocalFree(m_old);
    }
    NewFileSecurity(const NewFileSecurity&) = delete;
    NewFileSecurity& operator=(const NewFileSecurity&) = delete;
    SECURITY_ATTRIBUTES* attributes() { return m_old ? &m_attributes : m_ownerOnly.attributes(); }

private:
    OwnerOnly m_ownerOnly;
    PSECURITY_DESCRIPTOR m_old = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
};

// A new name in the folder, made by us alone (CREATE_NEW).
HANDLE createTemporary(const QString& folder, const QString& base, SECURITY_ATTRIBUTES* security, QString& temp,
                       DWORD& error) {
    static std::atomic<unsigned> made{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = QStringLiteral("%1/.%2.%3%4")
                   .arg(folder, base)
                   .arg(::GetCurrentProcessId(), 0, 36)
                   .arg((::GetTickCount64() << 8) + made.fetch_add(1, std::memory_order_relaxed), 0, 36);
        const HANDLE file = ::CreateFileW(nativePath(temp).c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    return INVALID_HANDLE_VALUE;
}

bool replaceWhole(const QString& path, const QByteArray& bytes, bool exists, QString* reason) {
    const QFileInfo info(path);
    const QString folder = info.path();
    QString temp;
    DWORD error = 0;
    NewFileSecurity security(exists ? path : QString());
    Handle file(createTemporary(folder, info.fileName(), security.attributes(), temp, error));
    if (!file.valid()) {
        setReason(reason, failure(u8"无法在文件夹 %1 中创建临时文件：%2", folder, error));
        return false;
    }
    auto fail = [&](const char8_t* what, const QString& named) {
        const DWORD why = ::GetLastError();
        file.close();
        ::DeleteFileW(nativePath(temp).c_str());
        setReason(reason, failure(what, named, why));
        return false;
    };
    if (!writeAll(file.get(), bytes))
        return fail(u8"写入临时文件 %1 失败：%2", temp);
    if (!::FlushFileBuffers(file.get()))
        return fail(u8"临时文件 %1 未能写入磁盘：%2", temp);
    if (!file.close())
        return fail(u8"临时文件 %1 未能写入磁盘：%2", temp);
    const std::wstring target = nativePath(path);
    const std::wstring replacement = nativePath(temp);
    if (!exists)
        return ::MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)
                   ? true
                   : fail(u8"无法用新文件替换 %1：%2", path);
    if (::ReplaceFileW(target.c_str(), replacement.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return true;
    const DWORD why = ::GetLastError();
    // These two say that the old file has been moved away already and the new
    // one is still under its temporary name: it goes into place here, or stays
    // where it is, as the one copy of the settings there now is.
    if (why == ERROR_UNABLE_TO_MOVE_REPLACEMENT || why == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        if (::MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        setReason(reason, failure(u8"无法用新文件替换 %1：%2", path, ::GetLastError()) +
                              base::u(u8"\r\n新的设置在 %1 中").arg(QDir::toNativeSeparators(temp)));
        return false;
    }
    ::SetLastError(why);
    return fail(u8"无法用新文件替换 %1：%2", path);
}

QByteArray readOrEmpty(const QString& file) {
    QByteArray bytes;
    DWORD error = 0;
    if (file.isEmpty() || readWhole(file, bytes, error) != ReadResult::Ok)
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

int ProfileWrite(const QString& file, const QList<ProfileEntry>& entries, QString* reason) {
    if (file.isEmpty()) {
        setReason(reason, base::u(u8"没有文件名"));
        return 0;
    }
    const QString path = resolvedPath(QDir::fromNativeSeparators(file));
    QByteArray bytes;
    DWORD error = 0;
    bool exists = false;
    switch (readWhole(path, bytes, error)) {
    case ReadResult::Ok:
        exists = true;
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
    return replaceWhole(path, text.bytes(), exists, reason) ? 1 : 0;
}

} // namespace platform
