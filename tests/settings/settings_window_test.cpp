// set.ini through the real window: loaded at creation, saved by 按钮4, and a
// save that fails on a read-only or full file system shows the message box.
#include "app/application.h"

#include "settings_rig.h"
#include "tests/support/message_boxes.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace settings_test;

namespace {

// Clicks the button and returns the text of the message box it opened, or a
// null string when none opened. The box is dismissed.
QString clickAndDismissBox(QPushButton* button) {
    button->click();
    const QStringList texts = dismissMessageBoxes();
    return texts.isEmpty() ? QString() : texts.join(QLatin1Char('\n'));
}

// A small tmpfs of the test's own, mounted in a mount namespace that only this
// thread sees, so nothing reaches the host's mount table.
class PrivateTmpfs {
public:
    // Empty on success, else why it cannot be had.
    QString mount(const QString& at, const char* options) {
        if (::geteuid() != 0)
            return QStringLiteral("not root");
        static const QString entered = enterNamespace();
        if (!entered.isEmpty())
            return entered;
        m_at = QFile::encodeName(at);
        if (::mount("tmpfs", m_at.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
            m_at.clear();
            return QStringLiteral("mount tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
        }
        return {};
    }
    bool makeReadOnly() {
        return ::mount(nullptr, m_at.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }
    ~PrivateTmpfs() {
        if (!m_at.isEmpty())
            ::umount2(m_at.constData(), MNT_DETACH);
    }

private:
    static QString enterNamespace() {
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("unshare(CLONE_NEWNS): ") + QString::fromLocal8Bit(std::strerror(errno));
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("make / private: ") + QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    QByteArray m_at;
};

#define MOUNT_OR_SKIP(tmpfs, at, options)                                                                              \
    do {                                                                                                               \
        const QString why = (tmpfs).mount((at), (options));                                                            \
        if (!why.isEmpty()) {                                                                                          \
            if (!qEnvironmentVariableIsEmpty("CI"))                                                                    \
                FAIL() << "cannot mount a tmpfs (" << why.toStdString() << "); CI must run this test";                 \
            GTEST_SKIP() << "cannot mount a tmpfs (" << why.toStdString() << "); run as root with mount namespaces";   \
        }                                                                                                              \
    } while (0)

// The system's own words for an error, in whatever language it speaks.
QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString typedList() {
    return QStringLiteral("127.0.0.1\n\n  主机 a  \n[x]\nk=v\n;\n");
}

} // namespace

TEST(SettingsWindow, StartsEmptyAndTheFirstSaveIsLoadedByTheNextStart) {
    QTemporaryDir dir;
    {
        app::Application program(dir.path());
        auto& w = program.window();
        for (QLineEdit* e : {w.编辑框2, w.编辑框3, w.编辑框4, w.编辑框5})
            EXPECT_TRUE(e->text().isEmpty());
        EXPECT_TRUE(w.编辑框1->toPlainText().isEmpty());
        w.编辑框1->setPlainText(typedList());
        w.编辑框2->setText(QStringLiteral("smtp.example"));
        w.编辑框4->setText(QStringLiteral(" 密 码 "));
        EXPECT_TRUE(clickAndDismissBox(w.按钮4).isNull());
    }
    app::Application next(dir.path());
    EXPECT_EQ(next.window().编辑框1->toPlainText(), typedList());
    EXPECT_EQ(next.window().编辑框2->text(), QStringLiteral("smtp.example"));
    EXPECT_EQ(next.window().编辑框4->text(), QStringLiteral(" 密 码 "));
}

// Text that GBK cannot hold (ß, emoji, CJK extension B) is saved as GB18030
// and comes back as typed; what GBK holds is saved in GBK's own bytes.
TEST(SettingsWindow, EveryTypedCharacterComesBack) {
    QTemporaryDir dir;
    const QString list = QStringLiteral("127.0.0.1\nStraße.example\n😀 主机\n𠀀𪚥\n");
    const QString boxes[] = {QStringLiteral("smtp.例子.cn"), QStringLiteral("ß@x.cn"), QStringLiteral("pä😀ß𠀀 密码"),
                             QStringLiteral("Straße 😀 <a@x.cn>")};
    {
        app::Application program(dir.path());
        auto& w = program.window();
        w.编辑框1->setPlainText(list);
        QLineEdit* single[] = {w.编辑框2, w.编辑框3, w.编辑框4, w.编辑框5};
        for (int i = 0; i < 4; ++i)
            single[i]->setText(boxes[i]);
        EXPECT_TRUE(clickAndDismissBox(w.按钮4).isNull());
    }
    const QByteArray file = readFile(dir.filePath(QStringLiteral("set.ini")));
    EXPECT_TRUE(file.contains(QByteArray::fromHex("7081308a319439fc36813089389532823620c3dcc2eb")))
        << "password=" << file.toHex().constData();
    EXPECT_FALSE(file.contains('?'));

    app::Application next(dir.path());
    auto& w = next.window();
    EXPECT_EQ(w.编辑框1->toPlainText(), list);
    QLineEdit* single[] = {w.编辑框2, w.编辑框3, w.编辑框4, w.编辑框5};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(single[i]->text(), boxes[i]);
}

// Whatever bytes a value holds, a box the operator leaves alone is saved with
// them; only a box that was changed is written as the code page encodes it.
struct UntouchedBytesCase {
    const char* name;
    QByteArray list;     // the IP key's value as stored
    QByteArray password; // the password key's value
};

void PrintTo(const UntouchedBytesCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsWindowBytes : public ::testing::TestWithParam<UntouchedBytesCase> {};

QByteArray iniWith(const UntouchedBytesCase& c) {
    return "[IP]\r\nIP=" + c.list + "\r\n\r\n[mail]\r\nserver=mx.example\r\nsend=" + c.password +
           "@x.cn\r\npassword=" + c.password + "\r\nrec=" + c.password + " <a@x.cn>\r\n";
}

TEST_P(SettingsWindowBytes, AnUntouchedBoxIsSavedWithItsOwnBytes) {
    const UntouchedBytesCase& c = GetParam();
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("set.ini"));
    const QByteArray original = iniWith(c);
    ASSERT_TRUE(writeFile(ini, original));
    {
        app::Application program(dir.path());
        EXPECT_TRUE(clickAndDismissBox(program.window().按钮4).isNull());
    }
    EXPECT_EQ(readFile(ini), original) << readFile(ini).toHex(' ').constData();

    // A changed box is written in GBK; the others keep their bytes.
    {
        app::Application program(dir.path());
        program.window().编辑框4->setText(QStringLiteral("新密码"));
        EXPECT_TRUE(clickAndDismissBox(program.window().按钮4).isNull());
    }
    QByteArray changed = original;
    changed.replace("password=" + c.password + "\r\n", "password=\xD0\xC2\xC3\xDC\xC2\xEB\r\n");
    EXPECT_EQ(readFile(ini), changed) << readFile(ini).toHex(' ').constData();
}

INSTANTIATE_TEST_SUITE_P(
    Values, SettingsWindowBytes,
    ::testing::Values(
        // 0xFF is no GBK byte at all; 0x80 is no lead byte.
        UntouchedBytesCase{"InvalidGbk",
                           "127.0.0.1 ab\xFF\x80"
                           "cd%0D%0Ahost\xFF",
                           "ab\xFF\x80"
                           "cd"},
        // A lead byte with nothing, or no trail byte, after it.
        UntouchedBytesCase{"LoneLeadByte", "127.0.0.1 \xB0%0D%0A\xB0", "pw\xB0"},
        // A file edited as UTF-8: valid GBK bytes in part, not in others.
        UntouchedBytesCase{"Utf8Text",
                           "127.0.0.1 \xE6\x9C\xBA\xE6\x88\xBF%0D%0Ahost \xE8\xB7\xAF\xE7\x94\xB1\xE5\x99\xA8",
                           "\xE5\xAF\x86\xE7\xA0\x81\xE4\xB8\x80"},
        // GBK Chinese, as the program writes it.
        UntouchedBytesCase{"ChineseGbk", "127.0.0.1 \xBB\xFA\xB7\xBF%0D%0A# \xB0\xEC\xB9\xAB\xCA\xD2",
                           "\xC3\xDC\xC2\xEB"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SettingsWindow, SaveIntoAReadOnlyFolderShowsTheBoxAndKeepsTheOldFile) {
    QTemporaryDir dir;
    PrivateTmpfs tmpfs;
    MOUNT_OR_SKIP(tmpfs, dir.path(), "size=256k,mode=0755");
    const QString ini = dir.filePath(QStringLiteral("set.ini"));
    const QByteArray old = "[IP]\r\nIP=127.0.0.1\r\n[mail]\r\nserver=old.example\r\n";
    ASSERT_TRUE(writeFile(ini, old));
    ASSERT_TRUE(tmpfs.makeReadOnly());

    app::Application program(dir.path());
    EXPECT_EQ(program.window().编辑框2->text(), QStringLiteral("old.example"));
    program.window().编辑框2->setText(QStringLiteral("new.example"));
    const QString shown = clickAndDismissBox(program.window().按钮4);
    EXPECT_TRUE(shown.contains(QStringLiteral("设置没有保存"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(ini)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(systemText(EROFS))) << shown.toStdString();
    EXPECT_EQ(readFile(ini), old);
}

TEST(SettingsWindow, SaveIntoAFullFileSystemShowsTheBoxAndKeepsTheOldFile) {
    QTemporaryDir dir;
    PrivateTmpfs tmpfs;
    MOUNT_OR_SKIP(tmpfs, dir.path(), "size=64k,mode=0755");
    const QString ini = dir.filePath(QStringLiteral("set.ini"));
    const QByteArray old = "[IP]\r\nIP=127.0.0.1\r\n[mail]\r\nserver=old.example\r\n";
    ASSERT_TRUE(writeFile(ini, old));
    {
        QFile filler(dir.filePath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        for (int i = 0; i < 64 && filler.write(block) == block.size() && filler.flush(); ++i) {
        }
    }

    app::Application program(dir.path());
    QString list;
    for (int i = 0; i < 10000; ++i)
        list += QStringLiteral("127.1.%1.%2\n").arg(i / 256).arg(i % 256);
    program.window().编辑框1->setPlainText(list);
    const QString shown = clickAndDismissBox(program.window().按钮4);
    EXPECT_TRUE(shown.contains(QStringLiteral("设置没有保存"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(ini)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(systemText(ENOSPC))) << shown.toStdString();
    EXPECT_EQ(readFile(ini), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "a temporary file was left behind";
}
