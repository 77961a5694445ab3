// Cleanup: the one registry of the command's temporary paths (outputs being
// written, NSF images built from NSFe files, the private options folder),
// and the signal exits that remove them.
//
// Every temporary path is registered here the moment it exists and forgotten
// the moment it stops being temporary (an output renamed into place). The
// registry is removed on every way out of the process:
//   - a normal exit (return from main, exit()): an atexit handler, which
//     also removes whatever a library left inside a registered folder;
//   - SIGINT, SIGTERM, SIGHUP, SIGPIPE: the handler removes the registered
//     paths, writes one line to stderr and leaves with _exit(128 + signal);
//   - a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): the paths are
//     removed, then the signal's earlier action runs, so the process still
//     dies by it (a parent sees the crash) and sanitizers still report.
// The handler runs at any point of the program, so it only touches a fixed
// table of preallocated path buffers with unlink(), rmdir() and write(),
// all async-signal-safe; adding and forgetting publish a slot with one
// atomic store, so the handler never sees a half-copied path.
//
// Folders are removed after the files, in the reverse order of
// registration, so a private folder registered before the files inside it
// is empty when its turn comes.
#ifndef CHIPLARK_HOST_CLEANUP_H
#define CHIPLARK_HOST_CLEANUP_H

#include <string>

// Installs the signal handlers and the atexit handler. Call once, first
// thing in main, before any temporary path exists.
void cleanup_install();

// Registers a temporary file or folder; false (and nothing registered) when
// the table is full or the path is longer than a path can be.
bool cleanup_add_file(const std::string &path);
bool cleanup_add_folder(const std::string &path);
// The path is no longer temporary (renamed into place, or already removed).
void cleanup_forget(const std::string &path);
// Removes the path now and forgets it (a file, or an empty folder).
void cleanup_remove(const std::string &path);

// A function the signal handler calls before it removes anything, such as
// putting the terminal back. It must itself be async-signal-safe. One hook;
// a later call replaces it, nullptr clears it.
void cleanup_set_signal_hook(void (*hook)());

// Exit code of a run ended by signal N.
constexpr int exit_code_for_signal(int signal_number) { return 128 + signal_number; }

#endif
