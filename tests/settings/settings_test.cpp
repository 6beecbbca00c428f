// set.ini through loadSettings and saveSettings, with the settings as values.
#include "settings/settings.h"

#include "platform/codepage.h"
#include "settings_rig.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <random>

using Text = QByteArray; // a text as set.ini holds it
using platform::codepage::gbk;
using namespace settings_test;

namespace {

// One row of the load table: the name labels failures, hasFile false leaves the folder with no
// set.ini at all, file holds the exact bytes written, and boxes lists the five expected texts in
// the order address list, server, account, password, recipients.
struct LoadCase {
    const char* name;
    bool hasFile;
    QByteArray file;
    QList<Text> boxes;
};

} // namespace

// The cases expect section and key names to match in any case, blanks around names, '=' and values
// to be dropped, only a value quoted at both ends to lose its quotes, %0D%0A in the IP value to
// become CRLF, and lines after IP= up to the next key (less comments) to join with CRLF.
TEST(LoadSettings, FilesAndTheBoxesTheyFill) {
    const Text empty;
    const LoadCase cases[] = {
        {"no file", false, {}, {empty, empty, empty, empty, empty}},
        {"no mail section",
         true,
         "[IP]\r\nIP=127.0.0.1%0D%0A127.0.0.2\r\n",
         {"127.0.0.1\r\n127.0.0.2", empty, empty, empty, empty}},
        {"a missing key",
         true,
         "[IP]\nIP=h\n[mail]\nserver=smtp.example\nsend=me@example\nrec=you@example\n",
         {"h", "smtp.example", "me@example", empty, "you@example"}},
        {"upper-case names",
         true,
         "[ip]\nIp=h\n[MAIL]\nSERVER=s\nSend=a\nPASSWORD=p\nREC=r\n",
         {"h", "s", "a", "p", "r"}},
        {"blanks around names, '=' and values",
         true,
         "  [ IP ]  \n\t IP \t=\t h1 \t\n[mail]\n  server =  smtp.example  \n send= a \npassword =\n rec = r r \n",
         {"h1", "smtp.example", "a", empty, "r r"}},
        {"CRLF, no line end at the end",
         true,
         "[IP]\r\nIP=h\r\n[mail]\r\nserver=s\r\nsend=a\r\npassword=p\r\nrec=r",
         {"h", "s", "a", "p", "r"}},
        {"comments",
         true,
         "; set.ini\r\n[IP]\r\n;IP=commented\r\nIP=h\r\n[mail]\r\n  ; "
         "server=commented\r\nserver=s\r\n;[other]\r\nsend=a\r\n",
         {"h", "s", "a", empty, empty}},
        {"quoted values",
         true,
         "[mail]\nserver=\"smtp.example\"\nsend=\"  a  \"\npassword= \" p \" \nrec=\"r\n",
         {empty, "smtp.example", "  a  ", " p ", "\"r"}},
        {"legacy raw list",
         true,
         "[IP]\r\nIP=127.0.0.1\r\n127.0.0.2\r\n\r\nhost-a\r\n\r\n[mail]\r\nserver=s\r\n",
         {"127.0.0.1\r\n127.0.0.2\r\n\r\nhost-a", "s", empty, empty, empty}},
        {"legacy raw list up to the next key, less comments",
         true,
         "[IP]\nIP=a\n b \n; 127.0.0.9\nc\nother=1\nd\n",
         {"a\r\n b \r\nc", empty, empty, empty, empty}},
        {"percent signs that are no escape", true, "[IP]\nIP=50%off%2\n", {"50%off%2", empty, empty, empty, empty}},
        {"bytes that are not valid GBK",
         true,
         "[IP]\nIP=\x81\xFF\x80"
         "a\xB0\n[mail]\nserver=\xD6\xD0\xCE\xC4\nsend=\x7F\x01x\npassword=\xFF\xFE]\\\n",
         {"\x81\xFF\x80"
          "a\xB0",
          "\xD6\xD0\xCE\xC4", "\x7F\x01x", "\xFF\xFE]\\", empty}},
    };
    // Each case gets a Folder of its own, so no set.ini from an earlier case is loaded.
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        if (c.hasFile) {
            // A failed write ends the whole test, since the load would then compare against a
            // folder with no file.
            ASSERT_TRUE(writeFile(folder.ini(), c.file));
        }
        EXPECT_EQ(load(folder), c.boxes);
    }
}

