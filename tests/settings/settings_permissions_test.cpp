// What a save does to the permissions of set.ini on a POSIX file system: a
// new file its owner's alone, an existing one's mode and owner kept, a link
// kept a link. (Windows: tests/windows/settings_files_test.cpp.)
#include "settings/settings.h"

#include "settings_rig.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using Text = QByteArray; // a text as set.ini holds it
using namespace settings_test;

TEST(SaveSettings, FilePermissions) {
    auto modeOf = [](const QString& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        return st.st_mode;
    };
    {
        SCOPED_TRACE("a new file holds a password: its owner only, whatever the umask");
        Folder folder;
        const mode_t before = ::umask(0);
        saveAndLoad(folder, {"h", "s", "a", "p", "r"});
        ::umask(before);
        EXPECT_EQ(modeOf(folder.ini()) & 07777, 0600u);
        EXPECT_EQ(folder.entries(), QStringList{QStringLiteral("set.ini")});
    }
    {
        SCOPED_TRACE("an existing file keeps its permissions and owner");
        Folder folder;
        ASSERT_TRUE(writeFile(folder.ini(), "[IP]\nIP=old\n"));
        ASSERT_EQ(::chmod(QFile::encodeName(folder.ini()).constData(), 0644), 0);
        const bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chown(QFile::encodeName(folder.ini()).constData(), 4321, 4321), 0);
        }
        saveAndLoad(folder, {"new"});
        EXPECT_EQ(modeOf(folder.ini()) & 07777, 0644u);
        if (root) {
            EXPECT_EQ(QFileInfo(folder.ini()).ownerId(), 4321u);
        }
    }
    {
        SCOPED_TRACE("a link to the file stays a link");
        Folder folder;
        const QString target = folder.path() + QStringLiteral("/real.ini");
        ASSERT_TRUE(writeFile(target, "[IP]\nIP=old\n"));
        ASSERT_TRUE(QFile::link(target, folder.ini()));
        EXPECT_EQ(saveAndLoad(folder, {"new"}), (QList<Text>{"new", {}, {}, {}, {}}));
        EXPECT_TRUE(QFileInfo(folder.ini()).isSymLink());
        EXPECT_TRUE(readFile(target).contains("IP=new"));
    }
}
