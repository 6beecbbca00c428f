#pragma once
// The event log: a text file in UTF-8 that only grows, one line per event.
//
// The lines of one append() are written together under the file's lock to a
// file opened for appending, so a line is never split or mixed with another
// writer's, even another copy of the program's. A new file is readable and
// writable by its owner only (0600) and its folder, with any missing folder
// above it, by its owner only (0700), whatever the umask. An append that
// would take the file past kRotateBytes first renames it to the same name with
// ".1" appended (replacing an older one) and begins a new file, which takes
// the whole append, however large: rotation happens between appends only.
//
// Errors: append() returns false when a line could not be written (the
// folder cannot be made, the disk is full, ...); the lines before it are in
// the file. Nothing throws, nothing waits on anything but the disk.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

class EventLog {
public:
    static constexpr qint64 kRotateBytes = 1024 * 1024;

    explicit EventLog(QString path);

    // $XDG_STATE_HOME/hostwatch/events.log, or ~/.local/state/hostwatch/events.log
    // when XDG_STATE_HOME is unset, empty or relative.
    static QString defaultPath();
    static QString defaultPath(const QString& xdgStateHome, const QString& home);

    // Each line without a line break; the break is added here.
    bool append(const QStringList& lines);
    // Lines in UTF-8, each ended by "\n" (a long list's events, without a
    // string per line).
    bool appendText(const QByteArray& lines);

    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace platform
