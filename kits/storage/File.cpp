// BFile over POSIX file descriptors.
#include <File.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Folds errno values into the kit's codes; anything not listed, such as EISDIR, becomes
// B_FILE_ERROR.
static status_t from_errno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR: return B_ENTRY_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return B_PERMISSION_DENIED;
    case ENOMEM: return B_NO_MEMORY;
    case EINVAL: return B_BAD_VALUE;
    default: return B_FILE_ERROR;
    }
}

BFile::BFile() = default;

// A constructor cannot return the status, so the caller asks InitCheck().
BFile::BFile(const char *path, uint32 openMode) { SetTo(path, openMode); }

BFile::~BFile() { Unset(); }

// The file open before is closed first, so a failed SetTo() leaves the object without any file.
status_t BFile::SetTo(const char *path, uint32 openMode) {
    Unset();
    if (path == nullptr || *path == '\0')
        return fInit = B_BAD_VALUE;
    // Keeps the descriptor from leaking into programs started with exec.
    int flags = O_CLOEXEC;
    switch (openMode & B_ACCESS_MODE_MASK) {
    case B_READ_ONLY: flags |= O_RDONLY; break;
    case B_WRITE_ONLY: flags |= O_WRONLY; break;
    case B_READ_WRITE: flags |= O_RDWR; break;
    default: return fInit = B_BAD_VALUE;
    }
    if (openMode & B_CREATE_FILE)
        flags |= O_CREAT;
    if (openMode & B_ERASE_FILE)
        flags |= O_TRUNC;
    // POSIX defines O_EXCL only together with O_CREAT, so the flag is ignored without
    // B_CREATE_FILE.
    if ((openMode & B_FAIL_IF_EXISTS) && (openMode & B_CREATE_FILE))
        flags |= O_EXCL;
    // With O_APPEND each write() lands at the end of the file, wherever Seek() put the position.
    if (openMode & B_OPEN_AT_END)
        flags |= O_APPEND;
    // The permissions matter only when the file is created, and the umask is taken off them.
    int fd = ::open(path, flags, 0644);
    if (fd < 0)
        return fInit = from_errno(errno);
    struct stat st;
    // Opening a folder read-only succeeds, so it has to be caught here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fInit = B_BAD_VALUE;  // a folder is not a file
    }
    fFd = fd;
    fMode = openMode;
    return fInit = B_OK;
}

void BFile::Unset() {
    if (fFd >= 0)
        ::close(fFd);
    fFd = -1;
    fMode = 0;
    fInit = B_NO_INIT;
}

status_t BFile::InitCheck() const { return fInit; }

bool BFile::IsReadable() const { return fFd >= 0 && (fMode & B_ACCESS_MODE_MASK) != B_WRITE_ONLY; }

bool BFile::IsWritable() const { return fFd >= 0 && (fMode & B_ACCESS_MODE_MASK) != B_READ_ONLY; }

// Repeats until size bytes have arrived or the file ends. If 60 of 100 bytes come and then an
// error, the answer is 60; an error is reported only when nothing was read.
ssize_t BFile::Read(void *buffer, size_t size) {
    if (fFd < 0)
        return B_NO_INIT;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fFd, static_cast<char *>(buffer) + done, size - done);
        if (n < 0) {
            // A signal interrupted the call before any data moved, so it is simply tried again.
            if (errno == EINTR)
                continue;
            return done > 0 ? ssize_t(done) : from_errno(errno);
        }
        if (n == 0)
            break;  // end of file
        done += size_t(n);
    }
    return ssize_t(done);
}

// Loops over partial writes; as in Read(), bytes already moved take precedence over an error.
ssize_t BFile::Write(const void *buffer, size_t size) {
    if (fFd < 0)
        return B_NO_INIT;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fFd, static_cast<const char *>(buffer) + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? ssize_t(done) : from_errno(errno);
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

// One pread() that leaves the file position alone. Unlike Read() it does not loop, so the count
// may be short before the end of the file.
ssize_t BFile::ReadAt(off_t location, void *buffer, size_t size) {
    if (fFd < 0)
        return B_NO_INIT;
    ssize_t n = ::pread(fFd, buffer, size, location);
    return n < 0 ? from_errno(errno) : n;
}

ssize_t BFile::WriteAt(off_t location, const void *buffer, size_t size) {
    if (fFd < 0)
        return B_NO_INIT;
    ssize_t n = ::pwrite(fFd, buffer, size, location);
    return n < 0 ? from_errno(errno) : n;
}

off_t BFile::Seek(off_t position, uint32 seekMode) {
    if (fFd < 0)
        return B_NO_INIT;
    off_t at = ::lseek(fFd, position, int(seekMode));
    return at < 0 ? from_errno(errno) : at;
}

off_t BFile::Position() const {
    if (fFd < 0)
        return B_NO_INIT;
    return ::lseek(fFd, 0, SEEK_CUR);
}

status_t BFile::GetSize(off_t *size) const {
    if (fFd < 0)
        return B_NO_INIT;
    struct stat st;
    if (::fstat(fFd, &st) != 0)
        return from_errno(errno);
    // A null size is allowed; the call then only tells whether the size can be read.
    if (size != nullptr)
        *size = st.st_size;
    return B_OK;
}

// Growing the file fills the new part with zeros; the file position does not move.
status_t BFile::SetSize(off_t size) {
    if (fFd < 0)
        return B_NO_INIT;
    return ::ftruncate(fFd, size) == 0 ? B_OK : from_errno(errno);
}
