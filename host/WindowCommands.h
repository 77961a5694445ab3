// The host's window commands (prefs, about, info), run on the main thread,
// which drives the display loop while each window runs its own thread.
#ifndef CHIPLARK_HOST_WINDOWCOMMANDS_H
#define CHIPLARK_HOST_WINDOWCOMMANDS_H

#include <string>

class InputPlugin;

// which: "prefs", "about" or "info"; file: the entry for "info";
// snapshot: empty, or a PNG path to render the window to and exit.
// Returns the process exit code.
int RunWindowCommand(InputPlugin *plugin, const std::string &which, const std::string &file,
                     const std::string &snapshot);

#endif
