#pragma once
// Loading and saving the settings file set.ini, next to the program or, for an
// installed program, in the user's configuration folder (see settingsPath).
//
// The settings are texts; the file holds bytes (GBK, GB18030 beyond it), and
// the two meet here alone, where the profile file is read and written.
//
// Errors: loading never fails (what cannot be read loads as empty texts).
// A save that fails leaves the old file as it was; its outcome carries the
// message box for the operator, with the path and the reason. Nothing throws.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace settings {

// What decides where set.ini lives, gathered afresh before every load and save.
struct ProgramFolder {
    bool holdsSettings = false; // set.ini is there already
    bool writable = false;      // this process can create a file there
    bool installFolder = false; // the folder a package or `cmake --install` puts the program in
};
struct UserFolders {
    QString xdgConfigHome; // platform::ConfigFolder(): $XDG_CONFIG_HOME as set, empty when unset; %APPDATA% on Windows
    QString home;
};

// The path of set.ini. Next to the program, as a portable copy keeps it, when
// that folder holds a set.ini already or the program can create one there;
// the install folder only when it holds one (root can write there, but it is
// not a place for one user's settings). Otherwise $XDG_CONFIG_HOME/hostwatch,
// or ~/.config/hostwatch when XDG_CONFIG_HOME is unset, empty or relative.
QString settingsPath(const QString& programDirectory, const ProgramFolder& folder, const UserFolders& user);
// The same, for the program's folder, the environment and the file system as they are now.
QString settingsPath(const QString& programDirectory);

// The five settings, in the order of the table (and of the boxes 编辑框1 to 编辑框5).
struct Values {
    QString addressList; // lines separated by "\r\n"
    QString server;
    QString account;
    QString password;
    QString recipients;
};

// What the file gave for each value, row by row in the order of the table:
// the value's bytes and the text shown for them. A box shows text, and bytes
// that are no GBK (a lone lead byte, UTF-8 typed into the file by hand) have
// no text of their own; a value whose text is still the one shown for them is
// therefore saved with the file's bytes, not with its text's.
struct LoadedValue {
    QByteArray stored;
    QString shown; // the text read from the bytes; the window puts what its box gave back
};
using LoadedValues = QList<LoadedValue>;

struct Loaded {
    Values values;       // empty texts when there is no file
    LoadedValues stored; // empty when there was no file
};

// Reads set.ini, for the creation handler, which puts the values into 编辑框1
// to 编辑框5.
Loaded loadSettings(const QString& programDirectory);

struct SaveOutcome {
    bool saved = false;
    std::optional<QString> box; // what the operator is to be told: why the save failed
};

// Writes set.ini, for the click handler of 按钮4 "保存", with the boxes'
// current texts. A text that is the one `loaded` has shown for its value is
// saved with the bytes it was loaded with; any other in the code page's bytes
// of its text. A save that succeeded updates `loaded` to what is in the file now.
SaveOutcome saveSettings(const Values& texts, const QString& programDirectory, LoadedValues* loaded = nullptr);

// The address list in its one-line form under "IP": '%', CR and LF become
// "%25", "%0D" and "%0A"; nothing else changes.
QByteArray encodeAddressList(const QByteArray& list);
QByteArray decodeAddressList(const QByteArray& stored);

// The list as loaded from the lines under "IP" (the key's own, then any that
// older copies wrote raw below it): the first decoded, the rest as they stand,
// joined with "\r\n".
QByteArray addressListFromLines(const QList<QByteArray>& lines);

} // namespace settings
