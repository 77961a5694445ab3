// Cleanup: a fixed table of temporary paths, removed at exit and on signals.
#include "host/Cleanup.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <unistd.h>

namespace {

// More than any command holds at once: the private folder, its options
// file, an NSF image, and one output being written per song of `export
// --all` (written one after another, each forgotten when renamed).
constexpr int kSlots = 64;

enum SlotState : int { kFree = 0, kBusy = 1, kFile = 2, kFolder = 3 };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};

Slot g_slots[kSlots];
std::atomic<int> g_order[kSlots];  // registration stamp per slot
std::atomic<int> g_next_stamp{1};
std::atomic<void (*)()> g_hook{nullptr};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads these");

bool add(const std::string &path, int kind) {
    if (path.empty() || path.size() >= PATH_MAX)
        return false;
    for (int i = 0; i < kSlots; i++) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kBusy))
            continue;
        std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
        g_order[i].store(g_next_stamp.fetch_add(1));
        g_slots[i].state.store(kind, std::memory_order_release);
        return true;
    }
    return false;
}

// Removes one entry of a folder's tree; nftw hands over the contents before
// the folder itself (FTW_DEPTH) and never follows a link (FTW_PHYS).
int remove_entry(const char *path, const struct stat *, int type, struct FTW *) {
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

// Removes every registered path: files first, then folders, each group in
// the reverse order of registration. With deep a folder goes with whatever
// a library put into it; only a normal exit asks for that, since walking a
// tree is not async-signal-safe. Otherwise async-signal-safe.
void remove_all(bool deep) {
    for (int kind : {int(kFile), int(kFolder)}) {
        for (;;) {
            int latest = -1, stamp = 0;
            for (int i = 0; i < kSlots; i++)
                if (g_slots[i].state.load(std::memory_order_acquire) == kind && g_order[i].load() > stamp) {
                    stamp = g_order[i].load();
                    latest = i;
                }
            if (latest < 0)
                break;
            if (kind == kFile)
                unlink(g_slots[latest].path);
            else if (rmdir(g_slots[latest].path) != 0 && deep)
                nftw(g_slots[latest].path, remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
            g_slots[latest].state.store(kFree, std::memory_order_release);
        }
    }
}

void on_exit() { remove_all(true); }

void on_signal(int signal_number) {
    if (void (*hook)() = g_hook.load())
        hook();
    remove_all(false);
    // SIGPIPE means nobody reads our output any more: leave quietly.
    if (signal_number != SIGPIPE) {
        static constexpr char kLine[] = "chiplark: interrupted\n";
        ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
        (void)ignored;
    }
    _exit(exit_code_for_signal(signal_number));
}

// The actions a crash had before ours (the default, or a sanitizer's).
struct sigaction g_fault_before[NSIG];

// A crash still removes the temporary paths, then goes on as it would have
// without us: the earlier action runs, so the process dies by the signal
// (and a sanitizer still reports it). Async-signal-safe.
void on_fault(int signal_number) {
    remove_all(false);
    sigaction(signal_number, &g_fault_before[signal_number], nullptr);
    raise(signal_number);
}

}  // namespace

void cleanup_install() {
    std::atexit(on_exit);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // While one handler removes the files, the others wait.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&sa.sa_mask, s);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(s, &sa, nullptr);
    struct sigaction fault {};
    fault.sa_handler = on_fault;
    sigemptyset(&fault.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(s, &fault, &g_fault_before[s]);
}

bool cleanup_add_file(const std::string &path) { return add(path, kFile); }
bool cleanup_add_folder(const std::string &path) { return add(path, kFolder); }

void cleanup_forget(const std::string &path) {
    for (Slot &slot : g_slots) {
        int state = slot.state.load(std::memory_order_acquire);
        if ((state == kFile || state == kFolder) && path == slot.path) {
            slot.state.store(kFree, std::memory_order_release);
            return;
        }
    }
}

void cleanup_remove(const std::string &path) {
    for (Slot &slot : g_slots) {
        int state = slot.state.load(std::memory_order_acquire);
        if ((state == kFile || state == kFolder) && path == slot.path) {
            if (state == kFile)
                unlink(slot.path);
            else
                rmdir(slot.path);
            slot.state.store(kFree, std::memory_order_release);
            return;
        }
    }
}

void cleanup_set_signal_hook(void (*hook)()) { g_hook.store(hook); }
