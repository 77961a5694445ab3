// PLACEHOLDER written by the lead so the host links while the windows are
// being written; the windows' author replaces this whole file.
#include "host/WindowCommands.h"

#include <cstdio>

int RunWindowCommand(InputPlugin *, const std::string &which, const std::string &,
                     const std::string &) {
    std::fprintf(stderr, "chiplark %s: windows are not available in this build\n", which.c_str());
    return 1;
}
