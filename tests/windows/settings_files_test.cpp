// set.ini on Windows: where it lands, that it comes back byte for byte, who
// may open it, and what a failed save says. Run by wine_own_prefix.sh, which
// gives the program a Wine prefix of its own and two program folders: one it
// may write in (HW_WRITABLE_FOLDER) and one it may not (HW_READONLY_FOLDER).
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "settings/settings.h"
#include "tests/settings/settings_rig.h"
#include "tests/windows/access_list.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <windows.h>

namespace {

using Text = QByteArray; // a text as set.ini holds it
using platform::codepage::gbk;
using settings_test::HeldSettings;
using settings_test::readFile;
using settings_test::writeFile;

QString folderFromEnvironment(const char* name) {
    return QDir::fromNativeSeparators(qEnvironmentVariable(name));
}

// Gets the system's own wording for a Win32 error in the default language, as the expected tail of
// a save's reason; FormatMessageW ends its text with a line break, hence the trim, and on failure
// n is 0 and the text is empty.
QString systemText(DWORD error) {
    wchar_t buf[512];
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, buf,
                                     DWORD(std::size(buf)), nullptr);
    return QString::fromWCharArray(buf, int(n)).trimmed();
}

// Lists hidden and system entries too, so a leftover temporary or probe file still counts even if
// it carries those attributes.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Chinese text in GBK, bytes that are no GBK, both line ends, comments and
// sections of others: what a save must give back as it found it.
QByteArray handWrittenSettings() {
    // The IP value's "%0D%0A" stands for a line break inside one value, [mail] uses a bare "\n"
    // line end, the password is quoted with inner spaces, and the [其他] section is one the program
    // never reads: a save must keep all of these exactly.
    return gbk(u8"; 主机监控的设置\r\n[IP]\r\nIP=192.0.2.1 路由器%0D%0A") + QByteArray("\xFF\x81\x30 ") +
           gbk(u8"坏字节%0D%0A打印机（二楼）\r\n\r\n[mail]\nserver=smtp.example.com\r\nsend=监控@example.com\r\n") +
           QByteArray("password=\" ") + gbk(u8"密码") + QByteArray(" \xFE\xFF \"\r\n") +
           gbk(u8"rec=ops@example.com\r\n[其他]\r\n键=值 ") + QByteArray("\x80\x81\r\n");
}

} // namespace

TEST(WindowsSettingsFile, ChineseTextAndBytesThatAreNotGbkComeBackByteForByte) {
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    const QString path = program.path() + QStringLiteral("/set.ini");
    const QByteArray original = handWrittenSettings();
    ASSERT_TRUE(writeFile(path, original));

    HeldSettings w;
    w.load(program.path());
    // Loading decodes "%0D%0A" into CR LF, keeps the non-GBK bytes as they are, and drops the
    // password's quotes but not the spaces inside them; the comment line and [其他] give no text.
    EXPECT_EQ(w.texts(), (QList<Text>{gbk(u8"192.0.2.1 路由器\r\n") + QByteArray("\xFF\x81\x30 ") +
                                          gbk(u8"坏字节\r\n打印机（二楼）"),
                                      "smtp.example.com", gbk(u8"监控@example.com"),
                                      QByteArray(" ") + gbk(u8"密码") + QByteArray(" \xFE\xFF "), "ops@example.com"}));
    // Saving unchanged texts must reproduce the file byte for byte, record nothing in boxes, and
    // leave no temporary file beside it.
    w.save(program.path());
    EXPECT_EQ(w.boxes, QStringList());
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(entriesOf(program.path()), QStringList{QStringLiteral("set.ini")}) << "no temporary file is left";
}

TEST(WindowsSettingsFile, BesideTheProgramOrInTheUsersApplicationData) {
    // The fallback location when the program's folder refuses writes; it must be absolute, like
    // the defaults the event log test expects.
    const QString appData = platform::ConfigFolder();
    ASSERT_TRUE(QDir::isAbsolutePath(appData)) << appData.toStdString();
    const QString inAppData = appData + QStringLiteral("/hostwatch/set.ini");
    {
        SCOPED_TRACE("a folder the program may write in");
        const QString writable = folderFromEnvironment("HW_WRITABLE_FOLDER");
        ASSERT_FALSE(writable.isEmpty()) << "run by wine_own_prefix.sh";
        EXPECT_TRUE(platform::FolderWritable(writable));
        // A writable program folder keeps set.ini beside the program, and nothing goes to
        // application data.
        EXPECT_EQ(settings::settingsPath(writable), writable + QStringLiteral("/set.ini"));
        HeldSettings w;
        w.setTexts({"127.0.0.1", "s", "a", gbk(u8"密码"), "r"});
        w.save(writable);
        EXPECT_EQ(w.boxes, QStringList());
        EXPECT_TRUE(QFileInfo::exists(writable + QStringLiteral("/set.ini")));
        EXPECT_FALSE(QFileInfo::exists(inAppData));
        // FolderWritable probes by writing, and the probe must not stay behind.
        EXPECT_EQ(entriesOf(writable), QStringList{QStringLiteral("set.ini")}) << "the probe of the folder is gone";
    }
    const QString readOnly = folderFromEnvironment("HW_READONLY_FOLDER");
    if (readOnly.isEmpty())
        GTEST_SKIP() << "no read-only folder could be made for the program (see wine_own_prefix.sh)";
    SCOPED_TRACE("a folder the program may not write in");
    EXPECT_FALSE(platform::FolderWritable(readOnly));
    // A folder the program may not write in sends set.ini to application data instead.
    EXPECT_EQ(settings::settingsPath(readOnly), inAppData);
    HeldSettings w;
    // A value with a line break inside must come back from the application-data file as it went
    // in.
    w.setTexts({gbk(u8"打印机\r\n::1"), "s", "a", gbk(u8"密码"), "r"});
    w.save(readOnly);
    EXPECT_EQ(w.boxes, QStringList());
    // Both the hostwatch folder made in application data and the file in it are the user's alone.
    EXPECT_TRUE(access_list::isTheUsersAlone(access_list::of(appData + QStringLiteral("/hostwatch"))));
    EXPECT_TRUE(access_list::isTheUsersAlone(access_list::of(inAppData)));
    HeldSettings loaded;
    loaded.load(readOnly);
    EXPECT_EQ(loaded.texts(), w.texts());
}

