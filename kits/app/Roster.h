// BRoster: the application roster. Launch() opens the user's preferred
// application for a MIME type with a list of arguments: here through
// xdg-open, which picks the desktop's handler (a browser for "text/html"
// and web addresses). Each argument is handed to its own xdg-open as one
// argument-vector entry, never through a shell, so no argument text can
// run a command. The opener runs detached; Launch waits only to learn
// whether it could be started.
#ifndef CHIPLARK_KITS_ROSTER_H
#define CHIPLARK_KITS_ROSTER_H

#include <SupportDefs.h>

class BMessage;

typedef int32 team_id;

class BRoster {
public:
    BRoster();
    ~BRoster();

    // B_OK once every opener was started; B_BAD_VALUE for a null type or
    // no arguments; B_ERROR when an opener could not be started.
    status_t Launch(const char *mimeType, int argc, char **args, team_id *team = NULL) const;
    status_t Launch(const char *mimeType, BMessage *initialMessage = NULL, team_id *team = NULL) const;

    // Kit extension for tests: run this program instead of xdg-open (null
    // restores xdg-open). It gets the same argument vector.
    static void SetOpenerForTesting(const char *program);
};

extern const BRoster *be_roster;

#endif
