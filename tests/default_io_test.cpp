/*
 * Exercises the default table of host file calls, kDefaultIoVector, on real files, and
 * posixOpenFlags, which turns 16-bit open flags into POSIX ones. The file tests get a path in a
 * new temporary directory from a fixture, open a handle there and pass it through seek, read,
 * write and close. Each step starts from the position the step before it left, so calls can't be
 * reordered without working out the expected numbers again. Failures show in the results: a
 * negative handle from open, -1 from seek and a count of 0 from a read or write.
 */
#include "api/default_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace zed;

namespace {

struct FlagCase {
    uint16_t oflag;
    int access;
    bool create, truncate;
};

TEST(DefaultIoTest, MapsOpenFlags) {
    const FlagCase cases[] = {
        {0x8000, O_RDONLY, false, false},  // reading
        {0x8302, O_RDWR, true, true},      // creating
        {0x0100, O_RDONLY, false, false},  // create without read-write is read-only
        {0x0002, O_RDWR, false, false},   {0x0000, O_RDONLY, false, false},
    };
    for (const FlagCase &c : cases) {
        const int flags = posixOpenFlags(c.oflag);
        // The access mode is a field, not a flag: it is masked with O_ACCMODE and compared whole,
        // because O_RDONLY is 0 on Linux and can't be found as a set bit.
        EXPECT_EQ(flags & O_ACCMODE, c.access) << std::hex << c.oflag;
        EXPECT_EQ((flags & O_CREAT) != 0, c.create) << std::hex << c.oflag;
        EXPECT_EQ((flags & O_TRUNC) != 0, c.truncate) << std::hex << c.oflag;
    }
}

class DefaultIoFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/zedpict-io-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/f.bin";
    }
    void TearDown() override {
        // The file goes first because rmdir removes only an empty directory. In a test that made
        // no file, remove just fails and its result is ignored.
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_, path_;
};

TEST_F(DefaultIoFileTest, MissingFileFailsToOpenForReading) {
    EXPECT_LT(kDefaultIoVector.open(path_.c_str(), 0x8000, 438), 0);
}

TEST_F(DefaultIoFileTest, CreateEmptiesAnExistingFileAndEveryEntryWorks) {
    { std::ofstream(path_) << "old contents that must go"; }
    const int16_t h = kDefaultIoVector.open(path_.c_str(), 0x8302, 438);
    ASSERT_GE(h, 0);
    EXPECT_EQ(kDefaultIoVector.seek(h, 0, 2), 0);  // emptied
    EXPECT_EQ(kDefaultIoVector.write(h, "abcdef", 6), 6);
    EXPECT_EQ(kDefaultIoVector.seek(h, 0, 1), 6);
    EXPECT_EQ(kDefaultIoVector.seek(h, 2, 0), 2);
    EXPECT_EQ(kDefaultIoVector.seek(h, 1, 1), 3);
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(kDefaultIoVector.read(h, buf, 8), 3);  // short at the end, rest untouched
    EXPECT_EQ(std::string(buf, 3), "def");
    EXPECT_EQ(buf[3], 'x');
    EXPECT_EQ(kDefaultIoVector.read(h, buf, 8), 0);
    // The position is 6, so -10 from there would be -4, before the start.
    EXPECT_EQ(kDefaultIoVector.seek(h, -10, 1), -1);
    EXPECT_EQ(kDefaultIoVector.close(h), 0);

    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // The umask may take away group and other permissions, so only the owner's read and write bits
    // are compared.
    EXPECT_EQ(st.st_mode & 0600, 0600);
}

TEST_F(DefaultIoFileTest, ReadOnlyOpenRefusesWrites) {
    { std::ofstream(path_) << "x"; }
    const int16_t h = kDefaultIoVector.open(path_.c_str(), 0x0100, 438);
    ASSERT_GE(h, 0);
    EXPECT_EQ(kDefaultIoVector.write(h, "y", 1), 0);
    EXPECT_EQ(kDefaultIoVector.close(h), 0);
}

}  // namespace