TEST(LoadSettings, MegabyteListsLoadWhole) {
    QList<Text> hosts;
    qsizetype size = 0;
    for (int i = 0; size < 1024 * 1024; ++i) {
        hosts.append("127." + Text::number(i / 65536) + '.' + Text::number(i / 256 % 256) + '.' +
                     Text::number(i % 256));
        size += hosts.back().size() + 2;
    }
    // A distinct last host shows the end of the list was not cut off.
    hosts.append("last.example");
    const Text list = hosts.join("\r\n");

    Folder legacy;
    ASSERT_TRUE(writeFile(legacy.ini(), "[IP]\r\nIP=" + list + "\r\n[mail]\r\nserver=s\r\n"));
    EXPECT_EQ(load(legacy), (QList<Text>{list, "s", {}, {}, {}}));
    // Only two texts are given; setTexts reads the missing three through value(i), so they save as
    // empty.
    EXPECT_EQ(saveAndLoad(legacy, {list, "s"}), (QList<Text>{list, "s", {}, {}, {}}));
    // Fewer than ten line ends after the save means the raw multi-line list was replaced by the
    // one-line form rather than kept beside it.
    EXPECT_LT(readFile(legacy.ini()).count('\n'), 10) << "the raw list stayed beside the one-line form";

    // A folder with no set.ini checks the same list written from nothing.
    Folder written;
    EXPECT_EQ(saveAndLoad(written, {list, "s"}), (QList<Text>{list, "s", {}, {}, {}}));
}

TEST(SaveSettings, EveryBoxEmptyWritesFiveEmptyKeys) {
    Folder fresh;
    // With no file, the save writes CRLF line ends and a blank line between the two sections.
    saveAndLoad(fresh, {});
    EXPECT_EQ(readFile(fresh.ini()), "[IP]\r\nIP=\r\n\r\n[mail]\r\nserver=\r\nsend=\r\npassword=\r\nrec=\r\n");

    Folder filled;
    ASSERT_TRUE(writeFile(filled.ini(), "[IP]\nIP=h\n[mail]\nserver=s\nsend=a\npassword=p\nrec=r\n"));
    // An existing file keeps its LF line ends and its layout; only the values are emptied.
    EXPECT_EQ(saveAndLoad(filled, {}), (QList<Text>{{}, {}, {}, {}, {}}));
    EXPECT_EQ(readFile(filled.ini()), "[IP]\nIP=\n[mail]\nserver=\nsend=\npassword=\nrec=\n");
}

// The expected file shows the rules: the raw list lines after Ip= go but the comment among them
// stays, a key keeps its spelling and the blanks before '=', a key line without '=' gains one,
// blanks at a value's ends get quotes, missing keys go at the end of their section, and a file
// without a last line end stays so.
TEST(SaveSettings, KeepsEveryOtherLineAsItWas) {
    Folder folder;
    ASSERT_TRUE(writeFile(folder.ini(), "; written by hand\n"
                                        "[General]\n"
                                        "Lang = zh\n"
                                        "\n"
                                        "[ip]\n"
                                        "Ip=127.0.0.1\n"
                                        "127.0.0.2\n"
                                        "; a host for later\n"
                                        "127.0.0.3\n"
                                        "\n"
                                        "Other=1\n"
                                        "[MAIL]\n"
                                        "Server = old.example ; not a comment\n"
                                        "PASSWORD\n"
                                        "[extra]\n"
                                        "k=v"));
    const QList<Text> texts{"h1\r\nh2", "smtp.new", "me", " pw ", "r"};
    EXPECT_EQ(saveAndLoad(folder, texts), texts);
    EXPECT_EQ(readFile(folder.ini()), "; written by hand\n"
                                      "[General]\n"
                                      "Lang = zh\n"
                                      "\n"
                                      "[ip]\n"
                                      "Ip=h1%0D%0Ah2\n"
                                      "; a host for later\n"
                                      "\n"
                                      "Other=1\n"
                                      "[MAIL]\n"
                                      "Server =smtp.new\n"
                                      "PASSWORD=\" pw \"\n"
                                      "send=me\n"
                                      "rec=r\n"
                                      "[extra]\n"
                                      "k=v");
}

