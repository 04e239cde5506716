// The converter under hostile conditions: a disk that fails partway through an input, outputs
// that are devices or the input itself, a folder that holds a library of a linked library's
// name, broken links in a folder walk, a batch whose parent is killed, and damaged pictures in
// a batch's summary.
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"
#include "patterns.h"
#include "support/pict_builder.h"

#ifndef ZEDPICT_CLI
#define ZEDPICT_CLI "zedpict"
#endif

namespace {

using namespace clitest;

std::string picture(const TempDir &dir, const std::string &name, int w = 64, int h = 40) {
    writeBytes(dir.file(name + ".ppm"), makePnm(colourPattern(w, h)));
    const RunResult r = runZedpict({"encode", dir.file(name + ".ppm"), dir.file(name + ".pict")});
    EXPECT_EQ(r.status, 0) << r.err;
    unlink(dir.file(name + ".ppm").c_str());
    return dir.file(name + ".pict");
}

// Environment variables for the programs a test runs, put back as they were when it ends.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    void set(const std::string &name, const std::string &value) {
        const char *old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
    // Adds `option` to a colon-separated list of options (ASAN_OPTIONS).
    void addOption(const std::string &name, const std::string &option) {
        const char *old = std::getenv(name.c_str());
        set(name, old && *old ? std::string(old) + ":" + option : option);
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// What a program run by runIn() did.
struct Ran {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string err;
};

// Runs the converter with `args` in the folder `folder`, standard output on the descriptor
// `out`, standard input from `in` (or /dev/null).
Ran runIn(const std::vector<std::string> &args, const std::string &folder, int out,
          const std::string &in = "/dev/null") {
    TempDir scratch;
    const std::string errPath = scratch.file("stderr");
    const pid_t pid = fork();
    if (pid == 0) {
        const int input = open(in.c_str(), O_RDONLY);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(126);
        dup2(input, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<std::string> words = {ZEDPICT_CLI};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(ZEDPICT_CLI, argv.data());
        _exit(127);
    }
    Ran r;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    const std::vector<uint8_t> err = readBytes(errPath);
    r.err.assign(err.begin(), err.end());
    return r;
}

// ---------------------------------------------------------------------------------------
// A disk that fails partway through the input

// Runs the converter with reads of `file` failing with EIO from byte `at` on.
RunResult runOnFailingDisk(const std::vector<std::string> &args, const std::string &file, size_t at,
                           const std::string &stdinPath = "") {
    ScopedEnvironment env;
    env.set("LD_PRELOAD", ZEDPICT_FAILING_DISK);
    env.set("ZEDPICT_FAILING_FILE", file);
    env.set("ZEDPICT_FAILING_AT", std::to_string(at));
    // The sanitizers' runtime wants to be loaded first; the failing disk comes before it.
    env.addOption("ASAN_OPTIONS", "verify_asan_link_order=0");
    return runZedpict(args, stdinPath);
}

struct DiskCase {
    const char *name;
    std::vector<std::string> args;  // IN and OUT are replaced by the input and output
    bool picture;                   // the input is a picture, else a PPM image
    bool renderer;                  // needs the renderer
    int columns = 96, rows = 64;    // of the input
};

std::vector<std::string> filled(const std::vector<std::string> &args, const std::string &in,
                                const std::string &out) {
    std::vector<std::string> words;
    for (const std::string &a : args)
        words.push_back(a == "IN" ? in : a.rfind("OUT", 0) == 0 ? out + a.substr(3) : a);
    return words;
}

TEST(CliFailingDisk, AReadErrorPartwayFailsWithTheSystemsReasonAndWritesNothing) {
    const DiskCase cases[] = {
        {"drawn to PNG", {"decode", "IN", "OUT.png"}, true, false},
        {"pixel data to PNG", {"decode", "--raw", "IN", "OUT.png"}, true, false},
        {"drawn to PPM", {"decode", "IN", "OUT.ppm"}, true, false},
        {"drawn to SVG", {"decode", "IN", "OUT.svg"}, true, true},
        {"drawn to PDF", {"decode", "IN", "OUT.pdf"}, true, true},
        {"from standard input", {"decode", "-", "OUT.png"}, true, false},
        {"in a batch", {"decode", "-j", "1", "-q", "-o", "OUT", "IN"}, true, false},
        {"described", {"info", "IN"}, true, false},
        {"described as JSON", {"info", "--json", "IN"}, true, false},
        {"encoded", {"encode", "IN", "OUT.pict"}, false, false},
        {"encoded to 8 bits", {"encode", "--depth", "8", "IN", "OUT.pict"}, false, false},
        // Large enough for its rows to be surveyed in ranges at once.
        {"large, encoded to 8 bits",
         {"encode", "--depth", "8", "IN", "OUT.pict"},
         false,
         false,
         1500,
         1031},
    };
    for (const DiskCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.renderer && !kRenderer) continue;
        TempDir source, sound, failing;
        std::string in;
        if (c.picture) {
            in = picture(source, "in", c.columns, c.rows);
        } else {
            in = source.file("in.ppm");
            writeBytes(in, makePnm(colourPattern(c.columns, c.rows)));
        }
        const size_t size = readBytes(in).size();
        const bool fromStdin = c.args[1] == "-";
        const bool batch = c.args[1] == "-j";
        // The same run on a sound disk converts: the failure below is the disk's.
        const RunResult whole = runOnFailingDisk(filled(c.args, in, sound.file("out")), in,
                                                 size_t{1} << 40, fromStdin ? in : "");
        EXPECT_EQ(whole.status, 0) << whole.err;
        const RunResult r = runOnFailingDisk(filled(c.args, in, failing.file("out")), in, size / 2,
                                             fromStdin ? in : "");
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string name = fromStdin ? "standard input" : in;
        EXPECT_EQ(linesOf(r.err), std::vector<std::string>{"zedpict: " + name +
                                                           ": cannot read: " + std::strerror(EIO)});
        // No output; a batch has made its folder only.
        EXPECT_EQ(failing.entries(),
                  batch ? std::vector<std::string>{"out"} : std::vector<std::string>{});
        if (batch) {
            DIR *d = opendir(failing.file("out").c_str());
            ASSERT_NE(d, nullptr);
            int names = 0;
            while (dirent *e = readdir(d)) names += e->d_name[0] != '.';
            closedir(d);
            EXPECT_EQ(names, 0);
        }
        if (c.args[0] == "info") {
            EXPECT_EQ(r.out.find("\"width\""), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find(" x "), std::string::npos) << r.out;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Outputs that are no regular file

// The type bits of the node at `path`, not followed.
mode_t nodeType(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

TEST(CliDeviceOutput, ADeviceIsWrittenIntoAndKept) {
    // Another program run as root may have replaced it already.
    if (nodeType("/dev/null") != S_IFCHR) GTEST_SKIP() << "/dev/null is no character device here";
    TempDir dir;
    const std::string pict = picture(dir, "p");
    const std::string ppm = dir.file("i.ppm");
    writeBytes(ppm, makePnm(colourPattern(8, 8)));
    struct Target {
        const char *name;
        bool root;  // making it needs root
    };
    for (const Target t : {Target{"null-link.png", false}, Target{"null-node.png", true}}) {
        SCOPED_TRACE(t.name);
        const std::string target = dir.file(t.name);
        if (t.root) {
            if (geteuid() != 0) continue;  // mknod of a character device needs root
            ASSERT_EQ(mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        } else {
            ASSERT_EQ(symlink("/dev/null", target.c_str()), 0);
        }
        const mode_t before = nodeType(target);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"decode", pict, target},
              std::vector<std::string>{"decode", "--format", "svg", pict, target},
              std::vector<std::string>{"encode", "--format", "pict", ppm, target}}) {
            if (args[1] == "--format" && args[2] == "svg" && !kRenderer) continue;
            const RunResult r = runZedpict(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(nodeType(target), before);
            struct stat st;
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode));
        }
    }
    EXPECT_EQ(nodeType("/dev/null"), static_cast<mode_t>(S_IFCHR));
    // A device that refuses the bytes fails the conversion with its reason, and stays.
    const std::string full = dir.file("full.png");
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    const RunResult r = runZedpict({"decode", pict, full});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(linesOf(r.err), std::vector<std::string>{"zedpict: " + full +
                                                       ": cannot write: " + std::strerror(ENOSPC)});
    EXPECT_EQ(nodeType(full), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(nodeType("/dev/full"), static_cast<mode_t>(S_IFCHR));
}

TEST(CliDeviceOutput, AFifoGetsTheWholeFileAndStays) {
    TempDir dir;
    const std::string pict = picture(dir, "p");
    ASSERT_EQ(runZedpict({"decode", pict, dir.file("file.png")}).status, 0);
    const std::string fifo = dir.file("fifo.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing, the FIFO never blocks its opener nor ends; what the
    // converter writes is taken as it comes until it has exited.
    const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> received;
    std::atomic<bool> exited{false};
    std::thread reader([&] {
        char chunk[4096];
        for (;;) {
            pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, 20);
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got > 0) {
                received.insert(received.end(), chunk, chunk + got);
            } else if (exited) {
                break;
            }
        }
    });
    const RunResult r = runZedpict({"decode", pict, fifo});
    exited = true;
    reader.join();
    close(fd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nodeType(fifo), static_cast<mode_t>(S_IFIFO));
    EXPECT_TRUE(received == readBytes(dir.file("file.png")));
}

TEST(CliDeviceOutput, ALinkToStandardOutputWritesIntoThePipe) {
    TempDir dir;
    const std::string pict = picture(dir, "p");
    ASSERT_EQ(runZedpict({"decode", pict, dir.file("file.png")}).status, 0);
    const std::string link = dir.file("out.png");
    ASSERT_EQ(symlink("/proc/self/fd/1", link.c_str()), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::vector<uint8_t> received;
    std::thread reader([&] {
        char chunk[4096];
        ssize_t got = 0;
        while ((got = read(pipeFds[0], chunk, sizeof chunk)) > 0)
            received.insert(received.end(), chunk, chunk + got);
    });
    const Ran r = runIn({"decode", pict, link}, dir.path(), pipeFds[1]);
    close(pipeFds[1]);
    reader.join();
    close(pipeFds[0]);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nodeType(link), static_cast<mode_t>(S_IFLNK));
    EXPECT_TRUE(received == readBytes(dir.file("file.png")));
}

TEST(CliDeviceOutput, StandardOutputThatIsTheInputIsRefused) {
    TempDir dir;
    const std::string pict = picture(dir, "p");
    const std::string ppm = dir.file("i.ppm");
    writeBytes(ppm, makePnm(colourPattern(8, 8)));
    struct Case {
        std::vector<std::string> args;
        std::string file, stdinFrom;
    };
    for (const Case &c :
         {Case{{"decode", pict, "-"}, pict, ""}, Case{{"decode", "-", "-"}, pict, pict},
          Case{{"decode", "--format", "ppm", pict, "-"}, pict, ""},
          Case{{"encode", ppm, "-"}, ppm, ""}}) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        const std::vector<uint8_t> before = readBytes(c.file);
        // As `zedpict decode a.pict - >> a.pict`.
        const int out = open(c.file.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(out, 0);
        const Ran r = runIn(c.args, dir.path(), out, c.stdinFrom.empty() ? "/dev/null" : c.file);
        close(out);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(linesOf(r.err),
                  std::vector<std::string>{
                      "zedpict: standard output: is the input file; the conversion would "
                      "change its input"});
        EXPECT_TRUE(readBytes(c.file) == before);
    }
    // Standard output into another file still converts.
    const int other = open(dir.file("other.png").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(other, 0);
    const Ran fine = runIn({"decode", pict, "-"}, dir.path(), other);
    close(other);
    EXPECT_EQ(fine.status, 0) << fine.err;
    Raster png;
    EXPECT_TRUE(readPngFile(dir.file("other.png"), png));
}

// ---------------------------------------------------------------------------------------
// Libraries found by the converter

#ifdef ZEDPICT_HOLLOW_NETPBM
TEST(CliLibraries, ALibraryInTheCurrentFolderIsNotLoaded) {
    TempDir dir;
    const std::string pict = picture(dir, "p");
    const std::vector<uint8_t> hollow = readBytes(ZEDPICT_HOLLOW_NETPBM);
    ASSERT_FALSE(hollow.empty());
    writeBytes(dir.file(ZEDPICT_NETPBM_SONAME), hollow);
    const int out = open(dir.file("version").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    const Ran version = runIn({"--version"}, dir.path(), out);
    close(out);
    EXPECT_EQ(version.status, 0) << version.err;
    const int none = open("/dev/null", O_WRONLY);
    const Ran ppm = runIn({"decode", "p.pict", "p.ppm"}, dir.path(), none);
    close(none);
    EXPECT_EQ(ppm.status, 0) << ppm.err;
    Raster raster;
    EXPECT_TRUE(parsePnm(readBytes(dir.file("p.ppm")), raster));
}
#endif

// The entries of the library search path (RUNPATH, else RPATH) of the ELF file at `path`;
// nothing when it has none. False when it cannot be read as a 64-bit ELF file.
bool searchPath(const std::string &path, std::vector<std::string> &entries, bool &found) {
    const std::vector<uint8_t> file = readBytes(path);
    found = false;
    if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
        file[EI_CLASS] != ELFCLASS64)
        return false;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    auto section = [&](size_t i, Elf64_Shdr &sh) {
        const uint64_t at = eh.e_shoff + i * sizeof(Elf64_Shdr);
        if (at + sizeof sh > file.size()) return false;
        std::memcpy(&sh, file.data() + at, sizeof sh);
        return sh.sh_offset + sh.sh_size <= file.size();
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr dynamic;
        if (!section(i, dynamic)) return false;
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        Elf64_Shdr strings;
        if (!section(dynamic.sh_link, strings)) return false;
        std::string runpath, rpath;
        bool haveRunpath = false, haveRpath = false;
        for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn d;
            std::memcpy(&d, file.data() + dynamic.sh_offset + at, sizeof d);
            if (d.d_tag != DT_RUNPATH && d.d_tag != DT_RPATH) continue;
            if (d.d_un.d_val >= strings.sh_size) return false;
            const char *text =
                reinterpret_cast<const char *>(file.data()) + strings.sh_offset + d.d_un.d_val;
            const std::string value(text, strnlen(text, strings.sh_size - d.d_un.d_val));
            if (d.d_tag == DT_RUNPATH) {
                runpath = value;
                haveRunpath = true;
            } else {
                rpath = value;
                haveRpath = true;
            }
        }
        if (!haveRunpath && !haveRpath) return true;
        found = true;
        const std::string value = haveRunpath ? runpath : rpath;
        size_t start = 0;
        for (;;) {
            const size_t colon = value.find(':', start);
            entries.push_back(value.substr(start, colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        return true;
    }
    return true;
}

TEST(CliLibraries, ProgramsSearchOnlyAbsoluteAndOwnFolders) {
    std::vector<std::string> programs;
    const std::string list = ZEDPICT_SEARCHING_PROGRAMS;
    for (size_t start = 0;;) {
        const size_t colon = list.find(':', start);
        programs.push_back(list.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    for (const std::string &program : programs) {
        SCOPED_TRACE(program);
        std::vector<std::string> entries;
        bool found = false;
        ASSERT_TRUE(searchPath(program, entries, found));
        for (const std::string &e : entries) {
            // An empty or relative entry is looked up from the current folder.
            EXPECT_TRUE(!e.empty() && (e[0] == '/' || e.rfind("$ORIGIN", 0) == 0))
                << "entry '" << e << "' of " << program;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Batches

TEST(CliBatches, BrokenLinksInAFolderWalkFailOneLineEach) {
    TempDir in, out, scratch;
    const std::vector<uint8_t> bytes = readBytes(picture(scratch, "p"));
    writeBytes(in.file("good.pict"), bytes);
    ASSERT_EQ(mkdir(in.file("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("missing.pict", in.file("sub/dangling.pict").c_str()), 0);
    ASSERT_EQ(symlink("loop.pct", in.file("loop.pct").c_str()), 0);
    ASSERT_EQ(symlink("../good.pict", in.file("sub/fine.pict").c_str()), 0);
    // Names a batch would not take are not its business.
    ASSERT_EQ(symlink("nowhere", in.file("notes.txt").c_str()), 0);
    const RunResult r = runZedpict({"decode", "-r", "-o", out.path(), in.path()});
    EXPECT_EQ(r.status, 1);
    const auto lines = linesOf(r.err);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0].rfind("zedpict: " + in.file("loop.pct") + ": ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(std::strerror(ELOOP)), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "zedpict: " + in.file("sub/dangling.pict") +
                            ": symbolic link to missing.pict, which does not exist");
    EXPECT_EQ(lines[2], "2 converted, 2 failed");
    Raster png;
    EXPECT_TRUE(readPngFile(out.file("good.png"), png));
    EXPECT_TRUE(readPngFile(out.file("sub/fine.png"), png));
}

// Whether the process `pid`, a child of this one, ends within `seconds`; it is reaped.
bool endsWithin(pid_t pid, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        usleep(20 * 1000);
    }
    return false;
}

TEST(CliBatches, WorkersStopWhenTheBatchIsKilled) {
    TempDir in, out, logs;
    const std::string fifo = in.file("stuck.pict");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The orphaned worker comes to this process, which can then tell when it ends.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t batch = fork();
    if (batch == 0) {
        const int err = open(logs.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        execl(ZEDPICT_CLI, ZEDPICT_CLI, "decode", "-j", "1", "-o", out.path().c_str(), fifo.c_str(),
              nullptr);
        _exit(127);
    }
    // The worker blocks reading the FIFO, which gets a writer and no bytes.
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string children =
        "/proc/" + std::to_string(batch) + "/task/" + std::to_string(batch) + "/children";
    const std::vector<uint8_t> list = readBytes(children);
    const pid_t worker = std::atoi(std::string(list.begin(), list.end()).c_str());
    ASSERT_GT(worker, 0);
    kill(batch, SIGKILL);
    int status = 0;
    waitpid(batch, &status, 0);
    const bool ended = endsWithin(worker, 30);
    if (!ended) {
        kill(worker, SIGKILL);
        waitpid(worker, &status, 0);
    }
    close(writer);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(ended) << "the worker went on after its batch was killed";
    EXPECT_TRUE(out.entries().empty());
}

TEST(CliBatches, DamagedPicturesAreCountedAsConvertedWithWarnings) {
    if (!kRenderer) GTEST_SKIP() << "built without the renderer";
    TempDir in, out;
    picture(in, "a");
    picture(in, "b");
    std::vector<uint8_t> bytes = readBytes(picture(in, "whole"));
    bytes.resize(bytes.size() * 2 / 3);
    writeBytes(in.file("cut.pict"), bytes);
    const RunResult r =
        runZedpict({"decode", "-o", out.path(), in.file("a.pict"), in.file("cut.pict"),
                    in.file("b.pict"), in.file("missing.pict")});
    EXPECT_EQ(r.status, 1);
    const auto lines = linesOf(r.err);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0].rfind("zedpict: " + in.file("cut.pict") + ": warning: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[2], "3 converted, 1 with warnings, 1 failed");
    // Without warnings the summary is as it was.
    const RunResult clean = runZedpict({"decode", "-o", out.path(), in.file("a.pict")});
    EXPECT_EQ(linesOf(clean.err), std::vector<std::string>{"1 converted, 0 failed"});
}

}  // namespace

namespace {

// A flood: a few hundred kilobytes of pattern fills, each over most of a 2048 x 2048 frame.
std::vector<uint8_t> floodOfFills(int count) {
    const zedtest::Rect frame{0, 0, 2048, 2048};
    zedtest::PictBuilder b;
    b.header(frame).version2().headerOp(frame).clip(frame);
    b.op(0x0A);  // FillPat: a checkerboard
    for (int i = 0; i < 4; ++i) b.u8(0xAA).u8(0x55);
    for (int i = 0; i < count; ++i) {
        const auto d = static_cast<int16_t>(i % 256);
        b.op(0x34).rect({d, d, static_cast<int16_t>(2048 - d), static_cast<int16_t>(2048 - d)});
    }
    return b.end().bytes();
}

}  // namespace

TEST(CliWork, AFloodOfShapesFailsAtOnceUnlessTheBoundIsLifted) {
    TempDir dir;
    writeBytes(dir.file("flood.pict"), floodOfFills(2000));
    const RunResult r = runZedpict({"decode", dir.file("flood.pict"), dir.file("flood.png")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("more work than the host allows"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--no-work-limit"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(dir.file("flood.png")));
    // info describes it all the same; a real picture converts the same with the bound lifted.
    EXPECT_EQ(runZedpict({"info", dir.file("flood.pict")}).status, 0);
    const std::string pict = picture(dir, "small");
    ASSERT_EQ(runZedpict({"decode", pict, dir.file("bounded.ppm")}).status, 0);
    const RunResult lifted =
        runZedpict({"decode", "--no-work-limit", pict, dir.file("lifted.ppm")});
    ASSERT_EQ(lifted.status, 0) << lifted.err;
    EXPECT_EQ(readBytes(dir.file("bounded.ppm")), readBytes(dir.file("lifted.ppm")));
}
