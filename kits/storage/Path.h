// BPath: an absolute file path, joined from a folder and a leaf name.
#ifndef CHIPLARK_KITS_PATH_H
#define CHIPLARK_KITS_PATH_H

#include <StorageDefs.h>
#include <SupportDefs.h>

#include <string>

class BPath {
public:
    BPath();
    explicit BPath(const char *path, const char *leaf = nullptr);
    ~BPath();

    // path must be absolute; leaf (optional) is one relative name appended
    // after a '/'. B_BAD_VALUE otherwise.
    status_t SetTo(const char *path, const char *leaf = nullptr);
    // Appends a relative path.
    status_t Append(const char *path);
    void Unset();
    status_t InitCheck() const;
    const char *Path() const;
    const char *Leaf() const;

private:
    std::string fPath;
    status_t fInit = B_NO_INIT;
};

#endif
