// The kept inputs of a fuzz target (one folder of fuzz/regressions), for the tests that replay
// them through the target's driver in every build.
#ifndef ZEDPICT_FUZZ_KEPT_INPUTS_H
#define ZEDPICT_FUZZ_KEPT_INPUTS_H

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zedfuzz {

// The folder of a target's kept inputs: fuzz/regressions/TARGET.
inline std::string keptFolder(const std::string &target) {
    return std::string(ZEDPICT_SOURCE_DIR) + "/fuzz/regressions/" + target;
}

// A test name from a file or seed name: letters and digits kept, the rest as '_'.
inline std::string caseName(std::string name) {
    for (char &c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// The names of the files in a folder, sorted; none when it cannot be read.
inline std::vector<std::string> keptInputs(const std::string &folder) {
    std::vector<std::string> out;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<uint8_t> readKeptInput(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zedfuzz

#endif
