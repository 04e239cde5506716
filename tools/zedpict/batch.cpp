#include "batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>

#include "messages.h"
#include "output.h"
#include "threads.h"

namespace zedcli {
namespace {

namespace fs = std::filesystem;

constexpr int kAppleDoubleKind = 4;  // ZED_ARCHIVE_APPLEDOUBLE

struct Job {
    Item input;
    std::string output;
    std::string failure;  // set when the job fails before it runs
    Outcome outcome = Outcome::Failed;
    std::string messages;  // what its conversion printed
    bool done = false;
};

std::string withoutTrailingSlashes(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// A file a folder walk found: its path, the folder it lies in relative to the walk's root
// ("" at the top), and why it cannot be converted when that is known already.
struct Found {
    std::string path;
    std::string folder;
    std::string failure;
    bool operator<(const Found &other) const { return path < other.path; }
};

// Why `entry`, a symbolic link, cannot be followed; "" when it can.
std::string brokenLink(const fs::directory_entry &entry) {
    std::error_code ec;
    if (entry.exists(ec)) return {};
    std::error_code linkEc;
    const fs::path to = fs::read_symlink(entry.path(), linkEc);
    const std::string target = linkEc ? std::string("its target") : to.string();
    if (ec && ec != std::errc::no_such_file_or_directory)
        return "cannot follow the symbolic link to " + target + ": " + ec.message();
    return "symbolic link to " + target + ", which does not exist";
}

// The files under `root` that `kind` takes, in name order. A symbolic link of such a name
// that leads nowhere, and a folder that cannot be read, are found as failures.
void walk(const std::string &root, const BatchKind &kind, bool byContent,
          std::vector<Found> &files) {
    std::vector<Found> found;
    std::error_code ec;
    std::string folderEntered = root;  // where an error of the next step lies
    fs::recursive_directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        const fs::path relative = path.parent_path().lexically_relative(root);
        const std::string folder = relative == "." ? "" : relative.string();
        std::error_code entryEc;
        const bool named = kind.takes(path.filename().string());
        if (it->is_symlink(entryEc) && named) {
            std::string failure = brokenLink(*it);
            if (!failure.empty()) {
                found.push_back({path.string(), folder, std::move(failure)});
                continue;
            }
        }
        if (!it->is_symlink(entryEc) && it->is_directory(entryEc)) folderEntered = path.string();
        if (!it->is_regular_file(entryEc)) continue;
        if (!named && !byContent) continue;
        found.push_back({path.string(), folder, ""});
    }
    if (ec) {
        // The walk stops at a folder it cannot read; that folder is named.
        found.push_back({folderEntered, "", "cannot read the folder: " + ec.message()});
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
}

bool makeFolders(const std::string &dir, std::string &error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot make the folder: " + ec.message();
        return false;
    }
    return true;
}

int defaultJobs() {
    return static_cast<int>(usableProcessors());
}

std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(fd, chunk, sizeof chunk, at);
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
        at += got;
    }
    return text;
}

