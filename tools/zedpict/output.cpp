#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace zedcli {
namespace {

std::string directoryOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The named temporary being written, for the signal handler: an interrupted conversion
// removes it like a failed one. One output is open at a time.
char pendingTemporary[4096] = "";
volatile std::sig_atomic_t pendingSet = 0;

void setPending(const std::string &path) {
    pendingSet = 0;
    if (path.size() >= sizeof pendingTemporary) return;
    std::memcpy(pendingTemporary, path.c_str(), path.size() + 1);
    pendingSet = 1;
}

void removePendingAndReraise(int signal) {
    if (pendingSet) unlink(pendingTemporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A short name in `directory` that does not exist yet; the target's own name may already be
// as long as a name can be.
std::string freshName(const std::string &directory) {
    static std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(getpid())};
    char name[32];
    std::snprintf(name, sizeof name, ".zedpict-%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    return directory + "/" + name;
}

}  // namespace

std::string systemReason(int err) {
    return std::strerror(err);
}

void prepareOutputSignals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGABRT})
        std::signal(s, removePendingAndReraise);
    std::signal(SIGXFSZ, SIG_IGN);
}

OutputFile::~OutputFile() {
    if (stream_) std::fclose(stream_);
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !named_.empty()) unlink(named_.c_str());
    if (!named_.empty()) pendingSet = 0;
}

bool OutputFile::open(const std::string &target, std::string &error) {
    target_ = target;
    toStdout_ = target == "-";
    struct stat st;
    if (!toStdout_ && stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode)) {
        // A device or a FIFO is written into, as standard output is: a file put in its place
        // would replace the node (as root, /dev/null itself).
        if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
            error = std::string("is a ") + (S_ISBLK(st.st_mode) ? "block device" : "socket") +
                    "; outputs are files, character devices and FIFOs";
            return false;
        }
        toDevice_ = true;
    }
    if (toStdout_ || toDevice_) {
        const char *tmp = std::getenv("TMPDIR");
        directory_ = tmp && *tmp ? tmp : "/tmp";
    } else {
        directory_ = directoryOf(target);
    }
    fd_ = ::open(directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    const int why = errno;
    // ENOENT and ENOTDIR mean the folder is not there; others may mean only that the file
    // system has no unnamed files.
    if (why == ENOENT || why == ENOTDIR || why == EACCES || why == EROFS) {
        error = "cannot create output: " + systemReason(why);
        return false;
    }
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        named_ = freshName(directory_);
        fd_ = ::open(named_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        error = "cannot create output: " + systemReason(errno);
        named_.clear();
        return false;
    }
    setPending(named_);
    return true;
}

std::FILE *OutputFile::stream() {
    if (!stream_ && fd_ >= 0) {
        const int copy = dup(fd_);
        if (copy >= 0) stream_ = fdopen(copy, "w+b");
        // A buffer of our own: given none, the C library keeps to one block (4 KiB) whatever
        // size is asked, and every line of a large picture then costs several writes.
        if (stream_) {
            streamBuffer_.resize(256 * 1024);
            std::setvbuf(stream_, streamBuffer_.data(), _IOFBF, streamBuffer_.size());
        }
    }
    return stream_;
}

bool OutputFile::linkInto(const std::string &name, std::string &error, bool &exists) {
    exists = false;
    if (!named_.empty()) {
        // A named temporary: rename replaces; link refuses an existing name.
        if (link(named_.c_str(), name.c_str()) == 0) {
            unlink(named_.c_str());
            return true;
        }
        if (errno == EEXIST) exists = true;
        error = "cannot put the output in place: " + systemReason(errno);
        return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == ENOENT && linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) exists = true;
    error = "cannot put the output in place: " + systemReason(errno);
    return false;
}

bool OutputFile::copyTo(int out, std::string &error) {
    std::vector<char> buffer(256 * 1024);
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(fd_, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read the finished output back: " + systemReason(errno);
            return false;
        }
        if (got == 0) return true;
        at += got;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                error = "cannot write: " + systemReason(errno);
                return false;
            }
            done += put;
        }
    }
}

bool OutputFile::commit(std::string &error, bool keepExisting, bool *exists) {
    if (stream_) {
        const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
        const int why = errno;
        std::fclose(stream_);
        stream_ = nullptr;
        if (!flushed) {
            error = "cannot write: " + systemReason(why);
            return false;
        }
    }
    if (toStdout_) {
        if (!copyTo(STDOUT_FILENO, error)) return false;
        committed_ = true;
        return true;
    }
    if (toDevice_) {
        // Opened only now: a FIFO's reader gets the whole file or nothing.
        const int device = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (device < 0) {
            error = "cannot write: " + systemReason(errno);
            return false;
        }
        const bool copied = copyTo(device, error);
        if (close(device) != 0 && copied) {
            error = "cannot write: " + systemReason(errno);
            return false;
        }
        if (!copied) return false;
        committed_ = true;
        return true;
    }
    bool there = false;
    if (keepExisting) {
        // Linking straight to the name never replaces what is there.
        if (!linkInto(target_, error, there)) {
            if (exists) *exists = there;
            return false;
        }
    } else if (!named_.empty()) {
        if (std::rename(named_.c_str(), target_.c_str()) != 0) {
            error = "cannot put the output in place: " + systemReason(errno);
            return false;
        }
    } else if (linkInto(target_, error, there)) {
        // No file of that name yet: linked straight into place.
    } else if (!there) {
        return false;
    } else {
        // A file to replace: linked under a fresh name first, then renamed over it, so the
        // name holds the old file or the new one, complete, at every moment.
        std::string step;
        for (int attempt = 0; attempt < 100; ++attempt) {
            step = freshName(directory_);
            if (linkInto(step, error, there)) break;
            if (!there) return false;
            step.clear();
        }
        if (step.empty()) return false;
        if (std::rename(step.c_str(), target_.c_str()) != 0) {
            error = "cannot put the output in place: " + systemReason(errno);
            unlink(step.c_str());
            return false;
        }
    }
    pendingSet = 0;
    named_.clear();
    committed_ = true;
    return true;
}

}  // namespace zedcli
