// FindDirectory: where the platform keeps per-user folders. The one this
// system needs is the per-user settings folder: $XDG_CONFIG_HOME when it
// holds an absolute path, else ~/.config (home from $HOME, or the password
// database when $HOME is unset).
#ifndef CHIPLARK_KITS_FINDDIRECTORY_H
#define CHIPLARK_KITS_FINDDIRECTORY_H

#include <SupportDefs.h>

class BPath;

enum directory_which : int32 {
    B_USER_DIRECTORY = 3000,
    B_USER_SETTINGS_DIRECTORY = 3006,
};

// Sets path to the folder; with createIt the folder (and its parents) are
// made when missing. B_OK, B_BAD_VALUE for an unknown folder,
// B_ENTRY_NOT_FOUND when no home is known or the folder cannot be made.
status_t find_directory(directory_which which, BPath *path, bool createIt = false);

#endif
