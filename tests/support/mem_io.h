// An in-memory file served through an IoVector, with a log of every call and fault injection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zedpict.h"

namespace zedtest {

enum class IoOp { Open, Close, Read, Write, Seek };

struct IoCall {
    IoOp op;
    int32_t arg;     // read/write: count asked; seek: offset; open: oflag; close: 0
    int16_t origin;  // seek only
    int32_t result;  // what the entry returned
    int32_t posBefore;
};

class MemFile;

// The table handed to ZEDOPEN with ZED_MODE_HOST_IO. Its address is what `open` receives as
// its name, so the file is found from it.
struct MemIo {
    IoVector vector;
    MemFile *file;
};

class MemFile {
  public:
    MemFile();
    explicit MemFile(std::vector<uint8_t> bytes);
    ~MemFile();
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;

    // Target and mode bit for ZEDOPEN.
    const void *target() const { return &io_; }
    static constexpr uint16_t kMode = ZED_MODE_HOST_IO;

    int16_t openForReading(ImageInfo &info) { return ZEDOPEN(target(), kMode, &info); }
    int16_t create(ImageInfo &info) { return ZEDOPEN(target(), kMode | ZED_MODE_CREATE, &info); }

    std::vector<uint8_t> data;
    int64_t pos = 0;
    bool isOpen = false;
    std::vector<IoCall> log;

    // Faults. Calls are counted from 1 over the life of the file (all opens together).
    bool openFails = false;
    bool closeFails = false;
    // The nth call of the given kind (or of any kind with failAnyCallAt) fails: a read
    // delivers `partial` bytes (capped at what is asked), a write accepts `partial` bytes, a
    // seek returns -1, open and close report failure.
    void failReadAt(int nth, uint16_t partial = 0) { readFault_ = {nth, partial}; }
    void failWriteAt(int nth, uint16_t partial = 0) { writeFault_ = {nth, partial}; }
    void failSeekAt(int nth) { seekFault_ = nth; }
    // The nth read fails as an _lread-style call does: it scribbles over the whole buffer and
    // answers 0xFFFF.
    void failReadBadlyAt(int nth) { badReadFault_ = nth; }
    void failAnyCallAt(int nth) { anyFault_ = nth; }
    // A seek that answers 0 for every successful move (a host that does not report positions).
    bool seekReportsZero = false;

    int count(IoOp op) const;
    int calls() const { return static_cast<int>(log.size()); }
    int opens() const { return count(IoOp::Open); }
    int closes() const { return count(IoOp::Close); }
    // Bytes moved by reads, and the number of reads larger than `bytes`.
    int64_t bytesRead() const;

    // Entry implementations (public for the C trampolines).
    int16_t doOpen(uint16_t oflag);
    int16_t doClose();
    uint16_t doRead(void *buffer, uint16_t count);
    uint16_t doWrite(const void *buffer, uint16_t count);
    int32_t doSeek(int32_t offset, int16_t origin);

  private:
    struct PartialFault {
        int nth = 0;
        uint16_t partial = 0;
    };
    bool anyFaultNow();
    MemIo io_;
    int16_t handle_ = -1;
    int callNo_ = 0;
    int reads_ = 0, writes_ = 0, seeks_ = 0;
    PartialFault readFault_, writeFault_;
    int seekFault_ = 0;
    int badReadFault_ = 0;
    int anyFault_ = 0;
};

// Reads a whole regular file from disk; empty when it cannot be read or is no regular file.
std::vector<uint8_t> readFileBytes(const std::string &path);

// Folder of the shared corpus, or an empty string when it is not present.
std::string sharedCorpusDir();

}  // namespace zedtest

#include "api/context.h"

namespace zedtest {
// A FileContext outside the slot table, its IoVector on `f` (opened read-write), for testing
// inner routines directly.
zed::FileContext contextOn(MemFile &f, uint8_t pictVersion = 2);

// After every handle on `f` is gone: the file closed once for each successful open, no block
// of the library's still held, every slot free (ZEDCLOSE of each answers ZED_ERR_BAD_HANDLE,
// and closes what it finds). Empty when all of that holds, else what did not, "; " between.
std::string releasedState(const MemFile &f, int successfulOpens);
}  // namespace zedtest
