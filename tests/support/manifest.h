// The shared corpus's MANIFEST.tsv: one row per picture, with what a correct reader reports.
#pragma once

#include <string>
#include <vector>

namespace zedtest {

struct ManifestRow {
    std::string file;
    int result = 0;  // what ZEDOPEN answers
    int width = 0, height = 0, colorType = 0, bitsPerSample = 0, compression = 0;
    std::string rgbSha256;  // of the 8-bit RGB raster; empty when not listed
};

// The rows of `dir`/MANIFEST.tsv, columns found by the names in its first line. Lines without
// a file name and a result are passed over; empty or missing numbers read as 0. Empty when
// the file cannot be read.
std::vector<ManifestRow> readManifest(const std::string &dir);

}  // namespace zedtest
