/* A failing disk for one file, preloaded into the converter (LD_PRELOAD): reads of the file
 * named by ZEDPICT_FAILING_FILE deliver its bytes up to the offset ZEDPICT_FAILING_AT and fail
 * with EIO from there on, as reads of a bad sector do. Other files read as usual. The file is
 * known by its device and inode, whatever name or descriptor it is read through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*ReadFn)(int, void *, size_t);
typedef ssize_t (*PreadFn)(int, void *, size_t, off_t);
typedef ssize_t (*Pread64Fn)(int, void *, size_t, off64_t);

static int failingKnown;
static dev_t failingDevice;
static ino_t failingInode;
static off_t failingAt;

static int isFailing(int fd) {
    if (!failingKnown) {
        const char *path = getenv("ZEDPICT_FAILING_FILE");
        const char *at = getenv("ZEDPICT_FAILING_AT");
        struct stat st;
        failingKnown = -1;
        if (path && at && stat(path, &st) == 0) {
            failingDevice = st.st_dev;
            failingInode = st.st_ino;
            failingAt = (off_t)strtoll(at, NULL, 10);
            failingKnown = 1;
        }
    }
    struct stat st;
    return failingKnown == 1 && fstat(fd, &st) == 0 && st.st_dev == failingDevice &&
           st.st_ino == failingInode;
}

/* The bytes of a read of `count` at `position` that the disk still gives; -1 with EIO when
 * none. */
static ssize_t allowed(off_t position, size_t count) {
    if (position >= failingAt) {
        errno = EIO;
        return -1;
    }
    const off_t left = failingAt - position;
    return (ssize_t)((off_t)count < left ? (off_t)count : left);
}

ssize_t read(int fd, void *buffer, size_t count) {
    static ReadFn next;
    if (!next) next = (ReadFn)dlsym(RTLD_NEXT, "read");
    if (count > 0 && isFailing(fd)) {
        const off_t position = lseek(fd, 0, SEEK_CUR);
        const ssize_t n = position < 0 ? (ssize_t)count : allowed(position, count);
        if (n < 0) return -1;
        return next(fd, buffer, (size_t)n);
    }
    return next(fd, buffer, count);
}

ssize_t pread(int fd, void *buffer, size_t count, off_t position) {
    static PreadFn next;
    if (!next) next = (PreadFn)dlsym(RTLD_NEXT, "pread");
    if (count > 0 && isFailing(fd)) {
        const ssize_t n = allowed((off_t)position, count);
        if (n < 0) return -1;
        count = (size_t)n;
    }
    return next(fd, buffer, count, position);
}

ssize_t pread64(int fd, void *buffer, size_t count, off64_t position) {
    static Pread64Fn next;
    if (!next) next = (Pread64Fn)dlsym(RTLD_NEXT, "pread64");
    if (count > 0 && isFailing(fd)) {
        const ssize_t n = allowed((off_t)position, count);
        if (n < 0) return -1;
        count = (size_t)n;
    }
    return next(fd, buffer, count, position);
}
