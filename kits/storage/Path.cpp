// BPath and find_directory.
#include <FindDirectory.h>
#include <Path.h>

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Builds absolute paths and locates the user's home and settings folders. SetTo starts from an
// empty state, stores the folder and lets Append join the leaf; Path and Leaf answer null unless
// that succeeded. find_directory picks a folder from the environment or the user database, creates
// it on request, and hands it to SetTo last, so its own earlier errors leave the caller's BPath
// unchanged.
BPath::BPath() = default;
BPath::BPath(const char *path, const char *leaf) { SetTo(path, leaf); }
BPath::~BPath() = default;

status_t BPath::SetTo(const char *path, const char *leaf) {
    Unset();
    if (path == nullptr || path[0] != '/')
        return fInit = B_BAD_VALUE;
    fPath = path;
    // "/home/u//" becomes "/home/u". The size test keeps the root folder "/" from being emptied.
    while (fPath.size() > 1 && fPath.back() == '/')
        fPath.pop_back();
    // Append refuses to work unless fInit is B_OK, so this must be set before the leaf is joined.
    fInit = B_OK;
    if (leaf != nullptr && Append(leaf) != B_OK) {
        Unset();
        return fInit = B_BAD_VALUE;
    }
    return fInit;
}

status_t BPath::Append(const char *path) {
    if (fInit != B_OK)
        return B_NO_INIT;
    if (path == nullptr || path[0] == '/')
        return B_BAD_VALUE;
    if (path[0] == '\0')
        return B_OK;
    // Only the root still ends in a slash after SetTo; the test makes "/" plus "a" give "/a" and
    // not "//a".
    if (fPath.back() != '/')
        fPath += '/';
    fPath += path;
    return B_OK;
}

void BPath::Unset() {
    fPath.clear();
    fInit = B_NO_INIT;
}

status_t BPath::InitCheck() const { return fInit; }
const char *BPath::Path() const { return fInit == B_OK ? fPath.c_str() : nullptr; }
const char *BPath::Leaf() const {
    if (fInit != B_OK)
        return nullptr;
    // An absolute path holds at least one slash, so rfind succeeds. In "/home/u" it finds offset 5
    // and the leaf starts at 6; for "/" the leaf is the empty text.
    return fPath.c_str() + fPath.rfind('/') + 1;
}

// The user's home folder, or empty when none is known.
static std::string home_folder() {
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    struct passwd *pw = getpwuid(getuid());
    if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return "";
}

// mkdir -p: makes each missing component of an absolute path.
static bool make_folders(const std::string &path) {
    // Starting at 1 skips the root. For "/a/b" the stops are 2 and 4, which make "/a" and then
    // "/a/b", parents first.
    for (size_t at = 1; at <= path.size(); at++) {
        if (at == path.size() || path[at] == '/') {
            std::string part = path.substr(0, at);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    // mkdir also reports EEXIST for a plain file, so the final check confirms that the path is a
    // folder.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

status_t find_directory(directory_which which, BPath *path, bool createIt) {
    if (path == nullptr)
        return B_BAD_VALUE;
    std::string folder;
    std::string home = home_folder();
    switch (which) {
    case B_USER_DIRECTORY: folder = home; break;
    case B_USER_SETTINGS_DIRECTORY: {
        // The XDG base-directory rules: a relative or empty value is ignored.
        const char *xdg = std::getenv("XDG_CONFIG_HOME");
        if (xdg != nullptr && xdg[0] == '/')
            folder = xdg;
        else if (!home.empty())
            folder = home + "/.config";
        break;
    }
    default: return B_BAD_VALUE;
    }
    if (folder.empty())
        return B_ENTRY_NOT_FOUND;
    if (createIt && !make_folders(folder))
        return B_ENTRY_NOT_FOUND;
    return path->SetTo(folder.c_str());
}
