// The event log on Windows: where it lives, its lines, its folders and file
// for the user alone, its rotation past 1 MiB between appends, whole lines
// from two writers at once, and a line kept when the file cannot be moved
// aside.
#include "base/utf8.h"
#include "platform/event_log.h"
#include "tests/windows/access_list.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <windows.h>

namespace {

using platform::EventLog;

using base::u;

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Restores an environment variable when it goes.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value) : m_name(name), m_old(qgetenv(name)) {
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnv() { qputenv(m_name, m_old); }

private:
    const char* m_name;
    QByteArray m_old;
};

} // namespace

TEST(WindowsEventLog, InTheLocalApplicationData) {
    const ScopedEnv local("LOCALAPPDATA", QStringLiteral("C:\\Users\\u\\AppData\\Local"));
    EXPECT_EQ(EventLog::defaultPath(), QStringLiteral("C:/Users/u/AppData/Local/hostwatch/events.log"));
    // A relative one is not the user's: the system's own is used.
    const ScopedEnv relative("LOCALAPPDATA", QStringLiteral("Local"));
    const QString path = EventLog::defaultPath();
    EXPECT_TRUE(QDir::isAbsolutePath(path)) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/hostwatch/events.log"))) << path.toStdString();
}

TEST(WindowsEventLog, LinesInUtf8InFoldersAndAFileOfTheUserAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/a/b/hostwatch/events.log");
    {
        EventLog log(path);
        ASSERT_TRUE(
            log.append({u(u8"2026-12-13T14:03:05+08:00\tdown\t打印机\t名称无法解析"), QStringLiteral("second")}));
        ASSERT_TRUE(log.append({QStringLiteral("third")}));
        EXPECT_TRUE(log.append({}));
    }
    EXPECT_EQ(contents(path), u(u8"2026-12-13T14:03:05+08:00\tdown\t打印机\t名称无法解析\nsecond\nthird\n").toUtf8());
    for (const char* made : {"/a", "/a/b", "/a/b/hostwatch", "/a/b/hostwatch/events.log"}) {
        const std::wstring acl = access_list::of(dir.path() + QLatin1String(made));
        EXPECT_TRUE(access_list::isTheUsersAlone(acl)) << made;
    }
    // A path through a file cannot be made.
    EXPECT_FALSE(EventLog(path + QStringLiteral("/inside.log")).append({QStringLiteral("x")}));
}

TEST(WindowsEventLog, PastOneMebibyteTheFileMovesAsideAndANewOneBegins) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/events.log");
    const QString aside = path + QStringLiteral(".1");
    EventLog log(path);
    const QString line = QStringLiteral("0123456789abcdefghi"); // 20 bytes with its line break

    const QByteArray nearlyFull(EventLog::kRotateBytes - 20, 'x');
    ASSERT_TRUE(writeFile(path, nearlyFull));
    ASSERT_TRUE(log.append({line}));
    EXPECT_EQ(contents(path).size(), EventLog::kRotateBytes);
    EXPECT_FALSE(QFile::exists(aside));

    const QByteArray full = contents(path);
    ASSERT_TRUE(log.append({line, line}));
    EXPECT_EQ(contents(aside), full);
    EXPECT_EQ(contents(path), (line + QLatin1Char('\n') + line + QLatin1Char('\n')).toUtf8());
    EXPECT_TRUE(access_list::isTheUsersAlone(access_list::of(path)));

    // The next rotation replaces the older file aside.
    const QByteArray second = QByteArray(EventLog::kRotateBytes - 5, 'y');
    ASSERT_TRUE(writeFile(path, second));
    ASSERT_TRUE(log.append({line}));
    EXPECT_EQ(contents(aside), second);
    EXPECT_EQ(contents(path), (line + QLatin1Char('\n')).toUtf8());

    // A line longer than the limit still goes into an empty file, whole.
    ASSERT_TRUE(QFile::remove(path));
    const QString huge(int(EventLog::kRotateBytes) + 10, QLatin1Char('z'));
    ASSERT_TRUE(log.append({huge}));
    EXPECT_EQ(contents(path).size(), EventLog::kRotateBytes + 11);
    EXPECT_EQ(contents(aside), second);
}

