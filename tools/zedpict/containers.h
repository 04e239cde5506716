// The pictures old Macintosh files keep, as the CLI sees them through zedpict_archive.h:
// a plain picture file, or the entries of a container (resource forks, MacBinary, AppleSingle
// and AppleDouble, BinHex, HFS volumes), each converted as a picture file of its own.
#ifndef ZEDPICT_TOOLS_CONTAINERS_H
#define ZEDPICT_TOOLS_CONTAINERS_H

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input.h"

namespace zedcli {

// An open container. It is listed once; a batch's workers, forked after the listing, read
// its entries through the same object.
class Container;

// One picture of a container, as listed.
struct Entry {
    size_t index = 0;
    bool resource = false;  // a 'PICT' resource; otherwise the data fork of its file
    bool inVolume = false;  // the file lies in an HFS volume
    bool compressed = false;
    int kind = 0;  // what holds the file's forks (the innermost)
    int32_t id = 0;
    std::string resourceName;  // UTF-8, "" when none
    std::string path;          // inside the volume ("Art/Title"), or the name the container carries
    std::string volume;
    std::string type, creator;  // Finder codes, "" when unknown
    uint64_t size = 0;
};

// What a conversion reads: a file as given, or one entry of a container in that file.
struct Item {
    std::string path;                      // the file given or found
    std::string name;                      // the name messages give
    std::shared_ptr<Container> container;  // null: the file itself
    Entry entry;
    dev_t device = 0;  // of the container's file, so that no output replaces it
    ino_t inode = 0;
};

// An Item of the file `path` itself.
[[nodiscard]] Item plainItem(const std::string &path);

// What a file is, by its content.
enum class Holds { Picture, Pictures, NoPictures, NotPicture, Failed };

struct Listing {
    Holds holds = Holds::NotPicture;
    int kind = -1;            // ZED_ARCHIVE_* of the file
    std::string kindText;     // "MacBinary", "HFS volume"
    std::string error;        // Failed: why
    std::string warning;      // damage in part of the container that spared the rest
    std::vector<Item> items;  // Pictures: one per entry, in the container's order
};

// Lists the pictures in the file `path`; cheap for a file that is no container (its first
// bytes are enough). Without the renderer every file is taken as a picture.
[[nodiscard]] Listing listPictures(const std::string &path);

// Opens what `item` reads in `input`: the file itself, or an entry as a picture file (the
// 512-byte header, then the picture) in an unnamed temporary file. False with `error` set.
[[nodiscard]] bool openItem(Input &input, const Item &item, std::string &error);

// Copies the entry, as a picture file with the 512-byte header, to `fd`.
[[nodiscard]] bool copyEntry(const Item &item, int fd, std::string &error);

// "PICT 128 \"Title\"" for a resource; the path inside a volume first ("Art/Title, PICT 128").
[[nodiscard]] std::string entryLabel(const Entry &entry);

// A Mac name as one safe file name: control characters and '/' become '_', and "", "." and
// ".." become "_".
[[nodiscard]] std::string safeFileName(const std::string &name);

// "MacBinary", "HFS volume": the name of a ZED_ARCHIVE_* kind.
[[nodiscard]] std::string kindText(int kind);

// Whether containers are read: this build has the renderer, and it could be loaded.
[[nodiscard]] bool haveContainers();

}  // namespace zedcli

#endif
