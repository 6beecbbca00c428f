#include "settings/settings.h"

#include "base/ascii.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/profile.h"

#include <QDir>
#include <QFileInfo>
#include <iterator>

namespace settings {
namespace {

using Text = QByteArray; // as the file holds it

struct Row {
    const char* section;
    const char* key;
    QString Values::*value;
};

// The order of every load and every save.
constexpr Row kRows[] = {
    {"IP", "IP", &Values::addressList},      {"mail", "server", &Values::server},  {"mail", "send", &Values::account},
    {"mail", "password", &Values::password}, {"mail", "rec", &Values::recipients},
};

QString fileIn(const QString& folder) {
    return folder + QStringLiteral("/set.ini");
}

bool isAddressList(const Row& row) {
    return row.value == &Values::addressList;
}

} // namespace

QString settingsPath(const QString& programDirectory, const ProgramFolder& folder, const UserFolders& user) {
    if (folder.holdsSettings || (folder.writable && !folder.installFolder))
        return fileIn(programDirectory);
    // Relative values are not to be used, by the XDG base directory rules.
    const QString config =
        QDir::isAbsolutePath(user.xdgConfigHome) ? user.xdgConfigHome : user.home + QStringLiteral("/.config");
    return fileIn(QDir::cleanPath(config + QStringLiteral("/hostwatch")));
}

QString settingsPath(const QString& programDirectory) {
    ProgramFolder folder;
    folder.holdsSettings = platform::FileExists(fileIn(programDirectory)) == 1;
    folder.writable = platform::FolderWritable(programDirectory);
#ifdef HW_INSTALL_BINDIR
    const QString installed = QFileInfo(QStringLiteral(HW_INSTALL_BINDIR)).canonicalFilePath();
    folder.installFolder = !installed.isEmpty() && QFileInfo(programDirectory).canonicalFilePath() == installed;
#endif
    return settingsPath(programDirectory, folder, UserFolders{platform::ConfigFolder(), platform::HomeFolder()});
}

Text encodeAddressList(const Text& list) {
    // '%' (0x25), CR and LF are never part of a GBK or GB18030 multi-byte character, so
    // the list needs no decoding to be escaped, valid GBK or not.
    Text out;
    out.reserve(list.size() + list.size() / 8);
    for (char c : list) {
        if (c == '%')
            out.append("%25");
        else if (c == '\r')
            out.append("%0D");
        else if (c == '\n')
            out.append("%0A");
        else
            out.append(c);
    }
    return out;
}

Text decodeAddressList(const Text& stored) {
    Text out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == '%' && i + 2 < stored.size()) {
            const int hi = base::ascii::hexDigit(stored[i + 1]);
            const int lo = base::ascii::hexDigit(stored[i + 2]);
            const int byte = (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
            // Only the three escapes the writer makes: a list written raw by an
            // older copy keeps any other '%' as it is.
            if (byte == '%' || byte == '\r' || byte == '\n') {
                out.append(char(byte));
                i += 2;
                continue;
            }
        }
        out.append(stored[i]);
    }
    return out;
}

Text addressListFromLines(const QList<Text>& lines) {
    if (lines.isEmpty())
        return {};
    Text value = decodeAddressList(lines.front());
    for (qsizetype i = 1; i < lines.size(); ++i)
        value += "\r\n" + lines[i];
    return value;
}

Loaded loadSettings(const QString& programDirectory) {
    const QString path = settingsPath(programDirectory);
    Loaded loaded;
    if (!platform::FileExists(path))
        return loaded;
    for (const Row& row : kRows) {
        const Text section(row.section), key(row.key);
        Text value;
        if (isAddressList(row)) {
            // The key's line in its one-line form, then the hosts that older
            // copies wrote one per line below it.
            value = addressListFromLines(platform::ProfileReadLines(path, section, key));
        } else {
            value = platform::ProfileRead(path, section, key);
        }
        const QString text = platform::codepage::toUnicode(value);
        loaded.values.*row.value = text;
        loaded.stored.append({value, text});
    }
    return loaded;
}

SaveOutcome saveSettings(const Values& texts, const QString& programDirectory, LoadedValues* loaded) {
    QList<platform::ProfileEntry> entries;
    LoadedValues saving;
    for (qsizetype i = 0; i < qsizetype(std::size(kRows)); ++i) {
        const Row& row = kRows[i];
        const QString& shown = texts.*row.value;
        const bool untouched = loaded && i < loaded->size() && (*loaded)[i].shown == shown;
        const Text text = untouched ? (*loaded)[i].stored : platform::codepage::fromUnicode(shown);
        saving.append({text, shown});
        if (isAddressList(row))
            entries.append(
                {Text(row.section), Text(row.key), encodeAddressList(text), platform::ValueLines::WithBareLines});
        else
            entries.append({Text(row.section), Text(row.key), text, platform::ValueLines::KeyLine});
    }
    const QString path = settingsPath(programDirectory);
    // The program's folder exists; only the user's configuration folder is
    // made here, on the first save.
    const QString folder = QFileInfo(path).path();
    QString reason;
    SaveOutcome outcome;
    outcome.saved = (platform::FileExists(folder) == 1 || platform::MakeFolder(folder, &reason) == 1) &&
                    platform::ProfileWrite(path, entries, &reason) == 1;
    if (outcome.saved) {
        if (loaded)
            *loaded = std::move(saving);
        return outcome;
    }
    outcome.box = QStringLiteral("设置没有保存。\r\n文件：") + QDir::toNativeSeparators(path) +
                  QStringLiteral("\r\n原因：") + reason;
    return outcome;
}

} // namespace settings