// Each value goes into all five boxes; these look like quotes, comments, sections, escapes, '=' or
// bytes that are not valid GBK, and each must come back unchanged.
TEST(SaveSettings, ValuesComeBackByteForByte) {
    const Text values[] = {
        " lead", "trail ", " both ", "\tpass\t", "\"quoted\"", "\"",           "\"\"",     "  \"a\"  ",        "a=b=c",
        ";no",   "[x]",    "%0D%0A", "50%",      "\\",         "\x81\xFF\x80", "\xB0\x5C", gbk(u8"密码 口令"),
    };
    for (const Text& v : values) {
        SCOPED_TRACE(v.toStdString());
        Folder folder;
        const QList<Text> texts{v, v, v, v, v};
        EXPECT_EQ(saveAndLoad(folder, texts), texts);
    }
}

TEST(SaveSettings, AddressListsRoundTrip) {
    const Text lines[] = {
        "",
        " ",
        "127.0.0.1",
        "  127.0.0.2  ",
        "host-a.example",
        "[x]",
        "[IP]",
        "k=v",
        "IP=1",
        ";",
        "; c",
        "\"quoted\"",
        "%",
        "%0D%0A",
        "%25",
        "\t",
        "\\",
        "\x81",
        "\xFF\x80",
        "\xB0\x5C",
        "\xB0",
        gbk(u8"主机一"),
        "rec=x",
    };
    // CRLF is listed three times so that it is picked three times in five, with lone LF and CR in
    // the rest.
    const Text breaks[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
    // A fixed seed makes the 300 lists the same on every run, so a failure repeats.
    std::mt19937 random(6);
    auto pick = [&](auto& array) { return array[random() % std::size(array)]; };
    // Reusing one folder also checks that a save over a file holding a list replaces that list
    // whole.
    Folder folder; // every save replaces the one before
    for (int n = 0; n < 300; ++n) {
        Text list;
        const int count = int(random() % 12);
        for (int i = 0; i < count; ++i)
            list += (i ? pick(breaks) : Text()) + pick(lines);
        // One list in three ends with a line break, which must also come back.
        if (random() % 3 == 0)
            list += "\r\n";
        SCOPED_TRACE(list.toStdString());
        const QList<Text> texts{list, "s", "a", "p", "r"};
        // ASSERT stops at the first list that fails rather than reporting every later one.
        ASSERT_EQ(saveAndLoad(folder, texts), texts);
    }
}

TEST(SaveSettings, FailureShowsTheBoxAndKeepsTheOldFile) {
    {
        SCOPED_TRACE("a line break in a single-line box");
        Folder folder;
        const QByteArray old = "[IP]\r\nIP=h\r\n";
        ASSERT_TRUE(writeFile(folder.ini(), old));
        HeldSettings w;
        // The second text, the server box, holds a line break, which a single-line box cannot
        // save.
        w.setTexts({"h2", "smtp\nexample"});
        w.save(folder.path());
        // Exactly one box: save() records it, and its EXPECT checks that saved is false whenever a
        // box was given.
        ASSERT_EQ(w.boxes.size(), 1);
        EXPECT_TRUE(w.boxes[0].contains(QStringLiteral("设置没有保存")));
        EXPECT_TRUE(w.boxes[0].contains(QDir::toNativeSeparators(folder.ini())));
        EXPECT_TRUE(w.boxes[0].contains(QStringLiteral("换行符")));
        EXPECT_EQ(readFile(folder.ini()), old);
        // Only set.ini remains, so the failed save left no temporary file behind.
        EXPECT_EQ(folder.entries(), QStringList{QStringLiteral("set.ini")});
    }
}