// Rotation comes between appends only: the lines of one append (the events of
// one check, however many) go whole into one file, and the next append finds
// that file past the limit and begins another.
TEST(WindowsEventLog, OneAppendStaysInOneFileHoweverLarge) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/events.log");
    const QString aside = path + QStringLiteral(".1");
    const QByteArray nearlyFull(EventLog::kRotateBytes - 100, 'x');
    ASSERT_TRUE(writeFile(path, nearlyFull));
    QStringList outage;
    QByteArray expected;
    for (int i = 0; i < 30000; ++i) { // about 1.2 MiB, past the limit by itself
        outage << QStringLiteral("2026-12-13T14:03:05+08:00\tdown\t10.0.%1.%2").arg(i / 256).arg(i % 256);
        expected += outage.back().toUtf8() + '\n';
    }
    EventLog log(path);
    ASSERT_TRUE(log.append(outage));
    EXPECT_EQ(contents(aside), nearlyFull);
    EXPECT_EQ(contents(path), expected);
    ASSERT_TRUE(log.append({QStringLiteral("next")}));
    EXPECT_EQ(contents(aside), expected);
    EXPECT_EQ(contents(path), "next\n");
}

// Another program has the file aside open and will not let it be replaced:
// the log is not moved, and the line goes into it all the same.
TEST(WindowsEventLog, ALogThatCannotBeMovedAsideStillTakesTheLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/events.log");
    const QString aside = path + QStringLiteral(".1");
    ASSERT_TRUE(writeFile(aside, "older\n"));
    const QByteArray full(EventLog::kRotateBytes, 'x');
    ASSERT_TRUE(writeFile(path, full));
    const HANDLE held = ::CreateFileW(QDir::toNativeSeparators(aside).toStdWString().c_str(), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(EventLog(path).append({QStringLiteral("kept")}));
    ::CloseHandle(held);
    EXPECT_EQ(contents(aside), "older\n");
    EXPECT_EQ(contents(path), full + "kept\n");
}

// Two writers at once, as two copies of the program would be, through a
// rotation: every line arrives whole, in one of the two files, none lost.
TEST(WindowsEventLog, TwoWritersAtOnceKeepEveryLineWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/hostwatch/events.log");
    constexpr int kLines = 4000; // 2 x 4000 x 150 bytes: one rotation
    auto writer = [&](char who, bool* ok) {
        EventLog log(path);
        for (int i = 0; i < kLines; i += 50) {
            QStringList batch;
            for (int k = i; k < i + 50; ++k)
                batch << QStringLiteral("%1 %2 ").arg(QLatin1Char(who)).arg(k, 6, 10, QLatin1Char('0')) +
                             QString(140, QLatin1Char(who));
            if (!log.append(batch)) {
                *ok = false;
                return;
            }
        }
        *ok = true;
    };
    bool okA = false, okB = false;
    std::thread a(writer, 'a', &okA), b(writer, 'b', &okB);
    a.join();
    b.join();
    ASSERT_TRUE(okA && okB);
    std::set<QByteArray> seen;
    for (const QString& file : {path + QStringLiteral(".1"), path}) {
        const QByteArray all = contents(file);
        EXPECT_LE(all.size(), EventLog::kRotateBytes) << file.toStdString();
        for (const QByteArray& l : all.split('\n')) {
            if (l.isEmpty())
                continue;
            ASSERT_EQ(l.size(), 149) << l.left(20).constData();
            ASSERT_EQ(l.count(l[0]), 141) << l.left(20).constData();
            EXPECT_TRUE(seen.insert(l.left(8)).second) << l.left(8).constData();
        }
    }
    EXPECT_EQ(seen.size(), size_t(2 * kLines));
}
