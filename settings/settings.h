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

// The creation handler: fills 编辑框1 to 编辑框5 from set.ini.
void loadSettings(platform::Controls& controls, const QString& programDirectory);

// The click handler of 按钮4 "保存".
void saveSettings(platform::Controls& controls, const QString& programDirectory);

// The address list in its one-line form under "IP": '%', CR and LF become
// "%25", "%0D" and "%0A"; nothing else changes.
platform::Text encodeAddressList(const platform::Text& list);
platform::Text decodeAddressList(const platform::Text& stored);

// The list as loaded from the lines under "IP" (the key's own, then any that
// older copies wrote raw below it): the first decoded, the rest as they stand,
// joined with "\r\n".
platform::Text addressListFromLines(const QList<platform::Text>& lines);

} // namespace settings
