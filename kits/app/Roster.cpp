// BRoster::Launch through xdg-open, with an argument vector and no shell.
//
// Each opener is started with a double fork, so it is never left as a
// zombie of ours: the middle child forks the opener and exits at once, and
// we reap it. A close-on-exec pipe tells us whether exec succeeded: it
// closes empty on success and carries the errno on failure.
#include <Roster.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::mutex gOpenerMutex;
std::string gOpener = "xdg-open";

const BRoster gRoster;

// Starts program with one argument; true once exec has succeeded.
bool StartOpener(const std::string &program, const char *argument) {
    // Everything the children need is ready before fork: after it, in a
    // threaded process, only async-signal-safe calls are allowed.
    std::vector<char *> argv = {const_cast<char *>(program.c_str()), const_cast<char *>(argument), nullptr};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t middle = fork();
    if (middle < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (middle == 0) {
        pid_t opener = fork();
        if (opener == 0) {
            execvp(argv[0], argv.data());
            int error = errno;
            ssize_t ignored = write(fds[1], &error, sizeof error);
            (void)ignored;
            _exit(127);
        }
        _exit(opener < 0 ? 1 : 0);
    }
    close(fds[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {}
    int error = 0;
    ssize_t got;
    do {
        got = read(fds[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(fds[0]);
    bool forked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return forked && got == 0;
}

}  // namespace

const BRoster *be_roster = &gRoster;

BRoster::BRoster() = default;
BRoster::~BRoster() = default;

status_t BRoster::Launch(const char *mimeType, int argc, char **args, team_id *team) const {
    if (team != nullptr)
        *team = -1;
    if (mimeType == nullptr || argc < 1 || args == nullptr)
        return B_BAD_VALUE;
    std::string program;
    {
        std::lock_guard<std::mutex> guard(gOpenerMutex);
        program = gOpener;
    }
    // xdg-open takes one file or address per call.
    status_t result = B_OK;
    for (int i = 0; i < argc; i++) {
        if (args[i] == nullptr)
            continue;
        if (!StartOpener(program, args[i]))
            result = B_ERROR;
    }
    return result;
}

status_t BRoster::Launch(const char *mimeType, BMessage *, team_id *team) const {
    // Without arguments there is nothing to open for a document type.
    if (team != nullptr)
        *team = -1;
    return mimeType == nullptr ? B_BAD_VALUE : B_ERROR;
}

void BRoster::SetOpenerForTesting(const char *program) {
    std::lock_guard<std::mutex> guard(gOpenerMutex);
    gOpener = program != nullptr ? program : "xdg-open";
}
