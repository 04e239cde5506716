#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zedcli {
namespace {

std::string directoryOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode a plainly created file would get: 0666 less the process's umask.
mode_t creationMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The temporary file being written, for the signal handler: an interrupted conversion removes
// it like a failed one. One output is open at a time.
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

}  // namespace

void removeOutputOnSignals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(s, removePendingAndReraise);
}

OutputFile::~OutputFile() {
    if (stream_ && !toStdout_) std::fclose(stream_);
    if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
    if (!temporary_.empty()) pendingSet = 0;
}

bool OutputFile::open(const std::string &target, std::string &error) {
    target_ = target;
    if (target == "-") {
        toStdout_ = true;
        stream_ = stdout;
        return true;
    }
    std::string pattern = directoryOf(target) + "/." + baseOf(target) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = std::string("cannot create output: ") + std::strerror(errno);
        return false;
    }
    temporary_ = name.data();
    setPending(temporary_);
    (void)fchmod(fd, creationMode());
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        error = std::string("cannot create output: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    return true;
}

bool OutputFile::closeStream(std::string &error) {
    if (!stream_ || toStdout_) return true;
    const bool ok = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!ok) error = std::string("cannot write output: ") + std::strerror(errno);
    return ok;
}

bool OutputFile::commit(std::string &error) {
    if (toStdout_) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            error = std::string("cannot write standard output: ") + std::strerror(errno);
            return false;
        }
        committed_ = true;
        return true;
    }
    if (stream_) {
        const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
        const bool closed = std::fclose(stream_) == 0;
        stream_ = nullptr;
        if (!flushed || !closed) {
            error = std::string("cannot write output: ") + std::strerror(errno);
            return false;
        }
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = std::string("cannot rename output into place: ") + std::strerror(errno);
        return false;
    }
    pendingSet = 0;
    committed_ = true;
    return true;
}

}  // namespace zedcli
