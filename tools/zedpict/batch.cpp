#include "batch.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "messages.h"
#include "output.h"

namespace zedcli {
namespace {

namespace fs = std::filesystem;

struct Job {
    std::string input;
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

// The files under `root` that `kind` takes, in name order, each with the folder it lies in
// relative to `root` ("" at the top).
void walk(const std::string &root, const BatchKind &kind,
          std::vector<std::pair<std::string, std::string>> &files) {
    std::vector<std::pair<std::string, std::string>> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const fs::path path = it->path();
        if (!kind.takes(path.filename().string())) continue;
        const fs::path relative = path.parent_path().lexically_relative(root);
        found.emplace_back(path.string(), relative == "." ? "" : relative.string());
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
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<int>(cores) : 1;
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

}  // namespace

std::string batchTarget(const std::string &directory, const std::string &input,
                        const char *extension) {
    const size_t slash = input.rfind('/');
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    return withoutTrailingSlashes(directory) + "/" + base + "." + extension;
}

int runBatch(const std::vector<std::string> &inputs, const std::string &directory,
             const BatchKind &kind, const BatchSettings &settings, const ConvertFile &convert) {
    // Every input and where it goes, before anything is written.
    const std::string top = withoutTrailingSlashes(directory);
    std::vector<Job> jobs;
    std::vector<std::string> folders = {top};
    for (const std::string &input : inputs) {
        struct stat st;
        if (settings.recursive && input != "-" && stat(input.c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode)) {
            std::vector<std::pair<std::string, std::string>> files;
            walk(input, kind, files);
            for (const auto &[file, sub] : files) {
                const std::string dir = sub.empty() ? top : top + "/" + sub;
                if (folders.back() != dir) folders.push_back(dir);
                Job job;
                job.input = file;
                job.output = batchTarget(dir, file, kind.extension);
                jobs.push_back(job);
            }
            continue;
        }
        Job job;
        job.input = input;
        job.output = batchTarget(top, input, kind.extension);
        if (input == "-") job.failure = "standard input cannot be part of a batch";
        jobs.push_back(job);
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
                if (j != i) others += (others.empty() ? "" : ", ") + jobs[j].input;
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
    size_t converted = 0, failed = 0, skipped = 0, reported = 0;
    // Results go out in input order as soon as all before them are in.
    auto reportReady = [&]() {
        while (reported < jobs.size() && jobs[reported].done) {
            const Job &job = jobs[reported];
            if (!job.failure.empty()) reportFailure(job.input, job.failure);
            if (!job.messages.empty()) {
                clearProgressLine();
                std::fputs(job.messages.c_str(), stderr);
            }
            switch (job.outcome) {
                case Outcome::Converted:
                    ++converted;
                    if (settings.verbose || settings.dryRun) {
                        clearProgressLine();
                        std::fprintf(settings.dryRun ? stdout : stderr, "%s -> %s\n",
                                     job.input.c_str(), job.output.c_str());
                    }
                    break;
                case Outcome::Skipped:
                    ++skipped;
                    if (settings.verbose || settings.dryRun) {
                        clearProgressLine();
                        std::fprintf(settings.dryRun ? stdout : stderr, "%s: skipped, %s exists\n",
                                     job.input.c_str(), job.output.c_str());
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
                                 std::to_string(jobs.size()) + "] " + job.input + " (" +
                                 std::to_string(failed) + " failed, " + rate + " files/s)");
            }
        }
        std::fflush(stdout);
    };

    const int workers = settings.jobs > 0 ? settings.jobs : defaultJobs();
    std::map<pid_t, std::pair<size_t, int>> running;  // worker: its job and message file
    auto collect = [&](bool block) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, block ? 0 : WNOHANG);
        if (pid <= 0) return false;
        const auto found = running.find(pid);
        if (found == running.end()) return true;
        Job &job = jobs[found->second.first];
        job.messages = readAll(found->second.second);
        close(found->second.second);
        running.erase(found);
        job.done = true;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            job.outcome = Outcome::Converted;
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
            job.outcome = Outcome::Skipped;
        } else {
            job.outcome = Outcome::Failed;
            if (!WIFEXITED(status) && job.messages.empty())
                job.messages = std::string(kProgramName) + ": " + job.input + ": " +
                               "conversion ended by signal " + std::to_string(WTERMSIG(status)) +
                               "\n";
        }
        return true;
    };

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
            while (running.size() >= static_cast<size_t>(workers) && collect(true)) {
            }
            const int messages = memfd_create("zedpict-messages", MFD_CLOEXEC);
            std::fflush(stdout);
            std::fflush(stderr);
            const pid_t pid = messages >= 0 ? fork() : -1;
            if (pid == 0) {
                dup2(messages, STDERR_FILENO);
                const Outcome outcome = convert(job.input, job.output);
                std::fflush(stdout);
                std::fflush(stderr);
                _exit(outcome == Outcome::Converted ? 0 : outcome == Outcome::Skipped ? 3 : 1);
            }
            if (pid < 0) {
                if (messages >= 0) close(messages);
                job.done = true;
                job.outcome = Outcome::Failed;
                job.failure = "cannot start a conversion: " + systemReason(errno);
            } else {
                running[pid] = {i, messages};
            }
        }
        reportReady();
    }
    while (!running.empty() && collect(true)) reportReady();
    reportReady();
    if (progress) clearProgressLine();
    if (!settings.quiet) {
        std::string summary = (settings.dryRun ? std::to_string(converted) + " to convert, "
                                               : std::to_string(converted) + " converted, ") +
                              std::to_string(failed) + " failed";
        if (skipped) summary += ", " + std::to_string(skipped) + " skipped";
        std::fprintf(stderr, "%s\n", summary.c_str());
    }
    return failed ? 1 : 0;
}

}  // namespace zedcli
