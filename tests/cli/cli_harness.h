// Running the zedpict binary from tests, and the small independent helpers its checks need:
// PNG and PPM reading and writing, a temporary folder per test.
#ifndef ZEDPICT_TESTS_CLI_HARNESS_H
#define ZEDPICT_TESTS_CLI_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/manifest.h"
#include "support/sha256.h"

namespace clitest {

// Whether the converter draws pictures through the renderer (built with it).
#ifdef ZEDPICT_CLI_HAS_RENDER
inline constexpr bool kRenderer = true;
#else
inline constexpr bool kRenderer = false;
#endif

struct RunResult {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the zedpict binary with `args`; standard input comes from `stdinPath` when given, else
// from /dev/null.
RunResult runZedpict(const std::vector<std::string> &args, const std::string &stdinPath = "");

// The same with `folder` searched first for shared libraries (LD_LIBRARY_PATH), to put a
// library of the same name in the place of one the converter would load.
RunResult runZedpictWithLibraries(const std::string &folder, const std::vector<std::string> &args);

// The same with standard input a pipe that `input` is written into: a stream, which the binary
// can read only once, in order (a file given as standard input is read as a file).
RunResult runZedpictFromPipe(const std::vector<std::string> &args,
                             const std::vector<uint8_t> &input);

// Runs the binary with its standard error on a pseudo-terminal; gives what the terminal
// received in `err` (standard output goes to a file as above).
RunResult runZedpictOnTerminal(const std::vector<std::string> &args);

// The lines of `text` (without their line ends).
std::vector<std::string> linesOf(const std::string &text);

// A fresh empty folder, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const;

  private:
    std::string path_;
};

bool fileExists(const std::string &path);
std::vector<uint8_t> readBytes(const std::string &path);
void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes);

using zedtest::sha256Hex;

// An 8-bit raster: `channels` bytes per pixel (1 grey, 3 RGB, 4 RGBA), rows top to bottom.
struct Raster {
    int width = 0, height = 0, channels = 3;
    std::vector<uint8_t> pixels;
    // PNG only: the IHDR as stored, the palette when there is one, and pHYs in dots per inch.
    int pngColorType = -1, pngBitDepth = 0;
    std::vector<uint8_t> palette;  // RGB triples
    int dpiX = 0, dpiY = 0;
};

// Reads a PNG with libpng, expanded to 8-bit grey, RGB or RGBA samples (palette looked up).
// False when the file is not a readable PNG.
bool readPngFile(const std::string &path, Raster &raster);

// Writes a PNG. With a palette (RGB triples) the pixels are indices written at `bitDepth`;
// otherwise 8-bit grey, RGB or RGBA by `channels`. dpi 0 writes no pHYs. `interlaced` writes
// Adam7.
void writePngFile(const std::string &path, const Raster &raster, int bitDepth = 8, int dpi = 0,
                  bool interlaced = false);

// A binary PPM (P6, maxval 255) or PGM (P5): header and raster. False when `bytes` is not one
// with the header "P6\n<w> <h>\n255\n" (or P5).
bool parsePnm(const std::vector<uint8_t> &bytes, Raster &raster);
std::vector<uint8_t> makePnm(const Raster &raster);

// The shared corpus's manifest, one row per picture; empty when the corpus is absent.
using zedtest::ManifestRow;
std::string corpusDir();
std::vector<ManifestRow> readManifest();

// The value of `"key": ` in a one-line JSON object (as `info --json` prints), as text up to
// the next comma or brace; and as a whole number, -9999 when it is missing.
std::string jsonField(const std::string &object, const std::string &key);
int jsonInt(const std::string &object, const std::string &key);

}  // namespace clitest

#endif