TEST(WindowsSettingsFile, ANewFileIsTheUsersAloneAnExistingOneKeepsItsAccessList) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QList<platform::ProfileEntry> entries = {{"mail", "password", gbk(u8"密码")}};
    const QString fresh = folder.path() + QStringLiteral("/new.ini");
    // ProfileWrite returns 1 on success and 0 on failure; a file it creates gets an access list of
    // the user alone.
    ASSERT_EQ(platform::ProfileWrite(fresh, entries), 1);
    EXPECT_TRUE(access_list::isTheUsersAlone(access_list::of(fresh))) << access_list::of(fresh).size();

    // A file made as every program makes one, readable by others: an
    // operator's choice that a save keeps.
    const QString shared = folder.path() + QStringLiteral("/shared.ini");
    ASSERT_TRUE(writeFile(shared, "[mail]\r\npassword=old\r\n"));
    const std::wstring before = access_list::of(shared);
    ASSERT_FALSE(access_list::isTheUsersAlone(before));
    // Rewriting an existing file must keep its access list, even one that lets others read it.
    ASSERT_EQ(platform::ProfileWrite(shared, entries), 1);
    EXPECT_EQ(readFile(shared), QByteArray("[mail]\r\npassword=") + gbk(u8"密码") + QByteArray("\r\n"));
    EXPECT_EQ(access_list::of(shared), before);
}

TEST(WindowsSettingsFile, AFailedSaveSaysWhyInTheSystemsWordsAndLeavesTheOldFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QList<platform::ProfileEntry> entries = {{"IP", "IP", "h"}};
    const QString native = QDir::toNativeSeparators(folder.path());
    {
        SCOPED_TRACE("no such folder");
        QString reason;
        EXPECT_EQ(platform::ProfileWrite(folder.path() + QStringLiteral("/gone/set.ini"), entries, &reason), 0);
        // The reason names the folder with native separators, then the system's text for a missing
        // path.
        EXPECT_EQ(
            reason,
            QStringLiteral("无法在文件夹 %1\\gone 中创建临时文件：%2").arg(native, systemText(ERROR_PATH_NOT_FOUND)));
    }
    {
        SCOPED_TRACE("set.ini is a folder");
        // A folder named like the file makes reading the original fail; the reason must carry the
        // system's words after its prefix, hence the length check.
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("dir.ini")));
        QString reason;
        EXPECT_EQ(platform::ProfileWrite(folder.path() + QStringLiteral("/dir.ini"), entries, &reason), 0);
        EXPECT_TRUE(reason.startsWith(QStringLiteral("无法读取原文件 %1\\dir.ini：").arg(native)))
            << reason.toStdString();
        EXPECT_GT(reason.size(), QStringLiteral("无法读取原文件 %1\\dir.ini：").arg(native).size());
    }
    {
        SCOPED_TRACE("another program holds set.ini open and will not let it be replaced");
        const QString path = folder.path() + QStringLiteral("/set.ini");
        ASSERT_TRUE(writeFile(path, "[IP]\r\nIP=old\r\n"));
        // Sharing only reads refuses the write and delete access a replacement needs, so
        // ProfileWrite fails at the replace step.
        const HANDLE held = ::CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), GENERIC_READ,
                                          FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        QString reason;
        EXPECT_EQ(platform::ProfileWrite(path, entries, &reason), 0);
        ::CloseHandle(held);
        EXPECT_TRUE(reason.startsWith(QStringLiteral("无法用新文件替换 %1\\set.ini：").arg(native)))
            << reason.toStdString();
        // A failed replace leaves the old file untouched, and ProfileWrite's own temporary file
        // (named with ".set.ini.") must be gone.
        EXPECT_EQ(readFile(path), "[IP]\r\nIP=old\r\n");
        // (Wine's ReplaceFileW leaves a file "rf*.tmp" of its own behind.)
        EXPECT_EQ(entriesOf(folder.path()).filter(QStringLiteral(".set.ini.")), QStringList())
            << "our temporary file is removed";
    }
}
