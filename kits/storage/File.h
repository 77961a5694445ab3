// BFile: an open file, closed when the object goes away. Read and Write move
// the file position and answer the bytes moved or a negative error.
#ifndef CHIPLARK_KITS_FILE_H
#define CHIPLARK_KITS_FILE_H

#include <StorageDefs.h>
#include <SupportDefs.h>

class BFile {
public:
    BFile();
    BFile(const char *path, uint32 openMode);
    ~BFile();
    BFile(const BFile &) = delete;
    BFile &operator=(const BFile &) = delete;

    // Opens path in the mode; B_OK, or B_ENTRY_NOT_FOUND, B_PERMISSION_DENIED,
    // B_BAD_VALUE, B_FILE_ERROR.
    status_t SetTo(const char *path, uint32 openMode);
    void Unset();
    status_t InitCheck() const;
    bool IsReadable() const;
    bool IsWritable() const;

    ssize_t Read(void *buffer, size_t size);
    ssize_t Write(const void *buffer, size_t size);
    ssize_t ReadAt(off_t location, void *buffer, size_t size);
    ssize_t WriteAt(off_t location, const void *buffer, size_t size);
    // seekMode is SEEK_SET, SEEK_CUR or SEEK_END; answers the new position.
    off_t Seek(off_t position, uint32 seekMode);
    off_t Position() const;
    status_t GetSize(off_t *size) const;
    status_t SetSize(off_t size);

private:
    int fFd = -1;
    uint32 fMode = 0;
    status_t fInit = B_NO_INIT;
};

#endif
