/*
 * Runs the command-line binary as a child process, collects its exit status and output, and reads
 * and writes the image files that tests feed it or compare. The runners send the child's streams
 * to files in a scratch folder, or standard error to a pseudo-terminal, wait for the exit and then
 * load what was written before the folder goes. Images travel as a Raster between the PNG and PNM
 * functions. Two runners change state of the whole process for a while, the library path and the
 * SIGPIPE handler, so runs must not overlap in threads.
 */
#include "cli_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/mem_io.h"

// Handed to posix_spawn, so the child sees what runZedpictWithLibraries puts into the environment.
extern char **environ;

namespace clitest {
namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void removeTree(const std::string &path) {
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat st;
            // lstat does not follow links, so a link to a folder is unlinked as it stands and
            // nothing outside the tree is touched.
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                // A test may have taken away the folder's permissions; without them its entries
                // could not be listed or removed.
                chmod(child.c_str(), 0700);
                removeTree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

}  // namespace

namespace {

// Starts the binary with standard input from the descriptor `stdinFd` when it is not -1, else
// from `stdinPath` (or /dev/null), standard output into `outPath` and standard error into
// `errPath`; gives posix_spawn's result.
int spawnZedpict(const std::vector<std::string> &args, int stdinFd, const std::string &stdinPath,
                 const std::string &outPath, const std::string &errPath, pid_t &pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made on descriptor 0 stays open across the exec even when `stdinFd` itself is
    // close-on-exec, as the pipe's ends are.
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(
            &actions, 0, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_RDWR | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> words = {ZEDPICT_CLI};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers lead into the strings of `words`, which must not grow or go away before the
    // spawn.
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The result is an error number, not -1 with errno, and PATH is not searched. The child's
    // argv[0] is the binary's own path.
    const int spawned = posix_spawn(&pid, ZEDPICT_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

// The exit status of the started binary `pid`, once it has ended.
int waitForExit(pid_t pid) {
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1, which no exit status (0 to 255) can be, so a crash is
    // told apart from an error exit.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Spawns the binary as spawnZedpict does, waits for it and gives its exit status.
int spawnAndWait(const std::vector<std::string> &args, const std::string &stdinPath,
                 const std::string &outPath, const std::string &errPath, std::string &failure) {
    pid_t pid = 0;
    if (spawnZedpict(args, -1, stdinPath, outPath, errPath, pid) != 0) {
        failure = "cannot start " ZEDPICT_CLI;
        return -1;
    }
    return waitForExit(pid);
}

}  // namespace

RunResult runZedpictOnTerminal(const std::vector<std::string> &args) {
    RunResult r;
    TempDir scratch;
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0) close(master);
        r.err = "no pseudo-terminal";
        return r;
    }
    const std::string terminal = ptsname(master);
    std::string failure;
    r.status = spawnAndWait(args, "", scratch.file("stdout"), terminal, failure);
    // What the program wrote waits in the terminal until read; the end shows as EIO.
    char chunk[4096];
    ssize_t got = 0;
    // With nothing waiting, a read must end the loop rather than block, as when the program could
    // not be started and nobody opened the other side.
    fcntl(master, F_SETFL, O_NONBLOCK);
    while ((got = read(master, chunk, sizeof chunk)) > 0)
        r.err.append(chunk, static_cast<size_t>(got));
    close(master);
    r.out = slurp(scratch.file("stdout"));
    if (!failure.empty()) r.err = failure;
    return r;
}

RunResult runZedpict(const std::vector<std::string> &args, const std::string &stdinPath) {
    TempDir scratch;
    RunResult r;
    std::string failure;
    r.status =
        spawnAndWait(args, stdinPath, scratch.file("stdout"), scratch.file("stderr"), failure);
    r.out = slurp(scratch.file("stdout"));
    // The files are read after the exit, so they are complete; a failed start puts its message in
    // place of standard error.
    r.err = failure.empty() ? slurp(scratch.file("stderr")) : failure;
    return r;
}

RunResult runZedpictWithLibraries(const std::string &folder, const std::vector<std::string> &args) {
    const char *before = std::getenv("LD_LIBRARY_PATH");
    const std::string saved = before ? before : "";
    // The folder goes first so that its libraries win: "/a" before "/b" gives "/a:/b". With
    // nothing set before, no colon is added, since an empty item would mean the current folder.
    setenv("LD_LIBRARY_PATH", (folder + (before ? ":" + saved : "")).c_str(), 1);
    const RunResult r = runZedpict(args);
    if (before) {
        setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    } else {
        // Unset is restored as unset, not as an empty value.
        unsetenv("LD_LIBRARY_PATH");
    }
    return r;
}

RunResult runZedpictFromPipe(const std::vector<std::string> &args,
                             const std::vector<uint8_t> &input) {
    TempDir scratch;
    RunResult r;
    int fds[2];
    // Close-on-exec keeps the write end out of the child. If the child held it too, its standard
    // input would not end when the parent closes its own copy.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        r.err = "no pipe";
        return r;
    }
    // Output goes to files, so the child cannot block on a full output pipe while the input is
    // still being written.
    const std::string outPath = scratch.file("stdout"), errPath = scratch.file("stderr");
    pid_t pid = 0;
    const int spawned = spawnZedpict(args, fds[0], "", outPath, errPath, pid);
    // With the parent's copy of the read end closed, a write after the child has gone fails with
    // EPIPE instead of waiting for a reader.
    close(fds[0]);
    if (spawned != 0) {
        close(fds[1]);
        r.err = "cannot start " ZEDPICT_CLI;
        return r;
    }
    // A binary that stops reading early must not take the test with it.
    struct sigaction ignore {
    }, before{};
    // Set after the spawn, because an ignored signal stays ignored across exec and the child would
    // run with a different SIGPIPE than usual.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    for (size_t done = 0; done < input.size();) {
        const ssize_t put = write(fds[1], input.data() + done, input.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    // This is the child's end of input, so it must come before the wait: a child that reads to the
    // end would otherwise not exit.
    close(fds[1]);
    sigaction(SIGPIPE, &before, nullptr);
    r.status = waitForExit(pid);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

// A final newline adds no empty line: "a\nb\n" gives two lines, "a\n\nb" three, and empty text
// none.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zedpict-cli-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a buffer of its own that ends in a
    // zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

TempDir::~TempDir() {
    removeTree(path_);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    if (DIR *d = opendir(path_.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    // readdir gives no fixed order; sorting lets tests compare against a plain list.
    std::sort(names.begin(), names.end());
    return names;
}

// lstat looks at the entry itself, so a folder or a link whose target is missing counts as
// existing.
bool fileExists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> readBytes(const std::string &path) {
    const std::string s = slurp(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

bool readPngFile(const std::string &path, Raster &raster) {
    raster = Raster{};
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // The stored header and palette, read with the low-level interface.
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Without handlers of our own, libpng reports an error by jumping to png_jmpbuf, so a failure
    // in the calls below lands in the setjmp branch, which frees and closes.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    raster.pngColorType = png_get_color_type(png, info);
    raster.pngBitDepth = png_get_bit_depth(png, info);
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) & PNG_INFO_PLTE) {
        for (int i = 0; i < count; ++i) {
            raster.palette.push_back(entries[i].red);
            raster.palette.push_back(entries[i].green);
            raster.palette.push_back(entries[i].blue);
        }
    }
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
        // Pixels per metre to dots per inch, rounded: 2835 * 0.0254 is 72.009, which gives 72.
        raster.dpiX = static_cast<int>(rx * 0.0254 + 0.5);
        raster.dpiY = static_cast<int>(ry * 0.0254 + 0.5);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);

    // The pixels, through the simplified interface.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    const bool alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
    const bool colour = image.format & PNG_FORMAT_FLAG_COLOR;
    image.format = colour ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB)
                          : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
    // A palette picture is read as colours, three bytes a pixel, not as indices; the stored
    // palette is in `palette`. writePngFile, by contrast, takes indices in `pixels` once a palette
    // is given, so such a Raster cannot be passed straight back.
    if (raster.pngColorType == PNG_COLOR_TYPE_PALETTE) image.format = PNG_FORMAT_RGB;
    raster.width = static_cast<int>(image.width);
    raster.height = static_cast<int>(image.height);
    raster.channels = static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(image.format));
    raster.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, raster.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

void writePngFile(const std::string &path, const Raster &raster, int bitDepth, int dpi,
                  bool interlaced) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw std::runtime_error("cannot write " + path);
    }
    png_init_io(png, f);
    const bool indexed = !raster.palette.empty();
    // A palette decides first; after it the channel count picks the type, and anything but 1 or 4
    // is written as RGB.
    const int type = indexed                ? PNG_COLOR_TYPE_PALETTE
                     : raster.channels == 1 ? PNG_COLOR_TYPE_GRAY
                     : raster.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA
                                            : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, raster.width, raster.height, indexed ? bitDepth : 8, type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte;
    for (size_t i = 0; i + 2 < raster.palette.size(); i += 3)
        plte.push_back({raster.palette[i], raster.palette[i + 1], raster.palette[i + 2]});
    if (indexed) png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
    if (dpi > 0) {
        // Rounded to whole pixels per metre: 72 / 0.0254 is 2834.6, stored as 2835, which
        // readPngFile turns back into 72.
        const auto ppm = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
        png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    // The rows hold one index per byte at any depth; libpng squeezes them to 1, 2 or 4 bits.
    if (indexed && bitDepth < 8) png_set_packing(png);
    // Adam7 takes seven passes, and libpng wants the full set of rows in each, picking out the
    // pixels itself.
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    const size_t rowBytes = static_cast<size_t>(raster.width) * (indexed ? 1 : raster.channels);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < raster.height; ++y)
            png_write_row(png, raster.pixels.data() + rowBytes * y);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

bool parsePnm(const std::vector<uint8_t> &bytes, Raster &raster) {
    raster = Raster{};
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '6' && bytes[1] != '5')) return false;
    raster.channels = bytes[1] == '6' ? 3 : 1;
    const std::string text(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
    int w = 0, h = 0, n = 0;
    char magic[3] = {};
    // sscanf does not count %n in its result, so three fields can match while "255" does not; `n`
    // is then still 0.
    if (std::sscanf(text.c_str(), "%2s\n%d %d\n255\n%n", magic, &w, &h, &n) != 3 || n == 0)
        return false;
    // The header is written again and compared because sscanf accepts any white space. Its last
    // newline also swallows pixel bytes such as 0x20 or 0x0A, so `n` cannot tell where the pixels
    // start. For 13 x 6 the header "P6\n13 6\n255\n" is 12 bytes, and the pixels begin at 12.
    const std::string expected =
        std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    if (text.compare(0, expected.size(), expected) != 0) return false;
    raster.width = w, raster.height = h;
    raster.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(expected.size()), bytes.end());
    // The size must fit exactly: 13 x 6 in three channels is 234 bytes, and one missing or extra
    // byte refuses the picture.
    return raster.pixels.size() == static_cast<size_t>(w) * h * raster.channels;
}

std::vector<uint8_t> makePnm(const Raster &raster) {
    const std::string header = std::string(raster.channels == 1 ? "P5" : "P6") + "\n" +
                               std::to_string(raster.width) + " " + std::to_string(raster.height) +
                               "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), raster.pixels.begin(), raster.pixels.end());
    return bytes;
}

std::string corpusDir() {
    return zedtest::sharedCorpusDir();
}

std::vector<ManifestRow> readManifest() {
    const std::string dir = corpusDir();
    // Without a corpus folder there are no rows, so loops over the manifest do nothing.
    if (dir.empty()) return {};
    return zedtest::readManifest(dir);
}

// The value of `"key": ` in a one-line JSON object, as text up to the next comma or brace.
std::string jsonField(const std::string &object, const std::string &key) {
    // The blank behind the colon is part of the search. In {"w": 13, "n": "ab"}, "w" gives 13 and
    // "n" gives ab without its quotes; a missing key gives empty text. Escaped quotes are not
    // understood.
    const std::string tag = "\"" + key + "\": ";
    const size_t at = object.find(tag);
    if (at == std::string::npos) return {};
    size_t from = at + tag.size(), to = from;
    if (object[from] == '"') {
        to = object.find('"', from + 1);
        return object.substr(from + 1, to - from - 1);
    }
    while (to < object.size() && object[to] != ',' && object[to] != '}') ++to;
    return object.substr(from, to - from);
}

int jsonInt(const std::string &object, const std::string &key) {
    const std::string v = jsonField(object, key);
    // -9999 marks a missing or empty field; text that does not start with a number makes stoi
    // throw.
    return v.empty() ? -9999 : std::stoi(v);
}

}  // namespace clitest
