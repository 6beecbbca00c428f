// The event log on disk: where it lives, its lines, folders and modes, its
// rotation past 1 MiB, whole lines from two writers at once, and what it does
// when it cannot be written, as root and as the ordinary user nobody.

#include "base/utf8.h"
#include "platform/event_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::EventLog;

using base::u;

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

class UmaskZero {
public:
    UmaskZero() : m_old(::umask(0)) {}
    ~UmaskZero() { ::umask(m_old); }

private:
    mode_t m_old;
};

// Runs `body` in a child process as the user nobody; its exit code, or -1.
int asNobody(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(EventLog, DefaultPath) {
    const QString home = QStringLiteral("/home/u");
    EXPECT_EQ(EventLog::defaultPath(QStringLiteral("/var/st/"), home), QStringLiteral("/var/st/hostwatch/events.log"));
    EXPECT_EQ(EventLog::defaultPath(QString(), home), QStringLiteral("/home/u/.local/state/hostwatch/events.log"));
    // Relative values are ignored, as the XDG rules ask.
    EXPECT_EQ(EventLog::defaultPath(QStringLiteral("state"), home),
              QStringLiteral("/home/u/.local/state/hostwatch/events.log"));
}

TEST(EventLog, LinesInUtf8InFoldersAndAFileOfTheOwnerAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/a/b/hostwatch/events.log");
    {
        const UmaskZero open; // the modes do not come from the umask
        EventLog log(path);
        ASSERT_TRUE(
            log.append({u(u8"2026-12-13T14:03:05+08:00\tdown\t打印机\t名称无法解析"), QStringLiteral("second")}));
        ASSERT_TRUE(log.append({QStringLiteral("third")}));
        EXPECT_TRUE(log.append({})); // nothing to write is no failure
    }
    EXPECT_EQ(contents(path), u(u8"2026-12-13T14:03:05+08:00\tdown\t打印机\t名称无法解析\nsecond\nthird\n").toUtf8());
    EXPECT_EQ(modeOf(path), 0600u);
    for (const char* folder : {"/a", "/a/b", "/a/b/hostwatch"})
        EXPECT_EQ(modeOf(dir.path() + QString::fromLatin1(folder)), 0700u) << folder;

    // A file that is there already keeps its mode.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(EventLog(path).append({QStringLiteral("fourth")}));
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_TRUE(contents(path).endsWith("third\nfourth\n"));
}

TEST(EventLog, PastOneMebibyteTheFileMovesAsideAndANewOneBegins) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/events.log");
    const QString aside = path + QStringLiteral(".1");
    EventLog log(path);
    const QString line = QStringLiteral("0123456789abcdefghi"); // 20 bytes with its line break

    // Up to the limit exactly, the file takes the line.
    const QByteArray nearlyFull(EventLog::kRotateBytes - 20, 'x');
    ASSERT_TRUE(writeFile(path, nearlyFull));
    ASSERT_TRUE(log.append({line}));
    EXPECT_EQ(contents(path).size(), EventLog::kRotateBytes);
    EXPECT_FALSE(QFile::exists(aside));

    // One byte more and the file is renamed first.
    const QByteArray full = contents(path);
    ASSERT_TRUE(log.append({line, line}));
    EXPECT_EQ(contents(aside), full);
    EXPECT_EQ(contents(path), (line + QLatin1Char('\n') + line + QLatin1Char('\n')).toUtf8());
    EXPECT_EQ(modeOf(path), 0600u);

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

// Two writers at once, as two copies of the program would be, through a
// rotation: every line arrives whole, in one of the two files, none lost.
TEST(EventLog, TwoWritersAtOnceKeepEveryLineWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/hostwatch/events.log");
    constexpr int kLines = 4000; // 2 x 4000 x 150 bytes: one rotation
    auto writer = [&](char who) {
        EventLog log(path);
        for (int i = 0; i < kLines; i += 50) {
            QStringList batch;
            for (int k = i; k < i + 50; ++k)
                batch << QStringLiteral("%1 %2 ").arg(QLatin1Char(who)).arg(k, 6, 10, QLatin1Char('0')) +
                             QString(140, QLatin1Char(who));
            if (!log.append(batch))
                return false;
        }
        return true;
    };
    bool okA = false, okB = false;
    std::thread a([&] { okA = writer('a'); });
    std::thread b([&] { okB = writer('b'); });
    a.join();
    b.join();
    EXPECT_TRUE(okA && okB);
    const QByteArray all = contents(path + QStringLiteral(".1")) + contents(path);
    EXPECT_LE(contents(path + QStringLiteral(".1")).size(), EventLog::kRotateBytes);
    std::set<QByteArray> seen;
    for (const QByteArray& l : all.split('\n')) {
        if (l.isEmpty())
            continue;
        ASSERT_EQ(l.size(), 149) << l.left(40).constData();
        const char who = l[0];
        ASSERT_EQ(l.mid(9), QByteArray(140, who)) << l.left(40).constData();
        seen.insert(l.left(8));
    }
    EXPECT_EQ(seen.size(), size_t(2 * kLines));
}

TEST(EventLog, AnUnwritableLogSaysSoAndNothingElse) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file where a folder should be: no one can write there, root included.
    ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/state"), "not a folder"));
    EXPECT_FALSE(EventLog(dir.path() + QStringLiteral("/state/hostwatch/events.log")).append({QStringLiteral("x")}));
    // The log itself a folder.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("log/events.log")));
    EXPECT_FALSE(EventLog(dir.path() + QStringLiteral("/log/events.log")).append({QStringLiteral("x")}));
}

TEST(EventLog, AsAnOrdinaryUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "becomes the user nobody, which needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray home = QFile::encodeName(dir.path() + QStringLiteral("/home"));
    const QByteArray locked = QFile::encodeName(dir.path() + QStringLiteral("/locked"));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    for (const QByteArray& folder : {home, locked}) {
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
        ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(locked.constData(), 0555), 0);
    const QString log = QFile::decodeName(home) + QStringLiteral("/.local/state/hostwatch/events.log");

    EXPECT_EQ(asNobody([&] { return EventLog(log).append({QStringLiteral("by nobody")}) ? 0 : 1; }), 0);
    EXPECT_EQ(contents(log), "by nobody\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(modeOf(QFile::decodeName(home) + QStringLiteral("/.local/state/hostwatch")), 0700u);

    // A folder nobody may not write to: the append fails, and says so.
    const QString denied = QFile::decodeName(locked) + QStringLiteral("/hostwatch/events.log");
    EXPECT_EQ(asNobody([&] { return EventLog(denied).append({QStringLiteral("x")}) ? 0 : 1; }), 1);
    EXPECT_FALSE(QFile::exists(denied));
}

} // namespace
