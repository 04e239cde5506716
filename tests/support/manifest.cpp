/*
 * Loads a directory's MANIFEST.tsv into rows, finding columns by the names in its first line, so
 * their order is free. The header and the data lines are split by the same helper. A file that is
 * empty or can't be opened gives no rows.
 */
#include "support/manifest.h"

#include <fstream>
#include <sstream>

namespace zedtest {

namespace {

// Empty fields between tabs are kept, but one after a final tab is lost, so a row can come out
// shorter than the header.
std::vector<std::string> splitTabs(const std::string &line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

}  // namespace

std::vector<ManifestRow> readManifest(const std::string &dir) {
    std::vector<ManifestRow> rows;
    std::ifstream in(dir + "/MANIFEST.tsv");
    std::string line;
    if (!std::getline(in, line)) return rows;
    const std::vector<std::string> names = splitTabs(line);
    auto column = [&](const char *name) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return i;
        }
        // An unknown column gets the index just past the header, which rows no longer than the
        // header don't have.
        return names.size();
    };
    const size_t fileCol = column("file"), resultCol = column("result"), widthCol = column("width"),
                 heightCol = column("height"), colorTypeCol = column("colorType"),
                 bitsCol = column("bitsPerSample"), compressionCol = column("compression"),
                 shaCol = column("rgb_sha256");
    while (std::getline(in, line)) {
        const std::vector<std::string> f = splitTabs(line);
        if (fileCol >= f.size() || resultCol >= f.size()) continue;
        // Absent or empty fields count as 0; text that doesn't start with a number makes std::stoi
        // throw.
        auto number = [&](size_t i) { return i < f.size() && !f[i].empty() ? std::stoi(f[i]) : 0; };
        ManifestRow r;
        r.file = f[fileCol];
        r.result = number(resultCol);
        r.width = number(widthCol);
        r.height = number(heightCol);
        r.colorType = number(colorTypeCol);
        r.bitsPerSample = number(bitsCol);
        r.compression = number(compressionCol);
        if (shaCol < f.size()) r.rgbSha256 = f[shaCol];
        rows.push_back(r);
    }
    return rows;
}

}  // namespace zedtest
