// Pictures and containers for the archive tests, and the pictures they hold drawn two ways:
// alone, and as entries of an archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/mac_containers.h"
#include "zedpict_archive.h"

namespace archivetest {

using zedtest::Bytes;

struct Picture {
    Bytes file;  // with the 512-byte header
    Bytes bare;  // from picSize, as a resource holds it
};

// Distinct pictures: indexed pixels of a seed's pattern, and shapes drawn by opcodes.
Picture indexedPicture(int16_t w, int16_t h, uint32_t seed);
Picture drawnPicture(int16_t w, int16_t h);

struct Drawn {
    int status = -1;
    int32_t width = 0, height = 0;
    Bytes rgb;
    std::string message;
};
Drawn drawAlone(const Bytes &file);
Drawn drawEntry(ZedArchive *a, size_t index);

// What an entry should be: where, which resource, which picture.
struct Expected {
    int fork;
    int16_t id;
    std::string name;  // UTF-8
    const Picture *picture;
    std::string path;
    int container;
    bool drawable = true;  // false: the picture alone is refused, and so is the entry
};

// The archive's entries are exactly those expected (in any order), and each draws as its
// picture alone.
void expectEntries(ZedArchive *a, const std::vector<Expected> &expected);

// A scratch folder removed at the end, and commands run with HOME in it (hfsutils keep their
// current volume there).
class Scratch {
  public:
    Scratch();
    ~Scratch();
    const std::string &dir() const { return dir_; }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    void write(const std::string &name, const Bytes &bytes) const;
    Bytes read(const std::string &name) const;
    // Runs a shell command in the folder; true when it exits 0.
    bool run(const std::string &command) const;

  private:
    std::string dir_;
};

bool haveTool(const char *name);

}  // namespace archivetest
