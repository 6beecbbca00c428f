#pragma once
// The files and folders around the settings file: whether they are there, who
// may write, making the folder, the user's home.
//
// Errors: FileExists returns 1 or 0, FolderWritable and MakeFolder true or
// false, HomeFolder and ConfigFolder an empty path when there is none;
// MakeFolder's *reason (when given) says why it failed, as a sentence for the
// operator. Nothing throws.

#include <QString>

namespace platform {

// 1 when the path names an existing file or folder.
int FileExists(const QString& path);

// Whether this process may create a file in the folder (for root, any folder
// on a writable file system).
bool FolderWritable(const QString& folder);
// Creates the folder and any missing folder above it, each readable by its
// owner only (0700), whatever the umask. Whether the folder exists
// afterwards; when it does not, *reason (when given) says why.
bool MakeFolder(const QString& folder, QString* reason = nullptr);
// The user's home folder: $HOME, else the one in the password database (on
// Windows %USERPROFILE%, else the profile's folder).
QString HomeFolder();
// The folder the system keeps for the user's settings of programs, as it
// names it: $XDG_CONFIG_HOME as set, empty when unset (settings/ decides what
// an empty or relative one means); on Windows the roaming application data
// (%APPDATA%, else where the system keeps it).
QString ConfigFolder();

} // namespace platform
