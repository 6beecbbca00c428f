// Where set.ini lives: beside the program, or in the user's configuration
// folder when the program cannot keep it there.
#include "settings/settings.h"

#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "settings_rig.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Text = QByteArray; // a text as set.ini holds it
using platform::codepage::gbk;
using settings::ProgramFolder;
using settings::UserFolders;
using namespace settings_test;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Saves the variable's current value, if it is set, so that the destructor can put it back. A
    // nullopt value unsets the variable. An empty QString sets it to the empty string, which is a
    // different state from unset.
    ScopedEnv(const char* name, const std::optional<QString>& value) : m_name(name) {
        if (qEnvironmentVariableIsSet(name))
            m_old = qEnvironmentVariable(name);
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    }
    // Restores the variable to how it was at construction: the old value, or unset. Scoped objects
    // are destroyed in reverse order, so nested objects on the same name unwind to the original
    // value.
    ~ScopedEnv() {
        if (m_old)
            qputenv(m_name, QFile::encodeName(*m_old));
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    // Empty when the variable was unset at construction.
    std::optional<QString> m_old;
};

// Keeps only the permission bits, including setuid, setgid and sticky, and drops the file-type
// bits. If stat fails, the failure is recorded and the result is 0.
mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// FolderWritable as the user nobody sees it, in a child process.
bool writableForNobody(const QString& folder) {
    // Forks so that the change of identity happens only in the child and the test process stays as
    // it was. The group is set before the user because a process that has dropped root can no
    // longer change its group. _exit skips the test framework's exit handlers in the child.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(platform::FolderWritable(folder) ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    // Exit code 2 means the child could not become nobody. That is reported as a failure, and the
    // result then counts as not writable.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become nobody";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// The flags of each ProgramFolder read, judging by the case names, as holding set.ini, writable,
// and install folder. Two examples: a read-only folder that holds set.ini still gets the path
// beside the program, and a writable install folder without set.ini goes to the XDG folder. A
// relative XDG_CONFIG_HOME is ignored in favour of home/.config, and a trailing slash does not
// produce a double slash.
TEST(SettingsPath, Rule) {
    const QString program = QStringLiteral("/opt/hw");
    const UserFolders xdg{QStringLiteral("/home/u/conf"), QStringLiteral("/home/u")};
    const UserFolders noXdg{QString(), QStringLiteral("/home/u")};
    const QString beside = QStringLiteral("/opt/hw/set.ini");
    const QString inXdg = QStringLiteral("/home/u/conf/hostwatch/set.ini");
    const QString inHome = QStringLiteral("/home/u/.config/hostwatch/set.ini");
    struct Case {
        const char* name;
        ProgramFolder folder;
        UserFolders user;
        QString expected;
    };
    const Case cases[] = {
        {"writable folder", {false, true, false}, xdg, beside},
        {"writable folder holding set.ini", {true, true, false}, xdg, beside},
        {"read-only folder holding set.ini", {true, false, false}, xdg, beside},
        {"read-only folder without one", {false, false, false}, xdg, inXdg},
        {"XDG_CONFIG_HOME unset", {false, false, false}, noXdg, inHome},
        {"XDG_CONFIG_HOME relative", {false, false, false}, {QStringLiteral("conf"), xdg.home}, inHome},
        {"XDG_CONFIG_HOME with a trailing slash",
         {false, false, false},
         {QStringLiteral("/home/u/conf/"), xdg.home},
         inXdg},
        {"install folder, writable (root)", {false, true, true}, xdg, inXdg},
        {"install folder holding set.ini", {true, true, true}, xdg, beside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings::settingsPath(program, c.folder, c.user), c.expected);
    }
}

TEST(SettingsPath, FromTheFileSystemAndTheEnvironment) {
    QTemporaryDir root;
    // nobody must reach the folders below.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString config = root.path() + QStringLiteral("/config");
    const ScopedEnv env("XDG_CONFIG_HOME", config);
    const QString inXdg = config + QStringLiteral("/hostwatch/set.ini");
    // set.ini is written before the chmod, because a non-root user cannot create a file in a 0555
    // folder.
    auto makeFolder = [&](const char* name, bool withIni, mode_t mode) {
        const QString folder = root.path() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(QDir().mkdir(folder));
        if (withIni) {
            EXPECT_TRUE(writeFile(folder + QStringLiteral("/set.ini"), "[IP]\r\nIP=h\r\n"));
        }
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        return folder;
    };
    const QString writable = makeFolder("writable", false, 0755);
    const QString readOnlyWithIni = makeFolder("ro-ini", true, 0555);
    const QString readOnly = makeFolder("ro", false, 0555);

    EXPECT_EQ(settings::settingsPath(writable), writable + QStringLiteral("/set.ini"));
    EXPECT_EQ(settings::settingsPath(readOnlyWithIni), readOnlyWithIni + QStringLiteral("/set.ini"));
    EXPECT_EQ(settings::settingsPath(root.path() + QStringLiteral("/missing")), inXdg);
    // Permission bits do not stop root, so here the 0555 folder counts as the program's own.
    // Writability is checked through the user nobody instead.
    if (::geteuid() == 0) {
        // Root can create a file in any folder of a writable file system, so
        // the folder is the program's own; the user nobody cannot.
        EXPECT_EQ(settings::settingsPath(readOnly), readOnly + QStringLiteral("/set.ini"));
        EXPECT_FALSE(writableForNobody(writable)) << "a 0755 folder of root's";
        EXPECT_FALSE(writableForNobody(readOnly));
        // With 0777 the folder becomes writable for anyone, nobody included.
        ASSERT_EQ(::chmod(QFile::encodeName(writable).constData(), 0777), 0);
        EXPECT_TRUE(writableForNobody(writable));
    } else {
        EXPECT_EQ(settings::settingsPath(readOnly), inXdg);
    }
    {
        SCOPED_TRACE("the folder the program is installed in, writable for root");
        // The install folder comes from a build-time macro. The check runs only when that folder
        // exists and holds no set.ini; otherwise it is passed over without a failure.
        const QString installed = QStringLiteral(HW_INSTALL_BINDIR);
        if (QFileInfo(installed).isDir() && !QFileInfo::exists(installed + QStringLiteral("/set.ini"))) {
            EXPECT_EQ(settings::settingsPath(installed), inXdg);
        }
    }
    {
        // With XDG_CONFIG_HOME unset, the path falls back to HOME/.config.
        const ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
        const ScopedEnv home("HOME", root.path());
        EXPECT_EQ(settings::settingsPath(root.path() + QStringLiteral("/missing")),
                  root.path() + QStringLiteral("/.config/hostwatch/set.ini"));
    }
    {
        // An empty XDG_CONFIG_HOME falls back to HOME/.config, the same as an unset one.
        const ScopedEnv empty("XDG_CONFIG_HOME", QString());
        const ScopedEnv home("HOME", root.path());
        EXPECT_EQ(settings::settingsPath(root.path() + QStringLiteral("/missing")),
                  root.path() + QStringLiteral("/.config/hostwatch/set.ini"));
    }
    // Gives write permission back so that QTemporaryDir can delete the files inside these folders.
    for (const QString& folder : {readOnlyWithIni, readOnly}) // so that the folders can be removed
        ::chmod(QFile::encodeName(folder).constData(), 0755);
}

// With no program folder on disk, a load returns five empty texts and creates nothing. The first
// save then creates the whole chain of configuration folders.
TEST(SettingsPath, TheConfigurationFolderIsMadeOnTheFirstSave) {
    QTemporaryDir root;
    const QString config = root.path() + QStringLiteral("/home/.config");
    const ScopedEnv env("XDG_CONFIG_HOME", config);
    const QString missingProgramFolder = root.path() + QStringLiteral("/gone");

    HeldSettings loaded;
    loaded.load(missingProgramFolder);
    EXPECT_EQ(loaded.texts(), (QList<Text>{{}, {}, {}, {}, {}}));
    EXPECT_FALSE(QFileInfo::exists(config)) << "a load creates nothing";

    // The umask is set to 0 so that the 0700 and 0600 modes checked below must come from the save
    // itself, not from the process umask.
    const mode_t before = ::umask(0);
    HeldSettings w;
    w.setTexts({"127.0.0.1\r\n127.0.0.2", "s", "a", gbk(u8"密码"), "r"});
    w.save(missingProgramFolder);
    ::umask(before);
    EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.value(0).toStdString();
    const QString ini = config + QStringLiteral("/hostwatch/set.ini");
    EXPECT_EQ(modeOf(root.path() + QStringLiteral("/home")), 0700u);
    EXPECT_EQ(modeOf(config), 0700u);
    EXPECT_EQ(modeOf(config + QStringLiteral("/hostwatch")), 0700u);
    EXPECT_EQ(modeOf(ini), 0600u);
    // The file uses CRLF line endings. The line break inside IP is stored as %0D%0A, and the
    // password is stored as the bytes gbk() gives for it.
    EXPECT_EQ(readFile(ini), QByteArray("[IP]\r\nIP=127.0.0.1%0D%0A127.0.0.2\r\n\r\n[mail]\r\nserver=s\r\nsend=a\r\n"
                                        "password=\xC3\xDC\xC2\xEB\r\nrec=r\r\n"));
    HeldSettings next;
    next.load(missingProgramFolder);
    EXPECT_EQ(next.texts(), w.texts());
    // Neither the load nor the save creates the missing program folder.
    EXPECT_FALSE(QFileInfo::exists(missingProgramFolder));
}

// XDG_CONFIG_HOME points below a regular file, so creating the folder fails with "Not a
// directory". The box must give that reason and the intended path, and the file itself must stay
// untouched.
TEST(SettingsPath, AConfigurationFolderThatCannotBeMadeShowsTheBox) {
    QTemporaryDir root;
    const QString file = root.path() + QStringLiteral("/file");
    ASSERT_TRUE(writeFile(file, "x"));
    const ScopedEnv env("XDG_CONFIG_HOME", file + QStringLiteral("/config"));
    HeldSettings w;
    w.setTexts({"h"});
    w.save(root.path() + QStringLiteral("/gone"));
    ASSERT_EQ(w.boxes.size(), 1);
    EXPECT_TRUE(w.boxes[0].contains(QStringLiteral("设置没有保存")));
    EXPECT_TRUE(w.boxes[0].contains(file + QStringLiteral("/config/hostwatch/set.ini")));
    EXPECT_TRUE(w.boxes[0].contains(QStringLiteral("Not a directory"))) << w.boxes[0].toStdString();
    EXPECT_EQ(readFile(file), "x");
}