bool writeExactly(int fd, const void *data, size_t size) {
    const auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t put = write(fd, p, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool readExactly(int fd, void *data, size_t size) {
    auto *p = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t got = read(fd, p, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// A worker process: it takes job numbers from `toWorker`, converts each with its standard
// error caught in a memory file, and answers on `fromWorker` with the job, its outcome and
// what it printed. One process serves many files, so a batch pays for few forks.
struct Worker {
    pid_t pid = -1;
    int toWorker = -1;
    int fromWorker = -1;
    long job = -1;  // the job being converted, -1 when idle
};

struct Result {
    size_t job = 0;
    Outcome outcome = Outcome::Failed;
    std::string messages;
    bool workerEnded = false;  // the worker died during the job
};

struct ResultHeader {
    uint32_t job;
    uint32_t outcome;
    uint32_t length;
};

class WorkerPool {
  public:
    WorkerPool(const std::vector<Job> &jobs, const ConvertFile &convert)
        : jobs_(jobs), convert_(convert) {
        // A worker that died must not take the batch with it when it is written to.
        previousPipe_ = std::signal(SIGPIPE, SIG_IGN);
    }
    ~WorkerPool() {
        for (Worker &w : workers_) stop(w);
        std::signal(SIGPIPE, previousPipe_);
    }

    Worker *start() {
        int down[2], up[2];
        if (pipe2(down, O_CLOEXEC) != 0) return nullptr;
        if (pipe2(up, O_CLOEXEC) != 0) {
            close(down[0]), close(down[1]);
            return nullptr;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0) {
            close(down[0]), close(down[1]), close(up[0]), close(up[1]);
            return nullptr;
        }
        if (pid == 0) {
            // A worker ends with the batch, however the batch ends: SIGKILL included, which
            // closes no pipe a worker blocked in its input would notice. A parent gone before
            // the request took hold is seen in getppid().
            if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(1);
            // The other workers' pipes stay with the parent, so that each worker sees its
            // own end when the parent closes it.
            for (const Worker &w : workers_) close(w.toWorker), close(w.fromWorker);
            close(down[1]), close(up[0]);
            serve(down[0], up[1]);
        }
        close(down[0]), close(up[1]);
        workers_.push_back({pid, down[1], up[0], -1});
        return &workers_.back();
    }

    void send(Worker &w, size_t job) {
        const auto number = static_cast<uint32_t>(job);
        w.job = static_cast<long>(job);
        // A worker gone already is found by wait() at its end of file.
        (void)writeExactly(w.toWorker, &number, sizeof number);
    }

    [[nodiscard]] bool busy() const {
        for (const Worker &w : workers_)
            if (w.job >= 0) return true;
        return false;
    }

    // The next result from a busy worker; the worker is idle (or gone) afterwards.
    Worker &wait(Result &result) {
        for (;;) {
            std::vector<pollfd> fds;
            std::vector<size_t> which;
            for (size_t i = 0; i < workers_.size(); ++i) {
                if (workers_[i].job < 0) continue;
                fds.push_back({workers_[i].fromWorker, POLLIN, 0});
                which.push_back(i);
            }
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            for (size_t k = 0; k < fds.size(); ++k) {
                if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                Worker &w = workers_[which[k]];
                result = Result{};
                result.job = static_cast<size_t>(w.job);
                ResultHeader header{};
                if (readExactly(w.fromWorker, &header, sizeof header) &&
                    header.job == static_cast<uint32_t>(w.job)) {
                    result.outcome = static_cast<Outcome>(header.outcome);
                    result.messages.resize(header.length);
                    if (readExactly(w.fromWorker, result.messages.data(), header.length)) {
                        w.job = -1;
                        return w;
                    }
                }
                // The worker ended during the job.
                int status = 0;
                waitpid(w.pid, &status, 0);
                result.workerEnded = true;
                result.outcome = Outcome::Failed;
                result.messages =
                    std::string(kProgramName) + ": " + jobs_[result.job].input.name +
                    ": the conversion ended " +
                    (WIFSIGNALED(status) ? "by signal " + std::to_string(WTERMSIG(status))
                                         : "early") +
                    "\n";
                close(w.toWorker), close(w.fromWorker);
                w = Worker{};
                return w;
            }
        }
    }

  private:
    [[noreturn]] void serve(int in, int out) {
        prepareOutputSignals();
        const int messages = memfd_create("zedpict-messages", MFD_CLOEXEC);
        if (messages >= 0) dup2(messages, STDERR_FILENO);
        uint32_t job = 0;
        while (readExactly(in, &job, sizeof job) && job < jobs_.size()) {
            if (messages >= 0) {
                (void)!ftruncate(messages, 0);
                lseek(messages, 0, SEEK_SET);
            }
            const Outcome outcome = convert_(jobs_[job].input, jobs_[job].output);
            std::fflush(stdout);
            std::fflush(stderr);
            const std::string text = messages >= 0 ? readAll(messages) : std::string();
            const ResultHeader header{job, static_cast<uint32_t>(outcome),
                                      static_cast<uint32_t>(text.size())};
            if (!writeExactly(out, &header, sizeof header) ||
                !writeExactly(out, text.data(), text.size()))
                break;
        }
        _exit(0);
    }

    void stop(Worker &w) {
        if (w.pid < 0) return;
        close(w.toWorker);
        close(w.fromWorker);
        waitpid(w.pid, nullptr, 0);
        w = Worker{};
    }

    const std::vector<Job> &jobs_;
    const ConvertFile &convert_;
    std::deque<Worker> workers_;  // stays in place as workers are added
    void (*previousPipe_)(int) = SIG_DFL;
};

}  // namespace

std::string nameFromTemplate(const std::string &nameTemplate, const std::string &input,
                             const char *extension, const std::string &suffix) {
    const size_t slash = input.rfind('/');
    const std::string file = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = file.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? file.substr(0, dot) : file;
    const std::string old = hasExtension ? file.substr(dot + 1) : "";
    std::string name;
    for (size_t i = 0; i < nameTemplate.size(); ++i) {
        const char c = nameTemplate[i];
        if (c != '%' || i + 1 == nameTemplate.size()) {
            name += c;
            continue;
        }
        switch (nameTemplate[++i]) {
            case 'n':
                name += stem + suffix;
                break;
            case 'x':
                name += old;
                break;
            case 'f':
                name += file + suffix;
                break;
            case 'e':
                name += extension;
                break;
            default:
                name += nameTemplate[i];  // %% and, unchecked, any other
                break;
        }
    }
    return name;
}

std::string nameTemplateProblem(const std::string &nameTemplate) {
    if (nameTemplate.empty()) return "--name needs a template such as '%n.%e'";
    if (nameTemplate.find('/') != std::string::npos)
        return "--name makes file names, which hold no '/'";
    for (size_t i = 0; i < nameTemplate.size(); ++i) {
        if (nameTemplate[i] != '%') continue;
        if (i + 1 == nameTemplate.size() ||
            std::string("nxfe%").find(nameTemplate[i + 1]) == std::string::npos)
            return "--name knows %n, %x, %f, %e and %%; '" + nameTemplate.substr(i, 2) +
                   "' is none of them";
        ++i;
    }
    return {};
}

std::string batchTarget(const std::string &directory, const std::string &input,
                        const char *extension, const std::string &nameTemplate) {
    return withoutTrailingSlashes(directory) + "/" +
           nameFromTemplate(nameTemplate, input, extension);
}

int runBatch(const std::vector<std::string> &inputs, const std::string &directory,
             const BatchKind &kind, const BatchSettings &settings, const ConvertFile &convert) {
    // Containers stay open from their listing to their conversion: as many descriptors as
    // the system allows.
    if (kind.containers) {
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            (void)setrlimit(RLIMIT_NOFILE, &files);
        }
    }
    // Every input and where it goes, before anything is written.
    const std::string top = withoutTrailingSlashes(directory);
    std::vector<Job> jobs;
    std::vector<std::string> folders = {top};
    size_t notPictures = 0;
    // Files are looked at by their content when containers can be read; else by name.
    const bool byContent = kind.containers && haveContainers();
    // A file into the folder `dir` of the outputs: itself, or the pictures it holds.
    auto plan = [&](const std::string &path, const std::string &dir, bool found) {
        Job job;
        job.input = plainItem(path);
        job.output = batchTarget(dir, path, kind.extension, settings.nameTemplate);
        const size_t slash = path.rfind('/');
        const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
        struct stat st;
        if (!byContent || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            // Streams and devices are read as pictures, once.
            jobs.push_back(job);
            return;
        }
        const bool named = kind.takes(file);
        Listing listing = listPictures(path);
        const bool notPicture =
            listing.holds == Holds::NotPicture || listing.holds == Holds::NoPictures;
        if (notPicture && found && !named) {
            ++notPictures;
            if (settings.verbose)
                reportNote(path, listing.holds == Holds::NoPictures
                                     ? std::string("a ") + listing.kindText + " holding no pictures"
                                     : std::string("not a picture"));
            return;
        }
        if (listing.holds == Holds::NoPictures) {
            job.failure = std::string("a ") + listing.kindText + " holding no pictures";
        } else if (listing.holds == Holds::Failed && !named) {
            job.failure = listing.error;
        }
        if (listing.holds == Holds::Picture && kind.pictureAsEntry && !listing.items.empty())
            job.input = listing.items[0];
        if (listing.holds != Holds::Pictures) {
            // A picture, or what the conversion itself tells about.
            jobs.push_back(job);
            return;
        }
        if (!listing.warning.empty()) reportNote(path, "warning: " + listing.warning);
        // An AppleDouble header file ._NAME holds the forks of NAME.
        std::string base = file;
        if (listing.kind == kAppleDoubleKind && base.size() > 2 && base.compare(0, 2, "._") == 0)
            base = base.substr(2);
        for (Item &item : listing.items) {
            const Entry &e = item.entry;
            Job entryJob;
            std::string where = dir, name = base;
            if (e.inVolume) {
                // The volume's folders under the output folder, each name made safe.
                size_t at = 0;
                for (size_t next; (next = e.path.find('/', at)) != std::string::npos; at = next + 1)
                    where += "/" + safeFileName(e.path.substr(at, next - at));
                name = safeFileName(e.path.substr(at));
                folders.push_back(where);
            }
            const std::string suffix = e.resource ? "-PICT-" + std::to_string(e.id) : "";
            entryJob.output = withoutTrailingSlashes(where) + "/" +
                              nameFromTemplate(settings.nameTemplate, name, kind.extension, suffix);
            if (e.compressed)
                entryJob.failure =
                    "a compressed resource; zedpict does not expand compressed resources, "
                    "so it is not converted";
            entryJob.input = std::move(item);
            jobs.push_back(std::move(entryJob));
        }
    };
    for (const std::string &input : inputs) {
        struct stat st;
        if (settings.recursive && input != "-" && stat(input.c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode)) {
            std::vector<Found> files;
            walk(input, kind, byContent, files);
            for (const Found &file : files) {
                const std::string dir = file.folder.empty() ? top : top + "/" + file.folder;
                if (!file.failure.empty()) {
                    Job job;
                    job.input = plainItem(file.path);
                    job.failure = file.failure;
                    jobs.push_back(job);
                    continue;
                }
                if (folders.back() != dir) folders.push_back(dir);
                plan(file.path, dir, true);
            }
            continue;
        }
        if (input == "-") {
            Job job;
            job.input = plainItem(input);
            job.output = batchTarget(top, input, kind.extension, settings.nameTemplate);
            job.failure = "standard input cannot be part of a batch";
            jobs.push_back(job);
            continue;
        }
        plan(input, top, false);
    }
    // A template that gives no name for a file ("%x" of a name without extension).
    for (Job &job : jobs) {
        const std::string name = job.output.substr(job.output.rfind('/') + 1);
        if (job.failure.empty() && (name.empty() || name == "." || name == ".."))
            job.failure = "the name template gives no file name for it";
    }
    // Two inputs that would be written to one file: neither is converted.
    std::map<std::string, std::vector<size_t>> byOutput;
    for (size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].failure.empty()) byOutput[jobs[i].output].push_back(i);
    for (const auto &[output, group] : byOutput) {
        if (group.size() < 2) continue;
        for (size_t i : group) {
            std::string others;
            for (size_t j : group)
                if (j != i) others += (others.empty() ? "" : ", ") + jobs[j].input.name;
            jobs[i].failure =
                "would be written to " + output + ", as " + others + " would; neither is converted";
        }
    }

    if (!settings.dryRun) {
        std::sort(folders.begin(), folders.end());
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
        for (const std::string &dir : folders) {
            std::string error;
            if (!makeFolders(dir, error)) {
                reportFailure(dir, error);
                return 1;
            }
        }
    }

    const bool progress = !settings.quiet && isatty(STDERR_FILENO) == 1;
    const auto started = std::chrono::steady_clock::now();
    size_t converted = 0, warned = 0, failed = 0, skipped = 0, reported = 0;
    // Results go out in input order as soon as all before them are in.
    auto reportReady = [&]() {
        while (reported < jobs.size() && jobs[reported].done) {
            const Job &job = jobs[reported];
            if (!job.failure.empty()) reportFailure(job.input.name, job.failure);
            const std::string messages = withoutRepeatedWarnings(job.messages);
            if (!messages.empty()) {
                clearProgressLine();
                std::fputs(messages.c_str(), stderr);
            }
            switch (job.outcome) {
                case Outcome::ConvertedWithWarning:
                    ++warned;
                    [[fallthrough]];
                case Outcome::Converted:
                    ++converted;
                    if (settings.verbose || settings.dryRun) {
                        clearProgressLine();
                        std::fprintf(settings.dryRun ? stdout : stderr, "%s -> %s\n",
                                     job.input.name.c_str(), job.output.c_str());
                    }
                    break;
                case Outcome::Skipped:
                    ++skipped;
                    if (settings.verbose || settings.dryRun) {
                        clearProgressLine();
                        std::fprintf(settings.dryRun ? stdout : stderr, "%s: skipped, %s exists\n",
                                     job.input.name.c_str(), job.output.c_str());
                    }
                    break;
                default:
                    ++failed;
                    break;
            }
            ++reported;
            if (progress) {
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                        .count();
                char rate[64];
                std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? reported / seconds : 0.0);
                showProgressLine("[" + std::to_string(reported) + "/" +
                                 std::to_string(jobs.size()) + "] " + job.input.name + " (" +
                                 std::to_string(failed) + " failed, " + rate + " files/s)");
            }
        }
        std::fflush(stdout);
    };

    std::vector<size_t> runnable;  // the jobs that convert, in order
    for (size_t i = 0; i < jobs.size(); ++i) {
        Job &job = jobs[i];
        if (!job.failure.empty()) {
            job.done = true;
            job.outcome = Outcome::Failed;
        } else if (settings.dryRun) {
            struct stat st;
            job.done = true;
            job.outcome = settings.noClobber && stat(job.output.c_str(), &st) == 0
                              ? Outcome::Skipped
                              : Outcome::Converted;
        } else {
            runnable.push_back(i);
        }
    }
    reportReady();
    const size_t workers = std::min(
        runnable.size(), static_cast<size_t>(settings.jobs > 0 ? settings.jobs : defaultJobs()));
    // Conversions side by side take one thread each; a lone one may take more.
    if (workers > 1) setConversionThreads(1);
    WorkerPool pool(jobs, convert);
    size_t next = 0;
    // A worker that cannot be started leaves its jobs to the others; with none, they fail.
    auto give = [&](Worker &w) {
        if (next < runnable.size()) pool.send(w, runnable[next++]);
    };
    for (size_t k = 0; k < workers; ++k) {
        Worker *w = pool.start();
        if (w) give(*w);
    }
    while (pool.busy()) {
        Result result;
        Worker &w = pool.wait(result);
        Job &job = jobs[result.job];
        job.done = true;
        job.outcome = result.outcome;
        job.messages = result.messages;
        if (result.workerEnded) {
            // The worker died with the job: a fresh one takes over the rest.
            Worker *fresh = pool.start();
            if (fresh) give(*fresh);
        } else {
            give(w);
        }
        reportReady();
    }
    for (size_t i = next; i < runnable.size(); ++i) {
        Job &job = jobs[runnable[i]];
        job.done = true;
        job.outcome = Outcome::Failed;
        job.failure = "cannot start a conversion: " + systemReason(EAGAIN);
    }
    reportReady();
    if (progress) clearProgressLine();
    if (!settings.quiet) {
        // Pictures that drew in spite of damage are converted, and said apart.
        std::string summary = (settings.dryRun ? std::to_string(converted) + " to convert, "
                                               : std::to_string(converted) + " converted, ") +
                              (warned ? std::to_string(warned) + " with warnings, " : "") +
                              std::to_string(failed) + " failed";
        if (skipped) summary += ", " + std::to_string(skipped) + " skipped";
        if (notPictures)
            summary += ", " + std::to_string(notPictures) +
                       (notPictures == 1 ? " not a picture" : " not pictures");
        std::fprintf(stderr, "%s\n", summary.c_str());
    }
    return failed ? 1 : 0;
}

}  // namespace zedcli
