#pragma once
// Loading and saving the settings file set.ini, next to the program or, for an
// installed program, in the user's configuration folder (see settingsPath).
//
// Errors: loading never fails (what cannot be read loads as empty boxes).
// A save that fails leaves the old file as it was and says so in a message
// box, with the path and the reason. Nothing throws.

#include "platform/controls.h"

#include <QList>
#include <QString>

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

// What the boxes hold from the file, row by row in the order of the table:
// the value's bytes and the text the box gave back for them. A box shows text,
// and bytes that are no GBK (a lone lead byte, UTF-8 typed into the file by
// hand) have no text of their own; a box whose text is still the one it gave
// back is therefore saved with the file's bytes, not with its text's.
struct LoadedValue {
    platform::Text stored;
    platform::Text shown;
};
using LoadedValues = QList<LoadedValue>;

// The creation handler: fills 编辑框1 to 编辑框5 from set.ini. Returns what
// it put into them (empty when there was no file).
LoadedValues loadSettings(platform::Controls& controls, const QString& programDirectory);

// The click handler of 按钮4 "保存". A box whose text is the one `loaded` has
// for it is saved with the bytes it was loaded with; any other in the code
// page's bytes of its text. A save that succeeded updates `loaded` to what is
// in the file now.
void saveSettings(platform::Controls& controls, const QString& programDirectory, LoadedValues* loaded = nullptr);

// The address list in its one-line form under "IP": '%', CR and LF become
// "%25", "%0D" and "%0A"; nothing else changes.
platform::Text encodeAddressList(const platform::Text& list);
platform::Text decodeAddressList(const platform::Text& stored);

// The list as loaded from the lines under "IP" (the key's own, then any that
// older copies wrote raw below it): the first decoded, the rest as they stand,
// joined with "\r\n".
platform::Text addressListFromLines(const QList<platform::Text>& lines);

} // namespace settings