TEST_F(DefaultIoFileTest, BufferedReadsSeeksAndWritesKeepTheFileView) {
    // Larger than one read-ahead block, so reads cross block ends.
    std::string content;
    for (int i = 0; i < 100000; ++i) content += static_cast<char>('a' + i % 26);
    int16_t h = kDefaultIoVector.open(path_.c_str(), 0x8302, 438);
    ASSERT_GE(h, 0);
    for (size_t at = 0; at < content.size(); at += 1000) {
        ASSERT_EQ(kDefaultIoVector.write(h, content.data() + at, 1000), 1000);
    }
    ASSERT_EQ(kDefaultIoVector.close(h), 0);

    h = kDefaultIoVector.open(path_.c_str(), 0x8002, 438);
    ASSERT_GE(h, 0);
    char buf[40000];
    // Small reads, a seek back inside what was read, one forward past it, a read across a
    // block's end, and a large read.
    ASSERT_EQ(kDefaultIoVector.read(h, buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), content.substr(0, 10));
    // Ten bytes were read, so 7 back from the current position is 3, and the next read must start
    // there.
    EXPECT_EQ(kDefaultIoVector.seek(h, -7, 1), 3);
    ASSERT_EQ(kDefaultIoVector.read(h, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), content.substr(3, 5));
    EXPECT_EQ(kDefaultIoVector.seek(h, 50000, 0), 50000);
    ASSERT_EQ(kDefaultIoVector.read(h, buf, 30000), 30000);
    EXPECT_EQ(std::string(buf, 30000), content.substr(50000, 30000));
    EXPECT_EQ(kDefaultIoVector.seek(h, 0, 1), 80000);
    // The 20 bytes from 32760 end at 32780, passing 32768; the 40000 read next continue from
    // 32780.
    EXPECT_EQ(kDefaultIoVector.seek(h, 32760, 0), 32760);
    ASSERT_EQ(kDefaultIoVector.read(h, buf, 20), 20);
    EXPECT_EQ(std::string(buf, 20), content.substr(32760, 20));
    ASSERT_EQ(kDefaultIoVector.read(h, buf, 40000), 40000);
    EXPECT_EQ(std::string(buf, 40000), content.substr(32780, 40000));
    // A write lands where the reads stand, and later reads see it.
    EXPECT_EQ(kDefaultIoVector.seek(h, 5, 0), 5);
    ASSERT_EQ(kDefaultIoVector.read(h, buf, 1), 1);
    // One byte read at 5 leaves the position at 6, however much was read ahead. The three bytes
    // therefore replace 6 to 8, and the position becomes 9.
    ASSERT_EQ(kDefaultIoVector.write(h, "XYZ", 3), 3);
    EXPECT_EQ(kDefaultIoVector.seek(h, 0, 1), 9);
    EXPECT_EQ(kDefaultIoVector.seek(h, 4, 0), 4);
    ASSERT_EQ(kDefaultIoVector.read(h, buf, 6), 6);
    EXPECT_EQ(std::string(buf, 6), content.substr(4, 2) + "XYZ" + content.substr(9, 1));
    // The end, a read there, and positions before the start.
    EXPECT_EQ(kDefaultIoVector.seek(h, 0, 2), 100000);
    EXPECT_EQ(kDefaultIoVector.read(h, buf, 8), 0);
    EXPECT_EQ(kDefaultIoVector.seek(h, -100001, 1), -1);
    EXPECT_EQ(kDefaultIoVector.seek(h, 0, 1), 100000);
    EXPECT_EQ(kDefaultIoVector.close(h), 0);
    // A closed handle answers as no file.
    EXPECT_EQ(kDefaultIoVector.read(h, buf, 1), 0);
    EXPECT_EQ(kDefaultIoVector.seek(h, 0, 0), -1);
}
